#pragma once

// The file operations of the report intake. A UNC path goes to remote (nothing there without one).

#include <string>

namespace corvinax {

class RemoteFiles;

bool isRegularFile(const std::string& path, RemoteFiles* remote);
bool isDirectory(const std::string& path, RemoteFiles* remote);

// Creates the local directory and every missing level above it, each new level with mode (as the
// umask allows); false for a UNC path, which the program never creates.
bool createDirectories(const std::string& path, unsigned mode = 0777);

}  // namespace corvinax
