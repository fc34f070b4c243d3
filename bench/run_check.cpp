/*
 * Runs a check inside the benchmark's process by wiring settings, result tree, S.M.A.R.T. decoder,
 * clock and a drive mapper into one CheckRunner. The plain run drops the state it is handed and
 * reports only whether the check took place. The warehouse run writes that state back through its
 * view and also judges the export and the reports read.
 */
#include "run_check.h"

#include "quiet_view.h"

#include "check/check_run.h"
#include "check/smart_decoder.h"
#include "findings/result_tree.h"
#include "platform/clock.h"
#include "platform/drive_mapper.h"
#include "profile/profile_file.h"
#include "settings/settings.h"

namespace corvinax::bench {

namespace {

// Nobody watches; the state is saved as the scheduler's run saves it.
class WarehouseView final : public UnwatchedRunEvents {
public:
    WarehouseView(const std::string& settingsPath, RemoteFiles* remote, const Settings& settings, const Clock& clock)
        : m_path(settingsPath), m_remote(remote), m_settings(settings), m_clock(clock)
    {
    }
    bool saved() const { return m_saved; }
    void showMessage(const std::string&) override {}
    bool askYesNo(const std::string&, bool answer, Question) override { return answer; }
    void saveAndExit(const StateValues& state) override
    {
        // Opened anew: the ProfileFile that loaded the settings went out of scope before the run
        // began.
        ProfileFile file = openSettingsFile(m_path, m_remote);
        saveSettings(file, m_settings, m_clock, state);
        // Reached only when saveSettings returns, so an exception there leaves saved() false.
        m_saved = true;
    }

private:
    std::string m_path;
    RemoteFiles* m_remote;
    // Held by reference, so the settings and the clock must outlive the view; runWarehouse
    // declares both before it.
    const Settings& m_settings;
    const Clock& m_clock;
    bool m_saved = false;
};

}  // namespace

int runWarehouse(const std::string& settingsPath, RemoteFiles* remote, const std::string& historyDatabase)
{
    Settings settings;
    // Known before loading, as the program knows it: the table's keys are read only in warehouse mode.
    settings.warehouseMode = true;
    {
        ProfileFile file(settingsPath, remote);
        loadSettings(file, settings, DefaultPaths::forThisMachine("/nonexistent", "/tmp"));
    }
    settings.historyDatabaseForThisRun = historyDatabase;
    ResultTree tree;
    // The lambda looks the path up in settings at each call instead of fixing it here.
    SmartDecoder smart([&settings] { return settings.smartFile; }, remote);
    SystemClock clock;
    WarehouseView view(settingsPath, remote, settings, clock);
    NoNetworkDriveMapper mapper;
    CheckRunner runner(settings, settingsPath, tree, smart, view, clock, mapper, remote, {"Corvinax bench", "/bench"});
    runner.runCheck();
    const CheckRunner::Outcome& outcome = runner.lastOutcome();
    // All four conditions must hold for 0: a run that exported and saved but left one report
    // unread returns 1.
    return outcome.ran && outcome.exported == ExportResult::Written && view.saved() && outcome.unreadReports == 0 ? 0 : 1;
}

int runCheck(const std::string& settingsPath, RemoteFiles* remote)
{
    Settings settings;
    ProfileFile file(settingsPath, remote);
    loadSettings(file, settings, DefaultPaths::forThisMachine("/nonexistent", "/tmp"));
    ResultTree tree;
    SmartDecoder smart([&settings] { return settings.smartFile; }, remote);
    QuietView view;
    SystemClock clock;
    NoNetworkDriveMapper mapper;
    CheckRunner runner(settings, settingsPath, tree, smart, view, clock, mapper, remote, {"Corvinax bench", "/bench"});
    runner.runCheck();
    return runner.lastOutcome().ran ? 0 : 1;
}

}  // namespace corvinax::bench
