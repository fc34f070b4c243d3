#pragma once

// The command line: the first argument that selects warehouse mode, and the options for scripts and
// schedulers beside it. Without those options the program behaves as it always did.

#include "app/accept_command.h"
#include "app/history_listing.h"
#include "settings/settings.h"

#include <optional>
#include <utility>
#include <string>

namespace corvinax {

struct CommandLine {
    // /S or MERVOMODE (any letter case) as the first argument once the options below and their
    // values are taken out; the first argument as the process received it when there are none.
    bool warehouse = false;
    std::optional<std::string> settingsFile;  // --settings FILE, as given (in the system's text)
    bool baseline = false;                    // --baseline
    std::optional<int> silentDays;            // --silent DAYS
    std::optional<std::string> jsonFile;      // --json FILE (in the system's text)
    FailOnFindings failOnFindings = FailOnFindings::Never;  // --fail-on-findings[=critical]
    // --history with its --computer, --mac, --since, --grep and --json (which then takes no file).
    std::optional<HistoryRequest> history;
    // --accept with its --computer, --directory, --grep and --comment.
    std::optional<AcceptRequest> accept;
    // --history-database STRING (libpq's connection string, in the system's text) and --init-history.
    std::optional<std::string> historyDatabase;
    bool initHistory = false;
    // --history-copy FROM TO: each a history file or a connection string (in the system's text).
    std::optional<std::pair<std::string, std::string>> historyCopy;
    std::optional<int> digestDays;  // --digest DAYS
    bool digestJson = false;        // --json beside --digest
    std::optional<std::string> notifyCommand;  // --notify-command CMD (in the system's text)
    bool help = false;
    bool version = false;
    std::optional<std::string> error;  // what is wrong with the command line, when something is
};

CommandLine parseCommandLine(int argc, const char* const* argv);

// The text of --help.
const char* usageText();

// Whether the first command-line argument selects warehouse mode: MERVOMODE or /S, in any case.
bool selectsWarehouseMode(int argc, const char* const* argv);

}  // namespace corvinax
