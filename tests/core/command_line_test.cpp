/*
 * Feeds lists of words to parseCommandLine and compares the CommandLine it returns with what a
 * table of cases expects. Each test puts a program name in front of the words, parses them, and
 * reduces the result to values or one short string that can be compared at once. The first test is
 * parameterised and looks at the fields that an ordinary start or an /S run uses. The others walk
 * a local table for one kind of run each, and treat a parse error and a missing request alike as
 * "error".
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvinax {
namespace {

// One command line with the complete result expected of it. The rows below fill the fields by
// position, so a field added or moved here has to be followed in every row.
struct LineCase {
    std::vector<const char*> arguments;  // after the program's name
    // True when /S, in either case, or MervoMode stands first or follows options the parser knows.
    // After a plain word or a foreign option, as in "x /S" and "-reverse /S", it stays false.
    bool warehouse;
    const char* settings;  // nullptr: none
    bool baseline;
    int silent;  // -1: none
    const char* json;
    // Never without the option, AnyViolator for the bare option and CriticalReading for
    // "=critical". Another value, such as "=warning", is an error and leaves Never.
    FailOnFindings failOnFindings;
    // Only the presence of an error is compared; its wording appears in the failure output and can
    // change freely.
    bool error;
};

// Holds nothing of its own; TEST_P needs a named class to which the table below is bound.
class CommandLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLines, AreReadAsAnAdministratorWritesThem)
{
    const LineCase& c = GetParam();
    // The parser expects the program's name in front, as main receives it. For the row without
    // arguments the count is therefore 1, not 0.
    std::vector<const char*> argv{"corvinax"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // The vector has no null pointer after its last word, unlike the argv of main, so the parser
    // may rely on the count alone to find the end.
    const CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.warehouse, c.warehouse);
    EXPECT_EQ(line.settingsFile.value_or("<none>"), c.settings ? c.settings : "<none>");
    EXPECT_EQ(line.baseline, c.baseline);
    EXPECT_EQ(line.silentDays.value_or(-1), c.silent);
    EXPECT_EQ(line.jsonFile.value_or("<none>"), c.json ? c.json : "<none>");
    EXPECT_EQ(line.failOnFindings, c.failOnFindings);
    EXPECT_EQ(line.error.has_value(), c.error) << line.error.value_or("");
}

// No name generator is given, so the tests are numbered by row, and a row put in the middle
// renumbers those after it. In each row with an error, warehouse is expected false even if /S was
// written: "/S --fail-on-finding" must not start a run. Other fields may keep what was read before
// the error, as "--baseline --silent 5" does with true and 5, two options that are refused only in
// combination.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLines,
    ::testing::Values(
        LineCase{{}, false, nullptr, false, -1, nullptr, FailOnFindings::Never, false},
        LineCase{{"/s"}, true, nullptr, false, -1, nullptr, FailOnFindings::Never, false},
        LineCase{{"MervoMode", "x"}, true, nullptr, false, -1, nullptr, FailOnFindings::Never, false},
        LineCase{{"x", "/S"}, false, nullptr, false, -1, nullptr, FailOnFindings::Never, false},
        LineCase{{"-reverse", "/S"}, false, nullptr, false, -1, nullptr, FailOnFindings::Never, false},
        LineCase{{"--settings", "net.ini", "/S"}, true, "net.ini", false, -1, nullptr, FailOnFindings::Never, false},
        LineCase{{"/S", "--json", "out.jsonl", "--fail-on-findings"},
                 true,
                 nullptr,
                 false,
                 -1,
                 "out.jsonl",
                 FailOnFindings::AnyViolator,
                 false},
        LineCase{{"/S", "--fail-on-findings=critical"},
                 true,
                 nullptr,
                 false,
                 -1,
                 nullptr,
                 FailOnFindings::CriticalReading,
                 false},
        LineCase{{"/S", "--fail-on-findings=warning"}, false, nullptr, false, -1, nullptr, FailOnFindings::Never, true},
        LineCase{
            {"--settings", "n.ini", "--baseline"}, false, "n.ini", true, -1, nullptr, FailOnFindings::Never, false},
        LineCase{{"--silent", "30"}, false, nullptr, false, 30, nullptr, FailOnFindings::Never, false},
        LineCase{{"--silent", "thirty"}, false, nullptr, false, -1, nullptr, FailOnFindings::Never, true},
        LineCase{{"--settings"}, false, nullptr, false, -1, nullptr, FailOnFindings::Never, true},
        LineCase{{"--baseline", "--silent", "5"}, false, nullptr, true, 5, nullptr, FailOnFindings::Never, true},
        // A typo in a script: never the window, which would wait for nobody.
        LineCase{{"/S", "--fail-on-finding"}, false, nullptr, false, -1, nullptr, FailOnFindings::Never, true},
        LineCase{{"--setings", "a.ini", "/S"}, false, nullptr, false, -1, nullptr, FailOnFindings::Never, true},
        LineCase{{"/S", "--help"}, false, nullptr, false, -1, nullptr, FailOnFindings::Never, true},
        // Qt's own options stay the window's.
        LineCase{{"-platform", "offscreen", "-style", "fusion"},
                 false,
                 nullptr,
                 false,
                 -1,
                 nullptr,
                 FailOnFindings::Never,
                 false}));

// Also used by the three tests that follow, each of which joins its own fields into the expected
// string.
struct HistoryCase {
    std::vector<const char*> arguments;
    const char* expected;  // computer|mac|since|grep|json, or "error"
};

// --json is a flag with --history and a file with /S: the same word in two runs of their own.
TEST(HistoryCommandLine, TakesItsOwnOptions)
{
    // An option that needs a value takes the next word whatever it looks like: "--grep --json"
    // searches for the text "--json" and leaves the flag at 0. A date must be day.month.year and
    // must exist, so 31.02.2026 and 2026-12-01 are both refused. --computer and --mac exclude each
    // other.
    const HistoryCase cases[] = {
        {{"--history"}, "||||0"},
        {{"--history", "--computer", "BUH-07", "--since", "01.12.2026", "--json"}, "BUH-07||01.12.2026||1"},
        {{"--json", "--history", "--mac", "00:0c:29:3a:5b:7c", "--grep", "Printer HP"},
         "|00:0c:29:3a:5b:7c||Printer HP|1"},
        {{"--history", "--settings", "n.ini", "--grep", "--json"}, "|||--json|0"},
        {{"--history", "--computer", "A", "--mac", "00"}, "error"},
        {{"--history", "--since", "31.02.2026"}, "error"},
        {{"--history", "--since", "2026-12-01"}, "error"},
        {{"--history", "--grep"}, "error"},
        {{"--history", "/S"}, "error"},
        {{"--computer", "A"}, "error"},  // not without --history
        {{"/S", "--json"}, "error"},
        {{"--history", "--json", "out.json"}, "error"},  // no file: the lines go to standard output
        {{"--history", "--fail-on-findings"}, "error"},
    };
    for (const HistoryCase& c : cases) {
        std::vector<const char*> argv{"corvinax"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
        // Stays "error" if the parser reports one, and also if the line was read as some other
        // kind of run. A row expecting "error" passes in both cases.
        std::string got = "error";
        if (!line.error && line.history) {
            const HistoryRequest& r = *line.history;
            // Fields that were not given leave nothing between the bars. With --computer BUH-07,
            // --since 01.12.2026 and --json the result is "BUH-07||01.12.2026||1": no mac, no
            // grep, flag set.
            got = r.computer + "|" + r.mac + "|" + r.since + "|" + r.grep + "|" + (r.json ? "1" : "0");
        }
        // The rows have no names, so the number of arguments and the parser's message are printed
        // to help find the one that failed. EXPECT lets the remaining rows run.
        EXPECT_EQ(got, c.expected) << c.arguments.size() << " " << line.error.value_or("");
    }
}

// --accept is a step of its own, and must name the computer whose lines it takes.
TEST(AcceptCommandLine, TakesItsOwnOptions)
{
    // Expected reads computer|directory|grep|comment. Only the computer is required; the other
    // three stay empty when left out, as in "PC-07|||". A --grep without a computer is not enough,
    // and /S, --history, --mac and --json are each refused beside --accept.
    const HistoryCase cases[] = {
        {{"--accept", "--computer", "PC-07"}, "PC-07|||"},
        {{"--settings", "n.ini", "--accept", "--computer", "PC-07", "--directory", "/srv/cfg", "--grep", "printer hp",
          "--comment", "ticket 42"},
         "PC-07|/srv/cfg|printer hp|ticket 42"},
        {{"--accept"}, "error"},
        {{"--accept", "--grep", "printer"}, "error"},
        {{"--accept", "--computer"}, "error"},
        {{"--accept", "--computer", "PC-07", "/S"}, "error"},
        {{"--accept", "--computer", "PC-07", "--history"}, "error"},
        {{"--accept", "--computer", "PC-07", "--mac", "00"}, "error"},
        {{"--accept", "--computer", "PC-07", "--json"}, "error"},
        {{"--directory", "/srv/cfg"}, "error"},  // not without --accept
    };
    for (const HistoryCase& c : cases) {
        std::vector<const char*> argv{"corvinax"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
        std::string got = "error";
        // The request is present only for an --accept line, so it is tested before it is
        // dereferenced.
        if (!line.error && line.accept) {
            const AcceptRequest& r = *line.accept;
            got = r.computer + "|" + r.directory + "|" + r.grep + "|" + r.comment;
        }
        EXPECT_EQ(got, c.expected) << c.arguments.size() << " " << line.error.value_or("");
    }
}

// A team's database is named for making its tables or for an acceptance, nothing else yet.
TEST(HistoryDatabaseCommandLine, GoesWithInitHistoryOrAccept)
{
    const HistoryCase cases[] = {
        {{"--history-database", "host=/run/postgresql dbname=corvinax", "--init-history"},
         "host=/run/postgresql dbname=corvinax|init"},
        {{"--accept", "--computer", "PC-07", "--history-database", "postgresql://db.example/corvinax"},
         "postgresql://db.example/corvinax|accept"},
        {{"--init-history"}, "error"},
        {{"--history-database", "dbname=corvinax"}, "error"},
        {{"--history-database", "", "--init-history"}, "error"},
        {{"--history-database", "corvinax", "--init-history"}, "error"},  // a file's name, not a database
        {{"--history-database", "dbname=corvinax", "--init-history", "/S"}, "error"},
        {{"--history-database", "dbname=corvinax", "--history"}, "error"},
        {{"--history-database"}, "error"},
    };
    for (const HistoryCase& c : cases) {
        std::vector<const char*> argv{"corvinax"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
        std::string got = "error";
        // A database accepted without either step would give "?", which matches no row, so such a
        // line fails the test instead of passing as one of the two.
        if (!line.error && line.historyDatabase)
            got = *line.historyDatabase + "|" + (line.initHistory ? "init" : line.accept ? "accept" : "?");
        EXPECT_EQ(got, c.expected) << c.arguments.size() << " " << line.error.value_or("");
    }
}

// --history-copy takes the two words after it as source and target. One word, or an empty first
// one, is an error, and so is any of the other runs or --history-database beside it.
TEST(HistoryCopyCommandLine, TakesTwoPlacesAndNothingElse)
{
    const HistoryCase cases[] = {
        {{"--history-copy", "history.sqlite", "dbname=corvinax"}, "history.sqlite>dbname=corvinax"},
        {{"--history-copy", "history.sqlite"}, "error"},
        {{"--history-copy", "", "dbname=corvinax"}, "error"},
        {{"--history-copy", "a.sqlite", "b.sqlite", "/S"}, "error"},
        {{"--history-copy", "a.sqlite", "b.sqlite", "--history"}, "error"},
        {{"--history-copy", "a.sqlite", "b.sqlite", "--history-database", "dbname=c"}, "error"},
    };
    for (const HistoryCase& c : cases) {
        std::vector<const char*> argv{"corvinax"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
        // The error and the missing pair are ruled out before the pair is read. Otherwise source
        // and target are joined by ">", so exchanged places would show as a different string.
        const std::string got =
            line.error || !line.historyCopy ? "error" : line.historyCopy->first + ">" + line.historyCopy->second;
        EXPECT_EQ(got, c.expected) << c.arguments.size() << " " << line.error.value_or("");
    }
}

// --digest is a run of its own with --json as a flag; --notify-command names a command for /S.
TEST(DigestAndNotifyCommandLine, TakeTheirValues)
{
    // Declared here because these rows also need the notification command. Days of -1 mean that no
    // digest was asked for, as in the /S row.
    const struct {
        std::vector<const char*> arguments;
        const char* expected;  // days|json|command, or "error"
    } cases[] = {
        {{"--digest", "7"}, "7|0|"},
        {{"--digest", "30", "--json", "--settings", "n.ini"}, "30|1|"},
        {{"--json", "--digest", "1"}, "1|1|"},
        {{"/S", "--notify-command", "/usr/local/bin/tell --all"}, "-1|0|/usr/local/bin/tell --all"},
        {{"--digest", "0"}, "error"},
        {{"--digest", "week"}, "error"},
        {{"--digest"}, "error"},
        {{"--digest", "7", "/S"}, "error"},
        {{"--digest", "7", "--history"}, "error"},
        {{"--digest", "7", "--json", "out.json"}, "error"},
        {{"/S", "--notify-command"}, "error"},
    };
    // --json works before or after --digest, but a word behind it, as in "--json out.json", is an
    // error. The smallest period accepted in the rows is 1; 0 and "week" are refused.
    for (const auto& c : cases) {
        std::vector<const char*> argv{"corvinax"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
        // "--digest 7" gives "7|0|", with nothing after the last bar because no command was named.
        // The command for /S stays one string, blank and "--all" included, and is not split here.
        const std::string got = line.error ? "error"
                                           : std::to_string(line.digestDays.value_or(-1)) + "|" +
                                                 (line.digestJson ? "1" : "0") + "|" + line.notifyCommand.value_or("");
        EXPECT_EQ(got, c.expected) << c.arguments.size() << " " << line.error.value_or("");
    }
}

}  // namespace
}  // namespace corvinax
