// What a check run leaves in the history: every report it read, every line it showed or the filter
// table dropped, the S.M.A.R.T. readings; and a history that cannot take the run fails nothing else.

#include "check_run_fixture.h"
#include "history/history_store.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace corvinax {
namespace {

using test::CheckRun;
using test::readFile;
using test::report;
using test::writeFile;

class HistoryRun : public CheckRun {
protected:
    HistoryRun()
    {
        cfg = checkDir("cfg");
        settings.historyFile = dir.file("history/history.sqlite");
        settings.historyDays = 730;
        settings.filters.appendRow("Мышь", 0);  // dropped
        writeFile(cfg + "/PC-A.ini", report("PC-A", {"07.12.2026 08:00:00=ADDED Modem",
                                                     "07.12.2026 08:00:01=ADDED Мышь PS/2",
                                                     "07.12.2026 08:00:02=Disk 0 SMART <5> : 12"}));
        writeFile(cfg + "/PC-B.ini", report("PC-B", {}));
    }

    std::string cfg;
};

TEST_F(HistoryRun, EveryReportReadAndEveryLineShownOrDroppedIsKept)
{
    runner.runCheck();
    runner.runCheck();  // nothing changed: the reports are seen again, no line is new

    HistoryStore store(settings.historyFile);
    EXPECT_EQ(store.count("runs"), 2);
    EXPECT_EQ(store.count("computers"), 2);
    EXPECT_EQ(store.count("changes"), 3);
    EXPECT_EQ(store.count("smart_readings"), 1);
    const std::optional<KnownComputer> pc = store.computer(cfg, "PC-A.ini");
    ASSERT_TRUE(pc);
    EXPECT_EQ(pc->computerName, "PC-A");
    const std::vector<TimelineEntry> timeline = store.timeline(pc->id);
    ASSERT_EQ(timeline.size(), 3u);
    EXPECT_EQ(timeline[0].timeKey, "07.12.2026 08:00:02");
    EXPECT_EQ(timeline[0].text, "Disk 0 SMART <5> : 12");  // as in the report
    EXPECT_TRUE(timeline[1].dropped);
    EXPECT_EQ(timeline[1].text, "ADDED Мышь PS/2");
    EXPECT_FALSE(timeline[2].dropped);
    EXPECT_TRUE(store.computer(cfg, "PC-B.ini"));
}

TEST_F(HistoryRun, WithoutAHistoryFileNothingIsKept)
{
    settings.historyFile.clear();
    runner.runCheck();
    EXPECT_FALSE(std::filesystem::exists(dir.file("history")));
}

// A history that cannot take the run is said, in the box and the log, and fails the run's status;
// the tree, the log's block and the state are those of any run.
TEST_F(HistoryRun, AHistoryThatCannotTakeTheRunFailsNothingElse)
{
    std::filesystem::create_directories(settings.historyFile);  // a folder where the file should be
    runner.runCheck();
    EXPECT_TRUE(runner.lastOutcome().historyFailed);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_NE(view.messages[0].find("Ошибка файла истории"), std::string::npos) << view.messages[0];
    EXPECT_EQ(countNodesStartingWith("Окончание проверки"), 1);
    EXPECT_EQ(countNodesStartingWith("Компьютер :PC-A"), 1);
    EXPECT_NE(readFile(settings.logFileName).find("Ошибка файла истории"), std::string::npos);
    EXPECT_EQ(stored(cfg, "PC-A.ini"), "07.12.2026 08:00:02");
}

TEST(SmartValue, TheDiskTheAttributeAndTheFirstNumberAfterIt)
{
    struct Case {
        const char* text;
        std::optional<SmartValue> expected;
    };
    const Case cases[] = {
        {"Disk 0 SMART <5> : 12", SmartValue{"Disk 0", 5, 12}},
        {"  Disk 1 SMART <197> Current Pending : 8 sectors", SmartValue{"Disk 1", 197, 8}},
        {"Disk 0 SMART <5>", std::nullopt},
        {"Disk 0 SMART <x5> : 12", std::nullopt},
        {"ADDED Modem : 56000", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<SmartValue> value = smartValueOf(c.text);
        ASSERT_EQ(value.has_value(), c.expected.has_value());
        if (value) {
            EXPECT_EQ(value->disk, c.expected->disk);
            EXPECT_EQ(value->attribute, c.expected->attribute);
            EXPECT_EQ(value->value, c.expected->value);
        }
    }
}

}  // namespace
}  // namespace corvinax
