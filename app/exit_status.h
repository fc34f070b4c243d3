#pragma once

// The program's exit statuses, one name each, as the README's table gives them (a test compares the
// two). What "nothing" means depends on the command: no run took place, or no line matched.

namespace corvinax {

enum class ExitStatus : int {
    Success = 0,             // everything went through
    Nothing = 1,             // no run took place (no directory, no working directory); nothing matched
    TableUnusable = 2,       // the warehouse table is missing, may not be written, or stayed locked
    Failed = 3,              // the run, the table, the JSON file or the history could not be done or read
    SettingsNotSaved = 4,    // the settings could not be saved, or the settings file is no file to read
    FindingsToLookAt = 5,    // with --fail-on-findings: violators (or a critical reading)
    ReportsNotRead = 6,      // everything else went through, but some reports were not read
    NotificationFailed = 7,  // everything else went through, but a notification failed
    Usage = 64,              // the command line is wrong
};

// Every status, in the README's order.
inline constexpr ExitStatus kExitStatuses[] = {
    ExitStatus::Success,        ExitStatus::Nothing,          ExitStatus::TableUnusable,
    ExitStatus::Failed,         ExitStatus::SettingsNotSaved, ExitStatus::FindingsToLookAt,
    ExitStatus::ReportsNotRead, ExitStatus::NotificationFailed, ExitStatus::Usage,
};

constexpr int exitCode(ExitStatus status)
{
    return static_cast<int>(status);
}

// A signal that stopped the run at a safe point, as shells report it.
constexpr int signalExitCode(int signal)
{
    return 128 + signal;
}

}  // namespace corvinax
