#pragma once

// What the entry hands the run it starts, with or without the window: decided from the command line
// and the place of the program before anything else is loaded.

#include "settings/settings.h"

#include <string>

namespace corvinax {

struct StartupOptions {
    std::string settingsPath;
    std::string executablePath;
    DefaultPaths defaults;
    std::string jsonFile;         // --json: for this run, instead of JsonFile
    FailOnFindings failOnFindings = FailOnFindings::Never;  // --fail-on-findings[=critical]
    std::string notifyCommand;    // --notify-command (as given, UTF-8): for this run, instead of NotifyCommand
    std::string historyDatabase = {};  // --history-database (in the core's code page): instead of the history file
};

}  // namespace corvinax
