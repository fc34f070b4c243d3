#pragma once

// What a notification's child process did, as lines for the check log (code page 1251).

#include "platform/child_process.h"

#include <chrono>
#include <string>
#include <string_view>

namespace corvinax {

// What a child wrote, fit for a log line: no control characters that could forge a line or move
// a terminal's cursor.
std::string loggable(std::string_view utf8);

// The command's end, with the last line it wrote to its standard error (its first 500 bytes).
std::string commandEnd(const std::string& command, const ChildOutcome& outcome, std::chrono::milliseconds timeout);

}  // namespace corvinax
