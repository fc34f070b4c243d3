#pragma once

// The check run: one pass over every check directory that reads each report, decides whether its
// computer changed since the last run, and builds the violators' branches of the result tree.

#include "check/fleet_changes.h"
#include "check/fleet_notes.h"
#include "check/report_intake.h"
#include "check/smart_rules.h"
#include "findings/result_tree.h"
#include "output/check_log.h"
#include "output/json_findings.h"
#include "history/history_store.h"
#include "history/history_writer.h"
#include "output/warehouse_export.h"
#include "platform/report_directory.h"
#include "profile/profile_file.h"
#include "output/run_events.h"
#include "settings/expected_changes.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace corvinax {

class Clock;
class DriveMapper;
class Error;
class LoweredPriority;
class ReadAhead;
class Report;
class RemoteFiles;
class ResultNode;
class ResultTree;
class SmartDecoder;
struct Settings;
struct Violation;

class CheckRunner {
public:
    // settings is read at the moment of use: the window keeps it current while a run pumps events.
    // Check directories, files and the log on shares are reached through remote (nullptr: none).
    CheckRunner(Settings& settings, std::string settingsPath, ResultTree& tree, SmartDecoder& smart,
                RunEvents& view, const Clock& clock, DriveMapper& mapper, RemoteFiles* remote, LogHeader logHeader);

    // The only way into a run. Does nothing while a run is in progress.
    void runCheck();
    bool running() const { return m_running; }
    // The person asked to stop the run in progress: it ends at its next safe point as a signal
    // ends it (the state found since the last checkpoint is dropped, nothing is saved), with the
    // lines found so far and "Проверка прервана" in the tree and the log.
    void stopAtNextSafePoint() { m_stopAsked = m_running; }

    // How the last runCheck went: whether a run took place, and whether its export (warehouse
    // mode only) could write the table.
    struct Outcome {
        bool ran = false;
        std::optional<ExportResult> exported;
        int stoppedBy = 0;  // the signal that stopped an unattended run, which then changed nothing
        std::size_t violators = 0;
        bool stoppedByPerson = false;              // the person stopped the run in the middle
        bool jsonFailed = false;                   // the JSON file could not be written
        std::size_t interruptedDirectories = 0;  // directories whose server stopped answering
        std::size_t unreadReports = 0;           // reports that could not be read
        bool historyFailed = false;              // the history could not take the run
        std::size_t criticalReadings = 0;        // shown S.M.A.R.T. readings that tell a failing disk
        std::size_t invalidDirectories = 0;      // directories listed with no report in them
        // The findings as JSON Lines, kept for a notification as well as the JSON file.
        std::string findingsJson;
        std::size_t quietLines = 0;              // lines shown grey: accepted, or expected by planned work
        std::size_t rollouts = 0;                // the same change on many computers, each counted once
        std::size_t outliers = 0;                // violators none of whose findings is in a rollout
        // Planned work that ended without the change it announced, as the run said it.
        std::vector<std::string> unmetExpectations;
        // The keys of those entries (ExpectedChange::key), for the page that lists them.
        std::vector<std::string> unmetExpectedKeys;
    };
    const Outcome& lastOutcome() const { return m_outcome; }

private:
    struct Gauge {
        int maximum = -1;
        int position = -1;
    };

    // What one run keeps from its first directory to its end; made afresh for each run.
    struct RunState {
        RunState(std::size_t firstNodeOfRun, std::size_t directoryCount) :
            firstNode(firstNodeOfRun), singleDirectory(directoryCount == 1)
        {
        }

        std::size_t firstNode;  // the run's first top-level node
        bool singleDirectory;
        bool background = false;
        std::size_t reportTotal = 0;
        std::size_t violators = 0;
        Gauge reportGauge;
        Gauge directoryGauge;
        std::optional<ProfileFile> stateFile;
        // Warehouse mode: the state values found, which reach the file only with a completed export.
        StateValues pendingState;
        std::chrono::steady_clock::time_point stateWritten = std::chrono::steady_clock::now();
        std::optional<std::string> stateFailure;  // why the state found could not be written, said once
        // Warehouse mode with a JSON file: the findings as JSON Lines.
        std::optional<JsonFindings> json;
        // With a history file: what the run saw, written as it goes and committed at its end.
        std::unique_ptr<HistoryWriter> history;
        const KnownComputers* known = nullptr;  // the history's prints of the reports when the run began
        std::optional<std::string> historyFailure;  // why the history could not be opened, said at the end
        std::string startedAt;  // sortable
        // The report being read as the history knows it, for its disks' past readings: its row, 0
        // for none, or kAskHistory while it is still to be looked up.
        std::int64_t historyComputer = 0;
        std::vector<ExpectedChange> expected;          // planned work, as the settings gave it
        std::unordered_set<std::string> expectedMet;   // entries that expected a line of this run
        std::string brokenExpected;                    // entries that could not be read, to be said
        std::vector<std::string> toldEntries;          // entries whose end without a match the run said
        // The run's violators with their JSON lines, for the rollouts found at the run's end.
        struct Violator {
            ResultNode* computer = nullptr;
            bool notRead = false;
            std::int64_t historyId = 0;  // the computer's row when the history knew it before the run
            std::string computerName;
            std::vector<std::pair<const ResultNode*, std::size_t>> jsonLines;
        };
        std::vector<Violator> violatorNodes;
        std::optional<FleetNotes> fleet;  // noted while the violators are added
        std::unordered_set<std::string> namesSeen;  // the computer names of the reports read, folded
    };

    // What one check directory of a run keeps while its reports are read.
    struct DirectoryState {
        DirectoryState(std::string listed, std::string read, RemoteFiles* remote) :
            listedPath(std::move(listed)), readPath(std::move(read)), readDirectory(readPath, remote)
        {
        }

        std::string listedPath;
        std::string readPath;
        ReportDirectory readDirectory;
        ResultNode* node = nullptr;  // made with the directory's first line
        // Shown names (letter case folded) that more than one report of the directory has: never
        // remembered, so that one of them cannot hide the other's changes.
        std::unordered_set<std::string> ambiguousNames;
    };

    void checkAllDirectories();
    void checkDirectory(std::size_t index);
    // readAhead, when given, holds the reports of the directory read in advance, in their order.
    void checkReport(const ReportCandidate& candidate, std::size_t reportIndex, std::size_t directoryIndex,
                     ReadAhead* readAhead);
    bool readsInPlace() const;
    bool readReport(const ReportCandidate& candidate, ReadAhead* readAhead, std::string& bytes);
    std::string whyNotRead(const ReportCandidate& candidate, const ReadAhead* readAhead) const;
    void stopIfAsked() const;
    void endStoppedByPerson();
    std::unique_ptr<ReadAhead> startReadingAhead(const std::vector<ReportCandidate>& reports,
                                                 std::vector<std::string>& names) const;
    bool settle(const ReportCandidate& candidate, std::string& bytes);
    bool isAmbiguous(const std::string& name) const;
    void addViolator(const Violation& violation);
    ResultNode& directoryNode();
    void reportInterruptedReading(std::size_t notRead, std::size_t total);
    void finishRun();
    void writeCheckLog(bool always = false);
    void writeJsonFindings();
    std::optional<std::size_t> rememberComputer(const Report& report, const std::string& listedName, std::string& identity);
    bool stillHere(const std::string& name, const std::vector<std::pair<std::string, std::string>>& reports) const;
    enum class LineShown { No, Finding, Quiet };
    struct Standing {
        NodeStanding standing = NodeStanding::Finding;
        const ExpectedChange* expectedBy = nullptr;
    };
    struct SmartJudgement {
        std::unique_ptr<SmartNote> note;
        SmartVerdict verdict;
    };
    // A change line judged, not yet placed in the tree.
    struct JudgedLine {
        std::string_view line;  // "key=text" as the report has it
        int picture = 0;
        std::string decoded;
        std::optional<SmartJudgement> smart;
        FilterOutcome outcome;
        Standing standing;
        int order = 0;  // among the report's lines as judged
        // No grouping or planned work hides it: a critical or warning reading, a new or renamed
        // computer, a broken signature, a line a filter row marks.
        bool alarm = false;
    };
    void judgeLine(const Violation& violation, std::string_view line, int picture, bool runAlarm,
                   std::vector<JudgedLine>& judged);
    void placeLines(ResultNode& computer, const Violation& violation, std::vector<JudgedLine>& judged,
                    const std::function<void(LineShown)>& added);
    ResultNode& addReplacement(ResultNode& computer, const JudgedLine& removed, const JudgedLine& added);
    LineShown placeLine(ResultNode& computer, ResultNode& parent, const Violation& violation, JudgedLine& judged);
    Standing standingOfLine(const Violation& violation, std::string_view line, std::string_view decoded,
                            bool alarm) const;
    void markQuiet(ResultNode& node, const Standing& standing);
    void readExpectedChanges();
    void sayUnmetExpectations();
    std::optional<SmartJudgement> judgeSmart(const Violation& violation, std::string_view line,
                                             const std::string& decoded);
    std::int64_t historyComputerOf(const Violation& violation);
    void sayBrokenSmartRules();
    std::optional<std::size_t> rememberLine(const Violation& violation, std::string_view line, const ResultNode* shown,
                                            int picture);
    void openHistory();
    void writeHistory();
    void sayOutputFailure(const Error& error);
    void sayAndLog(const std::string& text);
    std::string jsonPath() const;
    void addJsonChanges(const ResultNode& computer, const Violation& violation,
                        std::vector<std::pair<const ResultNode*, std::size_t>>& written);
    void listNextAhead(std::size_t index) const;
    void groupRollouts();
    void showMovedParts();
    void addHistorySightings(FleetNotes& fleet, std::vector<std::string>& names);
    std::unordered_map<std::string, std::size_t> recentRolloutComputers(const std::vector<FleetLine>& lines,
                                                                         const std::vector<std::string_view>& normals);
    void showRollout(ResultNode& group, const Rollout& rollout, const std::vector<const ResultNode*>& lines, int id);
    bool workDirReady();
    bool createWorkDir(const std::string& workDir) const;

    void reportProgress(int position);
    void setGauge(RunEvents::Gauge which, const Gauge& gauge);
    std::string now() const;
    // A box must never find state values that are not yet on disk.
    void showMessage(const std::string& text);
    void flushState();
    void keepStateFailure(const Error& error);
    void sayStateFailure();
    void endStateUpdate(bool afterAnError);
    // The state reaches the file between directories when it has waited long enough.
    void checkpointState();

    Settings& m_settings;
    std::string m_settingsPath;
    ResultTree& m_tree;
    SmartDecoder& m_smart;
    RunEvents& m_view;
    const Clock& m_clock;
    RemoteFiles* m_remote;
    ReportIntake m_intake;
    LogHeader m_logHeader;

    int m_lastRollout = 0;  // rollouts are numbered across the runs the tree holds
    bool m_running = false;
    bool m_stopAsked = false;
    Outcome m_outcome;
    std::optional<RunState> m_run;
    std::optional<DirectoryState> m_directory;
};

}  // namespace corvinax
