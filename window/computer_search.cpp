#include "window/computer_search.h"

#include "window/text_codec.h"
#include "findings/result_tree.h"

#include <algorithm>
#include <numeric>

namespace corvinax {

using namespace Qt::StringLiterals;

namespace {

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

// The hex digits of a folded text that could be a piece of a MAC address ("00-1a", "001a2b",
// "00:1a"), so that it is found however the agent wrote the address; empty for any other text.
QString macDigitsOf(const QString& folded)
{
    QString digits;
    for (const QChar c : folded) {
        if (isHexDigit(c))
            digits += c;
        else if (c != u'-' && c != u':' && c != u'.' && c != u' ')
            return {};
    }
    return digits;
}

void appendFolded(QString& to, const std::string& text)
{
    to += fromCp1251(text).toCaseFolded();
    to += u'\n';
}

}  // namespace

QString computerNameOf(const ResultNode& computer)
{
    const QString text = fromCp1251(computer.text);
    const qsizetype colon = text.indexOf(u':');
    const qsizetype comma = text.indexOf(u',', colon + 1);
    return colon < 0 ? text : text.mid(colon + 1, comma < 0 ? -1 : comma - colon - 1).trimmed();
}

// A change line's key is "dd.mm.yyyy hh:mm:ss": turned round, it sorts as a moment does.
QString newestChangeOf(const ResultNode& computer)
{
    QString newest;
    for (const auto& line : computer.children()) {
        const std::string& text = line->text;
        if (text.size() < 19 || text[2] != '.' || text[5] != '.' || text[10] != ' ')
            continue;
        const QString key = QString::fromLatin1(text.substr(6, 4) + text.substr(3, 2) + text.substr(0, 2) +
                                                text.substr(11, 2) + text.substr(14, 2) + text.substr(17, 2));
        newest = std::max(newest, key);
    }
    return newest;
}

int severityRank(const ResultNode& computer)
{
    int rank = 3;
    for (const ResultNode* line : childrenInReportOrder(computer)) {
        if (!isFinding(*line) || isFleetView(*line))
            continue;
        const SmartNote* smart = line->data && line->data->smart ? line->data->smart.get() : nullptr;
        const bool warning = smart && smart->severity == "warning";
        if (line->data && line->data->alarm && !warning)
            return 0;
        if (warning)
            rank = std::min(rank, 2);
        else if (!smart && rolloutOf(*line) == 0)
            rank = std::min(rank, 1);
    }
    return rank;
}

namespace {

// The digits of a number from its first one that is not a leading zero ("0" stays "0").
QStringView significantDigits(QStringView digits)
{
    while (digits.size() > 1 && digits.front() == u'0')
        digits = digits.sliced(1);
    return digits;
}

}  // namespace

// Names as people read them: letter case aside, and the numbers in them by their value, so that
// PC-2 comes before PC-10.
int compareNames(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const qsizetype startA = i;
            const qsizetype startB = j;
            while (i < a.size() && a[i].isDigit())
                ++i;
            while (j < b.size() && b[j].isDigit())
                ++j;
            const QStringView numberA = significantDigits(QStringView(a).sliced(startA, i - startA));
            const QStringView numberB = significantDigits(QStringView(b).sliced(startB, j - startB));
            if (numberA.size() != numberB.size())
                return numberA.size() < numberB.size() ? -1 : 1;
            if (const int order = numberA.compare(numberB); order != 0)
                return order < 0 ? -1 : 1;
            continue;
        }
        const QChar x = a[i++].toCaseFolded();
        const QChar y = b[j++].toCaseFolded();
        if (x != y)
            return x < y ? -1 : 1;
    }
    return static_cast<int>(i < a.size()) - static_cast<int>(j < b.size());
}

ComputerSearch::~ComputerSearch()
{
    waitForPreparation();
}

void ComputerSearch::waitForPreparation()
{
    if (m_preparation.joinable())
        m_preparation.join();
}

bool ComputerSearch::prepared()
{
    waitForPreparation();
    return m_prepared;
}

void ComputerSearch::prepareInBackground(const ResultTree& tree)
{
    clear();
    m_preparation = std::thread([this, &tree] {
        try {
            fill(tree);
        } catch (const std::exception&) {
            // Out of memory: the first key prepares it again, where the failure can be said.
            m_prepared = false;
        }
    });
}

void ComputerSearch::clear()
{
    waitForPreparation();
    m_prepared = false;
    m_computers.clear();
    m_folded.clear();
    m_macDigits.clear();
    m_placeOf.clear();
    m_directories.clear();
    m_text.clear();
    m_digits.clear();
    m_matches.clear();
    m_found = 0;
}

void ComputerSearch::prepare(const ResultTree& tree)
{
    clear();
    fill(tree);
}

void ComputerSearch::fill(const ResultTree& tree)
{
    for (const auto& top : tree.topLevel()) {
        if (isFleetView(*top) || !top->hasChildren())
            continue;
        Directory& directory = m_directories[top.get()];
        for (const auto& computer : top->children()) {
            const auto place = static_cast<std::uint32_t>(m_computers.size());
            m_computers.push_back(computer.get());
            m_placeOf.emplace(computer.get(), place);
            directory.byOrder[0].push_back(place);
            QString folded;
            appendFolded(folded, computer->text);
            const QString mac = fromCp1251(macAddrOf(*computer)).toCaseFolded();
            folded += mac;
            folded += u'\n';
            for (const auto& line : computer->children()) {
                appendFolded(folded, line->text);
                for (const auto& part : line->children())  // a replacement's own lines
                    appendFolded(folded, part->text);
            }
            m_folded.push_back(std::move(folded));
            QString digits;
            for (const QChar c : mac) {
                if (isHexDigit(c))
                    digits += c;
            }
            m_macDigits.push_back(std::move(digits));
        }
    }
    m_matches.assign(m_computers.size(), true);
    m_found = m_computers.size();
    m_prepared = true;
}

bool ComputerSearch::matches(std::uint32_t computer) const
{
    return m_folded[computer].contains(m_text) || (!m_digits.isEmpty() && m_macDigits[computer].contains(m_digits));
}

// A text that holds the previous one finds no computer the previous one did not: only those are
// searched again. Whether the text could be a MAC address must not change between the two, since
// that widens what it finds.
const std::vector<bool>& ComputerSearch::find(const QString& text)
{
    waitForPreparation();
    const QString folded = text.trimmed().toCaseFolded();
    if (folded == m_text)
        return m_matches;
    const QString digits = macDigitsOf(folded);
    const bool narrowing = !m_text.isEmpty() && folded.contains(m_text) && digits.isEmpty() == m_digits.isEmpty();
    m_text = folded;
    m_digits = digits;
    m_found = 0;
    for (std::uint32_t computer = 0; computer < m_computers.size(); ++computer) {
        if (narrowing && !m_matches[computer])
            continue;
        m_matches[computer] = m_text.isEmpty() || matches(computer);
        m_found += m_matches[computer];
    }
    return m_matches;
}

int ComputerSearch::placeOf(const ResultNode* computer) const
{
    // Asked only after find(), which waited for the preparation.
    const auto found = m_placeOf.find(computer);
    return found == m_placeOf.end() ? -1 : static_cast<int>(found->second);
}

const std::vector<std::uint32_t>& ComputerSearch::ordered(const ResultNode& directory, ComputerOrder order)
{
    waitForPreparation();
    static const std::vector<std::uint32_t> none;
    const auto found = m_directories.find(&directory);
    if (found == m_directories.end())
        return none;
    Directory& places = found->second;
    const auto kind = static_cast<std::size_t>(order);
    if (!places.sorted[kind]) {
        sort(places, order);
        places.sorted[kind] = true;
    }
    return places.byOrder[kind];
}

void ComputerSearch::standingChanged()
{
    waitForPreparation();
    for (auto& [node, directory] : m_directories)
        directory.sorted[static_cast<std::size_t>(ComputerOrder::BySeverity)] = false;
}

// Each computer's key is taken once; a stable sort keeps the listed order among equals.
void ComputerSearch::sort(Directory& directory, ComputerOrder order) const
{
    std::vector<std::uint32_t>& places = directory.byOrder[static_cast<std::size_t>(order)];
    places = directory.byOrder[0];
    std::unordered_map<std::uint32_t, QString> text;
    std::unordered_map<std::uint32_t, int> rank;
    for (const std::uint32_t place : places) {
        const ResultNode& computer = *m_computers[place];
        if (order == ComputerOrder::ByComputerName)
            text.emplace(place, computerNameOf(computer));
        else if (order == ComputerOrder::NewestChangeFirst)
            text.emplace(place, newestChangeOf(computer));
        else
            rank.emplace(place, severityRank(computer));
    }
    std::stable_sort(places.begin(), places.end(), [&](std::uint32_t a, std::uint32_t b) {
        switch (order) {
        case ComputerOrder::ByComputerName: return compareNames(text.at(a), text.at(b)) < 0;
        case ComputerOrder::NewestChangeFirst: return text.at(a) > text.at(b);
        default: return rank.at(a) < rank.at(b);
        }
    });
}

}  // namespace corvinax
