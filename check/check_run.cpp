#include "check/check_run.h"

#include "check/smart_decoder.h"
#include "check/work_copy_folder.h"
#include "findings/node_images.h"
#include "findings/result_tree.h"
#include "output/warehouse_export.h"
#include "platform/background_priority.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/file_operations.h"
#include "platform/native_text.h"
#include "platform/paths.h"
#include "platform/remote_files.h"
#include "platform/report_read_ahead.h"
#include "platform/stop_request.h"
#include "platform/text.h"
#include "profile/profile_lines.h"
#include "reports/change_line.h"
#include "reports/check_sign.h"
#include "reports/report.h"
#include "settings/settings.h"
#include "platform/date_text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cmath>
#include <sys/stat.h>
#include <ctime>
#include <thread>
#include <unordered_map>
#include <utility>

namespace corvinax {

// A report whose newest key differs from the stored one, with the lines of its newest batch.
struct Violation {
    const Report& report;
    const std::string& fileName;
    const std::string& listedName;
    std::vector<std::string_view> batch;
    std::string notRead;  // why the report could not be read, or empty
    std::optional<std::size_t> seen = std::nullopt;  // the report's computer in the run's history
    std::string identity = {};  // a new or renamed computer's line, or empty
    // Known before this run and, with the test on, signed as it should be: only such a report may
    // count toward a rollout. A report planted for the occasion is neither.
    bool vouches = false;
};

namespace {

constexpr int kComputerMarked = kImageAlarm;
constexpr std::int64_t kAskHistory = -1;

// "Disk 0 SMART [5] Reallocated Sectors Count : 12" names attribute 5 "Reallocated Sectors Count".
std::string attributeName(std::string_view decoded)
{
    const std::size_t smart = decoded.find("SMART");
    const std::size_t open = smart == std::string_view::npos ? smart : decoded.find('[', smart);
    const std::size_t close = open == std::string_view::npos ? open : decoded.find("] ", open);
    if (close == std::string_view::npos)
        return {};
    std::string_view name = decoded.substr(close + 2);
    name = name.substr(0, name.find(" :"));
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    return std::string(name);
}

const char* severityName(SmartSeverity severity)
{
    switch (severity) {
    case SmartSeverity::Critical: return "critical";
    case SmartSeverity::Warning: return "warning";
    case SmartSeverity::None: break;
    }
    return "";
}
constexpr int kLineMatched = kImagePointer;

// Background mode: lowered priority, and the run out of the person's way.
class BackgroundMode {
public:
    BackgroundMode(RunEvents& view, bool on) : m_view(view), m_on(on)
    {
        if (!m_on)
            return;
        m_lowered.emplace();
        m_view.backgroundStarted();
    }
    ~BackgroundMode() { end(true); }
    BackgroundMode(const BackgroundMode&) = delete;
    BackgroundMode& operator=(const BackgroundMode&) = delete;

    bool on() const { return m_on; }
    void end(bool showAgain)
    {
        if (!std::exchange(m_on, false))
            return;
        m_lowered.reset();
        m_view.backgroundEnded(showAgain);
    }

private:
    RunEvents& m_view;
    bool m_on;
    std::optional<LoweredPriority> m_lowered;
};

// The run has the filter table to itself until it ends, whatever ends it.
class FilterTableInUse {
public:
    explicit FilterTableInUse(RunEvents& view) : m_view(view) { m_view.filterTableInUse(true); }
    ~FilterTableInUse() { m_view.filterTableInUse(false); }
    FilterTableInUse(const FilterTableInUse&) = delete;
    FilterTableInUse& operator=(const FilterTableInUse&) = delete;

private:
    RunEvents& m_view;
};

// An expected count that is not a decimal number (a hand-edited file) counts as 0.
int parseCount(const std::string& text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// A gauge without a span (one report) counts as complete.
long percentage(int position, int maximum)
{
    if (maximum <= 0)
        return 100;
    return std::lrint(static_cast<double>(position) * 100.0 / static_cast<double>(maximum));
}

}  // namespace

CheckRunner::CheckRunner(Settings& settings, std::string settingsPath, ResultTree& tree, SmartDecoder& smart,
                         RunEvents& view, const Clock& clock, DriveMapper& mapper, RemoteFiles* remote,
                         LogHeader logHeader)
    : m_settings(settings), m_settingsPath(std::move(settingsPath)), m_tree(tree), m_smart(smart), m_view(view),
      m_clock(clock), m_remote(remote), m_intake(settings, view, tree, clock, mapper, remote),
      m_logHeader(std::move(logHeader))
{
    m_intake.setBeforeDialog([this] { flushState(); });
}

void CheckRunner::runCheck()
{
    if (m_running)
        return;
    m_running = true;
    m_stopAsked = false;
    m_run.reset();
    m_directory.reset();
    m_outcome = Outcome{};
    m_view.runStarted();
    try {
        if (workDirReady())
            checkAllDirectories();
    } catch (const Error& error) {
        m_intake.dropWorkCopies();
        m_view.showMessage(error.what());
    } catch (const RunStopped& stop) {
        m_intake.dropWorkCopies();
        m_outcome.stoppedBy = stop.signal;
        if (stop.signal == 0)
            endStoppedByPerson();
    } catch (...) {
        m_intake.dropWorkCopies();
        throw;
    }
    m_directory.reset();
    m_run.reset();
    m_running = false;
    m_view.runFinished();
}

// Working copies are local by design, and the run makes its own folder in the working directory:
// a share, a file, or a folder in which another user could swap entries is refused.
bool CheckRunner::workDirReady()
{
    if (!m_settings.useWorkDir)
        return true;
    const std::string workDir = m_settings.workDir;
    struct stat info {};
    const bool missing = workDir.empty() || ::stat(nativePath(workDir).c_str(), &info) != 0;
    if (!isUncPath(workDir) && missing) {
        if (!m_view.askYesNo("Создать каталог\r\n" + workDir, true, Dialogs::Question::Warning))
            return false;
        if (createWorkDir(workDir))
            return true;
    } else if (isSafeWorkDirectory(workDir)) {
        return true;
    }
    m_view.showMessage("Ошибочный каталог\r\n" + workDir);
    return false;
}

// One level, as the person named it; the program's own default with its missing levels.
bool CheckRunner::createWorkDir(const std::string& workDir) const
{
    if (workDir.empty())
        return false;
    if (workDir == m_settings.defaultWorkDir)
        return createDirectories(workDir, 0700);
    return ::mkdir(nativePath(workDir).c_str(), 0700) == 0;
}

void CheckRunner::checkAllDirectories()
{
    if (m_settings.checkDirs.empty()) {
        m_view.showMessage("Для заполнения перечня каталогов нажмите на кнопку \"Добавить\"");
        return;
    }
    m_outcome.ran = true;
    {
        FilterTableInUse filterTable(m_view);
        BackgroundMode background(m_view, m_settings.lowPriority);
        const std::size_t directoryCount = m_settings.checkDirs.size();
        m_run.emplace(m_tree.topLevel().size(), directoryCount);
        m_run->background = background.on();
        const bool notifies = !m_settings.notifyCommand.empty() || !m_settings.notifyCommandForThisRun.empty() ||
                              !m_settings.notifyMail.empty();
        if (m_settings.warehouseMode && (!jsonPath().empty() || notifies))
            m_run->json.emplace(isoTime(m_clock.now()));
        m_run->startedAt = sortableDateTime(m_clock.now());
        openHistory();
        readExpectedChanges();
        m_tree.addTopLevel("Начало проверки " + now());
        setGauge(RunEvents::Gauge::Reports, m_run->reportGauge);
        setGauge(RunEvents::Gauge::Directories, m_run->directoryGauge);
        m_view.readingStarted();

        m_run->stateFile.emplace(m_settingsPath, m_remote);
        m_run->stateFile->setOwnerOnly(true);
        // What was seen is read from, and written to, the file the settings came from.
        if (m_settings.settingsFilePin)
            m_run->stateFile->pinTo(m_settings.settingsFilePin);
        m_view.pumpEvents();
        m_intake.beginRun();
        if (!m_run->singleDirectory) {
            m_run->directoryGauge.maximum = static_cast<int>(directoryCount) - 1;
            setGauge(RunEvents::Gauge::Directories, m_run->directoryGauge);
        }
        // The state values of the run are collected in memory and reach the file as one replacement:
        // at the end, before every box or question, and between directories at most every few
        // seconds, so that a run of thousands of reports rewrites the settings file once or a few
        // times, and a run cut short keeps what was found up to its last write.
        m_run->stateFile->beginUpdate();
        m_run->stateWritten = std::chrono::steady_clock::now();
        try {
            for (std::size_t i = 0; i < directoryCount; ++i) {
                checkDirectory(i);
                checkpointState();
            }
        } catch (const RunStopped&) {
            // A stop changes nothing more: what a run of several directories wrote at its checkpoints
            // (between directories, every few seconds) stays, the rest is dropped.
            m_run->stateFile->discardUpdate();
            m_run->stateFile.reset();
            m_directory.reset();
            m_intake.endRun();
            throw;
        } catch (...) {
            endStateUpdate(true);
            throw;
        }
        endStateUpdate(false);
        m_run->stateFile.reset();
        m_directory.reset();
        m_intake.endRun();

        sayUnmetExpectations();
        groupRollouts();
        showMovedParts();
        m_tree.addTopLevel("Окончание проверки " + now() + ", проверено " + std::to_string(m_run->reportTotal) +
                           " конф." + ", обнаружено нарушителей : " + std::to_string(m_run->violators));
        sayBrokenSmartRules();
        m_smart.release();
        background.end(!m_settings.warehouseMode);
        m_run->background = false;
        finishRun();
        m_outcome.violators = m_run->violators;
        writeJsonFindings();
        writeHistory();
        sayStateFailure();
    }
    if (m_settings.warehouseMode) {
        stopIfAsked();
        m_outcome.exported = WarehouseExport(m_settings, m_tree, m_view, m_clock, m_remote, m_logHeader).exportToWarehouse();
        // What was found reaches the file only with the export that carried it to the table: after a
        // failed export the next run finds the same violators and exports them again.
        const bool written = *m_outcome.exported == ExportResult::Written;
        m_view.saveAndExit(written ? m_run->pendingState : StateValues{});
    }
}

// Outside warehouse mode the state found reaches the file at the end of the run, whatever ended it;
// after an error that ends the run, a failure to write it is not the one to report.
void CheckRunner::endStateUpdate(bool afterAnError)
{
    if (m_settings.warehouseMode) {
        m_run->stateFile->discardUpdate();
        return;
    }
    try {
        m_run->stateFile->commitUpdate();
    } catch (const Error& error) {
        if (!afterAnError)
            keepStateFailure(error);
    }
}

// A settings file that cannot take the state does not end the run: the person still sees what it
// found, with its end line and its log, and is told afterwards that it will be found again.
void CheckRunner::keepStateFailure(const Error& error)
{
    if (m_run->stateFailure)
        return;
    const auto* unwritten = dynamic_cast<const ProfileWriteError*>(&error);
    m_run->stateFailure = unwritten ? settingsNotWritten(*unwritten) : std::string(error.what());
}

void CheckRunner::sayStateFailure()
{
    if (!m_run->stateFailure)
        return;
    m_view.showMessage(*m_run->stateFailure + "\r\nНайденные изменения не запомнены: следующая проверка покажет их снова.");
    m_run->stateFailure.reset();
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
    m_tree.addTopLevel("Проверка прервана");
    m_smart.release();
    writeCheckLog(true);
}

void CheckRunner::finishRun()
{
    // Nothing but the run's start and end lines, in a tree that holds no earlier run either.
    constexpr std::size_t kStartAndEndLines = 2;
    if (m_tree.count() <= kStartAndEndLines && m_settings.closeIfAllOk && !m_settings.warehouseMode)
        m_view.endProgram();
    writeCheckLog();
    if (m_settings.expandTree && !m_settings.warehouseMode)
        m_tree.expandAll(m_run->firstNode);  // the nodes of this run; earlier ones stay as the person left them
    m_tree.select(m_tree.empty() ? nullptr : m_tree.topLevel().front().get());
    m_view.resultsChanged();
}

std::string CheckRunner::jsonPath() const
{
    return m_settings.jsonFileForThisRun.empty() ? m_settings.jsonFile : m_settings.jsonFileForThisRun;
}

// A JSON file that cannot be written leaves the previous one as it was and fails the run, so that a
// collector never takes yesterday's findings for today's; the rest of the run goes on as usual.
void CheckRunner::writeJsonFindings()
{
    if (!m_run->json)
        return;
    m_outcome.findingsJson = m_run->json->lines();
    try {
        if (!jsonPath().empty())
            m_run->json->write(jsonPath(), m_remote);
    } catch (const Error& error) {
        m_outcome.jsonFailed = true;
        sayOutputFailure(error);
    }
    m_run->json.reset();
}

// Said in a box and written to the log, whose block of the run is there already.
void CheckRunner::sayOutputFailure(const Error& error)
{
    sayAndLog(error.what());
}

void CheckRunner::sayAndLog(const std::string& text)
{
    showMessage(text);
    try {
        CheckLog(m_settings.logFileName, m_logHeader, m_remote).appendLines({text});
    } catch (const Error& logError) {
        showMessage(logError.what());
    }
}

// A log that cannot be written is reported; the run still ends as usual, export included.
void CheckRunner::writeCheckLog(bool always)
{
    try {
        CheckLog(m_settings.logFileName, m_logHeader, m_remote).writeRunBlock(m_tree, m_settings.logFileSizeMB, always);
    } catch (const Error& error) {
        showMessage(error.what());
    }
}

void CheckRunner::checkDirectory(std::size_t index)
{
    stopIfAsked();
    const std::string& listedPath = m_settings.checkDirs[index].path;
    const int expected = parseCount(m_settings.checkDirs[index].expectedCount);
    m_directory.emplace(listedPath, m_intake.mapDirectory(listedPath), m_remote);
    const std::vector<ReportCandidate> kept = m_intake.collectReports(m_directory->readDirectory, listedPath);
    m_run->reportTotal += kept.size();
    m_directory->ambiguousNames = ambiguousNames(kept);

    if (kept.empty()) {
        const std::string line = "Неверный каталог " + m_directory->listedPath;
        ++m_outcome.invalidDirectories;
        if (m_run->json)
            m_run->json->addLine("invalid_directory", m_directory->listedPath, line);
        showMessage(line);
        m_tree.select(&m_tree.addTopLevel(line));
    } else {
        m_run->reportGauge.maximum = static_cast<int>(kept.size()) - 1;
        setGauge(RunEvents::Gauge::Reports, m_run->reportGauge);
        if (m_run->singleDirectory) {
            m_run->directoryGauge.maximum = m_run->reportGauge.maximum;
            setGauge(RunEvents::Gauge::Directories, m_run->directoryGauge);
        }
        std::vector<std::string> names;
        const std::unique_ptr<ReadAhead> readAhead = startReadingAhead(kept, names);
        listNextAhead(index);
        for (std::size_t j = 0; j < kept.size(); ++j)
            checkReport(kept[j], j, index, readAhead.get());
        if (const std::size_t lost = readAhead ? readAhead->notReadForServerGone() : 0; lost > 0)
            reportInterruptedReading(lost, kept.size());

        const int found = static_cast<int>(kept.size());
        if (found != expected) {
            const std::string& line =
                m_tree.addTopLevel("Число файлов в " + m_directory->listedPath + (found > expected ? " увеличилось" : " уменьшилось") +
                                   " с " + std::to_string(expected) + " до " + std::to_string(found))
                    .text;
            if (m_run->json)
                m_run->json->addLine("file_count", m_directory->listedPath, line);
            m_settings.checkDirs[index].expectedCount = std::to_string(found);
        }
    }
    if (!m_run->singleDirectory) {
        m_run->directoryGauge.position = static_cast<int>(index);
        setGauge(RunEvents::Gauge::Directories, m_run->directoryGauge);
    }
}

// The next directory of a share is listed while this one is read: between the two, the run would
// otherwise wait for the server.
void CheckRunner::listNextAhead(std::size_t index) const
{
    if (index + 1 < m_settings.checkDirs.size() && m_remote && isUncPath(m_settings.checkDirs[index + 1].path))
        m_remote->listAhead(m_settings.checkDirs[index + 1].path);
}

// The system's reason why a report could not be read, asked again where it stands.
std::string CheckRunner::whyNotRead(const ReportCandidate& candidate, const ReadAhead* readAhead) const
{
    int error = readAhead ? readAhead->lastError() : 0;
    if (m_directory->readDirectory.local()) {
        if (std::optional<std::string> reason =
                whyUnreadableAt(m_directory->readDirectory.open().descriptor(), candidate.native))
            return *reason;
    } else if (error == 0 && m_remote) {
        error = m_remote->lastError();
    }
    return std::strerror(error != 0 ? error : EIO);
}

// A local report read in place is reached through its open directory, and may be read ahead.
bool CheckRunner::readsInPlace() const
{
    return !m_settings.useWorkDir && m_directory && m_directory->readDirectory.local();
}

// Local reports read in place are read ahead by a thread; those of a share through several
// connections at once, for working copies as well. names must outlive the reading.
std::unique_ptr<ReadAhead> CheckRunner::startReadingAhead(const std::vector<ReportCandidate>& reports,
                                                          std::vector<std::string>& names) const
{
    const bool share = isUncPath(m_directory->readDirectory.path());
    if (reports.size() < 2 || !(readsInPlace() || (share && m_remote)))
        return nullptr;
    names.reserve(reports.size());
    for (const ReportCandidate& candidate : reports)
        names.push_back(candidate.native);
    if (share) {
        std::vector<std::int64_t> sizes;
        sizes.reserve(reports.size());
        for (const ReportCandidate& candidate : reports)
            sizes.push_back(candidate.size);
        return m_remote->readAhead(m_directory->readDirectory.path(), names, sizes);
    }
    return std::make_unique<ReportReadAhead>(m_directory->readDirectory.open(), names);
}

void CheckRunner::checkReport(const ReportCandidate& candidate, std::size_t reportIndex, std::size_t directoryIndex,
                              ReadAhead* readAhead)
{
    const std::string& name = candidate.name;
    stopIfAsked();
    m_run->directoryGauge.position = static_cast<int>(m_run->singleDirectory ? reportIndex : directoryIndex);
    setGauge(RunEvents::Gauge::Directories, m_run->directoryGauge);
    reportProgress(static_cast<int>(reportIndex));
    m_view.pumpEvents();
    stopIfAsked();  // the person may have asked while the window had the events

    std::string bytes;
    std::string notRead;
    if (!readReport(candidate, readAhead, bytes)) {
        // Given up with its server: the directory's own line counts it, and the next run reads it.
        if (readAhead && readAhead->lastError() == ECANCELED)
            return;
        // Only a report that could not be read is asked for its size.
        const std::optional<ReportFacts> facts = m_directory->readDirectory.factsOf(candidate);
        if (facts && facts->size > static_cast<std::int64_t>(kMaxReadBytes)) {
            m_tree.addTopLevel("Слишком большой файл " + joinPath(m_directory->listedPath, name) + " : " +
                               std::to_string(facts->size) + " байт, не прочитан");
            return;
        }
        notRead = "Файл не прочитан: " + whyNotRead(candidate, readAhead);
        ++m_outcome.unreadReports;
    }
    const bool settled = settle(candidate, bytes);
    Report report = Report::parse(std::move(bytes));
    bool signed_ = true;
    if (!m_settings.noSignatureCheck) {
        const std::string& computed = report.signature();
        signed_ = computed == report.storedSignature();
        if (!signed_)
            report.appendChangeLine(now() + "=" + std::string(kSignatureAlarm) + computed);
    }
    const std::vector<std::string_view>& lines = report.changeLines();
    if (!notRead.empty()) {
        // Said every time, and never remembered: the report's own changes show once it is read.
        const bool keyed = !lines.empty() && lines.back().find('=') != std::string::npos;
        addViolator(Violation{report, name, candidate.native,
                              keyed ? batchLines(lines, batchPrefix(newestKey(lines))) : std::vector<std::string_view>{},
                              notRead});
        return;
    }
    std::optional<std::size_t> seen;
    std::string identity;
    m_run->historyComputer = 0;
    if (m_run->history) {
        seen = rememberComputer(report, name, identity);
        m_run->namesSeen.insert(foldCase(report.info().computerName));
    }
    // A new or renamed computer is shown even when its own lines were seen before.
    const auto showIdentityOnly = [&] {
        if (!identity.empty())
            addViolator(Violation{report, name, candidate.native, {}, {}, seen, std::move(identity)});
    };
    if (lines.empty() || lines.back().find('=') == std::string::npos)
        return showIdentityOnly();
    const std::string_view key = newestKey(lines);
    // A file name that cannot be a key of the settings file ("[x].ini", "a=b.ini") is never
    // remembered: such a report is shown on every run instead of breaking the settings file.
    // Nor is one whose name another report of the directory shows too, nor one still being written.
    const bool storable = ProfileDocument::storableKey(name) && settled && !isAmbiguous(name);
    const std::string stored = storable ? m_run->stateFile->readString(m_directory->listedPath, name, "") : std::string();
    if (storable && key == stored)
        return showIdentityOnly();
    if (storable) {
        m_run->stateFile->writeString(m_directory->listedPath, name, key);
        if (m_settings.warehouseMode)
            m_run->pendingState.push_back({m_directory->listedPath, name, std::string(key)});
    }
    // A history that saw no run yet knows nobody: the stored state tells then, as without one.
    const bool knownBefore = m_run->known && m_run->known->anyRun
                                 ? m_run->known->byReport.contains(reportPrint(m_directory->listedPath, name))
                                 : !stored.empty();
    addViolator(Violation{report, name, candidate.native, batchLines(lines, batchPrefix(key)), {}, seen, identity,
                          knownBefore && signed_});
}

// The report's bytes: read ahead, read in place, or through its working copy; false when it could
// not be read.
bool CheckRunner::readReport(const ReportCandidate& candidate, ReadAhead* readAhead, std::string& bytes)
{
    // Taken in every case, so that the reading ahead stays in step when the working directory is
    // chosen in the middle of a directory.
    std::string ahead;
    const bool readAheadOk = readAhead && readAhead->next(ahead);
    bool read = false;
    if (readAhead && !m_directory->readDirectory.local()) {
        // A share's report is read ahead whether or not it goes through a working copy.
        ReportIntake::Fetched fetched{readAheadOk, std::move(ahead)};
        bytes = m_intake.readReport(m_directory->readDirectory, candidate, &fetched, &read);
        return read;
    }
    if (!readsInPlace()) {
        bytes = m_intake.readReport(m_directory->readDirectory, candidate, nullptr, &read);
        return read;
    }
    if (readAhead) {
        bytes = std::move(ahead);
        return readAheadOk;
    }
    return m_directory->readDirectory.read(candidate.native, bytes);
}

// A report that ends inside a line and changed a moment ago is being written by its agent: it is read
// again after a pause, up to three times. One still unsettled keeps only its whole lines and is not
// remembered, so that a later run shows the finished line.
bool CheckRunner::settle(const ReportCandidate& candidate, std::string& bytes)
{
    constexpr int kRereads = 3;
    constexpr std::time_t kSettledAfter = 2;  // seconds since the last write
    for (int attempt = 0;; ++attempt) {
        if (bytes.empty() || bytes.back() == '\n' || bytes.back() == '\r')
            return true;
        const std::optional<ReportFacts> facts = m_directory->readDirectory.factsOf(candidate);
        const bool changing = facts && (facts->size != static_cast<std::int64_t>(bytes.size()) ||
                                        std::time(nullptr) - facts->lastWrite < kSettledAfter);
        if (!changing)
            return true;  // a last line without its line end, as its agent left it
        if (attempt == kRereads) {
            const std::size_t lineEnd = bytes.find_last_of("\r\n");
            bytes.resize(lineEnd == std::string::npos ? 0 : lineEnd + 1);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (readsInPlace())
            m_directory->readDirectory.read(candidate.native, bytes);
        else
            bytes = m_intake.readReport(m_directory->readDirectory, candidate);
    }
}

bool CheckRunner::isAmbiguous(const std::string& name) const
{
    return !m_directory->ambiguousNames.empty() && m_directory->ambiguousNames.contains(foldCase(name));
}

ResultNode& CheckRunner::directoryNode()
{
    if (!m_directory->node) {
        m_directory->node = &m_tree.addTopLevel(m_directory->listedPath);
        m_directory->node->imageIndex = m_directory->node->selectedIndex = kImageDirectory;
        setMark(*m_directory->node, "<DIR>");
    }
    return *m_directory->node;
}

// A server that went away in the middle of a directory is said after the directory's computers, as
// its count of files is, so that the reports it kept back are not taken for reports without
// changes; a line of the directory, never a computer of it.
void CheckRunner::reportInterruptedReading(std::size_t notRead, std::size_t total)
{
    const std::string line = "Чтение прервано: сервер не отвечает, не прочитано " + std::to_string(notRead) + " из " +
                             std::to_string(total) + " в " + m_directory->listedPath;
    ResultNode& node = m_tree.addTopLevel(line);
    node.imageIndex = node.selectedIndex = kImageAttention;
    if (m_run->json)
        m_run->json->addLine("read_interrupted", m_directory->listedPath, line);
    ++m_outcome.interruptedDirectories;
}

void CheckRunner::addViolator(const Violation& violation)
{
    directoryNode();
    const std::string reportPath = joinPath(m_directory->listedPath, violation.fileName);
    std::string computerText = violation.report.computerLine();
    if (const std::string_view trimmed = trimControls(computerText); trimmed.size() != computerText.size())
        computerText = std::string(trimmed);
    ResultNode& computer = m_tree.addChild(*m_directory->node, std::move(computerText));
    computer.imageIndex = computer.selectedIndex = kImageComputer;
    setMacAddr(computer, violation.report.info().macAddr);
    setReportPath(computer, reportPath);
    setReportName(computer, violation.listedName);

    bool lineAdded = false;
    bool findingAdded = false;
    const auto added = [&](LineShown shown) {
        lineAdded |= shown != LineShown::No;
        findingAdded |= shown == LineShown::Finding;
    };
    if (!violation.notRead.empty()) {
        ResultNode& node = m_tree.addChild(computer, violation.notRead);
        node.imageIndex = node.selectedIndex = kImageAttention;
        setReportPath(node, reportPath);
        added(LineShown::Finding);
    }
    // The run's own line about the computer goes first, and through the filter table as any other.
    std::vector<JudgedLine> judged;
    judged.reserve(violation.batch.size() + 1);
    const std::string identityLine = violation.identity.empty() ? std::string() : now() + "=" + violation.identity;
    if (!identityLine.empty())
        judgeLine(violation, identityLine, kImageComputer, true, judged);
    for (std::string_view line : violation.batch)
        judgeLine(violation, line, lineImage(line), false, judged);
    placeLines(computer, violation, judged, added);
    if (computer.stateIndex != -1)
        setMark(computer, "<!>");
    if (!lineAdded) {
        m_tree.remove(computer);
        return;
    }
    if (!findingAdded) {
        // Shown with its grey lines, but no violator: nothing of it is a finding.
        const bool anyAccepted = std::any_of(computer.children().begin(), computer.children().end(), [](const auto& line) {
            return standingOf(*line) == NodeStanding::Acknowledged;
        });
        ensureNodeData(computer).standing = anyAccepted ? NodeStanding::Acknowledged : NodeStanding::Expected;
        return;
    }
    ++m_run->violators;
    RunState::Violator& violator = m_run->violatorNodes.emplace_back();
    violator.computer = &computer;
    if (m_settings.rolloutMin > 0 || m_settings.moveDays > 0) {
        if (!m_run->fleet)
            m_run->fleet.emplace(dayOfTime(m_run->startedAt, 0));
        m_run->fleet->note(m_run->violatorNodes.size() - 1, computer, violation.vouches);
    }
    violator.notRead = !violation.notRead.empty();
    violator.computerName = violation.report.info().computerName;
    if (m_run->known) {
        const auto known = m_run->known->byReport.find(reportPrint(m_directory->listedPath, violation.fileName));
        violator.historyId = known == m_run->known->byReport.end() ? 0 : known->second.id;
    }
    if (m_run->json)
        addJsonChanges(computer, violation, violator.jsonLines);
}

// What becomes of a change line: its S.M.A.R.T. reading judged (an ignored one is only
// remembered), the filter table's say, whether it is an alarm (runAlarm: the run's own line about
// the computer), and whether it was accepted or expected.
void CheckRunner::judgeLine(const Violation& violation, std::string_view line, int picture, bool runAlarm,
                            std::vector<JudgedLine>& judged)
{
    std::string decoded = m_smart.decode(line);
    std::optional<SmartJudgement> smart = judgeSmart(violation, line, decoded);
    if (smart && smart->verdict.ignored) {
        rememberLine(violation, line, nullptr, picture);
        return;
    }
    const FilterOutcome outcome = m_settings.filters.match(decoded);
    const std::size_t equals = line.find('=');
    const bool alarm = runAlarm || outcome.effect == FilterOutcome::Effect::MarkComputer ||
                       (smart && smart->verdict.severity != SmartSeverity::None) ||
                       (equals != std::string_view::npos && line.substr(equals + 1).starts_with(kSignatureAlarm));
    const Standing standing = outcome.shown() ? standingOfLine(violation, line, decoded, alarm) : Standing{};
    judged.push_back({line, picture, std::move(decoded), std::move(smart), outcome, standing,
                      static_cast<int>(judged.size()), alarm});
}

// The lines in their order; a part removed and one of its kind added are shown as one replacement
// with both lines under it.
void CheckRunner::placeLines(ResultNode& computer, const Violation& violation, std::vector<JudgedLine>& judged,
                             const std::function<void(LineShown)>& added)
{
    std::vector<std::string_view> texts;
    std::vector<std::size_t> candidates;  // shown findings, which alone are paired
    for (std::size_t i = 0; i < judged.size(); ++i) {
        const JudgedLine& line = judged[i];
        if (!line.outcome.shown() || line.standing.standing != NodeStanding::Finding)
            continue;
        const std::size_t equals = line.decoded.find('=');
        texts.push_back(std::string_view(line.decoded).substr(equals == std::string::npos ? 0 : equals + 1));
        candidates.push_back(i);
    }
    std::vector<std::optional<std::size_t>> partner(judged.size());
    std::vector<bool> removal(judged.size(), false);
    for (const auto& [removed, addedLine] : replacementPairs(texts)) {
        partner[candidates[removed]] = candidates[addedLine];
        partner[candidates[addedLine]] = candidates[removed];
        removal[candidates[removed]] = true;
    }
    for (std::size_t i = 0; i < judged.size(); ++i) {
        if (!partner[i]) {
            added(placeLine(computer, computer, violation, judged[i]));
        } else if (*partner[i] > i) {
            // Under the replacement too, the two lines keep the report's order.
            const JudgedLine& removed = removal[i] ? judged[i] : judged[*partner[i]];
            const JudgedLine& addedLine = removal[i] ? judged[*partner[i]] : judged[i];
            ResultNode& replacement = addReplacement(computer, removed, addedLine);
            added(placeLine(computer, replacement, violation, judged[i]));
            added(placeLine(computer, replacement, violation, judged[*partner[i]]));
        }
    }
}

// «Заменено: OLD -> NEW», under the added line's key: a node of the window only, whose lines the
// log, the table and the JSON take as the report has them.
ResultNode& CheckRunner::addReplacement(ResultNode& computer, const JudgedLine& removed, const JudgedLine& added)
{
    const auto textOf = [](const JudgedLine& line) {
        const std::size_t equals = line.decoded.find('=');
        return std::string_view(line.decoded).substr(equals == std::string::npos ? 0 : equals + 1);
    };
    const auto shown = [](const ChangeParts& parts) { return parts.detail.empty() ? parts.kind : parts.detail; };
    const std::size_t equals = added.decoded.find('=');
    const std::string key = equals == std::string::npos ? std::string() : added.decoded.substr(0, equals + 1);
    ResultNode& node = m_tree.addChild(computer, key + "Заменено: " + std::string(shown(changeParts(textOf(removed)))) +
                                                     " -> " + std::string(shown(changeParts(textOf(added)))));
    node.imageIndex = node.selectedIndex = kImageAdded;
    setReportPath(node, reportPathOf(computer));
    node.data->replacement = true;
    node.expanded = true;
    return node;
}

// One judged line under parent (its computer, or the replacement it is part of), unless the filter
// table drops it. An accepted line, and one that planned work expected, is shown grey and makes
// nobody a violator.
CheckRunner::LineShown CheckRunner::placeLine(ResultNode& computer, ResultNode& parent, const Violation& violation,
                                              JudgedLine& judged)
{
    const std::string_view line = judged.line;
    const int picture = judged.picture;
    const FilterOutcome& outcome = judged.outcome;
    const Standing& standing = judged.standing;
    const bool finding = standing.standing == NodeStanding::Finding;
    if (outcome.effect == FilterOutcome::Effect::MarkComputer && finding)
        computer.stateIndex = kComputerMarked;
    else if (outcome.effect == FilterOutcome::Effect::ExpandComputer && computer.hasChildren())
        computer.expanded = true;
    if (!outcome.shown()) {
        rememberLine(violation, line, nullptr, picture);
        return LineShown::No;
    }
    ResultNode& node = m_tree.addChild(parent, std::move(judged.decoded));
    node.imageIndex = picture;
    node.stateIndex = outcome.lineState;
    if (node.stateIndex == kLineMatched)
        setMark(node, ">>>");
    setReportPath(node, reportPathOf(computer));
    node.data->reportOrder = judged.order;
    node.data->alarm = judged.alarm;
    if (std::optional<SmartJudgement>& smart = judged.smart) {
        if (smart->verdict.severity == SmartSeverity::Critical) {
            node.imageIndex = kImageSmartCritical;
            if (finding) {
                computer.stateIndex = kComputerMarked;
                ++m_outcome.criticalReadings;
            }
        } else if (smart->verdict.severity == SmartSeverity::Warning) {
            node.imageIndex = kImageSmartWarning;
        }
        node.text += smart->note->trend;
        node.data->smart = std::move(smart->note);
    }
    // The history keeps the picture the line earned (a failing disk's included), not the grey one.
    const std::optional<std::size_t> remembered = rememberLine(violation, line, &node, node.imageIndex);
    if (finding)
        return LineShown::Finding;
    markQuiet(node, standing);
    if (remembered) {
        m_run->history->addStanding({*remembered, standing.standing == NodeStanding::Acknowledged ? "acknowledged" : "expected",
                                     standing.expectedBy ? standing.expectedBy->key() : std::string()});
    }
    return LineShown::Quiet;
}

// How many other computers showed each line (normalised) in the days a rollout spans, as the
// history knew it before the run. A computer of this run that showed the line before (a table
// not written, so the same violators again) is counted once.
std::unordered_map<std::string, std::size_t> CheckRunner::recentRolloutComputers(const std::vector<FleetLine>& lines,
                                                                              const std::vector<std::string_view>& normals)
{
    std::unordered_map<std::string, std::size_t> counts;
    if (!m_run->history)
        return counts;
    const std::string since = sortableDateTime(midnightDaysBefore(m_clock.now(), std::max(m_settings.rolloutDays, 1) - 1));
    const auto recent = m_run->history->rolloutWitnesses(since, std::string(kSignatureAlarm));
    if (!recent || recent->empty())
        return counts;
    std::unordered_set<std::string> seen;
    for (const FleetLine& line : lines) {
        if (const std::int64_t id = m_run->violatorNodes[line.computer].historyId; id != 0)
            seen.insert(std::string(normals[line.normal]) + '\0' + std::to_string(id));
    }
    for (const RecentChange& change : *recent) {
        std::string normal = normalisedChange(change.text);
        if (seen.insert(normal + '\0' + std::to_string(change.computer)).second)
            ++counts[std::move(normal)];
    }
    return counts;
}

// The same change on many computers is one finding: a node «Массовые изменения» lists each
// rollout with its computers, its lines under their computers turn grey, and a computer whose
// findings are all in rollouts is no violator by itself.
void CheckRunner::groupRollouts()
{
    if (m_settings.rolloutMin <= 0 || m_run->violatorNodes.empty())
        return;
    if (!m_run->fleet)
        return;
    const std::vector<FleetLine>& lines = m_run->fleet->lines();
    const std::vector<ResultNode*>& nodes = m_run->fleet->lineNodes();
    const std::vector<std::string_view>& normals = m_run->fleet->normals();
    const std::vector<Rollout> rollouts = findRollouts(lines, normals, recentRolloutComputers(lines, normals),
                                                       static_cast<std::size_t>(m_settings.rolloutMin));
    if (rollouts.empty())
        return;
    ResultNode& group = m_tree.addTopLevel("Массовые изменения");
    group.imageIndex = group.selectedIndex = kImageCounter;
    ensureNodeData(group).fleetView = true;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> rolloutOfNormal(normals.size(), kNone);
    for (std::size_t r = 0; r < rollouts.size(); ++r)
        rolloutOfNormal[rollouts[r].normal] = r;
    std::vector<std::vector<const ResultNode*>> linesOf(rollouts.size());  // of each rollout, in order
    std::vector<int> ids(rollouts.size());
    for (int& id : ids)
        id = ++m_lastRollout;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const std::size_t r = rolloutOfNormal[lines[i].normal]; r != kNone) {
            linesOf[r].push_back(nodes[i]);
            nodes[i]->data->rollout = ids[r];
        }
    }
    std::unordered_map<int, std::size_t> totals;
    for (std::size_t r = 0; r < rollouts.size(); ++r) {
        totals.emplace(ids[r], rollouts[r].total);
        showRollout(group, rollouts[r], linesOf[r], ids[r]);
    }
    for (RunState::Violator& violator : m_run->violatorNodes) {
        if (m_run->json) {
            for (const auto& [line, index] : violator.jsonLines) {
                if (const int id = rolloutOf(*line); id != 0) {
                    m_run->json->extendLine(index, "rollout",
                                            "{\"id\":" + std::to_string(id) + ",\"computers\":" +
                                                std::to_string(totals.at(id)) + "}");
                }
            }
        }
        const auto& children = violator.computer->children();
        const bool stillViolator = violator.notRead || std::any_of(children.begin(), children.end(), [](const auto& line) {
                                       return isFinding(*line) && rolloutOf(*line) == 0;
                                   });
        const bool inRollout = std::any_of(children.begin(), children.end(),
                                           [](const auto& line) { return rolloutOf(*line) != 0; });
        if (!stillViolator)
            --m_run->violators;
        else if (!inRollout)
            ++m_outcome.outliers;
    }
    m_outcome.rollouts = rollouts.size();
}

// What other computers lost and gained in the days a move may take, as the history knew it.
void CheckRunner::addHistorySightings(FleetNotes& fleet, std::vector<std::string>& names)
{
    const std::string since = sortableDateTime(midnightDaysBefore(m_clock.now(), m_settings.moveDays));
    const auto recent = m_run->history ? m_run->history->recentChanges(since) : std::nullopt;
    if (!recent)
        return;
    std::unordered_map<std::int64_t, std::size_t> index;  // the history's computer -> names index
    for (std::size_t c = 0; c < m_run->violatorNodes.size(); ++c) {
        if (m_run->violatorNodes[c].historyId != 0)
            index.emplace(m_run->violatorNodes[c].historyId, c);
    }
    for (const RecentChange& change : *recent) {
        const ChangeParts parts = changeParts(change.text);
        if (parts.action.empty() || parts.detail.empty())
            continue;
        auto [at, added] = index.try_emplace(change.computer, names.size());
        if (added) {
            const std::optional<HistoryComputerRow> row = m_run->history->computerById(change.computer);
            names.push_back(row ? row->computerName : "?");
        }
        fleet.noteEarlierSighting(at->second, parts.detail, dayOfTime(change.at, 0), parts.action == "REMOVED");
    }
}

// A part removed from one computer and added to another within MoveDays is one event: each of the
// run's two computers gets «Перемещено: A -> B : part», a line of the window only.
void CheckRunner::showMovedParts()
{
    if (m_settings.moveDays <= 0 || m_run->violatorNodes.empty() || !m_run->fleet ||
        m_run->fleet->sightings().empty())
        return;
    std::vector<std::string> names;
    for (const RunState::Violator& violator : m_run->violatorNodes)
        names.push_back(violator.computerName);
    addHistorySightings(*m_run->fleet, names);
    const std::vector<Move> moves = findMoves(m_run->fleet->sightings(), m_settings.moveDays);
    for (const Move& move : moves) {
        const std::string text = "Перемещено: " + names[move.from] + " -> " + names[move.to] + " : " +
                                 std::string(m_run->fleet->shownDetail(move.detail));
        for (const std::size_t computer : {move.from, move.to}) {
            if (computer >= m_run->violatorNodes.size())
                continue;  // a computer of an earlier run: not in this tree
            ResultNode& node = m_tree.addChild(*m_run->violatorNodes[computer].computer, text);
            node.imageIndex = node.selectedIndex = kImageRemote;
            ensureNodeData(node).fleetView = true;
        }
    }
}

// One rollout under «Массовые изменения»: its line and how many computers, then each computer of
// the run that has it, reaching its report as the computer's own node does.
void CheckRunner::showRollout(ResultNode& group, const Rollout& rollout, const std::vector<const ResultNode*>& lines,
                              int id)
{
    const std::string_view text = reportedText(*lines.front());
    const std::size_t equals = text.find('=');
    ResultNode& node = m_tree.addChild(group, std::string(text.substr(equals + 1)) + " \x97 " +
                                                  std::to_string(rollout.total) + " компьютеров");
    node.imageIndex = node.selectedIndex = lines.front()->imageIndex;
    NodeData& data = ensureNodeData(node);
    data.fleetView = true;
    data.rollout = id;
    // A rollout to tens of thousands of computers lists its first ones: the rest are found by the
    // search, and a view that doubles the tree would double the run.
    constexpr std::size_t kListed = 1000;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == kListed) {
            ResultNode& more = m_tree.addChild(node, "... ещё " + std::to_string(lines.size() - kListed) + " компьютеров");
            ensureNodeData(more).fleetView = true;
            break;
        }
        const ResultNode& computer = *computerOf(*lines[i]);
        ResultNode& member = m_tree.addChild(node, computer.text);
        member.imageIndex = member.selectedIndex = kImageComputer;
        NodeData& memberData = ensureNodeData(member);
        memberData.fleetView = true;
        memberData.rollout = id;
        memberData.standsFor = &computer;
    }
}

// A line the administrator accepted before (the same key and text on the same report), or one that
// an entry of planned work expected on its day. Planned work never expects an alarm: a pattern wide
// enough for a day's printers must not grey a failing disk or a broken signature.
CheckRunner::Standing CheckRunner::standingOfLine(const Violation& violation, std::string_view line,
                                              std::string_view decoded, bool alarm) const
{
    const std::size_t equals = decoded.find('=');
    const std::string_view text = equals == std::string_view::npos ? decoded : decoded.substr(equals + 1);
    const std::string_view timeKey = equals == std::string_view::npos ? std::string_view() : decoded.substr(0, equals);
    // The same text under a new key happened again: only the line accepted, or one accepted before
    // acceptances kept their keys, is covered.
    if (m_run->known && !m_run->known->acknowledged.empty()) {
        const auto& accepted = m_run->known->acknowledged;
        const std::string& directory = m_directory->listedPath;
        if (accepted.contains(acknowledgementKey(directory, violation.fileName, timeKey, text)) ||
            accepted.contains(acknowledgementKey(directory, violation.fileName, {}, text)))
            return {NodeStanding::Acknowledged, nullptr};
    }
    if (alarm || m_run->expected.empty())
        return {};
    const std::size_t lineEquals = line.find('=');
    std::string day = sortableTimeOf(line.substr(0, std::min(lineEquals, line.size()))).value_or(m_run->startedAt);
    day.resize(std::min<std::size_t>(day.size(), 10));
    const ExpectedChange* entry = findExpected(
        m_run->expected, {violation.report.info().computerName, violation.fileName, text, day});
    if (!entry)
        return {};
    return {NodeStanding::Expected, entry};
}

void CheckRunner::markQuiet(ResultNode& node, const Standing& standing)
{
    NodeData& data = ensureNodeData(node);
    data.standing = standing.standing;
    data.earnedImage = node.imageIndex;
    node.imageIndex = standing.standing == NodeStanding::Acknowledged ? kImageAcknowledged : kImageExpected;
    if (standing.expectedBy) {
        data.expectedBy = standing.expectedBy->comment;
        m_run->expectedMet.insert(standing.expectedBy->key());
    }
    ++m_outcome.quietLines;
}

// Entries that cannot be read match nothing; they are named once, at the end of the run.
void CheckRunner::readExpectedChanges()
{
    for (const std::string& entry : m_settings.expectedEntries) {
        if (std::optional<ExpectedChange> parsed = parseExpectedChange(entry))
            m_run->expected.push_back(std::move(*parsed));
        else
            m_run->brokenExpected += (m_run->brokenExpected.empty() ? "" : "; ") + entry;
    }
}

// Planned work whose last day has passed without one line it expected: the work did not happen,
// or not where it was announced. The history remembers the lines of earlier runs, so without it
// nothing can be said. A warehouse run says it once, for the notification; the window says it at
// every run until the entry is changed or removed, whether a scheduled run told it or not.
void CheckRunner::sayUnmetExpectations()
{
    if (!m_run->brokenExpected.empty())
        showMessage("Пропущены записи ожидаемых изменений: " + m_run->brokenExpected);
    if (!m_run->history || m_run->expected.empty())
        return;
    const std::optional<std::vector<std::pair<std::string, ExpectedEntryState>>> entries =
        m_run->history->expectedEntries();
    if (!entries)
        return;  // a history that cannot answer must not make planned work look missed
    const std::string today = m_run->startedAt.substr(0, 10);
    std::unordered_map<std::string, ExpectedEntryState> known(entries->begin(), entries->end());
    for (const ExpectedChange& expected : m_run->expected) {
        const std::string entry = expected.key();
        const auto state = known.find(entry);
        const bool matched = state != known.end() && state->second.matched > 0;
        // What a scheduled run told once still shows in the window until the entry is changed.
        const bool told = state != known.end() && !state->second.told.empty();
        if (expected.until >= today || m_run->expectedMet.contains(entry) || matched ||
            (told && m_settings.warehouseMode))
            continue;
        const std::string line = "Ожидаемое изменение не произошло: " + expected.comment + " (" +
                                 expected.computerPattern + " | " + expected.textPattern + ", " +
                                 ExpectedChange::shownDay(expected.from) + " - " +
                                 ExpectedChange::shownDay(expected.until) + ")";
        ResultNode& node = m_tree.addTopLevel(line);
        node.imageIndex = node.selectedIndex = kImageExpected;
        m_outcome.unmetExpectations.push_back(line);
        m_outcome.unmetExpectedKeys.push_back(entry);
        if (m_settings.warehouseMode)
            m_run->toldEntries.push_back(entry);
        if (m_run->json)
            m_run->json->addLine("unmet_expectation", "", line);
    }
}

// The reading of a S.M.A.R.T. line judged by the dictionary's rules against the disk's newest
// reading before this run; none for a line that carries no reading.
std::optional<CheckRunner::SmartJudgement> CheckRunner::judgeSmart(const Violation& violation, std::string_view line,
                                                                   const std::string& decoded)
{
    const std::size_t equals = line.find('=');
    const std::optional<SmartValue> reading =
        smartValueOf(equals == std::string_view::npos ? line : line.substr(equals + 1));
    if (!reading)
        return std::nullopt;
    std::optional<SmartPrevious> previous;
    if (const std::int64_t computer = historyComputerOf(violation); computer > 0) {
        if (const std::optional<StoredReading> stored = m_run->history->lastReading(computer, reading->disk,
                                                                                    reading->attribute))
            previous = SmartPrevious{stored->value, stored->at};
    }
    SmartJudgement judged{std::make_unique<SmartNote>(),
                          judgeReading(m_smart.rules().find(reading->attribute), reading->value, previous)};
    SmartNote& note = *judged.note;
    note.disk = reading->disk;
    note.attribute = reading->attribute;
    note.name = attributeName(decoded);
    note.value = reading->value;
    if (previous) {
        note.previous = previous->value;
        note.previousTime = HistoryStore::keyOf(previous->at, std::nullopt);
    }
    note.severity = severityName(judged.verdict.severity);
    note.trend = judged.verdict.trend;
    return judged;
}

// A report whose computer name or MAC address is not the one the history knows for it is another
// computer in the same place: its disks start afresh.
std::int64_t CheckRunner::historyComputerOf(const Violation& violation)
{
    if (m_run->historyComputer != kAskHistory || !m_run->history)
        return m_run->history ? m_run->historyComputer : 0;
    const ReportInfo& info = violation.report.info();
    const std::optional<HistoryComputerRow> known = m_run->history->computer(m_directory->listedPath, violation.listedName);
    m_run->historyComputer = known && known->computerName == info.computerName && known->mac == info.macAddr ? known->id : 0;
    return m_run->historyComputer;
}

// A rule line of the dictionary that could not be read is named once, and the rest hold. Once means
// once until the dictionary changes: in the window by the decoder's memory, and from one scheduled
// run to the next by the history's.
void CheckRunner::sayBrokenSmartRules()
{
    constexpr const char* kNote = "smart_rules_broken";
    const std::vector<std::string> broken = m_smart.brokenRulesNotSaid();
    std::string lines;
    for (const std::string& line : m_smart.rules().broken())
        lines += (lines.empty() ? "" : "; ") + line;
    if (m_run->history) {
        const std::string said = cp1251ToUtf8(m_settings.smartFile + "\n" + lines);
        if (m_run->history->note(kNote) == said)
            return;
        m_run->history->setNote(kNote, said);
        if (!lines.empty())
            m_view.showMessage("Пропущены строки правил S.M.A.R.T. в файле " + m_settings.smartFile + ": " + lines);
        return;
    }
    if (!broken.empty())
        m_view.showMessage("Пропущены строки правил S.M.A.R.T. в файле " + m_settings.smartFile + ": " + lines);
}

// A report the history knows exactly as it is costs a look into the run's prints; only the others
// are asked of the file, for a new or renamed computer.
std::optional<std::size_t> CheckRunner::rememberComputer(const Report& report, const std::string& listedName,
                                                         std::string& identity)
{
    if (!m_run->known && !(m_run->known = m_run->history->known())) {
        m_run->historyFailure = m_run->history->failure().value_or("?");
        m_run->history.reset();
        return std::nullopt;
    }
    const ReportInfo& info = report.info();
    const auto known = m_run->known->byReport.find(reportPrint(m_directory->listedPath, listedName));
    if (known != m_run->known->byReport.end() &&
        known->second.seen == seenPrint(info.computerName, info.macAddr, info.params[0])) {
        // Its row only needs its last sighting moved.
        HistoryComputer unchanged;
        unchanged.unchangedId = m_run->historyComputer = known->second.id;
        return m_run->history->addComputer(std::move(unchanged));
    }
    HistoryComputer seen{m_directory->listedPath, listedName, info.computerName, info.macAddr, info.params[0]};
    if (m_run->known->anyRun)
        m_run->historyComputer = kAskHistory;
    if (m_run->known->anyRun) {
        IdentityFacts facts = m_run->history->identityFacts(seen.directory, listedName, seen.mac);
        if (!facts.reportName && facts.macName)
            facts.macNameStillHere = stillHere(*facts.macName, facts.macReports);
        identity = identityChange(facts, seen.computerName);
    }
    return m_run->history->addComputer(std::move(seen));
}

// Whether the run sees a computer of that name: one of its reports read already, or a report that
// said it still in a check directory of the run, to be read later or in another directory.
bool CheckRunner::stillHere(const std::string& name, const std::vector<std::pair<std::string, std::string>>& reports) const
{
    if (m_run->namesSeen.contains(foldCase(name)))
        return true;
    return std::any_of(reports.begin(), reports.end(), [&](const auto& report) {
        // Named, not bound: a structured binding cannot be captured by the lambda below in C++20.
        const std::string& directory = report.first;
        const std::string& listedName = report.second;
        const bool checked = std::any_of(m_settings.checkDirs.begin(), m_settings.checkDirs.end(),
                                         [&](const CheckDirectory& listed) { return listed.path == directory; });
        if (!checked)
            return false;
        const std::string& read = directory == m_directory->listedPath ? m_directory->readPath : directory;
        return isRegularFile(joinPath(read, listedName), m_remote);
    });
}

// A line the run showed (shown: its node) or the filter table dropped, with the S.M.A.R.T. reading
// it carries.
std::optional<std::size_t> CheckRunner::rememberLine(const Violation& violation, std::string_view line,
                                                     const ResultNode* shown, int picture)
{
    if (!m_run->history || !violation.seen)
        return std::nullopt;
    const std::size_t equals = line.find('=');
    const std::string_view text = equals == std::string_view::npos ? line : line.substr(equals + 1);
    const std::size_t change = m_run->history->addChange(
        {*violation.seen, std::string(line.substr(0, std::min(equals, line.size()))), std::string(text),
         shown ? markOf(*shown) : std::string(), picture, !shown});
    if (const std::optional<SmartValue> reading = smartValueOf(text))
        m_run->history->addReading({change, reading->disk, reading->attribute, reading->value});
    return change;
}

// The history is opened and read beside the run's first steps, so that each report can be told
// new or renamed. One that cannot be opened is said at the end, where its write would be, and the
// run goes on without it.
void CheckRunner::openHistory()
{
    if (m_settings.historyFile.empty())
        return;
    HistoryRun run;
    run.started = m_run->startedAt;
    run.settingsFile = m_settingsPath;
    m_run->history = std::make_unique<HistoryWriter>(m_settings.historyFile, std::move(run));
}

// A history that cannot take the run is said and fails the run's status; everything else the run
// wrote stands.
void CheckRunner::writeHistory()
{
    if (m_run->historyFailure) {
        m_outcome.historyFailed = true;
        sayOutputFailure(Error(*m_run->historyFailure));
        return;
    }
    if (!m_run->history)
        return;
    const HistoryRun run{m_run->startedAt,
                         sortableDateTime(m_clock.now()),
                         m_settingsPath,
                         static_cast<std::int64_t>(m_settings.checkDirs.size()),
                         static_cast<std::int64_t>(m_run->reportTotal),
                         static_cast<std::int64_t>(m_run->violators),
                         "completed"};
    // A retention that could not be read keeps its default, and the administrator hears of it where
    // the retention takes effect.
    if (m_settings.warehouseMode) {
        for (const std::string& refused : m_settings.refusedValues)
            sayAndLog(refused);
    }
    const std::string forgetBefore =
        m_settings.warehouseMode
            ? sortableDateTime(midnightDaysBefore(m_clock.now(), m_settings.historyDays))
            : std::string();
    try {
        m_run->history->finish(run, forgetBefore, std::move(m_run->toldEntries));
    } catch (const Error& error) {
        m_outcome.historyFailed = true;
        sayOutputFailure(error);
    }
    m_run->history.reset();
}

void CheckRunner::addJsonChanges(const ResultNode& computer, const Violation& violation,
                                 std::vector<std::pair<const ResultNode*, std::size_t>>& written)
{
    const ReportInfo& info = violation.report.info();
    const JsonFindings::Source source{m_directory->listedPath, violation.fileName, info.computerName, info.params[0],
                                      info.macAddr};
    const auto addLine = [&](const ResultNode& line, std::string_view kind, const JsonFindings::Relation* relation) {
        written.emplace_back(&line, m_run->json->addChange(source, line.text, line.data ? line.data->mark : std::string(),
                                                           computer.stateIndex != -1, line.imageIndex, kind,
                                                           line.data ? line.data->smart.get() : nullptr, relation));
    };
    // The report's order, a replacement's two lines each naming the other.
    const std::vector<ResultNode*> lines = childrenInReportOrder(computer);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ResultNode& line = *lines[i];
        if (!isFinding(line))
            continue;
        if (const ResultNode* above = line.parent(); above && isReplacement(*above)) {
            const ResultNode& other = above->children().front().get() == &line ? *above->children().back()
                                                                               : *above->children().front();
            const std::string_view text = reportedText(line);
            const bool removed = changeParts(text.substr(text.find('=') + 1)).action == "REMOVED";
            const JsonFindings::Relation relation{removed ? "replaced_by" : "replaces", reportedText(other)};
            addLine(line, "change", &relation);
            continue;
        }
        const bool notRead = i == 0 && !violation.notRead.empty();
        addLine(line, notRead ? "unread_file" : "change", nullptr);
    }
}

void CheckRunner::reportProgress(int position)
{
    m_run->reportGauge.position = position;
    setGauge(RunEvents::Gauge::Reports, m_run->reportGauge);
    if (m_run->background) {
        m_view.stageChanged(std::to_string(percentage(m_run->reportGauge.position, m_run->reportGauge.maximum)) + "/" +
                                   std::to_string(percentage(m_run->directoryGauge.position, m_run->directoryGauge.maximum)) + "%");
    }
}

void CheckRunner::setGauge(RunEvents::Gauge which, const Gauge& gauge)
{
    m_view.progressChanged(which, gauge.maximum, gauge.position);
}

std::string CheckRunner::now() const
{
    return formatDateTime(m_clock.now());
}

void CheckRunner::showMessage(const std::string& text)
{
    flushState();
    m_view.showMessage(text);
}

// In warehouse mode no box waits for anyone, and the state waits for the export.
void CheckRunner::flushState()
{
    if (m_settings.warehouseMode)
        return;
    if (m_run && m_run->stateFile && m_run->stateFile->updating()) {
        try {
            m_run->stateFile->commitUpdate();
        } catch (const Error& error) {
            keepStateFailure(error);
        }
        m_run->stateFile->beginUpdate();
        m_run->stateWritten = std::chrono::steady_clock::now();
    }
}

void CheckRunner::checkpointState()
{
    constexpr auto kStateWriteInterval = std::chrono::seconds(2);
    if (std::chrono::steady_clock::now() - m_run->stateWritten >= kStateWriteInterval)
        flushState();
}

}  // namespace corvinax
