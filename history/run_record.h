#pragma once

// What a run leaves in the history, and what the history tells a run, whichever store keeps it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvinax {

// Times are "YYYY-MM-DD hh:mm:ss" (local time), which sorts as it reads.
struct HistoryRun {
    std::string started;
    std::string ended;
    std::string settingsFile;
    std::int64_t directories = 0;
    std::int64_t reports = 0;
    std::int64_t violators = 0;
    std::string outcome;  // "completed", "stopped", "failed"...
};

struct HistoryComputer {
    std::string directory;   // the check directory as listed
    std::string listedName;  // the report's name as shown
    std::string computerName;
    std::string mac;
    std::string user;
};

struct HistoryChange {
    std::size_t computer = 0;  // index into RunRecord::computers
    std::string timeKey;       // the key as the report has it ("dd.MM.yyyy hh:mm:ss")
    std::string text;          // as shown (S.M.A.R.T. names decoded), without its key
    std::string mark;
    int picture = 0;
    bool dropped = false;      // the filter table kept it out of the results
};

// A line shown grey and kept out of the findings: "acknowledged", or "expected" by an entry of
// planned work.
struct LineStanding {
    std::size_t change = 0;  // index into RunRecord::changes
    std::string standing;
    std::string expectedEntry;  // the entry that expected it
};

struct SmartReading {
    std::size_t change = 0;  // index into RunRecord::changes
    std::string disk;        // "Disk 0"
    int attribute = 0;
    std::int64_t value = 0;
};

// A S.M.A.R.T. reading the history keeps; at is sortable.
struct StoredReading {
    std::int64_t value = 0;
    std::string at;
};

struct DiskReading {
    std::string disk;
    int attribute = 0;
    std::int64_t value = 0;
    std::string at;  // sortable
};

struct RunRecord {
    HistoryRun run;
    // The run's computers in the order the lines name them: the row of a computer the history knows
    // exactly as seen now, or 0 for the next one of computers, written whole. Empty: every computer
    // is in computers.
    std::vector<std::int64_t> knownIds;
    std::vector<HistoryComputer> computers;
    std::vector<HistoryChange> changes;
    std::vector<SmartReading> readings;
    std::vector<LineStanding> standings;
    // Entries of planned work that ended without a match, now said.
    std::vector<std::string> toldEntries;
    // Notes to keep (name, value in UTF-8), set with the run.
    std::vector<std::pair<std::string, std::string>> notes;
};

struct RecentChange {
    std::int64_t computer = 0;
    std::string at;  // sortable
    std::string text;
};

// What the history knows of an entry of planned work: how many lines it matched, and when its
// end without a match was said (empty: not yet).
struct ExpectedEntryState {
    std::int64_t matched = 0;
    std::string told;
};

// One check directory's part of the digest of a period.
struct DirectoryDigest {
    std::string directory;
    std::int64_t violators = 0;  // computers with a line shown as a finding
    std::int64_t newComputers = 0;
    std::int64_t renamedComputers = 0;
    std::int64_t criticalReadings = 0;
    std::int64_t silentComputers = 0;  // seen in as many days before the period, by no run of it
    std::int64_t acknowledgements = 0;
    std::int64_t expectedChanges = 0;
    // Parts removed that no computer added within the days a move may take: "computer: detail (day)".
    std::vector<std::string> missingParts;
};

// How much of a run's record a run written in parts has in the file.
struct RunProgress {
    std::vector<std::int64_t> computerIds;  // of the run's computers written, in the lines' order
    std::size_t wholeComputers = 0;         // of RunRecord::computers written
    std::vector<std::int64_t> changeIds;    // of RunRecord::changes written
    std::size_t readings = 0;
    std::size_t standings = 0;
    std::size_t indexed = 0;  // changes in the text index
};

}  // namespace corvinax
