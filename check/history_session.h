#pragma once

// What the run tells the history and asks of it: the computers and lines it saw, the past readings
// of a disk, the prints of the reports known before. Opened beside the run's first steps; one that
// cannot be opened is said at the end, where its write would be, and the run goes on without it.

#include "check/judged_line.h"
#include "history/history_writer.h"
#include "platform/string_index.h"
#include "platform/text_arena.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvinax {

class Clock;
class RemoteFiles;
class Report;
struct Settings;

class HistorySession {
public:
    // Keeps no history when the settings name no file.
    HistorySession(const Settings& settings, const std::string& settingsPath, const std::string& startedAt,
                   RemoteFiles* remote);

    bool on() const { return m_writer != nullptr; }
    // The history was asked for and could not be opened: awaitCommit() says why.
    bool failed() const { return m_failure.has_value(); }
    // What the history knew before the run; null until the first report asked, or without a history.
    const KnownComputers* known() const { return m_known; }
    // For the questions of the later stages (rollouts, moves, planned work, notes); null without one.
    HistoryWriter* writer() { return m_writer.get(); }

    // Where the report being read lies: its directory as listed, and the path it is read through.
    struct Place {
        const std::string& directory;
        const std::string& readPath;
    };
    // What the history knew of a report before the run: whether it was known (none when it cannot
    // tell: no history, or one that saw no run yet and so knows nobody), and its computer's row
    // (0: none).
    struct Prior {
        std::optional<bool> known;
        std::int64_t id = 0;
    };
    Prior prior(const std::string& directory, const std::string& listedName) const;

    // A report read: its computer's row in the run (none without a history, or when it could not
    // be read), a new or renamed computer's line (or empty), and what the history knew before.
    struct Sighting {
        std::optional<std::size_t> seen;
        std::string identity;
        Prior prior;
    };
    Sighting rememberComputer(const Report& report, const Place& place, const std::string& listedName);
    // The newest reading of the disk's attribute before the run, for the report being read.
    std::optional<StoredReading> lastReading(const Violation& violation, const std::string& disk, int attribute);
    // Every line of the report as judged and placed, in the report's order.
    void rememberLines(const Violation& violation, const std::vector<JudgedLine>& judged);

    // The run's rows committed with its end and counts (a warehouse run also forgets what is past
    // the retention), in the background: the run writes its other outputs meanwhile. toldEntries:
    // planned work that ended without a match, said by this run.
    void commitLater(const Clock& clock, std::size_t reports, std::size_t violators,
                     std::vector<std::string> toldEntries);
    // Waits for that commit: the reason when the history could not be opened or could not take the
    // run; said once.
    std::optional<std::string> awaitCommit();

private:
    std::int64_t computerOf(const Violation& violation);
    bool knowPast();
    Prior priorOf(const KnownReport* known) const;
    std::size_t rememberSeen(const Report& report, const Place& place, const std::string& listedName,
                             const KnownReport* known, std::string& identity);
    bool stillHere(const std::string& name, const Place& place,
                   const std::vector<std::pair<std::string, std::string>>& reports) const;
    std::optional<std::size_t> rememberLine(const Violation& violation, const JudgedLine& line);
    void nameSeen(const std::string& computerName);

    const Settings& m_settings;
    std::string m_settingsPath;
    std::string m_startedAt;
    RemoteFiles* m_remote;
    std::unique_ptr<HistoryWriter> m_writer;
    std::unique_ptr<HistoryWriter> m_committing;  // its run handed over: committing, then folding its log
    bool m_awaited = false;
    const KnownComputers* m_known = nullptr;
    std::optional<std::string> m_failure;  // why the history could not be opened
    // The report being read as the history knows it: its row, 0 for none, or kAsk while it is
    // still to be looked up.
    std::int64_t m_computer = 0;
    // The computer names of the reports read, folded: one slot and a few bytes a report.
    StringIndex m_namesSeen;
    TextArena m_nameTexts;
};

}  // namespace corvinax
