#pragma once

// corvinax --history: the changes the history keeps, for scripts, as tab-separated lines or JSON
// Lines in UTF-8, newest first.

#include <iosfwd>
#include <optional>
#include <string>

namespace corvinax {

struct HistoryRequest {
    std::string computer = {};  // its name or its report's name, letter case aside
    std::string mac = {};
    std::string since = {};  // DD.MM.YYYY, checked by the command line
    std::string grep = {};   // words, each the beginning of a word of the line
    bool grepGiven = false;  // --grep was there, even with nothing in it
    bool json = false;
};

// Exit status: 0 with hits, 1 without (a missing history has none), 3 when the history cannot be
// read or the lines could not be written out, 64 for --grep words without a letter or digit; what went wrong goes to err. Text arrives in code page 1251 and leaves in UTF-8.
// What to say when there is no history to read: none kept (an empty HistoryFile=), or no file yet.
std::optional<std::string> noHistoryFile(const std::string& historyFile);

int listHistory(const std::string& historyFile, const HistoryRequest& request, std::ostream& out, std::ostream& err);

}  // namespace corvinax
