#include "app/unattended_run.h"

#include "app/exit_status.h"

#include "app/notification.h"
#include "app/unattended_view.h"
#include "app/version.h"
#include "app/warehouse_status.h"
#include "check/check_run.h"
#include "check/smart_decoder.h"
#include "findings/result_tree.h"
#include "platform/clock.h"
#include "platform/smb_files.h"
#include "platform/stop_request.h"
#include "platform/error.h"
#include "platform/native_text.h"
#include "profile/profile_file.h"

#include <iostream>

namespace corvinax {

namespace {

RunNews newsOf(const Settings& settings, const CheckRunner::Outcome& outcome, bool saved, int status,
               const ResultTree& tree, const Clock& clock, RemoteFiles* remote)
{
    RunNews news;
    news.violators = outcome.violators;
    news.critical = outcome.criticalReadings;
    const bool notifies = !settings.notifyCommand.empty() || !settings.notifyCommandForThisRun.empty() ||
                          !settings.notifyMail.empty();
    // Looking for them costs a listing of every directory: only when someone is to be told.
    if (notifies && settings.notifySilentDays > 0 && parseNotifyOn(settings.notifyOn).value_or(NotifyKinds{}).silent)
        news.silent = findSilentReports(settings, settings.notifySilentDays, clock, remote);
    news.failures = runFailures(outcome, saved);
    news.unmet = outcome.unmetExpectations;
    news.status = status;
    news.logFile = settings.logFileName;
    news.findingsJson = outcome.findingsJson;
    news.tree = &tree;
    return news;
}

// After the run, the table and the save: whatever happens here, what the run stored stays. A
// notification that could not go is said in the log and on standard error, and gives the run a
// status of its own when everything else went through.
int tellAdministrator(const Settings& settings, const std::string& settingsPath, const CheckRunner::Outcome& outcome,
                      bool saved, int status, const ResultTree& tree, const Clock& clock, RemoteFiles* remote,
                      const LogHeader& header)
{
    if (outcome.stoppedBy != 0)
        return status;
    NotifyPlaces places;
    places.settingsFile = settingsPath;
    places.timeout = std::chrono::seconds(settings.notifyTimeout);
    const Delivery run = notifyAfterRun(settings, newsOf(settings, outcome, saved, status, tree, clock, remote), places);
    const Delivery digest = sendDigestWhenDue(settings, clock, places);
    std::vector<std::string> lines = run.log;
    lines.insert(lines.end(), digest.log.begin(), digest.log.end());
    if (lines.empty())
        return status;
    try {
        CheckLog(settings.logFileName, header, remote).appendLines(lines);
    } catch (const Error& error) {
        std::cerr << cp1251ToUtf8(error.what()) << std::endl;
    }
    if (run.ok && digest.ok)
        return status;
    for (const std::string& line : lines)
        std::cerr << cp1251ToUtf8(line) << std::endl;
    return status == exitCode(ExitStatus::Success) ? exitCode(ExitStatus::NotificationFailed) : status;
}

}  // namespace

int runUnattended(const StartupOptions& options, Settings& settings, const Clock& clock)
{
    settings.warehouseMode = true;
    settings.jsonFileForThisRun = options.jsonFile;
    settings.failOnFindings = options.failOnFindings;
    settings.notifyCommandForThisRun = options.notifyCommand;
    settings.historyDatabaseForThisRun = options.historyDatabase;
    ResultTree tree;
    SmbFiles network([&settings] { return SmbCredentials{settings.login, settings.password}; });
    SmartDecoder smart([&settings] { return settings.smartFile; }, &network);
    UnattendedView view([&](const StateValues& state) {
        // Into the file the settings were read from, and no other put in its place meanwhile.
        ProfileFile file = openSettingsFile(options.settingsPath, &network);
        if (settings.settingsFilePin)
            file.pinTo(settings.settingsFilePin);
        saveSettings(file, settings, clock, state);
    });
    const LogHeader header{windowCaption(), options.executablePath};
    CheckRunner runner(settings, options.settingsPath, tree, smart, view, clock, network, &network, header);
    // A scheduler's stop ends the run where the table and the settings file are whole.
    stopOnTerminationSignals();
    runner.runCheck();
    const int status = warehouseExitStatus(runner.lastOutcome(), view.saved(), settings.failOnFindings);
    return tellAdministrator(settings, options.settingsPath, runner.lastOutcome(), view.saved(), status, tree, clock,
                             &network, header);
}

}  // namespace corvinax
