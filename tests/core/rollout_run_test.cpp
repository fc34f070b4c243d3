// The same change on many computers: one rollout in the tree, its lines grey under their
// computers and no violator by themselves; the history's recent computers count in; accepting the
// rollout accepts every line of it.

#include "app/warehouse_status.h"
#include "check/acknowledge.h"
#include "history/history_store.h"
#include "output/result_actions.h"
#include "check_run_fixture.h"
#include "platform/native_text.h"
#include "support/dbf_files.h"
#include "support/report_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace corvinax {
namespace {

using test::readFile;
using test::writeFile;

class RolloutRun : public test::WarehouseCheckRun {
protected:
    RolloutRun() { settings.historyFile = dir.file("history.sqlite"); }

    // Computers first..last get the line on that day of December.
    void reportsOn(int day, int first, int last, const std::string& text)
    {
        for (int i = first; i <= last; ++i) {
            const std::string name = "PC-" + std::to_string(i);
            writeFile(cfg + "/" + name + ".ini", "[Info]\r\nComputer_Name=" + name + "\r\nMAC_Addr=00-0C-29-00-" +
                                                     std::to_string(100 + i) + "\r\n[Config_changes]\r\n0" +
                                                     std::to_string(day) + ".12.2026 08:00:00=" + text + "\r\n");
        }
    }

    // Only a computer known before a run counts toward a rollout: the computers first..last (and
    // the names given) are met on 1 December, and their reports taken away again.
    void meet(int first, int last, const std::vector<std::string>& names = {})
    {
        reportsOn(1, first, last, "ADDED Mouse : PS/2");
        for (const std::string& name : names)
            writeFile(cfg + "/" + name + ".ini", "[Info]\r\nComputer_Name=" + name + "\r\n[Config_changes]\r\n"
                                                  "01.12.2026 08:00:00=ADDED Mouse : PS/2\r\n");
        runOn(1);
        std::filesystem::remove_all(cfg);
        std::filesystem::create_directories(cfg);
        test::createWarehouseTable(settings.warehouseTable, {});
    }

    void runOn(int day)
    {
        clock.set({2026, 12, day, 9, 0, 0});
        while (!tree.empty())
            tree.remove(*tree.topLevel().back());
        runner.runCheck();
    }

    // The rollouts' nodes: "text|members".
    std::vector<std::string> rolloutsShown() const
    {
        std::vector<std::string> shown;
        for (const auto& top : tree.topLevel()) {
            if (top->text != "Массовые изменения")
                continue;
            for (const auto& rollout : top->children())
                shown.push_back(rollout->text + "|" + std::to_string(rollout->children().size()));
        }
        return shown;
    }
};

TEST_F(RolloutRun, TheSameLineOnTenComputersIsOneFinding)
{
    meet(1, 12, {"PC-ODD"});
    reportsOn(7, 1, 12, "ADDED Printer : HP LaserJet 1020");
    writeFile(cfg + "/PC-ODD.ini", "[Info]\r\nComputer_Name=PC-ODD\r\n[Config_changes]\r\n"
                                   "07.12.2026 08:00:00=REMOVED Memory : 4096 MB\r\n");
    runOn(7);
    EXPECT_EQ(rolloutsShown(), std::vector<std::string>{"ADDED Printer : HP LaserJet 1020 \x97 12 компьютеров|12"});
    // Only the odd one out is a violator; the printer lines stay in the table and the JSON.
    EXPECT_EQ(runner.lastOutcome().violators, 1u);
    EXPECT_EQ(runner.lastOutcome().outliers, 1u);
    EXPECT_EQ(runner.lastOutcome().rollouts, 1u);
    EXPECT_EQ(countNodesStartingWith("Окончание проверки"), 1);
    EXPECT_NE(tree.topLevel().back()->text.find("обнаружено нарушителей : 1"), std::string::npos);
    EXPECT_EQ(test::readWithDbfread(settings.warehouseTable).rows.size(), 13u);
    const std::string json = readFile(dir.file("findings.json"));
    std::size_t inRollout = 0;
    for (std::size_t at = 0; (at = json.find("\"rollout\":{\"id\":", at)) != std::string::npos; ++at)
        ++inRollout;
    EXPECT_EQ(inRollout, 12u);
    EXPECT_NE(json.find(",\"computers\":12}}"), std::string::npos) << json;
    const std::string log = readFile(settings.logFileName);
    EXPECT_EQ(log.find("Массовые изменения"), std::string::npos);
    EXPECT_NE(log.find("=ADDED Printer : HP LaserJet 1020"), std::string::npos);
}

// A run the person stopped lends none of its computers to the next run's rollouts, which counts
// each computer once and leaves nobody a violator by itself.
TEST_F(RolloutRun, ARunStoppedInTheMiddleLendsNothingToTheNext)
{
    meet(1, 12);
    reportsOn(7, 1, 12, "ADDED Printer : HP LaserJet 1020");
    view.onPump = [&] {
        if (view.gauge1.position == 7)
            runner.stopAtNextSafePoint();
    };
    runOn(7);
    ASSERT_TRUE(runner.lastOutcome().stoppedByPerson);
    view.onPump = nullptr;
    runOn(7);
    EXPECT_EQ(rolloutsShown(), std::vector<std::string>{"ADDED Printer : HP LaserJet 1020 \x97 12 компьютеров|12"});
    EXPECT_EQ(runner.lastOutcome().violators, 0u);
    EXPECT_EQ(runner.lastOutcome().outliers, 0u);
    EXPECT_NE(tree.topLevel().back()->text.find("обнаружено нарушителей : 0"), std::string::npos);
}

// A computer listed under a rollout opens, shows and is found as the computer node itself does.
TEST_F(RolloutRun, AComputerUnderARolloutReachesItsReport)
{
    meet(1, 10);
    reportsOn(7, 1, 10, "ADDED Printer : HP LaserJet 1020");
    runOn(7);
    const auto group = std::find_if(tree.topLevel().begin(), tree.topLevel().end(),
                                    [](const auto& top) { return top->text == "Массовые изменения"; });
    ASSERT_NE(group, tree.topLevel().end());
    ASSERT_EQ((*group)->children().size(), 1u);
    const ResultNode& rollout = *(*group)->children().front();
    ASSERT_EQ(rollout.children().size(), 10u);
    for (const auto& member : rollout.children()) {
        const ResultNode* computer = nullptr;
        for (const auto& top : tree.topLevel()) {
            for (const auto& child : top->children())
                computer = child->text == member->text && child.get() != member.get() ? child.get() : computer;
        }
        ASSERT_NE(computer, nullptr) << member->text;
        EXPECT_EQ(reportPathOf(*member), reportPathOf(*computer));
        EXPECT_EQ(macAddrOf(*member), macAddrOf(*computer));
        EXPECT_TRUE(macAddrOf(*member).starts_with("00-0C-29-00-1")) << member->text;
        ASSERT_EQ(reportDataOf(*member), reportDataOf(*computer));
        std::string bytes;
        ASSERT_TRUE(readNodeReport(*reportDataOf(*member), bytes, nullptr));
        EXPECT_NE(bytes.find("\r\nMAC_Addr=" + macAddrOf(*member) + "\r\n"), std::string::npos) << bytes;
    }
}

// Reports copied over others, or emptied, carry the same broken signature: the alarm is about each
// report and never becomes a change that many computers share, grey and no violator.
TEST_F(RolloutRun, ABrokenSignatureOnManyComputersStaysAnAlarmOnEach)
{
    const std::string copied = "[Info]\r\nComputer_Name=PC-1\r\n[Config_changes]\r\n"
                               "07.12.2026 08:00:00=ADDED Printer : HP LaserJet 1020\r\n";
    for (int i = 1; i <= 12; ++i)
        writeFile(cfg + "/PC-" + std::to_string(i) + ".ini", copied);
    settings.noSignatureCheck = false;
    runOn(7);
    int alarms = 0;
    tree.forEachInDisplayOrder([&](ResultNode& node) {
        if (node.text.find("=Corvinax : нет или неверна подпись файла ") == std::string::npos)
            return;
        ++alarms;
        EXPECT_EQ(rolloutOf(node), 0) << node.text;
        EXPECT_TRUE(isFinding(node)) << node.text;
    });
    EXPECT_EQ(alarms, 12);
    EXPECT_EQ(runner.lastOutcome().violators, 12u);
    for (const std::string& rollout : rolloutsShown())
        EXPECT_EQ(rollout.find("Corvinax"), std::string::npos) << rollout;
}

TEST_F(RolloutRun, StartAtTheThresholdCountingTheLastDays)
{
    const struct {
        const char* name;
        int firstDayComputers;  // on 5 December
        int today;              // computers on 7 December
        std::size_t rollouts;
    } cases[] = {
        {"nine today", 0, 9, 0},
        {"ten today", 0, 10, 1},
        {"five two days ago and five today", 5, 5, 1},
        {"four two days ago and five today", 4, 5, 0},
    };
    // The window remembers what it showed, so the first day's computers count through the history
    // alone; the fake view of a warehouse run remembers nothing, so they show again and count once.
    for (const bool warehouse : {false, true})
        for (const auto& c : cases) {
            settings.warehouseMode = warehouse;
            for (const char* suffix : {"", "-wal", "-shm"})
                std::filesystem::remove(settings.historyFile + suffix);
            std::filesystem::remove_all(cfg);
            std::filesystem::create_directories(cfg);
            std::filesystem::remove(settingsPath);
            meet(1, 12);
            meet(100, 110);
            if (c.firstDayComputers > 0) {
                reportsOn(5, 100, 99 + c.firstDayComputers, "ADDED Printer : HP LaserJet 1020");
                runOn(5);
            }
            reportsOn(7, 1, c.today, "ADDED Printer : HP LaserJet 1020");
            runOn(7);
            EXPECT_EQ(rolloutsShown().size(), c.rollouts) << c.name << (warehouse ? " (warehouse)" : " (window)");
        }
}

// A real change among what a forger planted or a coincidence shares is never made a rollout's:
// planted reports vouch for nothing, and alarms stay findings on each computer.
TEST_F(RolloutRun, NeitherPlantedReportsNorAlarmsMakeARollout)
{
    const std::string theft = "REMOVED Memory : DDR4 8192 MB SN 4711";
    const auto signedOn7 = [&](int i, const std::string& text) {
        const std::string name = "PC-" + std::to_string(i);
        writeFile(cfg + "/" + name + ".ini",
                  test::signedReport(test::report(name, {"07.12.2026 08:00:00=" + text})));
    };
    const struct {
        const char* name;
        std::function<void()> arrange;  // with the history empty and the check directory too
        std::size_t violators;
        std::size_t critical;
    } cases[] = {
        {"twelve reports the history never saw carry a theft on a known computer",
         [&] {
             meet(1, 1);
             reportsOn(7, 1, 1, theft);
             reportsOn(7, 200, 211, theft);
         },
         13, 0},
        {"twelve known reports whose signatures are broken",
         [&] {
             settings.noSignatureCheck = false;
             meet(1, 13);
             signedOn7(1, theft);
             reportsOn(7, 2, 13, theft);
         },
         13, 0},
        {"ten disks with the same critical reading",
         [&] {
             meet(1, 10);
             reportsOn(7, 1, 10, "Disk 0 SMART <5> : 8");
         },
         10, 10},
        {"ten disks with the same warm reading",
         [&] {
             meet(1, 10);
             reportsOn(7, 1, 10, "Disk 0 SMART <194> : 70");
         },
         10, 0},
        {"twelve new computers",
         [&] {
             meet(50, 50);
             reportsOn(7, 1, 12, "ADDED Printer : HP LaserJet 1020");
         },
         12, 0},
        {"ten lines a filter row marks",
         [&] {
             meet(1, 10);
             settings.filters.appendRow("Printer", 1);
             reportsOn(7, 1, 10, "ADDED Printer : HP LaserJet 1020");
         },
         10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(settings.historyFile + suffix);
        std::filesystem::remove_all(cfg);
        std::filesystem::create_directories(cfg);
        std::filesystem::remove(settingsPath);
        settings.noSignatureCheck = true;
        settings.filters.clear();
        c.arrange();
        std::filesystem::remove(settings.logFileName);
        runOn(7);
        // In the tree, the JSON, the log and the exit status alike.
        EXPECT_EQ(rolloutsShown(), std::vector<std::string>{});
        EXPECT_EQ(runner.lastOutcome().violators, c.violators);
        EXPECT_EQ(runner.lastOutcome().criticalReadings, c.critical);
        tree.forEachInDisplayOrder([](ResultNode& node) { EXPECT_EQ(rolloutOf(node), 0) << node.text; });
        const std::string json = readFile(dir.file("findings.json"));
        EXPECT_EQ(json.find("\"rollout\""), std::string::npos) << json;
        const std::string log = readFile(settings.logFileName);
        EXPECT_EQ(log.find("Массовые изменения"), std::string::npos);
        std::size_t shown = 0;
        tree.forEachInDisplayOrder([&](ResultNode& node) { shown += node.level() == 2 && isFinding(node); });
        std::size_t logged = 0;
        for (std::size_t at = 0; (at = log.find("\r\n   0", at)) != std::string::npos; ++at)
            ++logged;
        EXPECT_EQ(logged, shown) << log;
        EXPECT_EQ(warehouseExitStatus(runner.lastOutcome(), true, FailOnFindings::AnyViolator), 5);
        EXPECT_EQ(warehouseExitStatus(runner.lastOutcome(), true, FailOnFindings::CriticalReading), c.critical ? 5 : 0);
    }
}

// What earlier runs saw counts only from reports that vouch: a day of planted reports does not make
// the next day's theft a rollout.
TEST_F(RolloutRun, PlantedReportsOfAnEarlierDayVouchForNothing)
{
    const std::string theft = "REMOVED Memory : DDR4 8192 MB SN 4711";
    settings.warehouseMode = false;  // the window remembers what it showed: the 7th shows PC-1 alone
    meet(1, 1);
    reportsOn(6, 200, 211, theft);  // new on the 6th: seen, but not known before they carried it
    runOn(6);
    reportsOn(7, 1, 1, theft);
    runOn(7);
    EXPECT_EQ(rolloutsShown(), std::vector<std::string>{});
    tree.forEachInDisplayOrder([](ResultNode& node) { EXPECT_EQ(rolloutOf(node), 0) << node.text; });
}

TEST_F(RolloutRun, AcceptingARolloutAcceptsEveryLineOfIt)
{
    settings.warehouseMode = false;  // the window remembers what it showed: the next day shows PC-1 alone
    meet(1, 10);
    reportsOn(7, 1, 10, "ADDED Printer : HP LaserJet 1020");
    runOn(7);
    int rollout = 0;
    tree.forEachInDisplayOrder([&](ResultNode& node) { rollout = rollout ? rollout : rolloutOf(node); });
    ASSERT_NE(rollout, 0);
    EXPECT_EQ(acknowledgeRollout(tree, rollout, settings.historyFile, "admin", "2026-12-07 10:00:00"), 10u);
    // Each computer's line is accepted as it was shown, key and text.
    const std::vector<Acknowledgement> kept = HistoryStore(settings.historyFile).acknowledgements();
    ASSERT_EQ(kept.size(), 10u);
    EXPECT_TRUE(std::all_of(kept.begin(), kept.end(), [](const Acknowledgement& line) {
        return line.text == "ADDED Printer : HP LaserJet 1020" && line.timeKey.starts_with("07.12.2026");
    }));
    // The same printer added again the next day happened again: a finding of its own (seen alone,
    // outside the rollout it would join).
    settings.rolloutMin = 0;
    reportsOn(8, 1, 1, "ADDED Printer : HP LaserJet 1020");
    runOn(8);
    EXPECT_EQ(runner.lastOutcome().violators, 1u);
    EXPECT_EQ(runner.lastOutcome().quietLines, 0u);
}

// The lines of the window that name a part's move, "computer|line".
std::vector<std::string> movesShown(const ResultTree& tree)
{
    std::vector<std::string> shown;
    tree.forEachInDisplayOrder([&](ResultNode& node) {
        if (node.text.starts_with("Перемещено"))
            shown.push_back(node.parent()->text.substr(0, node.parent()->text.find(',')) + "|" + node.text);
    });
    return shown;
}

TEST_F(RolloutRun, APartThatMovedIsNamedUnderBothComputers)
{
    reportsOn(7, 1, 1, "REMOVED Memory : DDR4 8192 MB SN 4711");
    reportsOn(7, 2, 2, "ADDED Memory : ddr4 8192 mb sn 4711");
    runOn(7);
    EXPECT_EQ(movesShown(tree),
              (std::vector<std::string>{"Компьютер :PC-1|Перемещено: PC-1 -> PC-2 : DDR4 8192 MB SN 4711",
                                        "Компьютер :PC-2|Перемещено: PC-1 -> PC-2 : DDR4 8192 MB SN 4711"}));
    EXPECT_EQ(readFile(settings.logFileName).find("Перемещено"), std::string::npos);
    EXPECT_EQ(test::readWithDbfread(settings.warehouseTable).rows.size(), 2u);
}

TEST_F(RolloutRun, APartAddedWithinTheDaysOfItsRemovalElsewhereMoved)
{
    settings.warehouseMode = false;
    const struct {
        int addedOn;  // December; removed on the 1st
        std::size_t moves;
    } cases[] = {{8, 1}, {9, 0}};
    for (const auto& c : cases) {
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(settings.historyFile + suffix);
        std::filesystem::remove_all(cfg);
        std::filesystem::create_directories(cfg);
        std::filesystem::remove(settingsPath);
        reportsOn(1, 1, 1, "REMOVED Memory : DDR4 8192 MB SN 4711");
        runOn(1);
        reportsOn(c.addedOn, 2, 2, "ADDED Memory : DDR4 8192 MB SN 4711");
        runOn(c.addedOn);
        const std::vector<std::string> moves = movesShown(tree);
        EXPECT_EQ(moves.size(), c.moves) << c.addedOn;
        if (!moves.empty()) {
            EXPECT_EQ(moves[0], "Компьютер :PC-2|Перемещено: PC-1 -> PC-2 : DDR4 8192 MB SN 4711");
        }
    }
}

}  // namespace
}  // namespace corvinax
