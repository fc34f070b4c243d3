#include "check/check_run.h"

#include "check/history_session.h"
#include "check/judged_line.h"
#include "check/line_judge.h"
#include "check/planned_work.h"
#include "check/report_reading.h"
#include "check/result_placement.h"
#include "check/run_gauges.h"
#include "check/run_guards.h"
#include "check/smart_decoder.h"
#include "check/work_dir_check.h"
#include "findings/node_images.h"
#include "findings/result_tree.h"
#include "output/warehouse_export.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/date_text.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/remote_files.h"
#include "platform/stop_request.h"
#include "profile/profile_lines.h"
#include "reports/change_line.h"
#include "reports/check_sign.h"
#include "reports/report.h"
#include "settings/settings.h"

#include <charconv>

namespace corvinax {

namespace {

// An expected count that is not a decimal number (a hand-edited file) counts as 0.
int parseCount(const std::string& text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

}  // namespace

// The stages of one run, each owning its state; what flows between them is the violation and its
// judged lines.
struct CheckRunner::RunState {
    RunState(CheckContext& context, std::string started) :
        startedAt(std::move(started)), firstNode(context.tree.topLevel().size()),
        gauges(context.events, context.settings.checkDirs.size()),
        history(context.settings, context.settingsPath, startedAt, context.remote),
        planned(context.settings.expectedEntries), judge(context.settings, context.smart, history, planned, startedAt),
        placement(context.tree)
    {
    }

    std::string startedAt;  // sortable
    std::size_t firstNode;  // the run's first top-level node
    RunGauges gauges;
    HistorySession history;
    PlannedWork planned;
    LineJudge judge;
    ResultPlacement placement;
    std::optional<ReportReading> directory;  // the check directory being read
    std::size_t reportTotal = 0;
    std::size_t violators = 0;
    std::vector<std::string> toldEntries;  // planned work whose end without a match the run said
};

CheckRunner::CheckRunner(Settings& settings, std::string settingsPath, ResultTree& tree, SmartDecoder& smart,
                         RunEvents& events, const Clock& clock, DriveMapper& mapper, RemoteFiles* remote,
                         LogHeader logHeader)
    : m_context{settings, std::move(settingsPath), tree, smart, events, clock, remote, std::move(logHeader)},
      m_intake(settings, events, tree, clock, mapper, remote), m_state(settings),
      m_outputs(settings, m_context.logHeader, remote, [this](const std::string& text) { showMessage(text); }),
      m_fleet(settings, tree, clock)
{
    m_intake.setBeforeDialog([this] { m_state.flush(); });
}

CheckRunner::~CheckRunner() = default;

void CheckRunner::runCheck()
{
    if (m_running)
        return;
    m_running = true;
    m_stopAsked = false;
    m_run.reset();
    m_outcome = Outcome{};
    m_context.events.runStarted();
    try {
        if (workDirReady(m_context.settings, m_context.events))
            checkAllDirectories();
    } catch (const Error& error) {
        m_intake.dropWorkCopies();
        m_context.events.showMessage(error.what());
    } catch (const RunStopped& stop) {
        m_intake.dropWorkCopies();
        m_outcome.stoppedBy = stop.signal;
        if (stop.signal == 0)
            endStoppedByPerson();
    } catch (...) {
        m_intake.dropWorkCopies();
        throw;
    }
    // However the run ended, what it counted so far stands: a notification after an error still
    // tells of the failing disks seen before it.
    if (m_run) {
        m_outcome.criticalReadings = m_run->placement.criticalReadings();
        m_outcome.quietLines = m_run->placement.quietLines();
        awaitHistory();
    }
    m_run.reset();
    m_running = false;
    m_context.events.runFinished();
}

void CheckRunner::checkAllDirectories()
{
    Settings& settings = m_context.settings;
    if (settings.checkDirs.empty()) {
        m_context.events.showMessage("Для заполнения перечня каталогов нажмите на кнопку \"Добавить\"");
        return;
    }
    m_outcome.ran = true;
    {
        FilterTableInUse filterTable(m_context.events);
        BackgroundMode background(m_context.events, settings.lowPriority);
        m_outputs.beginRun(isoTime(m_context.clock.now()));
        m_run = std::make_unique<RunState>(m_context, sortableDateTime(m_context.clock.now()));
        m_fleet.beginRun(dayOfTime(m_run->startedAt, 0));
        m_run->gauges.setBackground(background.on());
        readAllDirectories();
        afterAllDirectories(background);
    }
    if (settings.warehouseMode) {
        stopIfAsked();
        m_outcome.exported = WarehouseExport(settings, m_context.tree, m_context.events, m_context.clock,
                                             m_context.remote, m_context.logHeader)
                                 .exportToWarehouse();
        // What was found reaches the file only with the export that carried it to the table: after a
        // failed export the next run finds the same violators and exports them again.
        const bool written = *m_outcome.exported == ExportResult::Written;
        // The history holds the run before the state says it was seen.
        awaitHistory();
        m_context.events.saveAndExit(written ? m_state.pending() : StateValues{});
    }
}

// A history that cannot take the run is said and fails the run's status; everything else the run
// wrote stands.
void CheckRunner::awaitHistory()
{
    if (!m_run)
        return;
    if (const std::optional<std::string> failure = m_run->history.awaitCommit()) {
        m_outcome.historyFailed = true;
        m_outputs.sayAndLog(*failure);
    }
}

void CheckRunner::readAllDirectories()
{
    const std::size_t directoryCount = m_context.settings.checkDirs.size();
    m_context.tree.addTopLevel("Начало проверки " + formatDateTime(m_context.clock.now()));
    m_run->gauges.reset();
    m_context.events.readingStarted();
    m_context.events.pumpEvents();
    m_intake.beginRun();
    m_run->gauges.beginDirectories(directoryCount);
    m_state.begin(m_context.settingsPath, m_context.remote);
    try {
        for (std::size_t i = 0; i < directoryCount; ++i) {
            checkDirectory(i);
            m_state.checkpoint();
        }
    } catch (const RunStopped&) {
        m_state.drop();
        m_run->directory.reset();
        m_intake.endRun();
        throw;
    } catch (...) {
        m_state.end(true);
        throw;
    }
    m_state.end(false);
    m_run->directory.reset();
    m_intake.endRun();
}

void CheckRunner::checkDirectory(std::size_t index)
{
    stopIfAsked();
    Settings& settings = m_context.settings;
    const std::string listedPath = settings.checkDirs[index].path;
    const int expected = parseCount(settings.checkDirs[index].expectedCount);
    ReportReading& directory = m_run->directory.emplace(settings, m_intake, listedPath,
                                                        m_intake.mapDirectory(listedPath), m_context.remote);
    m_run->placement.beginDirectory(listedPath);
    const std::vector<ReportCandidate>& kept = directory.list();
    // The reading ahead ends with the directory, whatever ends it: no thread or connection waits
    // through a box or outlives a stop.
    const struct EndReadingAhead {
        ReportReading& directory;
        ~EndReadingAhead() { directory.endReadingAhead(); }
    } endReadingAhead{directory};
    m_run->reportTotal += kept.size();
    JsonFindings* json = m_outputs.json();
    if (kept.empty()) {
        const std::string line = "Неверный каталог " + listedPath;
        ++m_outcome.invalidDirectories;
        if (json)
            json->addLine("invalid_directory", listedPath, line);
        showMessage(line);
        m_context.tree.select(&m_context.tree.addTopLevel(line));
        m_run->gauges.directoryDone(index);
        return;
    }
    m_run->gauges.directoryListed(kept.size());
    // The next directory of a share is listed while this one is read: between the two, the run
    // would otherwise wait for the server.
    if (index + 1 < settings.checkDirs.size() && m_context.remote && isUncPath(settings.checkDirs[index + 1].path))
        m_context.remote->listAhead(settings.checkDirs[index + 1].path);
    for (std::size_t j = 0; j < kept.size(); ++j)
        checkReport(kept[j], j, index);
    // A server that went away in the middle of the directory is said after its computers, as its
    // count of files is, so that the reports it kept back are not taken for reports without changes.
    if (const std::size_t lost = directory.lostToServer(); lost > 0) {
        const std::string& line = m_run->placement.addInterrupted(lost, kept.size());
        if (json)
            json->addLine("read_interrupted", listedPath, line);
        ++m_outcome.interruptedDirectories;
    }
    if (const int found = static_cast<int>(kept.size()); found != expected) {
        const std::string& line = m_run->placement.addFileCount(expected, found);
        if (json)
            json->addLine("file_count", listedPath, line);
        settings.checkDirs[index].expectedCount = std::to_string(found);
    }
    m_run->gauges.directoryDone(index);
}

void CheckRunner::checkReport(const ReportCandidate& candidate, std::size_t reportIndex, std::size_t directoryIndex)
{
    const std::string& name = candidate.name;
    stopIfAsked();
    m_run->gauges.atReport(reportIndex, directoryIndex);
    m_context.events.pumpEvents();
    stopIfAsked();  // the person may have asked while the window had the events

    ReportReading& directory = *m_run->directory;
    const std::string& listedPath = directory.listedPath();
    ReportReading::Read read = directory.next(candidate);
    if (read.kind == ReportReading::Read::Kind::GivenUp)
        return;
    if (read.kind == ReportReading::Read::Kind::TooBig) {
        m_context.tree.addTopLevel("Слишком большой файл " + joinPath(listedPath, name) + " : " +
                                   std::to_string(read.size) + " байт, не прочитан");
        return;
    }
    Report report = Report::parse(std::move(read.bytes));
    bool signed_ = true;
    if (!m_context.settings.noSignatureCheck) {
        const std::string& computed = report.signature();
        signed_ = computed == report.storedSignature();
        if (!signed_)
            report.appendChangeLine(formatDateTime(m_context.clock.now()) + "=" + std::string(kSignatureAlarm) + computed);
    }
    const std::vector<std::string_view>& lines = report.changeLines();
    const bool keyed = !lines.empty() && lines.back().find('=') != std::string::npos;
    if (read.kind == ReportReading::Read::Kind::NotRead) {
        ++m_outcome.unreadReports;
        // Said every time, and never remembered: the report's own changes show once it is read.
        addViolator(Violation{report, listedPath, name, candidate.native,
                              keyed ? batchLines(lines, batchPrefix(newestKey(lines))) : std::vector<std::string_view>{},
                              "Файл не прочитан: " + read.reason, std::nullopt, {}, false,
                              m_run->history.prior(listedPath, name).id});
        return;
    }
    HistorySession::Sighting sighting = m_run->history.rememberComputer(report, {listedPath, directory.readPath()}, name);
    // A new or renamed computer is shown even when its own lines were seen before.
    const auto showIdentityOnly = [&] {
        if (!sighting.identity.empty())
            addViolator(Violation{report, listedPath, name, candidate.native, {}, {}, sighting.seen,
                                  std::move(sighting.identity), false, sighting.prior.id});
    };
    if (!keyed)
        return showIdentityOnly();
    const std::string_view key = newestKey(lines);
    const std::string stored = read.storable ? m_state.advance(listedPath, name, key) : std::string();
    if (read.storable && key == stored)
        return showIdentityOnly();
    const bool knownBefore = sighting.prior.known.value_or(!stored.empty());
    addViolator(Violation{report, listedPath, name, candidate.native, batchLines(lines, batchPrefix(key)), {},
                          sighting.seen, sighting.identity, knownBefore && signed_, sighting.prior.id});
}

// A violator's lines judged, placed and remembered; a computer left with findings is a violator,
// noted for the fleet view and the JSON.
void CheckRunner::addViolator(const Violation& violation)
{
    const std::string identityLine =
        violation.identity.empty() ? std::string() : formatDateTime(m_context.clock.now()) + "=" + violation.identity;
    std::vector<JudgedLine> judged = m_run->judge.judge(violation, identityLine);
    const ResultPlacement::Placed placed = m_run->placement.place(violation, judged);
    m_run->history.rememberLines(violation, judged);
    if (!placed.finding)
        return;
    ++m_run->violators;
    m_fleet.noteViolator({placed.computer, !violation.notRead.empty(), violation.historyId,
                          violation.report.info().computerName, m_outputs.addJsonChanges(*placed.computer, violation)},
                         violation.vouches);
}

void CheckRunner::afterAllDirectories(BackgroundMode& background)
{
    const Settings& settings = m_context.settings;
    if (!m_run->planned.broken().empty())
        showMessage("Пропущены записи ожидаемых изменений: " + m_run->planned.broken());
    for (PlannedWork::Unmet& unmet : m_run->planned.showUnmet(m_run->history.writer(), m_run->startedAt.substr(0, 10),
                                                              settings.warehouseMode, m_context.tree, m_outputs.json())) {
        m_outcome.unmetExpectations.push_back(std::move(unmet.line));
        m_outcome.unmetExpectedKeys.push_back(unmet.key);
        if (settings.warehouseMode)
            m_run->toldEntries.push_back(std::move(unmet.key));
    }
    m_run->violators = m_fleet.show(m_run->history.writer(), m_outputs.json(), m_run->violators, m_outcome);
    m_context.tree.addTopLevel("Окончание проверки " + formatDateTime(m_context.clock.now()) + ", проверено " +
                               std::to_string(m_run->reportTotal) + " конф." +
                               ", обнаружено нарушителей : " + std::to_string(m_run->violators));
    if (const std::optional<std::string> broken = m_run->judge.brokenRulesToSay(m_run->history.writer()))
        m_context.events.showMessage(*broken);
    m_context.smart.release();
    background.end(!settings.warehouseMode);
    m_run->gauges.setBackground(false);
    m_outcome.criticalReadings = m_run->placement.criticalReadings();
    m_outcome.quietLines = m_run->placement.quietLines();
    finishRun();
    m_outcome.violators = m_run->violators;
    m_outcome.jsonFailed = !m_outputs.writeJson(m_outcome.findingsJson);
    // A retention that could not be read keeps its default, and the administrator hears of it
    // where the retention takes effect.
    if (m_run->history.on() && settings.warehouseMode) {
        for (const std::string& refused : settings.refusedValues)
            m_outputs.sayAndLog(refused);
    }
    m_run->history.commitLater(m_context.clock, m_run->reportTotal, m_run->violators, std::move(m_run->toldEntries));
    if (const std::optional<std::string> failure = m_state.takeFailure())
        m_context.events.showMessage(*failure + "\r\nНайденные изменения не запомнены: следующая проверка покажет их снова.");
}

void CheckRunner::finishRun()
{
    const Settings& settings = m_context.settings;
    ResultTree& tree = m_context.tree;
    // Nothing but the run's start and end lines, in a tree that holds no earlier run either.
    constexpr std::size_t kStartAndEndLines = 2;
    if (tree.count() <= kStartAndEndLines && settings.closeIfAllOk && !settings.warehouseMode)
        m_context.events.endProgram();
    m_outputs.writeLog(tree);
    if (settings.expandTree && !settings.warehouseMode)
        tree.expandAll(m_run->firstNode);  // the nodes of this run; earlier ones stay as the person left them
    tree.select(tree.empty() ? nullptr : tree.topLevel().front().get());
    m_context.events.resultsChanged();
}

void CheckRunner::stopIfAsked() const
{
    stopIfRequested();
    if (m_stopAsked)
        throw RunStopped{0};
}

// What was found so far stays in the tree and goes to the log, with the line that says the run did
// not end by itself; no state advanced.
void CheckRunner::endStoppedByPerson()
{
    m_outcome.stoppedByPerson = true;
    m_stopAsked = false;
    m_context.tree.addTopLevel("Проверка прервана");
    m_context.smart.release();
    m_outputs.writeLog(m_context.tree, true);
}

void CheckRunner::showMessage(const std::string& text)
{
    m_state.flush();
    m_context.events.showMessage(text);
}

}  // namespace corvinax
