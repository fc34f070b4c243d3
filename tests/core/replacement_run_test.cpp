// A part removed and one of its kind added in one report: one replacement in the tree, with both
// lines under it; the log, the warehouse table and the JSON keep the report's two lines.

#include "check/acknowledge.h"
#include "check_run_fixture.h"
#include "findings/node_images.h"
#include "platform/native_text.h"
#include "support/dbf_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace corvinax {
namespace {

using test::readFile;
using test::writeFile;

class Replacement : public test::WarehouseCheckRun {
protected:
    // The fixed time keeps the results independent of the day the tests are run.
    Replacement() { clock.set({2026, 12, 7, 9, 0, 0}); }

    // The computer's lines as the tree shows them, a replacement's own lines indented.
    std::vector<std::string> run(const std::vector<std::string>& lines)
    {
        // The MAC address given here is the first column of the expected warehouse rows.
        std::string report = "[Info]\r\nComputer_Name=PC-07\r\nMAC_Addr=00-0C-29-00-00-07\r\n[Config_changes]\r\n";
        for (const std::string& line : lines)
            report += line + "\r\n";
        // Each call overwrites the same file, so a run sees one report for PC-07, holding just the
        // lines passed in.
        writeFile(cfg + "/PC-07.ini", report);
        runner.runCheck();
        std::vector<std::string> shown;
        tree.forEachInDisplayOrder([&](ResultNode& node) {
            // Nodes above level 2 are skipped. A node at level 2 gets no indent and one at level 3
            // gets two blanks, which is how the expected lists tell a replacement from the report
            // lines under it.
            if (node.level() >= 2)
                shown.push_back(std::string(static_cast<std::size_t>(node.level() - 2) * 2, ' ') + node.text);
        });
        return shown;
    }
};

TEST_F(Replacement, PairsOfOneKindAreShownAsReplacements)
{
    using Shown = std::vector<std::string>;
    // With two pairs of one kind, the first removed goes with the first added: 2048 MB with 4096
    // MB, then 1024 MB with 8192 MB. The replacement carries the time of its added line, so the
    // first pair is shown at 08:00:02 and not at 08:00:00. Lines of different kinds stay as they
    // are.
    const struct {
        const char* name;
        std::vector<std::string> lines;
        Shown shown;
    } cases[] = {
        {"one pair",
         {"07.12.2026 08:00:00=REMOVED Modem : USR 56k", "07.12.2026 08:00:01=ADDED Modem : Zyxel"},
         {"07.12.2026 08:00:01=Заменено: USR 56k -> Zyxel", "  07.12.2026 08:00:00=REMOVED Modem : USR 56k",
          "  07.12.2026 08:00:01=ADDED Modem : Zyxel"}},
        {"two pairs of one kind",
         {"07.12.2026 08:00:00=REMOVED Memory : 2048 MB", "07.12.2026 08:00:01=REMOVED Memory : 1024 MB",
          "07.12.2026 08:00:02=ADDED Memory : 4096 MB", "07.12.2026 08:00:03=ADDED Memory : 8192 MB"},
         {"07.12.2026 08:00:02=Заменено: 2048 MB -> 4096 MB", "  07.12.2026 08:00:00=REMOVED Memory : 2048 MB",
          "  07.12.2026 08:00:02=ADDED Memory : 4096 MB", "07.12.2026 08:00:03=Заменено: 1024 MB -> 8192 MB",
          "  07.12.2026 08:00:01=REMOVED Memory : 1024 MB", "  07.12.2026 08:00:03=ADDED Memory : 8192 MB"}},
        {"kinds that differ",
         {"07.12.2026 08:00:00=REMOVED Modem : USR 56k", "07.12.2026 08:00:01=ADDED Printer : HP"},
         {"07.12.2026 08:00:00=REMOVED Modem : USR 56k", "07.12.2026 08:00:01=ADDED Printer : HP"}},
    };
    for (const auto& c : cases) {
        // The cases reuse one computer and the same times. The tree is emptied, and the settings
        // file is deleted, so that nothing an earlier case left behind changes what the next one
        // shows.
        while (!tree.empty())
            tree.remove(*tree.topLevel().back());
        std::filesystem::remove(settingsPath);
        EXPECT_EQ(run(c.lines), c.shown) << c.name;
    }
}

TEST_F(Replacement, TheLogTheTableAndTheJsonKeepTheReportsLines)
{
    run({"07.12.2026 08:00:00=REMOVED Modem : USR 56k", "07.12.2026 08:00:01=ADDED Modem : Zyxel"});
    // Violators are counted by computer, so two change lines on PC-07 still make one.
    EXPECT_EQ(runner.lastOutcome().violators, 1u);
    const std::string log = readFile(settings.logFileName);
    EXPECT_EQ(log.find("Заменено"), std::string::npos) << log;
    // One search for both lines together also proves that they are adjacent and in the report's
    // order.
    EXPECT_NE(
        log.find("   07.12.2026 08:00:00=REMOVED Modem : USR 56k\r\n   07.12.2026 08:00:01=ADDED Modem : Zyxel\r\n"),
        std::string::npos)
        << log;
    EXPECT_EQ(test::readWithDbfread(settings.warehouseTable).rows,
              (std::vector<std::string>{"00-0C-29-00-00-07|07.12.2026 08:00:00|CORVINAX|REMOVED Modem : USR 56k",
                                        "00-0C-29-00-00-07|07.12.2026 08:00:01|CORVINAX|ADDED Modem : Zyxel"}));
    const std::string json = readFile(dir.file("findings.json"));
    // In the JSON the pairing appears as cross-references: the removed line names its successor in
    // replaced_by, and the added line names its predecessor in replaces. Both remain entries of
    // their own.
    EXPECT_NE(json.find("\"text\":\"07.12.2026 08:00:00=REMOVED Modem : USR 56k\",\"mark\":\"\","
                        "\"computer_marked\":false,\"picture\":\"modem\","
                        "\"replaced_by\":\"07.12.2026 08:00:01=ADDED Modem : Zyxel\"}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"replaces\":\"07.12.2026 08:00:00=REMOVED Modem : USR 56k\"}"), std::string::npos) << json;
    // The JSON is UTF-8 while the literal is in code page 1251. Without the conversion the search
    // could never match, and the check would pass whatever the file held.
    EXPECT_EQ(json.find(cp1251ToUtf8("Заменено")), std::string::npos);
}

// The window groups; the outputs others read keep the report's order, whatever was paired.
TEST_F(Replacement, TheOutputsKeepTheReportsOrderWhateverIsPaired)
{
    // The replaced field says whether the tree shows a replacement. Adding and removing the very
    // same part is none, in either order. Different parts of one kind are paired even when the new
    // one was added first and another line stands between them.
    const struct {
        const char* name;
        std::vector<std::string> lines;
        bool replaced;
    } cases[] = {
        {"a part added, another, then the first removed",
         {"07.12.2026 12:00:00=ADDED Printer : X", "07.12.2026 12:00:01=ADDED Scanner",
          "07.12.2026 12:00:02=REMOVED Printer : X"},
         false},
        {"a new printer added before the old one is removed, a scanner between",
         {"07.12.2026 08:55:10=ADDED Printer : HP LaserJet 1020", "07.12.2026 08:55:11=ADDED Scanner",
          "07.12.2026 08:55:12=REMOVED Printer : LPT1 Epson LX-300"},
         true},
        {"the same part removed and added again",
         {"07.12.2026 08:00:00=REMOVED Printer : HP", "07.12.2026 08:00:01=ADDED Printer : HP"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        while (!tree.empty())
            tree.remove(*tree.topLevel().back());
        std::filesystem::remove(settingsPath);
        std::filesystem::remove(settings.logFileName);
        // The rows are compared with the whole table, so it starts empty for each case, as does
        // the log.
        test::createWarehouseTable(settings.warehouseTable, {});
        const std::vector<std::string> shown = run(c.lines);
        EXPECT_EQ(std::any_of(shown.begin(), shown.end(),
                              [](const std::string& line) { return line.find("Заменено") != std::string::npos; }),
                  c.replaced);
        std::string logged;
        std::vector<std::string> rows;
        std::vector<std::size_t> inJson;
        const std::string log = readFile(settings.logFileName);
        const std::string json = readFile(dir.file("findings.json"));
        for (const std::string& line : c.lines) {
            logged += "   " + line + "\r\n";
            const std::size_t equals = line.find('=');
            // The line is split at its first equals sign: "07.12.2026 08:55:11=ADDED Scanner"
            // gives the time column "07.12.2026 08:55:11" and the text column "ADDED Scanner".
            rows.push_back("00-0C-29-00-00-07|" + line.substr(0, equals) + "|CORVINAX|" + line.substr(equals + 1));
            // Positions are collected in the report's order, so a sorted list means that the JSON
            // keeps that order.
            inJson.push_back(json.find("\"text\":\"" + line + "\""));
            // A text that is not found gives npos, the largest value, which would still count as
            // sorted at the end of the list. Hence the separate check.
            EXPECT_NE(inJson.back(), std::string::npos) << line << json;
        }
        EXPECT_NE(log.find(logged), std::string::npos) << log;
        EXPECT_EQ(test::readWithDbfread(settings.warehouseTable).rows, rows);
        EXPECT_TRUE(std::is_sorted(inJson.begin(), inJson.end())) << json;
    }
}

TEST_F(Replacement, AcceptingTheReplacementAcceptsBothLines)
{
    settings.historyFile = dir.file("history.sqlite");
    run({"07.12.2026 08:00:00=REMOVED Modem : USR 56k", "07.12.2026 08:00:01=ADDED Modem : Zyxel"});
    ResultNode* replacement = nullptr;
    tree.forEachInDisplayOrder([&](ResultNode& node) {
        // The report holds a single pair, so at most one node matches.
        if (isReplacement(node))
            replacement = &node;
    });
    ASSERT_NE(replacement, nullptr);
    // The count is 2 because the two report lines are accepted, and the grouping node is not
    // counted as a third.
    EXPECT_EQ(acknowledgeNode(*replacement, settings.historyFile, "admin", "2026-12-07 10:00:00"), 2u);
    EXPECT_EQ(standingOf(*replacement), NodeStanding::Acknowledged);
    // Accepting the pair leaves nothing open under the computer, so its standing changes with it.
    EXPECT_EQ(standingOf(*computerOf(*replacement)), NodeStanding::Acknowledged);
}

}  // namespace
}  // namespace corvinax
