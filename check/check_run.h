#pragma once

// The check run: one pass over every check directory that reads each report, decides whether its
// computer changed since the last run, and builds the violators' branches of the result tree. The
// run is a script of stages, each in a file of its own: reading a report (report_reading), judging
// its lines (line_judge), placing them (result_placement), remembering them (state_keeping,
// history_session), the fleet view after all directories (fleet_view), and the outputs
// (run_outputs).

#include "check/fleet_view.h"
#include "check/report_intake.h"
#include "check/run_outcome.h"
#include "check/run_outputs.h"
#include "check/state_keeping.h"
#include "output/check_log.h"

#include <cstddef>
#include <memory>
#include <string>

namespace corvinax {

class BackgroundMode;
class Clock;
class DriveMapper;
class RemoteFiles;
class ResultTree;
class RunEvents;
class SmartDecoder;
struct ReportCandidate;
struct Settings;
struct Violation;

// What a check run works with, as the caller gave it.
struct CheckContext {
    Settings& settings;
    std::string settingsPath;
    ResultTree& tree;
    SmartDecoder& smart;
    RunEvents& events;
    const Clock& clock;
    RemoteFiles* remote;
    LogHeader logHeader;
};

class CheckRunner {
public:
    using Outcome = RunOutcome;

    // settings is read at the moment of use: the window keeps it current while a run pumps events.
    // Check directories, files and the log on shares are reached through remote (nullptr: none).
    CheckRunner(Settings& settings, std::string settingsPath, ResultTree& tree, SmartDecoder& smart,
                RunEvents& events, const Clock& clock, DriveMapper& mapper, RemoteFiles* remote, LogHeader logHeader);
    ~CheckRunner();

    // The only way into a run. Does nothing while a run is in progress.
    void runCheck();
    bool running() const { return m_running; }
    // The person asked to stop the run in progress: it ends at its next safe point as a signal
    // ends it (the state found since the last checkpoint is dropped, nothing is saved), with the
    // lines found so far and "Проверка прервана" in the tree and the log.
    void stopAtNextSafePoint() { m_stopAsked = m_running; }

    // How the last runCheck went: whether a run took place, and whether its export (warehouse
    // mode only) could write the table.
    const Outcome& lastOutcome() const { return m_outcome; }

private:
    struct RunState;  // the stages of one run, made afresh for each

    void checkAllDirectories();
    void readAllDirectories();
    void checkDirectory(std::size_t index);
    void checkReport(const ReportCandidate& candidate, std::size_t reportIndex, std::size_t directoryIndex);
    void addViolator(const Violation& violation);
    void afterAllDirectories(BackgroundMode& background);
    void finishRun();
    void awaitHistory();
    void endStoppedByPerson();
    void stopIfAsked() const;
    // A box must never find state values that are not yet on disk.
    void showMessage(const std::string& text);

    CheckContext m_context;
    ReportIntake m_intake;
    StateKeeping m_state;
    RunOutputs m_outputs;
    FleetView m_fleet;  // outlives a run: rollouts are numbered across the runs the tree holds
    bool m_running = false;
    bool m_stopAsked = false;
    Outcome m_outcome;
    std::unique_ptr<RunState> m_run;
};

}  // namespace corvinax
