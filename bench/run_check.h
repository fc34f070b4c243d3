#pragma once

#include <string>

namespace corvinax {
class RemoteFiles;
}

namespace corvinax::bench {

// One check run in this process with that settings file, as the program would run it unwatched;
// UNC directories go to remote (nullptr: none). 0 when the run took place.
int runCheck(const std::string& settingsPath, RemoteFiles* remote = nullptr);

}  // namespace corvinax::bench
