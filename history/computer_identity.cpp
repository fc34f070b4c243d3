#include "history/computer_identity.h"

#include "platform/text.h"

#include <algorithm>

namespace corvinax {

std::int64_t fingerprint(std::initializer_list<std::string_view> texts)
{
    // FNV-1a over the texts, each closed by a byte no text holds.
    std::uint64_t hash = 14695981039346656037ull;
    const auto add = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    for (const std::string_view text : texts) {
        for (const char c : text)
            add(static_cast<unsigned char>(c));
        add(0);
    }
    return static_cast<std::int64_t>(hash);
}

void KnownReports::add(std::int64_t report, KnownReport known)
{
    if (!m_reports.empty() && report < m_reports.back())
        m_sorted = false;
    m_reports.push_back(report);
    m_known.push_back(known);
}

void KnownReports::sort()
{
    if (m_sorted)
        return;
    std::vector<std::size_t> order(m_reports.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) { return m_reports[a] < m_reports[b]; });
    std::vector<std::int64_t> reports;
    std::vector<KnownReport> known;
    reports.reserve(order.size());
    known.reserve(order.size());
    for (const std::size_t i : order) {
        reports.push_back(m_reports[i]);
        known.push_back(m_known[i]);
    }
    m_reports = std::move(reports);
    m_known = std::move(known);
    m_sorted = true;
}

const KnownReport* KnownReports::find(std::int64_t report) const
{
    const auto at = std::lower_bound(m_reports.begin(), m_reports.end(), report);
    if (at == m_reports.end() || *at != report)
        return nullptr;
    return &m_known[static_cast<std::size_t>(at - m_reports.begin())];
}

std::int64_t reportPrint(std::string_view directory, std::string_view listedName)
{
    return fingerprint({directory, listedName});
}

std::int64_t seenPrint(std::string_view computerName, std::string_view mac, std::string_view user)
{
    return fingerprint({computerName, mac, user});
}

namespace {

std::string renamed(const std::string& oldName, const std::string& newName)
{
    return "Компьютер переименован: " + oldName + " -> " + newName;
}

bool sameName(const std::string& a, const std::string& b)
{
    return a == b || foldCase(a) == foldCase(b);
}

}  // namespace

std::string identityChange(const IdentityFacts& facts, const std::string& computerName)
{
    if (!facts.anyRun)
        return {};
    // A report that names no computer ("?" is what reading makes of a missing name) renames none.
    const bool named = !computerName.empty() && computerName != "?";
    if (facts.reportName)
        return !named || sameName(*facts.reportName, computerName) ? std::string()
                                                                    : renamed(*facts.reportName, computerName);
    // A report under a new name (a file renamed with its computer, or moved to another directory):
    // the network card tells whether its computer is known.
    if (!facts.macName)
        return "Новый компьютер (впервые)";
    if (!named || sameName(*facts.macName, computerName))
        return {};
    return facts.macNameStillHere ? "Новый компьютер (впервые)" : renamed(*facts.macName, computerName);
}

}  // namespace corvinax
