// The digest of a period over a prepared history, and the kinds of news a notification tells.

#include "app/digest.h"
#include "app/notification.h"
#include "findings/node_images.h"
#include "history/history_store.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace corvinax {
namespace {

// Two directories over ten days of December: what the runs saw, accepted and expected.
class Digest : public ::testing::Test {
protected:
    // The store lives only as long as this constructor, so it is closed before a test has
    // readDigest open the same file.
    Digest()
    {
        HistoryStore store(path);
        RunRecord record;
        record.run = {"2026-12-01 09:00:00", "2026-12-01 09:00:05", "/etc/corvinax.ini", 2, 4, 3, "completed"};
        // The first number of a change is the zero-based place of its computer in this list: 3 is
        // BUH-01 here, but 2 in the second run.
        record.computers = {{"/srv/cfg", "PC-01.ini", "PC-01", "", ""},
                            {"/srv/cfg", "PC-02.ini", "PC-02", "", ""},
                            {"/srv/cfg", "PC-03.ini", "PC-03", "", ""},
                            {"/srv/buh", "BUH-01.ini", "BUH-01", "", ""}};
        // Old news, before the period.
        record.changes.push_back({0, "01.12.2026 08:00:00", "ADDED Modem", "", kImageModem, false});
        // Makes BUH-01 a new computer on 1 December, which only the ten-day digest counts.
        record.changes.push_back({3, "01.12.2026 08:00:00", "Новый компьютер (впервые)", "", kImageComputer, false});
        store.record(record);

        record.run = {"2026-12-09 09:00:00", "2026-12-09 09:00:05", "/etc/corvinax.ini", 2, 3, 2, "completed"};
        // PC-03 is left out on purpose. It was last seen on 1 December, so it has fallen silent
        // for a seven-day period but not for one of ten days.
        record.computers = {{"/srv/cfg", "PC-01.ini", "PC-01", "", ""},
                            {"/srv/cfg", "PC-02.ini", "PC-02", "", ""},
                            {"/srv/buh", "BUH-01.ini", "BUH-01", "", ""}};
        // Assigned, not appended, so the changes of the first run are not recorded twice. PC-01
        // has several changes yet counts as one violator, because computers are counted and not
        // lines.
        record.changes = {
            {0, "09.12.2026 08:00:00", "Компьютер переименован: PC-1 -> PC-01", "", kImageComputer, false},
            {0, "09.12.2026 08:00:01", "Disk 0 SMART [5] Reallocated Sectors Count : 12", "", kImageSmartCritical,
             false},
            {0, "09.12.2026 08:00:02", "ADDED Printer : HP", "", kImageAdded, false},
            {1, "09.12.2026 08:00:00", "ADDED Printer : HP", "", kImageAdded, false},
            {2, "09.12.2026 08:00:00", "REMOVED Memory", "", kImageRemoved, true},  // dropped by the filter
            {2, "09.12.2026 08:00:03", "ADDED Scanner", "", kImageAdded, false},
        };
        // The first number is the place of a change in the list above. Change 3, the printer of
        // PC-02, was expected, and change 5, the scanner of BUH-01, is acknowledged; neither makes
        // its computer a violator.
        record.standings = {{3, "expected", "PC-*|ADDED Printer*|08.12.2026|10.12.2026|printers"},
                            {5, "acknowledged", ""}};
        store.record(record);
        // Names the computer and the line it accepts. The digest counts one acknowledgement for
        // /srv/buh, although the standing of change 5 says the same.
        store.acknowledge(
            {{"/srv/buh", "BUH-01.ini", "BUH-01", "ADDED Scanner", "ADDED Scanner", "admin", "2026-12-09 10:00:00", ""}});
        // Periods are counted back from this noon: seven days reach 3 December and take in the
        // second run only, ten days reach 30 November and take in both.
        clock.set({2026, 12, 10, 12, 0, 0});
    }

    // Must be declared before path, whose initialiser asks it for a file name.
    test::TempDir dir;
    std::string path = dir.file("history.sqlite");
    test::FakeClock clock;
};

TEST_F(Digest, CountsEachKindPerDirectoryInThePeriod)
{
    // One JSON object a line, ordered by directory: /srv/buh comes first although the runs list
    // /srv/cfg first.
    EXPECT_EQ(digestJson(readDigest(path, 7, clock), 7),
              "{\"directory\":\"/srv/buh\",\"days\":7,\"violators\":0,\"new_computers\":0,\"renamed_computers\":0,"
              "\"critical_readings\":0,\"silent_computers\":0,\"acknowledgements\":1,\"expected_changes\":0,"
              "\"missing_parts\":[]}\n"
              "{\"directory\":\"/srv/cfg\",\"days\":7,\"violators\":1,\"new_computers\":0,\"renamed_computers\":1,"
              "\"critical_readings\":1,\"silent_computers\":1,\"acknowledgements\":0,\"expected_changes\":1,"
              "\"missing_parts\":[]}\n");
    // Ten days reach the first run.
    const std::vector<DirectoryDigest> longer = readDigest(path, 10, clock);
    // ASSERT, because the lines below index both elements.
    ASSERT_EQ(longer.size(), 2u);
    EXPECT_EQ(longer[0].newComputers, 1);
    EXPECT_EQ(longer[1].violators, 1);
    EXPECT_EQ(longer[1].silentComputers, 0);
}

TEST_F(Digest, ReadsAsTextForPeople)
{
    // The same counts as in the JSON. The line break before /srv/cfg in the searched text makes
    // sure the directory begins a line of its own.
    const std::string text = digestText(readDigest(path, 7, clock), 7);
    EXPECT_TRUE(text.starts_with("Сводка за 7 дн.\n")) << text;
    EXPECT_NE(text.find("\n/srv/cfg\n  нарушителей: 1\n  новых компьютеров: 0\n  переименовано компьютеров: 1\n"
                        "  критических показаний S.M.A.R.T.: 1\n  замолчавших компьютеров: 1\n"),
              std::string::npos)
        << text;
}

// A part removed from one computer is missing unless some computer added it within the days a move
// may take.
TEST(DigestMissingParts, ArePartsNoComputerAddedInTime)
{
    test::TempDir dir;
    const std::string path = dir.file("history.sqlite");
    {
        // The inner block closes the store before the digest is read.
        HistoryStore store(path);
        RunRecord record;
        record.run = {"2026-12-09 09:00:00", "2026-12-09 09:00:05", "/etc/corvinax.ini", 1, 3, 3, "completed"};
        record.computers = {{"/srv/cfg", "PC-01.ini", "PC-01", "", ""},
                            {"/srv/cfg", "PC-02.ini", "PC-02", "", ""},
                            {"/srv/cfg", "PC-03.ini", "PC-03", "", ""}};
        // A removal and an addition belong together when the text after REMOVED or ADDED is the
        // same. The memory turns up in PC-02 after four days, within the seven allowed; the modem
        // turns up in PC-03 after eight and stays missing.
        record.changes = {
            {0, "01.12.2026 08:00:00", "REMOVED Memory : DDR4 8192 MB SN 4711", "", kImageRemoved, false},
            {1, "05.12.2026 08:00:00", "ADDED Memory : DDR4 8192 MB SN 4711", "", kImageAdded, false},
            {0, "01.12.2026 08:00:01", "REMOVED Modem : USR 56k", "", kImageRemoved, false},
            {2, "09.12.2026 08:00:00", "ADDED Modem : USR 56k", "", kImageAdded, false},  // too late
        };
        store.record(record);
    }
    test::FakeClock clock;
    clock.set({2026, 12, 10, 12, 0, 0});
    // 10 is the period, long enough to include 1 December; 7 is the number of days a move may
    // take.
    const std::vector<DirectoryDigest> digest = readDigest(path, 10, clock, 7);
    ASSERT_EQ(digest.size(), 1u);
    // The label gives the computer that lost the part, the part without its "Modem : " prefix, and
    // the day of removal.
    EXPECT_EQ(digest[0].missingParts, std::vector<std::string>{"PC-01: USR 56k (01.12.2026)"});
    EXPECT_NE(digestText(digest, 10).find("  пропало: PC-01: USR 56k (01.12.2026)\n"), std::string::npos);
}

TEST(NotifyOn, ChoosesTheKindsThatCount)
{
    // An empty or blank text means all four kinds. Words may be separated by commas, semicolons or
    // blanks, and their case does not matter. One unknown word makes the whole text unreadable;
    // the known word beside it is not kept.
    const struct {
        const char* text;
        const char* kinds;  // violators critical silent failures, or "none" when it cannot be read
    } cases[] = {
        {"", "1111"},
        {"  ", "1111"},
        {"violators", "1000"},
        {"Critical, SILENT", "0110"},
        {"failures;violators", "1001"},
        {"violators critical silent failures", "1111"},
        {"violators, everything", "none"},
    };
    for (const auto& c : cases) {
        const std::optional<NotifyKinds> kinds = parseNotifyOn(c.text);
        const std::string got = !kinds ? "none"
                                       : std::string(kinds->violators ? "1" : "0") + (kinds->critical ? "1" : "0") +
                                             (kinds->silent ? "1" : "0") + (kinds->failures ? "1" : "0");
        EXPECT_EQ(got, c.kinds) << c.text;
    }
}

// A default NotifyKinds, written {}, lets a critical reading through. Switching off the second
// kind alone silences it.
TEST(RunNewsOf, TellsOnlyWhatTheKindsAskFor)
{
    RunNews news;
    news.critical = 1;
    EXPECT_TRUE(worthTelling(news, {}));
    EXPECT_FALSE(worthTelling(news, {true, false, true, true}));
    // Reset so that the critical reading above cannot make the next check pass.
    news = {};
    news.unmet = {"Ожидаемое изменение не произошло: printers"};
    // An expected change that did not happen is told with only the first kind switched on, so it
    // needs no kind of its own.
    EXPECT_TRUE(worthTelling(news, {true, false, false, false}));
    news = {};
    // Without news nothing is told, whichever kinds are on.
    EXPECT_FALSE(worthTelling(news, {}));
    CheckRunner::Outcome outcome;
    outcome.ran = true;
    outcome.exported = ExportResult::NotOpened;
    outcome.unreadReports = 2;
    // Failures come as finished sentences in a fixed order, the table before the unread reports,
    // with the count of 2 put at the end.
    EXPECT_EQ(runFailures(outcome, true),
              (std::vector<std::string>{"Таблица склада не записана", "Не прочитано отчётов: 2"}));
}

}  // namespace
}  // namespace corvinax
