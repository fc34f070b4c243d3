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

// A report that names its network card, as agents write it.
std::string reportWithCard(const std::string& computer, const std::string& mac, const std::string& changeLine = {})
{
    std::string text = "[Info]\r\nComputer_Name=" + computer + "\r\nMAC_Addr=" + mac + "\r\n[Config_changes]\r\n";
    if (!changeLine.empty())
        text += changeLine + "\r\n";
    return text;
}

TEST_F(HistoryRun, EveryReportReadAndEveryLineShownOrDroppedIsKept)
{
    runner.runCheck();
    runner.runCheck();  // nothing changed: the reports are seen again, no line is new

    HistoryStore store(settings.historyFile);
    EXPECT_EQ(store.count("runs"), 2);
    EXPECT_EQ(store.count("computers"), 2);
    EXPECT_EQ(store.count("changes"), 3);
    EXPECT_EQ(store.count("smart_readings"), 1);
    const std::optional<HistoryComputerRow> pc = store.computer(cfg, "PC-A.ini");
    ASSERT_TRUE(pc);
    EXPECT_EQ(pc->computerName, "PC-A");
    const std::vector<ChangeHit> timeline = store.timeline(pc->id);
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

TEST(IdentityChange, NewRenamedOrKnown)
{
    struct Case {
        const char* what;
        std::optional<std::string> reportName;
        std::optional<std::string> macName;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"the report's computer as it was", "PC-A", std::nullopt, "PC-A", ""},
        {"Windows names know no letter case", "PC-A", std::nullopt, "pc-a", ""},
        {"the report's computer renamed", "PC-A", "PC-A", "BUH-07", "Компьютер переименован: PC-A -> BUH-07"},
        {"a report that stops naming its computer renames nothing", "PC-A", std::nullopt, "", ""},
        {"nor does one whose name reads as missing", "PC-A", "PC-A", "?", ""},
        {"a new report without a name of a known card", std::nullopt, "PC-A", "?", ""},
        {"the same computer's report under a new name", std::nullopt, "PC-A", "PC-A", ""},
        {"a new report of a known card", std::nullopt, "PC-A", "BUH-07", "Компьютер переименован: PC-A -> BUH-07"},
        {"nothing known", std::nullopt, std::nullopt, "PC-N", "Новый компьютер (впервые)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IdentityFacts facts;
        facts.anyRun = true;
        facts.reportName = c.reportName;
        facts.macName = c.macName;
        EXPECT_EQ(identityChange(facts, c.name), c.expected);
        // The card's computer still reports under its name: another computer with the same card.
        facts.macNameStillHere = true;
        const bool renamesByCard =
            !c.reportName && c.macName && std::string(c.name) != "?" && std::string(c.name) != *c.macName;
        EXPECT_EQ(identityChange(facts, c.name), renamesByCard ? "Новый компьютер (впервые)" : c.expected);
    }
    // A history that saw no run yet knows nobody, and calls nobody new.
    EXPECT_EQ(identityChange(IdentityFacts{}, "PC-N"), "");
}

TEST(IdentityChange, PrintsTellTextsApart)
{
    EXPECT_EQ(reportPrint("/cfg", "PC-A.ini"), reportPrint("/cfg", "PC-A.ini"));
    EXPECT_NE(reportPrint("/cfg", "PC-A.ini"), reportPrint("/cfg/PC-A", ".ini"));  // where one text ends counts
    EXPECT_NE(seenPrint("PC-A", "00-0C", ""), seenPrint("PC-A", "", "00-0C"));
    EXPECT_NE(seenPrint("PC-A", "", ""), seenPrint("pc-a", "", ""));
}

// The run says it under the computer, in the tree, the log and the history, once; the first run of a
// history calls nobody new.
TEST_F(HistoryRun, NewAndRenamedComputersAreShownOnce)
{
    writeFile(cfg + "/PC-C.ini", reportWithCard("PC-C", "00-0C-29-00-00-0C", "07.12.2026 08:00:00=ADDED Modem"));
    runner.runCheck();
    EXPECT_EQ(countNodesStartingWith("07.12.2026 09:00:00=Новый"), 0);

    clock.set({2026, 12, 8, 9, 0, 0});
    writeFile(cfg + "/PC-D.ini", reportWithCard("PC-D", "00-0C-29-00-00-0D", "08.12.2026 08:00:00=ADDED Modem"));
    writeFile(cfg + "/PC-B.ini", report("BUH-07", {}));  // the same report, its computer renamed
    std::filesystem::rename(cfg + "/PC-C.ini", cfg + "/BUH-09.ini");
    writeFile(cfg + "/BUH-09.ini", reportWithCard("BUH-09", "00-0C-29-00-00-0C", "07.12.2026 08:00:00=ADDED Modem"));
    runner.runCheck();
    const std::vector<std::string> expected = {
        "08.12.2026 09:00:00=Компьютер переименован: PC-C -> BUH-09",
        "08.12.2026 09:00:00=Компьютер переименован: PC-B -> BUH-07",
        "08.12.2026 09:00:00=Новый компьютер (впервые)",
    };
    for (const std::string& line : expected) {
        EXPECT_EQ(countNodesStartingWith(line), 1) << line;
        EXPECT_NE(readFile(settings.logFileName).find(line), std::string::npos) << line;
    }
    EXPECT_EQ(countNodesStartingWith("Компьютер :BUH-07"), 1);  // shown for its new name alone

    clock.set({2026, 12, 9, 9, 0, 0});
    runner.runCheck();
    EXPECT_EQ(countNodesStartingWith("09.12.2026 09:00:00="), 0);

    HistoryStore store(settings.historyFile);
    const std::optional<HistoryComputerRow> pc = store.computer(cfg, "PC-D.ini");
    ASSERT_TRUE(pc);
    const std::vector<ChangeHit> timeline = store.timeline(pc->id);
    ASSERT_EQ(timeline.size(), 2u);
    EXPECT_EQ(timeline[0].text, "Новый компьютер (впервые)");
    EXPECT_EQ(timeline[0].timeKey, "08.12.2026 09:00:00");
}

// Two computers with one network card in the same run (a cloned machine, a planted report) are two
// computers: a rename needs the old name gone from the run, whichever report is read first.
TEST_F(HistoryRun, TwoComputersWithOneCardInOneRunAreNoRename)
{
    for (const char* newcomer : {"AAA-CLONE", "ZZZ-CLONE"}) {
        SCOPED_TRACE(newcomer);
        while (!tree.empty())
            tree.remove(*tree.topLevel().back());
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(settings.historyFile + suffix);
        std::filesystem::remove_all(cfg);
        std::filesystem::create_directories(cfg);
        std::filesystem::remove(settingsPath);
        clock.set({2026, 12, 7, 9, 0, 0});
        writeFile(cfg + "/PC-C.ini", reportWithCard("PC-C", "00-0C-29-00-00-0C", "07.12.2026 08:00:00=ADDED Modem"));
        runner.runCheck();

        clock.set({2026, 12, 8, 9, 0, 0});
        writeFile(cfg + "/PC-C.ini", reportWithCard("PC-C", "00-0C-29-00-00-0C", "08.12.2026 08:00:00=ADDED Scanner"));
        writeFile(cfg + "/" + newcomer + ".ini",
                  reportWithCard(newcomer, "00-0C-29-00-00-0C", "08.12.2026 08:00:00=ADDED Scanner"));
        runner.runCheck();
        EXPECT_EQ(countNodesStartingWith("08.12.2026 09:00:00=Компьютер переименован"), 0);
        EXPECT_EQ(countNodesStartingWith("08.12.2026 09:00:00=Новый компьютер (впервые)"), 1);
    }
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
