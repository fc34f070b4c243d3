// Accepting from the command line: the lines it takes, what it prints and keeps, and what the next
// run makes of them.

#include "app/accept_command.h"
#include "check/acknowledge.h"
#include "check_run_fixture.h"
#include "history/history_store.h"
#include "platform/native_text.h"

#include <gtest/gtest.h>

#include <sstream>

namespace corvinax {
namespace {

using test::writeFile;

// Writes a report, runs the warehouse check over it, accepts some of its lines through
// acceptFromCommandLine and runs again to see what is still news. The history file named in the
// constructor links the steps: a run records the lines it showed there, accept() picks from them
// and keeps its acceptances there, and the next run reads those back. A test therefore calls
// report(), sets the clock, calls run() and only then accept(). The same clock is handed to the
// command, so the time of an acceptance is whatever the test set last.
class AcceptCommand : public test::WarehouseCheckRun {
protected:
    AcceptCommand() { settings.historyFile = dir.file("history.sqlite"); }

    // Replaces the whole report, so a later batch has to pass the earlier lines again to keep
    // them. The computer's name and address are fixed, which lets two folders hold a report of the
    // same computer.
    void report(const std::string& folder, const std::string& lines)
    {
        writeFile(folder + "/PC-07.ini",
                  "[Info]\r\nComputer_Name=PC-07\r\nMAC_Addr=00-0C-29-00-00-07\r\n[Config_changes]\r\n" + lines);
    }

    void run()
    {
        // The fixture's tree outlives a run; it is emptied first so that shownLines() collects the
        // nodes of this run alone.
        while (!tree.empty())
            tree.remove(*tree.topLevel().back());
        runner.runCheck();
    }

    // "status|printed|said", the printed lines turned back into the core's code page.
    std::string accept(const AcceptRequest& request)
    {
        std::ostringstream out;
        std::ostringstream err;
        const int status = acceptFromCommandLine(settings.historyFile, request, clock, out, err);
        // What goes to the error stream is reduced to "said": the tests hold that a refusal is
        // explained, not its wording. "1||said" reads as status 1, nothing printed, something
        // explained.
        return std::to_string(status) + "|" + utf8ToCp1251(out.str()) + "|" + (err.str().empty() ? "" : "said");
    }

    std::vector<std::string> shownLines() const
    {
        std::vector<std::string> shown;
        tree.forEachInDisplayOrder([&](ResultNode& node) {
            if (node.level() == 2 && !isFleetView(node))
                shown.push_back(node.text + (standingOf(node) == NodeStanding::Acknowledged ? " [accepted]" : ""));
        });
        return shown;
    }

    const std::string printer = "01.12.2026 08:00:00=ADDED Printer : Принтер Бухгалтерии\r\n";
    const std::string scanner = "01.12.2026 08:05:00=ADDED Scanner : Mustek\r\n";
};

TEST_F(AcceptCommand, AcceptsWhatTheNewestRunShowedAndTheNextRunGreysIt)
{
    report(cfg, printer + scanner);
    clock.set({2026, 12, 1, 9, 0, 0});
    run();
    // Two lines but one violator: the count is of computers, not of lines.
    ASSERT_EQ(runner.lastOutcome().violators, 1u);

    clock.set({2026, 12, 1, 10, 30, 0});
    // The steps share one history and depend on their order: the fourth finds nothing because the
    // third took the printer line, and the fifth, with no words to search for, gets only the
    // scanner line that is left.
    const struct {
        AcceptRequest request;
        std::string expected;
    } steps[] = {
        {{.computer = "NOBODY"}, "1||said"},
        {{.computer = "pc-07", .grep = "модем"}, "1||said"},
        // Every word, anywhere in the line, Cyrillic letter case aside.
        {{.computer = "pc-07", .grep = "бухгалтерии ПРИНТЕР"},
         "0|PC-07\t01.12.2026 08:00:00\tADDED Printer : Принтер Бухгалтерии\n|"},
        // Accepted already: nothing left of it.
        {{.computer = "pc-07", .grep = "принтер"}, "1||said"},
        // The report's name stands for its computer; the rest of the lines, with a reason.
        {{.computer = "PC-07.INI", .comment = "заявка 42"}, "0|PC-07\t01.12.2026 08:05:00\tADDED Scanner : Mustek\n|"},
        {{.computer = "PC-07"}, "1||said"},
    };
    for (const auto& step : steps)
        EXPECT_EQ(accept(step.request), step.expected) << step.request.computer << " " << step.request.grep;

    {
        // The store lives in a block of its own so that its connection is closed before the next
        // run opens the same file.
        HistoryStore store(settings.historyFile);
        const std::vector<Acknowledgement> kept = store.acknowledgements();
        ASSERT_EQ(kept.size(), 2u);
        // The report's name is kept as the directory lists it, whichever spelling the request
        // used.
        EXPECT_EQ(kept[0].listedName, "PC-07.ini");
        EXPECT_EQ(kept[0].lineKey, "ADDED Printer");
        EXPECT_EQ(kept[0].timeKey, "01.12.2026 08:00:00");
        EXPECT_EQ(kept[0].who, localUserName());
        EXPECT_EQ(kept[0].at, "2026-12-01 10:30:00");
        EXPECT_EQ(kept[0].comment, "");
        EXPECT_EQ(kept[1].comment, "заявка 42");
    }

    // The day's next batch shows both again beside a new line: only the new one is news.
    report(cfg, printer + scanner + "01.12.2026 11:00:00=ADDED Modem\r\n");
    clock.set({2026, 12, 1, 12, 0, 0});
    run();
    EXPECT_EQ(shownLines(), (std::vector<std::string>{
                                "01.12.2026 08:00:00=ADDED Printer : Принтер Бухгалтерии [accepted]",
                                "01.12.2026 08:05:00=ADDED Scanner : Mustek [accepted]",
                                "01.12.2026 11:00:00=ADDED Modem"}));
    EXPECT_EQ(runner.lastOutcome().violators, 1u);
    EXPECT_EQ(runner.lastOutcome().findingsJson.find("Scanner"), std::string::npos);
    EXPECT_NE(runner.lastOutcome().findingsJson.find("Modem"), std::string::npos);
}

TEST_F(AcceptCommand, ANameInTwoDirectoriesNeedsOneChosen)
{
    const std::string other = checkDir("branch");
    report(cfg, printer);
    report(other, scanner);
    clock.set({2026, 12, 1, 9, 0, 0});
    run();

    // Without a directory the name fits two reports, and the command refuses with a status of its
    // own, 64, instead of accepting in both.
    EXPECT_EQ(accept({.computer = "PC-07"}), "64||said");
    EXPECT_EQ(accept({.computer = "PC-07", .directory = other + "/"}),
              "0|PC-07\t01.12.2026 08:05:00\tADDED Scanner : Mustek\n|");
    EXPECT_EQ(accept({.computer = "PC-07", .directory = dir.file("elsewhere")}), "1||said");
    HistoryStore store(settings.historyFile);
    ASSERT_EQ(store.acknowledgements().size(), 1u);
    // The directory is stored without the trailing slash the request had.
    EXPECT_EQ(store.acknowledgements()[0].directory, other);
}

TEST_F(AcceptCommand, AHistoryThatCannotBeReadIsSaid)
{
    EXPECT_EQ(accept({.computer = "PC-07"}), "1||said");  // no file yet: nothing to accept
    writeFile(settings.historyFile, "not a history");
    EXPECT_EQ(accept({.computer = "PC-07"}), "3||said");
    // With no history file named the answer is the same as for a file that does not exist yet,
    // status 1; only a file that is there but unreadable gives 3.
    settings.historyFile.clear();
    EXPECT_EQ(accept({.computer = "PC-07"}), "1||said");
}

}  // namespace
}  // namespace corvinax
