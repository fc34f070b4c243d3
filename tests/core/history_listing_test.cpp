// corvinax --history's answer as a script meets it: lines and exit statuses, and what it never does
// to the file it reads.

#include "app/history_listing.h"
#include "history/history_store.h"
#include "platform/native_text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace corvinax {
namespace {

using test::TempDir;

TEST(HistoryListing, ExitStatusesSayWhatAScriptGot)
{
    TempDir dir;
    const std::string path = dir.file("history.sqlite");
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(listHistory(path, {}, out, err), 1);  // no history yet
    EXPECT_FALSE(test::fileExists(path));

    test::writeFile(path, "");  // an empty file is not made a history by reading it
    EXPECT_EQ(listHistory(path, {}, out, err), 3);
    EXPECT_EQ(test::readFile(path), "");
    std::filesystem::remove(path);

    RunRecord run;
    run.run = {"2026-12-07 09:00:00", "2026-12-07 09:00:05", "/etc/corvinax.ini", 1, 1, 1, "completed"};
    run.computers = {{"/cfg", "PC-07.ini", "PC-07", "00-0C-29-3A-5B-7C", "ivanov"}};
    run.changes = {{0, "07.12.2026 08:00:00", "ADDED Modem\tUSB", "", 6, false}};
    HistoryStore(path).record(run);
    EXPECT_EQ(listHistory(path, {.computer = "pc-07"}, out, err), 0);
    EXPECT_EQ(out.str(), "07.12.2026 08:00:00\t/cfg\tPC-07.ini\tPC-07\tivanov\t00-0C-29-3A-5B-7C\tADDED Modem USB\t\tchange\n");
    EXPECT_EQ(listHistory(path, {.computer = "PC-08"}, out, err), 1);

    std::ostream closed(nullptr);  // a reader that went away: no line arrives
    err.str("");
    EXPECT_EQ(listHistory(path, {}, closed, err), 3);
    EXPECT_FALSE(err.str().empty());
}

// Words the index cannot search are no question: "no lines" would tell the script a false answer.
TEST(HistoryListing, GrepWithoutALetterOrDigitIsRefused)
{
    TempDir dir;
    const std::string path = dir.file("history.sqlite");
    RunRecord run;
    run.run = {"2026-12-07 09:00:00", "2026-12-07 09:00:05", "/etc/corvinax.ini", 1, 1, 1, "completed"};
    run.computers = {{"/cfg", "PC-07.ini", "PC-07", "00-0C-29-3A-5B-7C", "ivanov"}};
    run.changes = {{0, "07.12.2026 08:00:00", "ADDED Printer (LPT1) *", "", 6, false}};
    HistoryStore(path).record(run);
    struct Case {
        std::string words;
        int status;
    };
    for (const Case& c : {Case{"(", 64}, Case{"*", 64}, Case{"   ", 64}, Case{"", 64}, Case{"( *", 64},
                          Case{"( lpt1", 0}, Case{"printer", 0}, Case{"scanner", 1}}) {
        std::ostringstream out;
        std::ostringstream err;
        HistoryRequest request;
        request.grep = c.words;
        request.grepGiven = true;
        EXPECT_EQ(listHistory(path, request, out, err), c.status) << c.words;
        EXPECT_EQ(err.str().starts_with(cp1251ToUtf8("Нечего искать: ")), c.status == 64) << c.words << err.str();
    }
}

}  // namespace
}  // namespace corvinax
