/*
 * Narrows a result tree to the computers that match a search text and puts the computers of a
 * directory into a chosen order, while the source model keeps its own. The search works through
 * filterAcceptsRow, and recursive filtering brings in the directories above accepted rows. The
 * order works through lessThan, which compares ranks, newest changes or names and falls back to
 * the source row on a tie. setSearch and setOrder store their value before they make the base
 * class filter or sort again, because both callbacks read the stored members.
 */
#include "app/result_tree_filter.h"

#include "app/result_tree_model.h"
#include "app/text_codec.h"
#include "findings/result_tree.h"


namespace corvinax {

using namespace Qt::StringLiterals;

// Takes what stands between the first colon and the next comma. In "Компьютер :BUH-01, ..." the
// colon is at 10 and the comma at 17, so the 6 characters from 11 are kept. Without a comma the
// name runs to the end; without a colon the whole text comes back untrimmed.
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
        // The length test comes first, so that the indexes here and the substr calls below stay
        // inside the text.
        if (text.size() < 19 || text[2] != '.' || text[5] != '.' || text[10] != ' ')
            continue;
        const QString key = QString::fromLatin1(text.substr(6, 4) + text.substr(3, 2) + text.substr(0, 2) +
                                                text.substr(11, 2) + text.substr(14, 2) + text.substr(17, 2));
        // An empty string sorts before any key, so a computer without dated lines comes last in
        // NewestChangeFirst.
        newest = std::max(newest, key);
    }
    return newest;
}

namespace {

// Looks at the computer's direct lines: 0 when it has findings and none is in a rollout, 1 for a
// mix of both, 2 when all its findings are in rollouts, 3 when it has no finding. The lower rank
// is shown first.
int importanceRank(const ResultNode& computer)
{
    bool finding = false;
    bool inRollout = false;
    for (const auto& line : computer.children()) {
        if (!isFinding(*line))
            continue;
        if (rolloutOf(*line) != 0)
            inRollout = true;
        else
            finding = true;
    }
    return finding && !inRollout ? 0 : finding ? 1 : inRollout ? 2 : 3;
}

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
            // Without leading zeros the longer run of digits is the larger number: "2" against
            // "10" is 1 digit against 2. Runs of equal length compare character by character.
            // Nothing is converted to an integer, so a long serial number cannot overflow.
            if (numberA.size() != numberB.size())
                return numberA.size() < numberB.size() ? -1 : 1;
            if (const int order = numberA.compare(numberB); order != 0)
                return order < 0 ? -1 : 1;
            // Equal values, "007" and "7" among them, count as the same; i and j already stand
            // behind both runs.
            continue;
        }
        const QChar x = a[i++].toCaseFolded();
        const QChar y = b[j++].toCaseFolded();
        if (x != y)
            return x < y ? -1 : 1;
    }
    // One name is used up: the one with characters left comes after, so "PC" against "PC-1" gives
    // 0 - 1 = -1.
    return static_cast<int>(i < a.size()) - static_cast<int>(j < b.size());
}

ResultTreeFilter::ResultTreeFilter(ResultTreeModel& source, QObject* parent)
    : QSortFilterProxyModel(parent), m_source(source)
{
    setSourceModel(&source);
    setRecursiveFilteringEnabled(true);
    // Rows are sorted when setOrder asks for it. With dynamic sorting on, Qt would ignore a second
    // sort(0) and a change from one order to another would not show.
    setDynamicSortFilter(false);
}

void ResultTreeFilter::setSearch(const QString& text)
{
    m_search = text.trimmed();
    invalidateFilter();
}

void ResultTreeFilter::setOrder(Order order)
{
    m_order = order;
    // Column -1 gives the rows back in the source model's order.
    if (order == Order::AsListed)
        sort(-1);
    else
        sort(0);
}

ResultNode* ResultTreeFilter::node(const QModelIndex& index) const
{
    return m_source.node(mapToSource(index));
}

bool ResultTreeFilter::contains(const std::string& text) const
{
    return fromCp1251(text).contains(m_search, Qt::CaseInsensitive);
}

// Looks two levels below the computer, at its lines and their parts, and stops at the first hit.
bool ResultTreeFilter::computerMatches(const ResultNode& computer) const
{
    if (contains(computer.text) || contains(macAddrOf(computer)))
        return true;
    for (const auto& line : computer.children()) {
        if (contains(line->text))
            return true;
        // A replacement's own lines.
        for (const auto& part : line->children()) {
            if (contains(part->text))
                return true;
        }
    }
    return false;
}

bool ResultTreeFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (m_search.isEmpty())
        return true;
    const ResultNode* item = m_source.node(m_source.index(sourceRow, 0, sourceParent));
    if (!item)
        return false;
    switch (item->level()) {
    // A directory that has children is refused here and comes back through recursive filtering
    // when one of its computers is accepted.
    case 0: return !item->hasChildren() && contains(item->text);  // a directory shows by its computers
    case 1: return computerMatches(*item);
    // A deeper node shares its computer's answer, so a match in one line keeps all the lines of
    // that computer.
    default: return computerMatches(*computerOf(*item));
    }
}

// Only the computers of a directory change places; every other node keeps its own.
bool ResultTreeFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // Qt passes source indexes to lessThan, so they go to the source model without mapToSource.
    const ResultNode* a = m_source.node(left);
    const ResultNode* b = m_source.node(right);
    if (!a || !b || a->level() != 1 || b->level() != 1 || m_order == Order::AsListed)
        return left.row() < right.row();
    if (m_order == Order::ByImportance) {
        const int rankA = importanceRank(*a);
        const int rankB = importanceRank(*b);
        return rankA != rankB ? rankA < rankB : left.row() < right.row();
    }
    if (m_order == Order::NewestChangeFirst) {
        const QString newestA = newestChangeOf(*a);
        const QString newestB = newestChangeOf(*b);
        return newestA != newestB ? newestA > newestB : left.row() < right.row();
    }
    const int order = compareNames(computerNameOf(*a), computerNameOf(*b));
    return order != 0 ? order < 0 : left.row() < right.row();
}

// Counts on the source tree rather than on the proxy's rows, so the result does not depend on what
// the proxy has filtered so far.
int ResultTreeFilter::matchingComputers() const
{
    int count = 0;
    for (const auto& top : m_source.tree().topLevel()) {
        if (isFleetView(*top))
            continue;  // rollouts, not computers
        for (const auto& computer : top->children())
            count += computer->level() == 1 && (m_search.isEmpty() || computerMatches(*computer));
    }
    return count;
}

}  // namespace corvinax
