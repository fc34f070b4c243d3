#include "app/warehouse_status.h"

#include "app/exit_status.h"

namespace corvinax {

// The first failure in the order the run meets them decides; a run that went through but could not
// read everything says so last, so that no other failure hides behind it.
int warehouseExitStatus(const CheckRunner::Outcome& outcome, bool saved, FailOnFindings failOnFindings)
{
    if (!outcome.ran)
        return exitCode(ExitStatus::Nothing);  // nothing to check, or no working directory
    if (outcome.stoppedBy != 0)
        return signalExitCode(outcome.stoppedBy);  // a signal asked to stop: nothing was changed
    if (!outcome.exported.has_value() || *outcome.exported == ExportResult::Failed)
        return exitCode(ExitStatus::Failed);  // the run stopped on an error, or the table is damaged or could not be written
    if (*outcome.exported == ExportResult::NotOpened)
        return exitCode(ExitStatus::TableUnusable);  // the warehouse table is missing, locked, busy or may not be written
    if (!saved)
        return exitCode(ExitStatus::SettingsNotSaved);  // the settings could not be saved
    if (outcome.jsonFailed)
        return exitCode(ExitStatus::Failed);  // the JSON file could not be written: the previous one is as it was
    if (outcome.historyFailed)
        return exitCode(ExitStatus::Failed);  // the history could not take the run: it is as it was before the run
    if (outcome.interruptedDirectories > 0 || outcome.unreadReports > 0)
        return exitCode(ExitStatus::ReportsNotRead);  // some reports were not read: a server stopped answering, or a report could not be read
    if (failOnFindings == FailOnFindings::AnyViolator && outcome.violators > 0)
        return exitCode(ExitStatus::FindingsToLookAt);  // everything went through, and there are violators to look at
    if (failOnFindings == FailOnFindings::CriticalReading && outcome.criticalReadings > 0)
        return exitCode(ExitStatus::FindingsToLookAt);  // everything went through, and a disk is failing
    return exitCode(ExitStatus::Success);
}

}  // namespace corvinax
