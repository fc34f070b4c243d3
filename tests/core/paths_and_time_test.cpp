/*
 * Checks how paths are joined, where the program looks for its settings and data, and how dates
 * are written and read. The location test builds a small folder tree and asks the same questions
 * before and after a data folder appears in it. The date tests are mostly fixed texts and moments;
 * the last one reads the real clock.
 */
#include "platform/date_text.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "settings/settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace corvinax {
namespace {

struct JoinCase {
    const char* directory;
    const char* name;
    const char* joined;
};

class JoinPath : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinPath, UsesTheSeparatorOfTheDirectory)
{
    EXPECT_EQ(joinPath(GetParam().directory, GetParam().name), GetParam().joined);
}

// The separator comes from the directory's own text, not from the system the program runs on, so a
// network path gets a backslash on Linux too. One already at the end is not doubled, and an empty
// directory gives "/x". Cases are named by their index because test names cannot hold slashes or
// dots.
INSTANTIATE_TEST_SUITE_P(Paths, JoinPath,
                         ::testing::Values(JoinCase{"/data/cfg", "PC-07.ini", "/data/cfg/PC-07.ini"},
                                           JoinCase{"/data/cfg/", "PC-07.ini", "/data/cfg/PC-07.ini"},
                                           JoinCase{"/", "x", "/x"},
                                           JoinCase{"\\\\SERVER\\cfg", "PC-07.ini", "\\\\SERVER\\cfg\\PC-07.ini"},
                                           JoinCase{"\\\\SERVER\\cfg\\", "PC-07.ini", "\\\\SERVER\\cfg\\PC-07.ini"},
                                           JoinCase{"", "x", "/x"}),
                         [](const auto& param) { return "Case" + std::to_string(param.index); });

TEST(SettingsLocation, BesideAPortableCopyInTheConfigurationFolderWhenInstalled)
{
    test::TempDir dir;
    // Nothing lies in usr/share yet, so this counts as a portable copy, with settings and data
    // beside the program. XDG_CONFIG_HOME is cleared below because its value would change the
    // installed answers further down.
    const std::string bin = dir.file("usr/bin");
    std::filesystem::create_directories(bin);
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(settingsFilePath(bin, "/home/admin"), bin + "/corvinax.ini");
    EXPECT_EQ(DefaultPaths::forThisMachine(bin, "/home/admin").smartFile, bin + "/BASE/Smart");
    // Working copies and removed reports in folders of the user's own, never in a shared one.
    EXPECT_EQ(DefaultPaths::forThisMachine(bin, "/home/admin").workDir, "/home/admin/.cache/corvinax/work");
    // A runtime folder, when given, is preferred to the cache folder in the home.
    EXPECT_EQ(DefaultPaths::forThisMachine(bin, "/home/admin", "/run/user/1000").workDir, "/run/user/1000/corvinax");
    EXPECT_EQ(DefaultPaths::forThisMachine(bin, "/home/admin").deleteOldCopyPath,
              "/home/admin/.local/share/corvinax/removed");
    // The history: the user's own, or the system service's state folder.
    EXPECT_EQ(DefaultPaths::forThisMachine(bin, "/home/admin").historyFile,
              "/home/admin/.local/share/corvinax/history.sqlite");
    // The fourth argument, the service's state folder, takes the place of the home folder; the
    // runtime folder is left empty.
    EXPECT_EQ(DefaultPaths::forThisMachine(bin, "/root", {}, "/var/lib/corvinax").historyFile,
              "/var/lib/corvinax/history.sqlite");

    // From here on the copy counts as installed: the data folder lies in share next to bin. The
    // same bin and home now give other answers, so the checks above must stay above.
    std::filesystem::create_directories(dir.file("usr/share/corvinax/BASE"));
    test::writeFile(dir.file("usr/share/corvinax/BASE/Smart"), "[Main]\r\n");
    EXPECT_EQ(settingsFilePath(bin, "/home/admin"), "/home/admin/.config/corvinax/corvinax.ini");
    EXPECT_EQ(DefaultPaths::forThisMachine(bin, "/home/admin").smartFile, dir.file("usr/share/corvinax/BASE/Smart"));
    ::setenv("XDG_CONFIG_HOME", "/home/admin/conf", 1);
    EXPECT_EQ(settingsFilePath(bin, "/home/admin"), "/home/admin/conf/corvinax/corvinax.ini");
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST(DateTimeText, IsDayMonthYearAndTwentyFourHourTimeWithLeadingZeros)
{
    EXPECT_EQ(formatDateTime({2026, 12, 7, 9, 0, 5}), "07.12.2026 09:00:05");
    EXPECT_EQ(formatDateTime({2005, 3, 3, 23, 59, 59}), "03.03.2005 23:59:59");
    // The year is filled up to four digits, which keeps the text at 19 characters.
    EXPECT_EQ(formatDateTime({999, 1, 1, 0, 0, 0}), "01.01.0999 00:00:00");
}

// One reading of dates and times for every layer: the calendar checked, a change key's tail left
// aside, the sortable form the history keeps.
TEST(DateTimeText, ShownFormsAreReadWithTheCalendarChecked)
{
    // Each text goes through both readers: one wants a date with a time, the other a date alone,
    // so no text here suits both. 2028 is a leap year and 2026 is not, and 24:00:00 is not taken
    // as midnight.
    const struct {
        const char* text;
        const char* sortableKey;  // sortableTimeOf, "-" for none
        const char* day;          // parseShownDay as sortable, "-" for none
    } cases[] = {
        {"07.12.2026 08:00:00", "2026-12-07 08:00:00", "-"},
        {"07.12.2026 08:00:00 extra", "2026-12-07 08:00:00", "-"},
        {"07.12.2026", "-", "2026-12-07 00:00:00"},
        {"29.02.2028", "-", "2028-02-29 00:00:00"},
        {"29.02.2026", "-", "-"},
        {"31.02.2026 08:00:00", "-", "-"},
        {"07.12.2026 24:00:00", "-", "-"},
        {"07-12-2026 08:00:00", "-", "-"},
        {"a b", "-", "-"},
        {"", "-", "-"},
    };
    // The two readers return an empty optional for a text they refuse, which is turned into "-" to
    // match the table.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sortableTimeOf(c.text).value_or("-"), c.sortableKey);
        const std::optional<LocalDateTime> day = parseShownDay(c.text);
        EXPECT_EQ(day ? sortableDateTime(*day) : std::string("-"), c.day);
    }
    EXPECT_EQ(sortableDateTime({2026, 12, 7, 9, 5, 3}), "2026-12-07 09:05:03");
}

TEST(DateTimeText, SystemClockGivesAPlausibleLocalTime)
{
    const LocalDateTime now = SystemClock().now();
    // Wide bounds that still catch raw C library fields: tm_year counts from 1900, and tm_mon
    // starts at 0, which would fail in January.
    EXPECT_GE(now.year, 2024);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_EQ(formatDateTime(now).size(), 19u);
}

}  // namespace
}  // namespace corvinax
