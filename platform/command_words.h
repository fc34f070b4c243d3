#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvinax {

// The words of a command line as a POSIX shell splits them, and nothing more: blanks (space, tab,
// newline) separate words; single quotes keep everything literally; within double quotes a
// backslash escapes only $ ` " \ and newline; elsewhere a backslash keeps the next character
// literally, and a backslash before a newline joins the lines. No expansion of any kind: $VAR, ~,
// globs and `...` stay as they are written, and ; | & < > # are ordinary characters, since the words
// go to no shell. Empty quotes make an empty word.
// nullopt for a quote left open or a backslash at the very end; no words for a blank command.
std::optional<std::vector<std::string>> splitCommandWords(std::string_view command);

}  // namespace corvinax
