#include "check/history_session.h"

#include "check/smart_decoder.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/date_text.h"
#include "platform/error.h"
#include "platform/file_operations.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "reports/change_line.h"
#include "reports/report.h"
#include "settings/settings.h"

#include <algorithm>
#include <utility>

namespace corvinax {

namespace {

constexpr std::int64_t kAsk = -1;

}  // namespace

HistorySession::HistorySession(const Settings& settings, const std::string& settingsPath, const std::string& startedAt,
                               RemoteFiles* remote)
    : m_settings(settings), m_settingsPath(settingsPath), m_startedAt(startedAt), m_remote(remote)
{
    if (settings.historyLocation().empty())
        return;
    HistoryRun run;
    run.started = startedAt;
    run.settingsFile = settingsPath;
    m_writer = std::make_unique<HistoryWriter>(settings.historyLocation(), std::move(run));
}

// A report the history knows exactly as it is costs a look into the run's prints; only the others
// are asked of the file, for a new or renamed computer.
HistorySession::Sighting HistorySession::rememberComputer(const Report& report, const Place& place,
                                                         const std::string& listedName)
{
    Sighting sighting;
    m_computer = 0;
    if (!m_writer || !knowPast())
        return sighting;
    const KnownReport* known = m_known->byReport.find(reportPrint(place.directory, listedName));
    sighting.prior = priorOf(known);
    sighting.seen = rememberSeen(report, place, listedName, known, sighting.identity);
    return sighting;
}

// The history is read once, when the first report asks; one that cannot be read is said at the end.
bool HistorySession::knowPast()
{
    if (m_known)
        return true;
    if ((m_known = m_writer->known()))
        return true;
    m_failure = m_writer->failure().value_or("?");
    m_writer.reset();
    return false;
}

std::size_t HistorySession::rememberSeen(const Report& report, const Place& place, const std::string& listedName,
                                         const KnownReport* known, std::string& identity)
{
    const ReportInfo& info = report.info();
    if (known && known->seen == seenPrint(info.computerName, info.macAddr, info.params[0])) {
        // Its row only needs its last sighting moved.
        nameSeen(info.computerName);
        m_computer = known->id;
        return m_writer->addSighting(known->id);
    }
    HistoryComputer seen{place.directory, listedName, info.computerName, info.macAddr, info.params[0]};
    if (m_known->anyRun) {
        m_computer = kAsk;
        IdentityFacts facts = m_writer->identityFacts(seen.directory, listedName, seen.mac);
        // Asked before the report itself counts as seen: another computer of its name, not itself.
        if (!facts.reportName && facts.macName)
            facts.macNameStillHere = stillHere(*facts.macName, place, facts.macReports);
        identity = identityChange(facts, seen.computerName);
    }
    nameSeen(info.computerName);
    return m_writer->addComputer(std::move(seen));
}

void HistorySession::nameSeen(const std::string& computerName)
{
    m_namesSeen.intern(foldCase(computerName), [this](std::string_view folded) { return m_nameTexts.keep(folded); });
}

// Whether the run sees a computer of that name: one of its reports read already, or a report that
// said it still in a check directory of the run, to be read later or in another directory.
bool HistorySession::stillHere(const std::string& name, const Place& place,
                               const std::vector<std::pair<std::string, std::string>>& reports) const
{
    if (m_namesSeen.find(foldCase(name)) != StringIndex::kAbsent)
        return true;
    return std::any_of(reports.begin(), reports.end(), [&](const auto& report) {
        // Named, not bound: a structured binding cannot be captured by the lambda below in C++20.
        const std::string& directory = report.first;
        const std::string& listedName = report.second;
        const bool checked = std::any_of(m_settings.checkDirs.begin(), m_settings.checkDirs.end(),
                                         [&](const CheckDirectory& listed) { return listed.path == directory; });
        if (!checked)
            return false;
        const std::string& read = directory == place.directory ? place.readPath : directory;
        return isRegularFile(joinPath(read, listedName), m_remote);
    });
}

// A report whose computer name or MAC address is not the one the history knows for it is another
// computer in the same place: its disks start afresh.
std::int64_t HistorySession::computerOf(const Violation& violation)
{
    if (!m_writer || !violation.seen)
        return 0;
    if (m_computer != kAsk)
        return m_computer;
    const ReportInfo& info = violation.report.info();
    const std::optional<HistoryComputerRow> known = m_writer->computer(violation.directory, violation.listedName);
    m_computer = known && known->computerName == info.computerName && known->mac == info.macAddr ? known->id : 0;
    return m_computer;
}

std::optional<StoredReading> HistorySession::lastReading(const Violation& violation, const std::string& disk,
                                                         int attribute)
{
    const std::int64_t computer = computerOf(violation);
    if (computer <= 0)
        return std::nullopt;
    return m_writer->lastReading(computer, disk, attribute);
}

void HistorySession::rememberLines(const Violation& violation, const std::vector<JudgedLine>& judged)
{
    if (!m_writer || !violation.seen)
        return;
    for (const JudgedLine& line : judged) {
        const std::optional<std::size_t> remembered = rememberLine(violation, line);
        if (!remembered || !line.node || line.standing.standing == NodeStanding::Finding)
            continue;
        m_writer->addStanding({*remembered,
                               line.standing.standing == NodeStanding::Acknowledged ? "acknowledged" : "expected",
                               line.standing.expectedBy ? line.standing.expectedBy->key() : std::string()});
    }
}

// A line the run showed or the filter table dropped, with the S.M.A.R.T. reading it carries.
std::optional<std::size_t> HistorySession::rememberLine(const Violation& violation, const JudgedLine& judged)
{
    const std::string_view line = judged.line;
    const std::size_t equals = line.find('=');
    const std::string_view text = equals == std::string_view::npos ? line : line.substr(equals + 1);
    const ResultNode* shown = judged.node;
    const std::size_t change = m_writer->addChange(
        {*violation.seen, std::string(line.substr(0, std::min(equals, line.size()))), std::string(text),
         shown ? markOf(*shown) : std::string(), shown ? judged.earnedPicture : judged.picture, !shown});
    if (const std::optional<SmartValue> reading = smartValueOf(text))
        m_writer->addReading({change, reading->disk, reading->attribute, reading->value});
    return change;
}

HistorySession::Prior HistorySession::prior(const std::string& directory, const std::string& listedName) const
{
    if (!m_known)
        return {};
    return priorOf(m_known->byReport.find(reportPrint(directory, listedName)));
}

// A history that saw no run yet knows nobody, and so cannot tell whether a report is known.
HistorySession::Prior HistorySession::priorOf(const KnownReport* known) const
{
    return {m_known->anyRun ? std::optional<bool>(known != nullptr) : std::nullopt, known ? known->id : 0};
}

void HistorySession::commitLater(const Clock& clock, std::size_t reports, std::size_t violators,
                                 std::vector<std::string> toldEntries)
{
    if (m_failure || !m_writer)
        return;
    const HistoryRun run{m_startedAt,
                         sortableDateTime(clock.now()),
                         m_settingsPath,
                         static_cast<std::int64_t>(m_settings.checkDirs.size()),
                         static_cast<std::int64_t>(reports),
                         static_cast<std::int64_t>(violators),
                         "completed"};
    const std::string forgetBefore =
        m_settings.warehouseMode ? sortableDateTime(midnightDaysBefore(clock.now(), m_settings.historyDays))
                                 : std::string();
    m_writer->finishLater(run, forgetBefore, std::move(toldEntries));
    // Kept until the session ends: the writer commits, then folds its log, while the run writes its
    // other outputs.
    m_committing = std::move(m_writer);
}

std::optional<std::string> HistorySession::awaitCommit()
{
    if (m_failure)
        return std::exchange(m_failure, std::nullopt);
    if (!m_committing || m_awaited)
        return std::nullopt;
    m_awaited = true;
    try {
        m_committing->awaitFinish();
    } catch (const Error& error) {
        return error.what();
    }
    return std::nullopt;
}

}  // namespace corvinax
