#pragma once

// What the history is asked: the changes of one computer, or of the whole fleet narrowed by text,
// dates and directory, newest first. Text is code page 1251, as everywhere in the core.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvinax {

struct ChangeQuery {
    std::vector<std::int64_t> computers = {};  // only these computers; empty: all
    std::string directory = {};                // only this check directory (as listed); empty: all
    std::string since = {};                    // sortable time: changes at or after it; empty: no bound
    std::string before = {};                   // sortable time: changes before it; empty: no bound
    // Words, each the beginning of a word of the line, letter case aside (Cyrillic included).
    std::string text = {};
    // At most this many (0: all), newest first: by their time, or with words by the run that kept
    // them, latest run first.
    std::size_t limit = 0;
};

struct HistoryComputerRow {
    std::int64_t id = 0;
    std::string directory;
    std::string listedName;
    std::string computerName;
    std::string user;
    std::string mac;
    std::string firstSeen;
    std::string lastSeen;
};

struct ChangeHit {
    std::int64_t computer = 0;  // HistoryComputerRow::id
    std::string at;             // sortable; the run's start when the key is no time
    std::string timeKey;
    std::string text;
    std::string mark;
    int picture = 0;
    bool dropped = false;
    std::int64_t run = 0;
    std::string runStarted;  // sortable
};


// Whether the computer is the one named (its name, or its report's with or without ".ini", letter
// case aside) with that MAC address; an empty name or MAC is no condition.
bool isComputerNamed(const HistoryComputerRow& row, const std::string& name, const std::string& mac);

// The same MAC address however an agent or a person wrote it ("00:0c:29…" is "00-0C-29…").
std::string normalMac(std::string mac);

// Words as the full-text index takes them: each a phrase in quotes ending in *, in UTF-8. A word
// without a letter or a digit is left out; none left gives an empty query, which finds nothing.
std::string fullTextQuery(const std::string& words);

}  // namespace corvinax
