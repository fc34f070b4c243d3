#pragma once

#include <string>

namespace corvinax {
class RemoteFiles;
}

namespace corvinax::bench {

// One check run in this process with that settings file, as the program would run it unwatched;
// UNC directories go to remote (nullptr: none). 0 when the run took place.
int runCheck(const std::string& settingsPath, RemoteFiles* remote = nullptr);

// The scheduler's run of that settings file: warehouse mode, the table written, the settings saved
// with what was seen. 0 when it went through. historyDatabase: a PostgreSQL history instead of the
// settings' history file.
int runWarehouse(const std::string& settingsPath, RemoteFiles* remote, const std::string& historyDatabase = {});

}  // namespace corvinax::bench
