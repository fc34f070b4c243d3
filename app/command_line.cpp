/*
 * Turns the argument vector into one CommandLine and checks which options may stand together. A
 * first scan finds the options that change the meaning of others, a loop then takes each argument
 * with its value, and a row of checks rejects mixed or incomplete requests. Problems are not
 * thrown: the text in error tells the caller that the rest must not be acted on. Arguments that
 * are no options are collected aside, and the first of them decides warehouse mode.
 */
#include "app/command_line.h"

#include "platform/date_text.h"
#include "history/history_search.h"
#include "history/postgres_connection.h"

#include <charconv>
#include <cstring>
#include <vector>

namespace corvinax {

namespace {

// Raises only a to z, whatever the locale, so "/s" and "MervoMode" both match. The word is taken
// by value because it is changed in place.
bool isWarehouseWord(std::string word)
{
    for (char& c : word)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return word == "MERVOMODE" || word == "/S";
}

// The whole text has to be a number from 0 up: "7" gives 7, while "7d", "-1", an empty text and a
// number too large for int give nothing. Zero passes here, so an option that needs at least one
// day tests that itself.
std::optional<int> days(const char* text)
{
    int value = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    if (error != std::errc() || stop != end || value < 0)
        return std::nullopt;
    return value;
}

// Looks ahead over all arguments, because an option may change the meaning of one that stands
// before it. The match is exact: "--history-copy" does not count as "--history".
bool asksFor(int argc, const char* const* argv, const char* option)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && std::string(argv[i]) == option)
            return true;
    }
    return false;
}

// history: --json then stands alone (for --history and --digest).
bool takesValue(const std::string& argument, bool history)
{
    // Each option here is followed by exactly one value. --history-copy takes two and checks for
    // them in the main loop, so it is left out.
    for (const char* option :
         {"--settings", "--silent", "--computer", "--mac", "--since", "--grep", "--digest", "--notify-command",
          "--directory", "--comment", "--history-database"}) {
        if (argument == option)
            return true;
    }
    return argument == "--json" && !history;
}

// Where an option of --history keeps its value; nullptr when the argument is none of them.
std::string* historyField(const std::string& argument, HistoryRequest& request)
{
    // The pointer leads into the caller's request, which is filled by writing through it; it is
    // good only as long as that request lives.
    if (argument == "--computer")
        return &request.computer;
    if (argument == "--mac")
        return &request.mac;
    if (argument == "--grep")
        return &request.grep;
    if (argument == "--since")
        return &request.since;
    return nullptr;
}

// Where an option of --accept keeps its value; nullptr when the argument is none of them.
std::string* acceptField(const std::string& argument, AcceptRequest& request)
{
    // --computer and --grep are also options of --history, so the caller chooses the request they
    // belong to.
    if (argument == "--computer")
        return &request.computer;
    if (argument == "--directory")
        return &request.directory;
    if (argument == "--grep")
        return &request.grep;
    if (argument == "--comment")
        return &request.comment;
    return nullptr;
}

// Needs line.history to be set and is called only while no error is recorded. The tests form one
// chain, so the first that applies gives the message.
void checkHistoryRequest(CommandLine& line)
{
    const HistoryRequest& request = *line.history;
    // Either may be missing, and so may both: then no computer is singled out.
    if (!request.computer.empty() && !request.mac.empty())
        line.error = "--computer and --mac are alternatives";
    else if (!request.since.empty() && !sortableDay(request.since))
        line.error = "--since needs a date DD.MM.YYYY, not " + request.since;
    else if (line.warehouse || line.baseline || line.silentDays)
        line.error = "--history is a run of its own";
}

// An acceptance is a step of its own, and must say whose lines it takes.
void checkAcceptRequest(CommandLine& line, bool alone)
{
    // The caller works out alone from the other options, since this function sees only the result.
    if (!alone)
        line.error = "--accept takes --computer, --directory, --grep, --comment, --history-database and --settings only";
    else if (line.accept->computer.empty())
        line.error = "--accept needs --computer NAME";
}

}  // namespace

// Returns at once on a missing value or an unknown option, leaving the checks after the loop
// undone and warehouse false; other errors are noted while parsing goes on.
CommandLine parseCommandLine(int argc, const char* const* argv)
{
    CommandLine line;
    std::vector<const char*> others;
    // Found before the loop, so that "--json --history" and "--history --json" mean the same.
    const bool listing = asksFor(argc, argv, "--history");
    const bool digest = asksFor(argc, argv, "--digest");
    const bool accepting = asksFor(argc, argv, "--accept");
    const bool history = listing || digest;
    // Made before the loop, which writes into the request as soon as one of its options turns up.
    if (listing)
        line.history.emplace();
    if (accepting)
        line.accept.emplace();
    for (int i = 1; i < argc; ++i) {
        // A null argument is treated as an empty one, which matches no option and ends up in
        // others.
        const std::string argument = argv[i] ? argv[i] : "";
        // Every branch below that reads argv[++i] relies on this test. With "corvinax --settings",
        // argc is 2 and i is 1, so the missing value is reported instead of being read past the
        // end.
        if (takesValue(argument, history) && i + 1 >= argc) {
            line.error = argument + " needs a value";
            return line;
        }
        // Nothing is left to do for these two, but without the empty branch they would end as
        // unknown options. The --accept options are tried next, ahead of those of --history; when
        // both are asked for, the checks after the loop reject the line.
        if (argument == "--history" || argument == "--accept") {
        } else if (std::string* value = accepting ? acceptField(argument, *line.accept) : nullptr) {
            *value = argv[++i];  // there is one: checked above
        } else if (argument == "--json" && history) {
            (listing ? line.history->json : line.digestJson) = true;
        } else if (argument == "--digest") {
            // A text that is no number leaves digestDays empty, and 0 is refused as well, so a
            // line without an error has at least 1.
            line.digestDays = days(argv[++i]);
            if (!line.digestDays || *line.digestDays < 1)
                line.error = std::string("--digest needs a number of days from 1, not ") + argv[i];
        } else if (argument == "--history-database") {
            line.historyDatabase = argv[++i];
        } else if (argument == "--history-copy") {
            // Two values must follow. With "corvinax --history-copy a b", argc is 4 and i is 1, so
            // i + 2 is 3 and both are there.
            if (i + 2 >= argc) {
                line.error = "--history-copy needs FROM and TO";
                return line;
            }
            line.historyCopy.emplace(argv[i + 1], argv[i + 2]);
            // Steps over both values; the loop's own increment then moves to the next argument.
            i += 2;
        } else if (argument == "--init-history") {
            line.initHistory = true;
        } else if (argument == "--notify-command") {
            line.notifyCommand = argv[++i];
        } else if (std::string* field = listing ? historyField(argument, *line.history) : nullptr) {
            *field = argv[++i];  // there is one: checked above
            // Remembers that --grep was given even when its value is empty, which the text alone
            // could not show.
            line.history->grepGiven |= argument == "--grep";
        } else if (argument == "--settings") {
            line.settingsFile = argv[++i];
        } else if (argument == "--json") {
            // Reached only without --history and --digest, whose --json takes no file and is
            // handled further up.
            line.jsonFile = argv[++i];
        } else if (argument == "--silent") {
            // Unlike --digest, 0 days is accepted here.
            line.silentDays = days(argv[++i]);
            if (!line.silentDays)
                line.error = std::string("--silent needs a number of days, not ") + argv[i];
        } else if (argument == "--baseline") {
            line.baseline = true;
        } else if (argument == "--fail-on-findings") {
            // Both forms set the same field, so the last one on the line wins.
            line.failOnFindings = FailOnFindings::AnyViolator;
        } else if (argument == "--fail-on-findings=critical") {
            line.failOnFindings = FailOnFindings::CriticalReading;
        } else if (argument == "--help" && i == 1) {
            // Accepted only as the very first argument; anywhere else it falls through to the
            // unknown options. The same holds for --version.
            line.help = true;
        } else if (argument == "--version" && i == 1) {
            line.version = true;
        } else if (argument.starts_with("--")) {
            // A typo in a scheduler's line must not open a window that waits for nobody.
            line.error = "unknown option " + argument;
            return line;
        } else {
            // Keeps the pointer as it came, possibly null, which is why front() is tested before
            // it is used.
            others.push_back(argv[i]);
        }
    }
    // Only the first leftover argument counts: "--json out.json /S" selects warehouse mode,
    // because the option and its value are already taken out, but "other /S" does not.
    line.warehouse = !others.empty() && others.front() && isWarehouseWord(others.front());
    if (line.baseline && line.silentDays)
        line.error = "--baseline and --silent are separate runs";
    // From here on each check runs only without an earlier error, so the first message found is
    // the one kept.
    if (listing && digest && !line.error)
        line.error = "--history and --digest are separate runs";
    // --json is not tested, because beside --digest it only sets digestJson.
    if (digest && !line.error && (!others.empty() || line.baseline || line.silentDays || line.notifyCommand ||
                                  line.failOnFindings != FailOnFindings::Never))
        line.error = "--digest takes --json and --settings only";
    // A bare name would be taken for a history file's.
    if (line.historyDatabase && !isConnectionString(*line.historyDatabase) && !line.error)
        line.error = "--history-database needs a connection string (host=... dbname=..., or postgresql://...)";
    if (line.initHistory && !line.error) {
        // Lists what must be absent. --history-copy is missing from the list because the next
        // check refuses that pair.
        const bool alone = others.empty() && !listing && !digest && !accepting && !line.baseline && !line.silentDays &&
                           !line.jsonFile && !line.notifyCommand && line.failOnFindings == FailOnFindings::Never;
        if (!alone || !line.historyDatabase)
            line.error = "--init-history needs --history-database STRING, and takes nothing else";
    }
    // Empty FROM or TO is refused too, since neither would name a history.
    if (line.historyCopy && !line.error &&
        (!others.empty() || listing || digest || accepting || line.initHistory || line.historyDatabase ||
         line.baseline || line.silentDays || line.jsonFile || line.notifyCommand ||
         line.failOnFindings != FailOnFindings::Never || line.historyCopy->first.empty() ||
         line.historyCopy->second.empty()))
        line.error = "--history-copy FROM TO is a step of its own";
    // Comes after the --init-history check, which has its own message for a missing database.
    if (line.historyDatabase && !line.initHistory && !accepting && !line.warehouse && !line.error)
        line.error = "--history-database goes with /S, --init-history or --accept";
    // --history-database is not among the excluded options: it tells where the acceptance is kept.
    if (accepting && !line.error)
        checkAcceptRequest(line, others.empty() && !listing && !digest && !line.baseline && !line.silentDays &&
                                     !line.jsonFile && !line.notifyCommand &&
                                     line.failOnFindings == FailOnFindings::Never);
    if (listing && !line.error) {
        // May set an error itself, so the test after it looks at line.error again.
        checkHistoryRequest(line);
        // A word or option that means nothing to --history would be ignored without a word.
        if (!line.error && (!others.empty() || line.failOnFindings != FailOnFindings::Never))
            line.error = "--history takes --computer, --mac, --since, --grep, --json and --settings only";
    }
    return line;
}

// Returns a string literal, valid for the whole run. The text is not built from the parser, so a
// change to an option has to be made in both places.
const char* usageText()
{
    return "Usage: corvinax [options] [/S | MERVOMODE]\n"
           "\n"
           "Watches configuration changes on the computers of a local network: reads the configuration\n"
           "reports of the check directories and shows every computer that changed since the last check.\n"
           "\n"
           "  /S, MERVOMODE       warehouse mode (any letter case): one unattended check, the export into\n"
           "                      the warehouse table, a save of the settings, and the end of the program\n"
           "  --settings FILE     use this settings file instead of the default one\n"
           "  --baseline          record the newest change of every report as seen, showing, logging and\n"
           "                      exporting nothing (a quiet first run); prints one summary line\n"
           "  --silent DAYS       list the reports not written for DAYS days or more, oldest first, one\n"
           "                      tab-separated line each; changes nothing\n"
           "  --json FILE         with /S: also write the findings to FILE as JSON Lines (UTF-8)\n"
           "  --fail-on-findings  with /S: exit with 5 when the run found violators and all went through\n"
           "  --fail-on-findings=critical\n"
           "                      with /S: exit with 5 only when it found a critical S.M.A.R.T. reading\n"
           "  --history           list the changes the history keeps, newest first (with --grep the\n"
           "                      latest runs' lines first), one tab-separated\n"
           "                      line each (key, directory, file, computer, user, MAC, text, mark,\n"
           "                      change or dropped); exit 0 with lines, 1 without. With it:\n"
           "    --computer NAME   of that computer (its name or its report's), or --mac MAC\n"
           "    --since DATE      from that day on (DD.MM.YYYY)\n"
           "    --grep WORDS      lines holding each word at the start of one of theirs, letter case aside\n"
           "    --json            JSON Lines with the fields of the findings' JSON instead\n"
           "  --accept            accept the lines the newest run showed for a computer, as the window's\n"
           "                      \"accept\" does; prints each line accepted (computer, key, text); exit 0\n"
           "                      with lines, 1 without. With it:\n"
           "    --computer NAME   of that computer (its name or its report's), which it needs\n"
           "    --directory DIR   in that check directory (needed when the name is in several)\n"
           "    --grep WORDS      only the lines holding every word, letter case aside\n"
           "    --comment TEXT    why, kept with the acceptance\n"
           "    --history-database STRING\n"
           "                      in a team's PostgreSQL history instead of the history file\n"
           "  --history-database STRING\n"
           "                      with /S: keep the run's history in a team's PostgreSQL database (STRING\n"
           "                      as libpq takes it, without a password) instead of the history file\n"
           "  --history-database STRING --init-history\n"
           "                      make the history's tables in a team's PostgreSQL database (STRING as\n"
           "                      libpq takes it, without a password) and print the rights of its roles\n"
           "  --history-copy FROM TO\n"
           "                      copy a whole history (each a history file or a connection string) in\n"
           "                      one transaction; again, only what FROM gained since; prints the counts\n"
           "  --digest DAYS       what the history says of the last DAYS days, per check directory:\n"
           "                      violators, new and renamed computers, critical S.M.A.R.T. readings,\n"
           "                      silent computers, accepted and expected changes (--json: JSON Lines)\n"
           "  --notify-command CMD\n"
           "                      with /S: start CMD (no shell) when the run found something to tell,\n"
           "                      instead of NotifyCommand in [Config]\n"
           "  --help              this text\n"
           "  --version           the version\n"
           "\n"
           "Settings: corvinax.ini beside the program, or ~/.config/corvinax/corvinax.ini when the\n"
           "program is installed. JsonFile in [Config] names a JSON file for every warehouse run.\n";
}

// Parses the whole line, so that options and their values before the word are skipped: "--settings
// a.ini /S" gives true. A line on which parsing stops early gives false.
bool selectsWarehouseMode(int argc, const char* const* argv)
{
    return parseCommandLine(argc, argv).warehouse;
}

}  // namespace corvinax
