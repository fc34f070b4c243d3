// S.M.A.R.T. readings over several runs: each line shown with its trend against the disk's reading
// of an earlier run, the picture of its severity and the computer's alarm mark; an ignored
// attribute kept out of the violators but remembered; two computers in one report's place kept
// apart; a broken rule named once.

#include "check_run_fixture.h"
#include "findings/node_images.h"
#include "output/json_findings.h"

#include <gtest/gtest.h>

namespace corvinax {
namespace {

using test::CheckRun;
using test::writeFile;

// Names for five attributes, taken from the section that ParamName points to. There is no [Rules]
// section, so a run with this text alone judges by the default rules. The text ends in a line
// break, so a test can append its own [Rules] section directly.
constexpr const char* kDictionary = "[Main]\r\nParamName=ENG\r\n[ENG]\r\n5=Reallocated Sectors Count\r\n"
                                    "9=Power-On Hours\r\n188=Command Timeout\r\n194=Temperature\r\n"
                                    "197=Current Pending Sector Count\r\n";

// Runs within one test share the history database, the settings file and the result tree. That
// lets a later run compare its reading with an earlier one. Each run overwrites the same PC.ini,
// so days must go forward for the new line to count as newer.
class SmartTrend : public CheckRun {
protected:
    SmartTrend()
    {
        cfg = checkDir("cfg");
        settings.historyFile = dir.file("history.sqlite");
        writeFile(settings.smartFile, kDictionary);
    }

    // A run on day `day` of December whose report's newest line is `text`; what it shows of the
    // line ("" when nothing), as "text|picture|computer state".
    std::string runOnDay(int day, const std::string& text, const std::string& computer = "PC",
                         const std::string& mac = "00-0C-29-00-00-01")
    {
        // Day 1 gives "01.12.2026 08:00:00". The zero keeps the day at two digits, and the time
        // lies one hour before the run's clock.
        const std::string key = (day < 10 ? "0" : "") + std::to_string(day) + ".12.2026 08:00:00";
        writeFile(cfg + "/PC.ini", "[Info]\r\nComputer_Name=" + computer + "\r\nMAC_Addr=" + mac +
                                       "\r\n[Config_changes]\r\n" + key + "=" + text + "\r\n");
        clock.set({2026, 12, day, 9, 0, 0});
        runner.runCheck();
        std::string shown;
        // The tree may still hold lines of earlier runs, so the day's key picks out this run's
        // line. Level 2 is a change line, and its parent is the computer whose state picture is
        // read. If several nodes matched, the last one would win.
        tree.forEachInDisplayOrder([&](ResultNode& node) {
            // The offset key.size() + 1 skips the key and the '=' after it, leaving the text as
            // the tree shows it.
            if (node.level() == 2 && node.text.starts_with(key) && node.text.find("SMART") != std::string::npos)
                shown = node.text.substr(key.size() + 1) + "|" + std::to_string(node.imageIndex) + "|" +
                        std::to_string(node.parent()->stateIndex);
        });
        return shown;
    }

    std::string cfg;
};

TEST_F(SmartTrend, EachRunShowsTheTrendAndSeverityOfItsReading)
{
    // The three endings that runOnDay can give here. A critical reading also puts the alarm state
    // on the computer, while a warning or a plain one leaves that state at -1.
    const std::string critical = "|" + std::to_string(kImageSmartCritical) + "|" + std::to_string(kImageAlarm);
    const std::string warning = "|" + std::to_string(kImageSmartWarning) + "|-1";
    const std::string plain = "|" + std::to_string(kImageSmart) + "|-1";
    // Attribute 5 is critical at its first nonzero reading: 8 is marked with no history at all.
    // Attribute 188 stays plain at 100 and becomes a warning when it grows to 101. A fall from 40
    // to 0 counts as a reset, so it shows no date or difference and is plain. A value that is not
    // a number gets neither a trend nor a severity.
    const struct {
        const char* name;
        std::vector<std::pair<const char*, std::string>> runs;  // the report's line, what is shown
    } cases[] = {
        {"reallocated sectors 8 -> 12",
         {{"Disk 0 SMART <5> : 8", "Disk 0 SMART [5] Reallocated Sectors Count : 8" + critical},
          {"Disk 0 SMART <5> : 12",
           "Disk 0 SMART [5] Reallocated Sectors Count : 12 (было 8 на 01.12.2026, +4)" + critical}}},
        {"pending sectors 0 -> 1",
         {{"Disk 0 SMART <197> : 0", "Disk 0 SMART [197] Current Pending Sector Count : 0" + plain},
          {"Disk 0 SMART <197> : 1",
           "Disk 0 SMART [197] Current Pending Sector Count : 1 (было 0 на 01.12.2026, +1)" + critical}}},
        {"a swapped disk: 40 -> 0",
         {{"Disk 0 SMART <5> : 40", "Disk 0 SMART [5] Reallocated Sectors Count : 40" + critical},
          {"Disk 0 SMART <5> : 0", "Disk 0 SMART [5] Reallocated Sectors Count : 0 (было 40, сброшено)" + plain}}},
        {"command timeouts 100 -> 101",
         {{"Disk 0 SMART <188> : 100", "Disk 0 SMART [188] Command Timeout : 100" + plain},
          {"Disk 0 SMART <188> : 101",
           "Disk 0 SMART [188] Command Timeout : 101 (было 100 на 01.12.2026, +1)" + warning}}},
        {"temperature noise",
         {{"Disk 0 SMART <194> : 41", "Disk 0 SMART [194] Temperature : 41" + plain},
          {"Disk 0 SMART <194> : 43", "Disk 0 SMART [194] Temperature : 43 (было 41 на 01.12.2026, +2)" + plain}}},
        {"a line with no number",
         {{"Disk 0 SMART <5> : failed", "Disk 0 SMART [5] Reallocated Sectors Count : failed" + plain}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again at 1 December on the same disk, so readings of the case before
        // would appear as false trends. SQLite may keep recent writes in the -wal file beside the
        // database, so the side files go too. Removing a file that is not there is no error.
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(settings.historyFile + suffix);
        // The settings file goes as well, so that a case does not start with what the runs of the
        // case before saved there.
        std::filesystem::remove(settingsPath);
        // Days count up from 1 within a case, which is why the second line of a case names
        // 01.12.2026 as the earlier reading.
        int day = 1;
        for (const auto& [line, shown] : c.runs)
            EXPECT_EQ(runOnDay(day++, line), shown) << line;
    }
}

TEST_F(SmartTrend, AnIgnoredAttributeMakesNoViolatorAndIsStillRemembered)
{
    writeFile(settings.smartFile, std::string(kDictionary) + "[Rules]\r\n; hours grow every hour\r\n9=ignore\r\n");
    // The ignored line was the report's only change, so the computer gets no node either, as the
    // next check shows.
    EXPECT_EQ(runOnDay(1, "Disk 0 SMART <9> : 100"), "");
    EXPECT_EQ(countNodesStartingWith("Компьютер :PC"), 0);
    // Without the rule the next reading shows what the ignored one was.
    writeFile(settings.smartFile, kDictionary);
    // The difference, 124 - 100 = +24, can only come from the reading of day 1, so an ignored
    // value must still reach the history.
    EXPECT_EQ(runOnDay(2, "Disk 0 SMART <9> : 124"),
              "Disk 0 SMART [9] Power-On Hours : 124 (было 100 на 01.12.2026, +24)|" + std::to_string(kImageSmart) +
                  "|-1");
    // Neither the comment line in [Rules] nor the word "ignore" may be reported as a broken rule.
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(SmartTrend, AnotherComputerInTheReportsPlaceStartsItsDisksAfresh)
{
    // These two runs leave 40 and then 0 in the history for the first computer's Disk 0.
    runOnDay(1, "Disk 0 SMART <5> : 40");
    runOnDay(2, "Disk 0 SMART <5> : 0");
    // The count belongs to the last run alone: the critical 40 of day 1 is not carried into it.
    EXPECT_EQ(runner.lastOutcome().criticalReadings, 0u);
    // The file name and the disk name stay the same, while the computer name and MAC address
    // change. If the history were keyed by the report's place, this line would show a rise from 0
    // to 3. It has no trend, and 3 is critical as a first nonzero reading.
    EXPECT_EQ(runOnDay(3, "Disk 0 SMART <5> : 3", "BUH-09", "00-0C-29-00-00-09"),
              "Disk 0 SMART [5] Reallocated Sectors Count : 3|" + std::to_string(kImageSmartCritical) + "|" +
                  std::to_string(kImageAlarm));
    EXPECT_EQ(runner.lastOutcome().criticalReadings, 1u);  // what --fail-on-findings=critical counts
}

TEST_F(SmartTrend, ABrokenRuleIsNamedOnceAndTheOthersHold)
{
    // The rule for 5 is well formed and the one for 197 is not. The broken line must not take the
    // good one down with it.
    writeFile(settings.smartFile, std::string(kDictionary) + "[Rules]\r\n5=increase,critical\r\n197=sometimes\r\n");
    runOnDay(1, "Disk 0 SMART <5> : 8");
    EXPECT_EQ(runOnDay(2, "Disk 0 SMART <5> : 9"),
              "Disk 0 SMART [5] Reallocated Sectors Count : 9 (было 8 на 01.12.2026, +1)|" +
                  std::to_string(kImageSmartCritical) + "|" + std::to_string(kImageAlarm));
    // Both runs read the same rules file and view.messages gathers the messages of both, so a
    // single entry proves that the second run did not repeat it.
    EXPECT_EQ(view.messages, (std::vector<std::string>{"Пропущены строки правил S.M.A.R.T. в файле " +
                                                       settings.smartFile + ": 197=sometimes"}));
}

// No run takes place here: the node and its note are built by hand to check the two outputs apart
// from the judging.
TEST(SmartFindings, TheJsonCarriesTheReadingAndTheTableItsReportedText)
{
    ResultTree tree;
    ResultNode& computer = tree.addTopLevel("Компьютер :PC");
    ResultNode& line = tree.addChild(computer, "07.12.2026 08:00:00=Disk 0 SMART [5] Reallocated Sectors Count : 12"
                                               " (было 8 на 01.12.2026, +4)");
    line.data = std::make_unique<NodeData>();
    // The last field must equal the end of the node's text, because that is the part reportedText
    // takes off to give back the report's own line.
    line.data->smart =
        std::make_unique<SmartNote>(SmartNote{"Disk 0", 5, "Reallocated Sectors Count", 12, 8, "01.12.2026 08:00:00",
                                              "critical", " (было 8 на 01.12.2026, +4)"});
    EXPECT_EQ(reportedText(line), "07.12.2026 08:00:00=Disk 0 SMART [5] Reallocated Sectors Count : 12");

    JsonFindings json("2026-12-07T09:00:00+03:00");
    json.addChange({"/cfg", "PC.ini", "PC", "ivanov", "00-0C-29-00-00-01"}, line.text, "", true, kImageSmartCritical,
                   "change", line.data->smart.get());
    const std::string written = json.lines();
    // The delta is not a field of the note: it is worked out as 12 - 8 = 4. The closing braces and
    // line break in the expected text show that the "smart" object ends its line.
    EXPECT_NE(written.find(",\"picture\":\"smart_critical\",\"smart\":{\"disk\":\"Disk 0\",\"attribute\":5,"
                           "\"name\":\"Reallocated Sectors Count\",\"value\":12,\"previous\":8,"
                           "\"previous_time\":\"01.12.2026 08:00:00\",\"delta\":4,\"severity\":\"critical\"}}\n"),
              std::string::npos)
        << written;

    // A first reading has no previous value. The keys for the previous value, its time, the delta
    // and the empty severity are then left out, not written as null or "".
    SmartNote first{"Disk 0", 194, "Temperature", 41, std::nullopt, "", "", ""};
    json.addChange({"/cfg", "PC.ini", "PC", "ivanov", ""}, "x", "", false, kImageSmart, "change", &first);
    EXPECT_NE(json.lines().find("\"smart\":{\"disk\":\"Disk 0\",\"attribute\":194,\"name\":\"Temperature\","
                                "\"value\":41}}\n"),
              std::string::npos)
        << json.lines();
}

}  // namespace
}  // namespace corvinax
