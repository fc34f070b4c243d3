// Accepted and expected change lines over several runs: what each run shows, exports to the
// warehouse table, hands to a notification (the findings' JSON) and stores in the history.

#include "check/acknowledge.h"
#include "check_run_fixture.h"
#include "findings/node_images.h"
#include "history/acknowledgement.h"
#include "history/history_store.h"
#include "history/sqlite_connection.h"
#include "platform/native_text.h"
#include "settings/expected_changes.h"
#include "support/dbf_files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace corvinax {
namespace {

using test::readFile;
using test::writeFile;

// Follows one change line from day to day and compares how it stands in the tree, the warehouse
// table, the findings' JSON and the history. The fixture's runOnDay() writes the report, moves the
// clock, runs the check and leaves the line's key in a member that lineNode() and outcome() search
// by, so it has to come before them. Acceptances and matches of planned work pass from one run to
// the next through the history file. The later tests leave the check run out and exercise pattern
// matching, entry parsing, saving of the settings and upgrades of the history's schema directly.
constexpr const char* kDictionary = "[Main]\r\nParamName=ENG\r\n[ENG]\r\n5=Reallocated Sectors Count\r\n";

class Quiet : public test::WarehouseCheckRun {
protected:
    Quiet()
    {
        settings.historyFile = dir.file("history.sqlite");
        // The dictionary names attribute 5, the one that lines such as "Disk 0 SMART <5> : 8"
        // carry.
        writeFile(settings.smartFile, kDictionary);
    }

    // A run on day `day` of December whose report's newest line is `text`.
    void runOnDay(int day, const std::string& text, const std::string& computer = "PC-07")
    {
        // Days below 10 get a leading zero, as keys have it: day 3 gives "03.12.2026 08:00:00".
        // The clock is set to 09:00 of the same day, so the line's date and the run's date agree
        // when planned work is compared with them.
        key = (day < 10 ? "0" : "") + std::to_string(day) + ".12.2026 08:00:00";
        writeFile(cfg + "/PC-07.ini", "[Info]\r\nComputer_Name=" + computer +
                                          "\r\nMAC_Addr=00-0C-29-00-00-07\r\n[Config_changes]\r\n" + key + "=" + text +
                                          "\r\n");
        clock.set({2026, 12, day, 9, 0, 0});
        // Each warehouse run is a process of its own, with a tree of its own.
        while (!tree.empty())
            tree.remove(*tree.topLevel().back());
        runner.runCheck();
    }

    // Finds the line by the key of the last runOnDay(). The last match in display order wins, and
    // the result is null when the run showed no such line.
    ResultNode* lineNode() const
    {
        ResultNode* found = nullptr;
        tree.forEachInDisplayOrder([&](ResultNode& node) {
            if (node.level() == 2 && node.text.starts_with(key))
                found = &node;
        });
        return found;
    }

    // How the run's line stands in each output, as "standing tree-picture violators table json history".
    std::string outcome() const
    {
        const ResultNode* line = lineNode();
        // Skips the key and the "=" after it: the key has 19 characters, so the text starts at
        // index 20.
        const std::string text = line ? line->text.substr(key.size() + 1) : "<none>";
        const std::string standing = !line                                             ? "none"
                                     : standingOf(*line) == NodeStanding::Acknowledged ? "acknowledged"
                                     : standingOf(*line) == NodeStanding::Expected     ? "expected"
                                                                                       : "finding";
        const std::string picture = !line                                    ? "-"
                                    : line->imageIndex == kImageAcknowledged ? "tick"
                                    : line->imageIndex == kImageExpected     ? "calendar"
                                                                             : "own";
        std::string table = "-";
        // A row counts only when it holds both the key and the start of the text. The table keeps
        // the rows of earlier days of the same case, and the key tells today's row from theirs.
        // Once a row has matched, later rows leave the answer alone.
        for (const std::string& row : test::readWithDbfread(settings.warehouseTable).rows)
            table = row.find(key) != std::string::npos && row.find(text.substr(0, 12)) != std::string::npos ? "exported"
                                                                                                            : table;
        // The JSON is UTF-8 while the node's text is in the core's code page. The text is cut
        // before it is converted, where one byte is one character, so the cut cannot split a
        // letter.
        const bool inJson =
            runner.lastOutcome().findingsJson.find(cp1251ToUtf8(text.substr(0, 12))) != std::string::npos;
        return standing + " " + picture + " " + std::to_string(runner.lastOutcome().violators) + " " + table + " " +
               (inJson ? "json" : "-") + " " + storedStanding();
    }

    // The standing the history gave the run's line.
    std::string storedStanding() const
    {
        SqliteConnection db(settings.historyFile, SQLITE_OPEN_READONLY);
        // The highest id is the row written last. That is the run's own line only because
        // runOnDay() writes reports with a single line.
        SqliteStatement query(db, "SELECT standing FROM changes ORDER BY id DESC LIMIT 1");
        if (!query.step())
            return "<no row>";
        return query.text(0).empty() ? "stored" : "stored:" + query.text(0);
    }

    // Returns nothing because ASSERT_ macros may only be used in a void function. They leave this
    // helper, not the calling test, and the first one keeps a missing node from being
    // dereferenced.
    void acceptLine()
    {
        ASSERT_NE(lineNode(), nullptr);
        ASSERT_EQ(acknowledgeNode(*lineNode(), settings.historyFile, "admin", "2026-12-10 10:00:00"), 1u);
    }

    // Set by runOnDay(). While it is empty every line starts with it, so lineNode() would take any
    // node of level 2.
    std::string key;
};

TEST_F(Quiet, AcceptedAndExpectedLinesOverSeveralRuns)
{
    // Read in the order outcome() builds it: standing finding, its own picture, one violator,
    // exported to the table, present in the JSON, stored in the history with no standing.
    const std::string finding = "finding own 1 exported json stored";
    const std::string accepted = "acknowledged tick 0 - - stored:acknowledged";
    // An expected line still shows in the tree and is stored with its standing, but counts no
    // violator and reaches neither the table nor the JSON.
    const std::string expected = "expected calendar 0 - - stored:expected";
    struct Step {
        int day;
        const char* line;
        const char* computer;
        std::string outcome;
        bool acceptAfter;
    };
    // An entry is computer pattern, line pattern, first day, last day and comment. Both days
    // belong to the window: with 01.12 to 02.12 the printer lines of days 1 and 2 are expected and
    // the one of day 3 is a finding. Patterns of "*" for a whole month still leave the disk
    // reading of day 1 a finding, while the printer of day 2 is expected.
    const struct {
        const char* name;
        std::vector<std::string> entries;
        std::vector<Step> steps;
    } cases[] = {
        {"the accepted text under a new key happened again",
         {},
         {{1, "ADDED Printer : HP LaserJet 1020", "PC-07", finding, true},
          {2, "ADDED Printer : HP LaserJet 1020", "PC-07", finding, false}}},
        {"another printer of the same kind is a new finding",
         {},
         {{1, "ADDED Printer : HP LaserJet 1020", "PC-07", finding, true},
          {2, "ADDED Printer : Canon LBP2900", "PC-07", finding, false}}},
        {"a S.M.A.R.T. value that grows again is a new finding",
         {},
         {{1, "Disk 0 SMART <5> : 8", "PC-07", finding, true},
          {2, "Disk 0 SMART <5> : 12", "PC-07", finding, false}}},
        {"planned work inside its dates, and after them",
         {"PC-*|ADDED Printer*|01.12.2026|02.12.2026|printers on Tuesday"},
         {{1, "ADDED Printer : HP LaserJet 1020", "PC-07", expected, false},
          {2, "ADDED Printer : HP LaserJet 1020 (2)", "PC-07", expected, false},
          {3, "ADDED Printer : HP LaserJet 1020 (3)", "PC-07", finding, false}}},
        {"planned work never greys an alarm: a failing disk stays a finding",
         {"PC-*|*|01.12.2026|31.12.2026|everything this month"},
         {{1, "Disk 0 SMART <5> : 8", "PC-07", finding, false},
          {2, "ADDED Printer : HP LaserJet 1020", "PC-07", expected, false}}},
        {"patterns compare Cyrillic letter case aside",
         {"pc-0?|*принтер*|01.12.2026|01.12.2026|Принтеры бухгалтерии"},
         {{1, "ADDED ПРИНТЕР : Samsung", "PC-07", expected, false}}},
        {"another computer is not expected",
         {"BUH-*|ADDED Printer*|01.12.2026|31.12.2026|accounting"},
         {{1, "ADDED Printer : HP LaserJet 1020", "PC-07", finding, false}}},
        {"the report's name stands for its computer too",
         {"pc-07|ADDED Printer*|01.12.2026|31.12.2026|by report name"},
         {{1, "ADDED Printer : HP LaserJet 1020", "RENAMED-PC", expected, false}}},
        {"an entry that cannot be read matches nothing",
         {"PC-*|ADDED Printer*|31.12.2026|01.12.2026|ends before it starts"},
         {{1, "ADDED Printer : HP LaserJet 1020", "PC-07", finding, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SQLite may keep a write-ahead log and its index beside the database. They go together
        // with it, since leftovers would belong to a database that no longer exists. Removing a
        // file that is not there is no error.
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(settings.historyFile + suffix);
        // Each case starts with an empty table and no history, so acceptances and exported rows of
        // one case cannot decide the next.
        test::createWarehouseTable(settings.warehouseTable, {});
        settings.expectedEntries = c.entries;
        for (const Step& step : c.steps) {
            runOnDay(step.day, step.line, step.computer);
            EXPECT_EQ(outcome(), step.outcome) << "day " << step.day << ": " << step.line;
            // Accepting comes after the outcome is compared, so it can only show in the steps that
            // follow.
            if (step.acceptAfter)
                acceptLine();
        }
    }
}

// The day's batch shows the accepted line again beside a later one: the acceptance covers exactly
// the line it was given for, and the later line of the same text is news.
TEST_F(Quiet, AnAcceptanceCoversItsKeyAndText)
{
    runOnDay(1, "ADDED Printer : HP LaserJet 1020");
    acceptLine();
    // The report is written by hand from here because runOnDay() puts only one line into it. The
    // clock stays at 09:00 of day 1, later than all three keys.
    const std::string accepted = key;
    writeFile(cfg + "/PC-07.ini", "[Info]\r\nComputer_Name=PC-07\r\nMAC_Addr=00-0C-29-00-00-07\r\n[Config_changes]\r\n" +
                                      accepted + "=ADDED Printer : HP LaserJet 1020\r\n01.12.2026 08:30:00=ADDED Scanner\r\n" +
                                      "01.12.2026 08:40:00=ADDED Printer : HP LaserJet 1020\r\n");
    while (!tree.empty())
        tree.remove(*tree.topLevel().back());
    runner.runCheck();
    std::vector<std::string> shown;
    tree.forEachInDisplayOrder([&](ResultNode& node) {
        if (node.level() == 2)
            shown.push_back(node.text + (standingOf(node) == NodeStanding::Acknowledged ? " [accepted]" : ""));
    });
    EXPECT_EQ(shown, (std::vector<std::string>{accepted + "=ADDED Printer : HP LaserJet 1020 [accepted]",
                                               "01.12.2026 08:30:00=ADDED Scanner",
                                               "01.12.2026 08:40:00=ADDED Printer : HP LaserJet 1020"}));
    // Two lines are news, yet they belong to one computer and count once.
    EXPECT_EQ(runner.lastOutcome().violators, 1u);
}

TEST_F(Quiet, AcceptingAComputerGreysItAndLeavesItsReportAlone)
{
    runOnDay(1, "ADDED Printer : HP LaserJet 1020");
    const std::string report = readFile(cfg + "/PC-07.ini");
    // The parent of a change line is its computer's node. The reference stays good because no
    // further run empties the tree in this test.
    ResultNode& computer = *lineNode()->parent();
    // Accepting a computer accepts the lines under it and returns how many were newly accepted,
    // here its single one. Both the computer's node and the line change at once, without another
    // run.
    EXPECT_EQ(acknowledgeNode(computer, settings.historyFile, "admin", "2026-12-01 10:00:00"), 1u);
    EXPECT_EQ(standingOf(computer), NodeStanding::Acknowledged);
    EXPECT_EQ(lineNode()->imageIndex, kImageAcknowledged);
    // The acceptance is kept in the history alone; the report reads exactly as before.
    EXPECT_EQ(readFile(cfg + "/PC-07.ini"), report);
    // A second time there is nothing left to accept.
    EXPECT_EQ(acknowledgeNode(computer, settings.historyFile, "admin", "2026-12-01 10:00:01"), 0u);

    HistoryStore store(settings.historyFile);
    const std::vector<Acknowledgement> kept = store.acknowledgements();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].directory, cfg);
    EXPECT_EQ(kept[0].listedName, "PC-07.ini");
    EXPECT_EQ(kept[0].lineKey, "ADDED Printer");
    EXPECT_EQ(kept[0].text, "ADDED Printer : HP LaserJet 1020");
    EXPECT_EQ(kept[0].who, "admin");
    // The second attempt, a second later, neither added a row nor moved the time of the first.
    EXPECT_EQ(kept[0].at, "2026-12-01 10:00:00");
}

TEST_F(Quiet, PlannedWorkThatDidNotHappenIsSaidOnceAfterItsEnd)
{
    // The first entry is met by the printer of day 1, the second by nothing, since no computer
    // here is named BUH-something.
    settings.expectedEntries = {"PC-*|ADDED Printer*|01.12.2026|02.12.2026|printers on Tuesday",
                                "BUH-*|ADDED Scanner*|01.12.2026|02.12.2026|scanners for accounting"};
    runOnDay(1, "ADDED Printer : HP LaserJet 1020");
    EXPECT_TRUE(runner.lastOutcome().unmetExpectations.empty());  // not over yet
    // Day 3 is the first run after both windows closed. Only the scanners are reported: the
    // printer's match on day 1 was remembered, though today's report no longer shows that line.
    runOnDay(3, "REMOVED Modem");
    const std::string unmet = "Ожидаемое изменение не произошло: scanners for accounting (BUH-* | ADDED Scanner*, "
                              "01.12.2026 - 02.12.2026)";
    EXPECT_EQ(runner.lastOutcome().unmetExpectations, std::vector<std::string>{unmet});
    // The text stands in the tree exactly once.
    EXPECT_EQ(countNodesStartingWith(unmet), 1);
    EXPECT_NE(runner.lastOutcome().findingsJson.find("unmet_expectation"), std::string::npos);
    // A warehouse run that has told of missed work does not tell it again, so day 4 has nothing to
    // say.
    runOnDay(4, "REMOVED Printer");
    EXPECT_TRUE(runner.lastOutcome().unmetExpectations.empty());
}

TEST_F(Quiet, TheWindowSaysMissedPlannedWorkAtEveryRun)
{
    // Runs as the window does; the fixture's own setting is a warehouse run.
    settings.warehouseMode = false;
    settings.expectedEntries = {"BUH-*|ADDED Scanner*|01.12.2026|02.12.2026|scanners for accounting"};
    runOnDay(3, "REMOVED Modem");
    EXPECT_EQ(runner.lastOutcome().unmetExpectations.size(), 1u);
    runOnDay(4, "REMOVED Printer");
    EXPECT_EQ(runner.lastOutcome().unmetExpectations.size(), 1u);
    // Rewording the comment is still the same planned work.
    settings.warehouseMode = true;
    // The window's runs on days 3 and 4 did not use up the single telling of the warehouse runs:
    // day 5 still says it, and day 6 is silent.
    settings.expectedEntries = {"BUH-*|ADDED Scanner*|01.12.2026|02.12.2026|scanners, second floor"};
    runOnDay(5, "ADDED Modem");
    EXPECT_EQ(runner.lastOutcome().unmetExpectations.size(), 1u);
    runOnDay(6, "REMOVED Modem");
    EXPECT_TRUE(runner.lastOutcome().unmetExpectations.empty());
    // What the scheduled run told still shows in the window, with the entry's key for its page.
    settings.warehouseMode = false;
    runOnDay(7, "ADDED Modem");
    EXPECT_EQ(runner.lastOutcome().unmetExpectations.size(), 1u);
    // The expected key is computed by parsing the entry as the settings hold it now, after the
    // rewording. The entry has to be readable, as the result is dereferenced unchecked.
    EXPECT_EQ(runner.lastOutcome().unmetExpectedKeys,
              std::vector<std::string>{parseExpectedChange(settings.expectedEntries.front())->key()});
}

TEST(ExpectedPatterns, MatchAsThePersonMeansThem)
{
    // A star stands for any number of characters, none included, and a question mark for exactly
    // one: "?C-07" fails on "C-07" because nothing is left for its C once the mark has taken one.
    // Letter case is ignored, and a star in the text is an ordinary character. The last row has
    // many stars and no b to end on; a matcher that tried every way of dividing the letters among
    // them would hardly finish.
    const struct {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"*", "", true},
        {"*", "*x", true},
        {"A*", "A*B", true},
        {"a*b", "AxxB", true},
        {"ADDED Printer*", "ADDED Printer : HP", true},
        {"ADDED Printer*", "REMOVED Printer : HP", false},
        {"?C-07", "PC-07", true},
        {"?C-07", "C-07", false},
        {"*принтер*", "ADDED ПРИНТЕР : X", true},
        {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchesPattern(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
}

TEST(ExpectedEntries, EveryEntryOfTheSectionIsKeptThroughASave)
{
    test::TempDir dir;
    const std::string path = dir.file("corvinax.ini");
    // The numbering has a gap at 1. Reading must not stop there, and saving closes it, so Entry_2
    // comes back as Entry_1.
    writeFile(path, "[Expected]\r\nEntry_0=PC-*|ADDED*|01.12.2026|02.12.2026|one\r\n"
                    "Entry_2=BUH-*|REMOVED*|01.12.2026|02.12.2026|two after a gap\r\n");
    Settings settings;
    {
        ProfileFile file = openSettingsFile(path, nullptr);
        loadSettings(file, settings, DefaultPaths::forThisMachine("/opt/corvinax", dir.path()));
    }
    EXPECT_EQ(settings.expectedEntries.size(), 2u);
    test::FakeClock clock;
    // The file is opened anew for saving, after the object it was loaded through has gone.
    ProfileFile file = openSettingsFile(path, nullptr);
    saveSettings(file, settings, clock);
    EXPECT_NE(readFile(path).find("Entry_1=BUH-*|REMOVED*|01.12.2026|02.12.2026|two after a gap"), std::string::npos);
}

TEST(HistoryStandings, AStandingThatFollowsItsLineIntoTheLastPartIsKept)
{
    test::TempDir dir;
    HistoryStore store(dir.file("history.sqlite"));
    RunRecord record;
    record.run = {"2026-12-01 09:00:00", "", "/etc/corvinax.ini", 1, 1, 0, "completed"};
    record.computers.push_back({"/cfg", "PC.ini", "PC", "", ""});
    record.changes.push_back({0, "01.12.2026 08:00:00", "ADDED Printer", "", 11, false});
    RunProgress progress;
    // The run is begun before any part of it is written; if that fails, the rest of the test has
    // nothing to stand on.
    ASSERT_TRUE(store.beginRun(record.run, HistoryStore::Wait::AsLongAsBusyTimeout));
    store.writeRunPart(record, progress);
    // The standing arrives after its change line was already written by writeRunPart(). It points
    // at the line by index 0, and endRun() still has to join the two and count the match. The key
    // is the entry without its comment.
    record.standings.push_back({0, "expected", "PC-*|ADDED*|01.12.2026|02.12.2026"});
    store.endRun(record, progress, {});
    const auto entries = store.expectedEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].second.matched, 1);
}

// A history whose one run of 1 December showed these lines ("key", "text") of /cfg/PC.ini.
void recordOneRun(const std::string& path, const std::vector<std::pair<std::string, std::string>>& lines)
{
    // Recorded through the present schema. The store closes when the function returns, so a test
    // can then rework the file with plain SQL into an older shape.
    HistoryStore store(path);
    RunRecord record;
    record.run = {"2026-12-01 09:00:00", "2026-12-01 09:00:05", "/etc/corvinax.ini", 1, 1, 1, "completed"};
    record.computers = {{"/cfg", "PC.ini", "PC", "", ""}};
    for (const auto& [key, text] : lines)
        record.changes.push_back({0, key, text, "", 6, false});
    store.record(record);
}

// Acceptances of the schema before keys take the key of the line their report showed; one whose
// line is gone keeps covering its text under any key, as it did.
TEST(HistorySchema, AcceptancesOfTheSecondSchemaTakeTheirLinesKeys)
{
    test::TempDir dir;
    const std::string path = dir.file("history.sqlite");
    // The same text under two keys, so the upgrade has to choose which of the lines the acceptance
    // belongs to.
    recordOneRun(path, {{"30.11.2026 08:00:00", "ADDED Modem"}, {"01.12.2026 08:00:00", "ADDED Modem"}});
    {
        SqliteConnection db(path, SQLITE_OPEN_READWRITE);
        // Puts back the acceptances table without a key column, unique by directory, report and
        // text, and marks the file as version 2. Modem has lines in the recorded run; Scanner has
        // none.
        db.execute("DROP TABLE acknowledgements; CREATE TABLE acknowledgements("
                   "id INTEGER PRIMARY KEY, directory TEXT NOT NULL, listed_name TEXT NOT NULL, computer_name TEXT NOT NULL,"
                   "line_key TEXT NOT NULL, text TEXT NOT NULL, who TEXT NOT NULL, at TEXT NOT NULL,"
                   "UNIQUE(directory, listed_name, text));"
                   "INSERT INTO acknowledgements(directory, listed_name, computer_name, line_key, text, who, at) VALUES"
                   "('/cfg', 'PC.ini', 'PC', 'ADDED Modem', 'ADDED Modem', 'admin', '2026-12-01 10:00:00'),"
                   "('/cfg', 'PC.ini', 'PC', 'ADDED Scanner', 'ADDED Scanner', 'admin', '2026-12-01 10:00:00');"
                   "DELETE FROM schema_version; INSERT INTO schema_version(version) VALUES (2)");
    }
    // Opening the store upgrades the file, which is why the plain connection above is closed
    // first.
    HistoryStore store(path);
    const std::vector<Acknowledgement> kept = store.acknowledgements();
    ASSERT_EQ(kept.size(), 2u);
    // Of the two Modem lines the acceptance takes the key of the later one. The Scanner acceptance
    // has no line to take a key from and keeps an empty one.
    EXPECT_EQ(kept[0].timeKey, "01.12.2026 08:00:00");
    EXPECT_EQ(kept[1].timeKey, "");
    const KnownComputers known = store.knownComputers();
    EXPECT_TRUE(known.acknowledged.contains(acknowledgementKey("/cfg", "PC.ini", "01.12.2026 08:00:00", "ADDED Modem")));
    // After the upgrade the acceptance no longer covers the older line, although its text is the
    // same.
    EXPECT_FALSE(known.acknowledged.contains(acknowledgementKey("/cfg", "PC.ini", "30.11.2026 08:00:00", "ADDED Modem")));
}

TEST(HistorySchema, AFileOfTheFirstSchemaIsUpgradedInPlace)
{
    test::TempDir dir;
    const std::string path = dir.file("history.sqlite");
    recordOneRun(path, {{"01.12.2026 08:00:00", "ADDED Modem"}});
    {
        SqliteConnection db(path, SQLITE_OPEN_READWRITE);
        // Takes away the standing column and the tables that the first schema did not have, then
        // marks the file as version 1.
        db.execute("ALTER TABLE changes DROP COLUMN standing; DROP TABLE acknowledgements; "
                   "DROP TABLE expected_entries; DROP TABLE notes; UPDATE schema_version SET version = 1");
    }
    HistoryStore store(path);
    // Works only if opening the store has created the acceptances table again. The change recorded
    // before the upgrade must still be there afterwards.
    store.acknowledge({{"/cfg", "PC.ini", "PC", "ADDED Modem", "ADDED Modem", "admin", "2026-12-02 10:00:00", ""}});
    EXPECT_EQ(store.acknowledgements().size(), 1u);
    EXPECT_EQ(store.count("changes"), 1);
    SqliteConnection db(path, SQLITE_OPEN_READONLY);
    // Taking the highest version gives the right answer whether an upgrade rewrites the row or
    // adds another. The statement must be stepped before its value is read.
    SqliteStatement version(db, "SELECT max(version) FROM schema_version");
    version.step();
    EXPECT_EQ(version.integer(0), HistoryStore::kSchemaVersion);
}

}  // namespace
}  // namespace corvinax

namespace corvinax {
namespace {

// An entry's days are read as --since reads a date: a day that no calendar has makes the entry
// unreadable, never a window that silently never opens.
TEST(ExpectedEntry, DaysAreCalendarDays)
{
    // 2028 is a leap year, so 29.02 is read there and refused in 2026. The other refusals are a
    // 31st in months without one, day 0, month 13, and a day and month written without leading
    // zeros.
    const struct {
        const char* days;
        bool read;
    } cases[] = {{"01.02.2026|28.02.2026", true}, {"01.02.2028|29.02.2028", true}, {"01.02.2026|29.02.2026", false},
                 {"01.02.2026|31.02.2026", false}, {"31.04.2026|01.05.2026", false}, {"00.01.2026|01.01.2026", false},
                 {"01.13.2026|01.01.2027", false}, {"1.2.2026|01.03.2026", false}};
    for (const auto& c : cases) {
        // The days bring their own separator between first and last, so the entry ends up with its
        // five fields.
        const std::string entry = std::string("PC-*|ADDED*|") + c.days + "|comment";
        EXPECT_EQ(parseExpectedChange(entry).has_value(), c.read) << entry;
    }
}

}  // namespace
}  // namespace corvinax
