/*
 * Times runs of the program with and without a change history, compares a history file with a
 * PostgreSQL database, and times searches in a large generated history. A comparison first builds
 * a network of reports in a temporary folder and a base history of two runs. Before each timed run
 * the parent puts the settings, table and history back to a known state, and only the child
 * process that does the work is measured. Runs are taken in pairs, and the printed ratios come
 * from the pairs. The search benchmark needs no network: it writes its records straight into a
 * store and queries them through a second one.
 */
#include "history_bench.h"

#include "measure.h"
#include "network_generator.h"
#include "run_check.h"
#include "warehouse_table.h"

#include "history/history_store.h"
#include "history/postgres_connection.h"
#include "history/postgres_schema.h"
#include "support/delay_relay.h"
#include "support/postgres_server.h"
#include "platform/atomic_file.h"
#include "platform/native_text.h"
#include "profile/profile_file.h"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace corvinax::bench {

namespace {

// A copy of the settings template, with a history file or without one, exporting into the table.
std::string settingsCopy(const std::string& from, const std::string& to, const std::string& historyFile,
                         const std::string& table)
{
    // The template goes over the old file before the profile is opened, so nothing of the previous
    // run's settings survives and only the two keys below differ from the template.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    ProfileFile file(to, nullptr);
    file.writeString("Config", "HistoryFile", historyFile);
    file.writeString("Config", "WorkTable", table);
    return to;
}

// SQLite keeps its log, shared memory and rollback journal beside the database under these
// suffixes. They go together with it, since a log left behind would lie next to the next database
// of the same name. A file that does not exist is no error for remove.
void removeHistory(const std::string& path)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(path + suffix);
}

// The history with its write-ahead log as the last run left it.
void copyHistory(const std::string& from, const std::string& to)
{
    // The target goes first for two reasons: copy_file without options throws when the target
    // exists, and a log the target has but the source lacks would otherwise stay and be taken for
    // the copy's own.
    removeHistory(to);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        // The log and the shared memory file are there only if the last connection left them, and
        // copy_file throws when its source is missing.
        if (std::filesystem::exists(from + suffix))
            std::filesystem::copy_file(from + suffix, to + suffix);
    }
}

// The four vectors run in parallel: element i of each comes from pair i. A ratio is with divided
// by without, so 1.10 means that the second run took a tenth longer.
struct Pairs {
    std::vector<Measure> without;
    std::vector<Measure> with;
    std::vector<double> ratios;      // of the wall times, pair by pair
    std::vector<double> peakRatios;  // of the peaks
};

// Pair by pair, without and then with: the machine's speed drifts over a minute of runs, and a
// ratio of two runs taken side by side drifts far less than either.
Pairs runPairs(int count, const std::function<Measure()>& without, const std::function<Measure()>& with)
{
    Pairs pairs;
    for (int i = 0; i < count; ++i) {
        pairs.without.push_back(without());
        pairs.with.push_back(with());
        pairs.ratios.push_back(pairs.with.back().seconds / pairs.without.back().seconds);
        // The peak of the first run is raised to at least 1 KiB, so that a peak reported as zero
        // does not become a division by zero.
        pairs.peakRatios.push_back(static_cast<double>(pairs.with.back().peakKiB) /
                                   static_cast<double>(std::max(1L, pairs.without.back().peakKiB)));
    }
    return pairs;
}

// Takes the values by copy, so sorting leaves the caller's order alone. There must be at least one
// value. With an even count it picks the upper of the two middle ones: of four values, the one at
// index 2.
template <typename T> T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Picks one whole run by its wall time, so that the user time, peak and status printed with it
// belong to the same run and are not medians of their own.
Measure medianRun(std::vector<Measure> runs)
{
    std::sort(runs.begin(), runs.end(), [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}

// The scale applies to times only and must agree with the unit: 1000 with "ms" prints 0.0123 s as
// 12.300 ms. Ratios have no unit and stay unscaled.
void print(const char* what, const Pairs& pairs, double scale = 1.0, const char* unit = "s")
{
    const Measure without = medianRun(pairs.without);
    const Measure with = medianRun(pairs.with);
    std::printf("  %s\n", what);
    std::printf("    without %8.3f %s (user %.3f)  %6.1f MB   with %8.3f %s (user %.3f)  %6.1f MB\n",
                without.seconds * scale, unit, without.userSeconds * scale, static_cast<double>(without.peakKiB) / 1024.0,
                with.seconds * scale, unit, with.userSeconds * scale, static_cast<double>(with.peakKiB) / 1024.0);
    // The median of the pairs' ratios is not the quotient of the two medians above. Runs of 1, 2
    // and 3 s against 3, 2 and 4 s give ratios of 3, 1 and 1.33, so the median is 1.33, while the
    // medians 3 and 2 would give 1.5.
    std::vector<double> sorted = pairs.ratios;
    std::sort(sorted.begin(), sorted.end());
    std::printf("    ratio, pair by pair: median %.2f x (%.2f to %.2f); peak %.2f x  (statuses %d, %d)\n",
                sorted[sorted.size() / 2], sorted.front(), sorted.back(), median(pairs.peakRatios), without.status,
                with.status);
}

// The program as a scheduler starts it, with no check directory: what the history adds to a run
// that has nothing to do.
Measure emptyStart(const std::string& settings, const std::string& table, const std::string& historyFile)
{
    // The folder lies beside the settings file, and creating it again does nothing, so repeated
    // starts can share it.
    const std::string folder = std::filesystem::path(settings).parent_path() / "empty-network";
    std::filesystem::create_directories(folder);
    const std::string text = "[Config]\r\nWorkTable=" + table + "\r\nHistoryFile=" + historyFile +
                             "\r\nLOG_FileName=" + folder + ".log\r\n[CheckDirs]\r\nPath_0=" + folder +
                             "\r\nCount_0=0\r\n";
    // The settings are written whole before each start, outside the measured child. Between the
    // two sides of a pair only the history path differs.
    replaceFileAtomically(settings, text, nullptr);
    return inChild([&settings] {
        // Runs in the child alone, so the redirected output and the changed environment do not
        // reach the benchmark. Without the two variables the program starts as it would outside a
        // desktop session.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::unsetenv("DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        ::execl(CORVINAX_EXECUTABLE, CORVINAX_EXECUTABLE, "--settings", settings.c_str(), "/S", nullptr);
        // Reached only when execl fails, for on success the program replaces this process. 127 is
        // the shell's status for a command that could not be run, and it shows up among the
        // printed statuses.
        return 127;
    });
}

}  // namespace

// Builds the base history, then compares everyday runs, first runs and starts with nothing to
// check. The base must be copied aside before the first-run pairs, because those delete the
// working history each time.
void historyRuns(std::size_t reports, int pairs)
{
    // mkdtemp writes the generated name into this array, so it has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/corvinax-bench-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    NetworkShape shape;
    shape.reports = reports;
    std::printf("N = %zu reports, history in %s/history.sqlite, %d pairs\n", reports, root.c_str(), pairs);
    const GeneratedNetwork network = generateNetwork(root, shape);
    const std::string history = root + "/history.sqlite";
    const std::string base = root + "/history-base.sqlite";
    const std::string settings = root + "/run.ini";
    const std::string table = root + "/table.dbf";
    const std::string tableTemplate = root + "/table-template.dbf";
    createWarehouseTable(tableTemplate);
    // Each run starts from the same settings, table and history.
    const auto run = [&](const std::string& settingsTemplate, const std::string& historyFile) {
        // Preparation happens in the parent, before inChild starts its clock, so copying the table
        // and the settings does not count as time of the run.
        std::filesystem::copy_file(tableTemplate, table, std::filesystem::copy_options::overwrite_existing);
        settingsCopy(settingsTemplate, settings, historyFile, table);
        return inChild([&settings] { return runWarehouse(settings, nullptr); });
    };
    // A first run must find no history at all, so the one from the previous pair is removed before
    // the child starts.
    const auto firstWith = [&] {
        removeHistory(history);
        return run(network.settingsWithoutState, history);
    };
    // A run adds to its history. Restoring the base each time keeps the tenth pair from working on
    // a larger history than the first.
    const auto everydayWith = [&] {
        copyHistory(base, history);
        return run(network.settingsWithState, history);
    };
    run(network.settingsWithoutState, "");  // the first read of files just written: not measured
    // Every everyday run starts from the history of a first run and one everyday run after it.
    firstWith();
    // Continues on the history that the line above has just created, so the base holds two runs,
    // the second with the state of known reports.
    run(network.settingsWithState, history);
    copyHistory(history, base);

    print("everyday run (5 % violators)", runPairs(pairs, [&] { return run(network.settingsWithState, ""); }, everydayWith));
    print("first run, a new history", runPairs(pairs, [&] { return run(network.settingsWithoutState, ""); }, firstWith));
    // The file and the log not yet folded into it.
    const auto bytes = std::filesystem::file_size(base) +
                       (std::filesystem::exists(base + "-wal") ? std::filesystem::file_size(base + "-wal") : 0);
    // This is in millions of bytes, whereas the peaks printed above are divided by 1024 from KiB.
    std::printf("  history after a first run and an everyday run: %.1f MB\n", static_cast<double>(bytes) / 1e6);

    const std::string emptySettings = root + "/empty.ini";
    const std::string emptyHistory = root + "/empty-history.sqlite";
    const std::string emptyTable = root + "/empty-table.dbf";
    createWarehouseTable(emptyTable);
    // One start is thrown away, so that the first timed pair does not alone pay for loading the
    // executable and for whatever the program sets up at the history path.
    emptyStart(emptySettings, emptyTable, emptyHistory);
    // A start is short and its time noisy, so at least 11 pairs are taken: 5 asked for become 11,
    // while 20 stay 20.
    print("/S on an empty network with a table",
          runPairs(std::max(pairs, 11), [&] { return emptyStart(emptySettings, emptyTable, ""); },
                   [&] { return emptyStart(emptySettings, emptyTable, emptyHistory); }),
          1000.0, "ms");
    // Only the variable's presence counts, not its value.
    if (std::getenv("CORVINAX_BENCH_KEEP"))
        std::printf("  kept in %s\n", root.c_str());
    else
        std::filesystem::remove_all(root);
}

// The same everyday and first runs with the history in a PostgreSQL server of the bench's own, on
// its Unix socket and through the relay, against the history file.
void postgresHistoryRuns(std::size_t reports, int pairs)
{
    // The server has to listen on loopback as well as on its socket, because the relay reaches it
    // over TCP. This is settled before any folder is made, so the early return leaves nothing to
    // clean up.
    test::PostgresServer& server = test::PostgresServer::instance();
    if (!server.running() || !server.listenOnLoopback()) {
        std::printf("no PostgreSQL server: %s\n", server.why().c_str());
        return;
    }
    char pattern[] = "/tmp/corvinax-bench-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    NetworkShape shape;
    shape.reports = reports;
    std::printf("N = %zu reports, the history file against PostgreSQL, %d pairs\n", reports, pairs);
    const GeneratedNetwork network = generateNetwork(root, shape);
    const std::string history = root + "/history.sqlite";
    const std::string base = root + "/history-base.sqlite";
    const std::string settings = root + "/run.ini";
    const std::string table = root + "/table.dbf";
    const std::string tableTemplate = root + "/table-template.dbf";
    createWarehouseTable(tableTemplate);
    // The history file reaches the run through the settings, the database as an argument to
    // runWarehouse. Each timed run below is given one of the two.
    const auto run = [&](const std::string& settingsTemplate, const std::string& historyFile,
                         const std::string& database) {
        std::filesystem::copy_file(tableTemplate, table, std::filesystem::copy_options::overwrite_existing);
        settingsCopy(settingsTemplate, settings, historyFile, table);
        return inChild([&] { return runWarehouse(settings, nullptr, database); });
    };
    // A database made from a template: each run starts from the same history.
    const auto databaseFrom = [&](const std::string& name, const std::string& from) {
        // The name is reused for every run, so the old database is dropped first. FORCE ends
        // sessions still connected to it, which would otherwise make the drop fail.
        server.sql("postgres", "DROP DATABASE IF EXISTS " + name + " WITH (FORCE); CREATE DATABASE " + name +
                                   " TEMPLATE " + from);
        return server.connection(name);
    };
    run(network.settingsWithoutState, "", "");  // the first read of files just written: not measured
    run(network.settingsWithoutState, history, "");
    run(network.settingsWithState, history, "");
    copyHistory(history, base);
    {
        // The connection lives in a block of its own because PostgreSQL refuses to copy a template
        // database while another session is connected to it, and the next step uses this one as a
        // template.
        PostgresConnection empty(server.freshDatabase("empty"));
        createPostgresHistory(empty);
    }
    const std::string pgBase = databaseFrom("base", "empty");
    // The same first and everyday run that went into the base file go into the base database, so
    // both sides of a later pair start from a history of equal content.
    run(network.settingsWithoutState, "", pgBase);
    run(network.settingsWithState, "", pgBase);
    // The relay is given 1,250 microseconds, half of the 2.5 ms named in the printed heading.
    test::DelayRelay relay(test::PostgresServer::kPort, std::chrono::microseconds(1250));
    // Names the database "run", which does not exist yet. It is made anew before each timed run,
    // so this string can be built once and stays valid.
    const std::string relayed = "host=127.0.0.1 port=" + std::to_string(relay.port()) + " dbname=run user=corvinax_admin";
    // CORVINAX_BENCH_PGLOG=FILE: every statement with its time in the server's log, kept in FILE.
    const char* statementLog = std::getenv("CORVINAX_BENCH_PGLOG");
    // Switched on only now, so the statements that built the base are not logged with their times.
    // The reload applies the settings without a restart.
    if (statementLog)
        server.sql("postgres", "ALTER SYSTEM SET log_min_duration_statement = 0; ALTER SYSTEM SET log_connections = on; "
                               "SELECT pg_reload_conf()");

    // Each kind ties together the report state, the database template and the way to put the file
    // history into the matching condition: the base for an everyday run, nothing recorded for a
    // first one. The settings are held by reference into network, which outlives the array.
    const struct {
        const char* run;
        const std::string& settings;
        const char* template_;
        std::function<void()> fileBefore;
    } kinds[] = {
        {"everyday run", network.settingsWithState, "base", [&] { copyHistory(base, history); }},
        {"first run", network.settingsWithoutState, "empty", [&] { removeHistory(history); }},
    };
    for (const auto& kind : kinds) {
        for (const bool throughRelay : {false, true}) {
            const std::string what = std::string(kind.run) + ", the history file against PostgreSQL " +
                                     (throughRelay ? "through a link of 2.5 ms" : "on its socket");
            // In the printed line "without" stands for the history file and "with" for PostgreSQL,
            // so a ratio above 1 means that the database took longer.
            print(what.c_str(), runPairs(
                                    pairs,
                                    [&] {
                                        kind.fileBefore();
                                        return run(kind.settings, history, "");
                                    },
                                    [&] {
                                        // The database is made afresh through the server's own
                                        // connection even when the run goes through the relay.
                                        // Only the connection string handed to the run differs.
                                        const std::string socket = databaseFrom("run", kind.template_);
                                        return run(kind.settings, "", throughRelay ? relayed : socket);
                                    }));
        }
    }
    if (statementLog)
        std::filesystem::copy_file(server.folder() + "/server.log", statementLog,
                                   std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove_all(root);
}

namespace {

constexpr int kComputers = 10000;
constexpr int kRuns = 104;  // weekly, two years
// 104 runs of 19,250 lines make 2,002,000 change lines.
constexpr int kLinesPerRun = 19250;

// Change lines as agents write them, in both languages, with models and values that vary.
std::string changeText(std::mt19937& random)
{
    static const char* const kinds[] = {"ADDED", "REMOVED"};
    // Every pattern takes exactly one %d, because snprintf below passes a single int. A new entry
    // must do the same.
    static const char* const parts[] = {"Printer : HP LaserJet %d",
                                        "Принтер : Kyocera FS-%d",
                                        "Memory : %d MB",
                                        "Modem : USR %d",
                                        "Программа установлена : 1С:Предприятие 8.3.%d",
                                        "Shared folder : \\\\PC\\Docs%d",
                                        "Disk 0 SMART <194> : %d",
                                        "Disk 1 SMART <5> : %d",
                                        "Network adapter : Intel PRO/%d",
                                        "Удалённый доступ : порт %d"};
    char text[160];
    // The draws come in a fixed order, pattern, number, kind, so one seed gives one sequence of
    // lines. A drawn 1020 yields "Printer : HP LaserJet 1020", which is what one of the searches
    // looks for.
    const char* part = parts[random() % std::size(parts)];
    std::snprintf(text, sizeof text, part, static_cast<int>(random() % 2000));
    return std::string(kinds[random() % 2]) + " " + text;
}

// Local time with the year first, so that comparing two such texts compares the times. The
// searches rely on this form for their lower bound.
std::string sortable(std::time_t when)
{
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// The same moment with the day first, as the change lines are keyed. Such texts do not sort by
// time: "01.02.2027" comes before "31.01.2027".
std::string timeKey(std::time_t when)
{
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
    return text;
}

// Makes one run with all its computers and a week's change lines. Week 0 lies 104 weeks back and
// week 103 one week back, each 604,800 seconds after the one before.
RunRecord weeklyRun(int week, std::time_t start, std::mt19937& random)
{
    const std::time_t runTime = start + static_cast<std::time_t>(week) * 7 * 86400;
    RunRecord record;
    record.run = {sortable(runTime), sortable(runTime + 60), "/etc/corvinax/corvinax.ini", 20, kComputers, 0,
                  "completed"};
    for (int c = 0; c < kComputers; ++c) {
        char name[16];
        std::snprintf(name, sizeof name, "PC-%05d", c);
        char mac[24];
        // Splitting the number over two bytes keeps addresses distinct: computer 9999 is 39 times
        // 256 plus 15 and ends in 27-0F.
        std::snprintf(mac, sizeof mac, "00-0C-29-00-%02X-%02X", c / 256, c % 256);
        // The remainder by 20 spreads the computers evenly, 500 to a directory. "/srv/cfg/3",
        // which the searches use, gets PC-00003, PC-00023 and so on.
        record.computers.push_back(
            {"/srv/cfg/" + std::to_string(c % 20), std::string(name) + ".ini", name, mac, "user" + std::to_string(c)});
    }
    for (int l = 0; l < kLinesPerRun; ++l) {
        const std::size_t computer = random() % kComputers;
        // Between 0 and 604,799 seconds before the run, so the lines of neighbouring weeks do not
        // overlap.
        const std::time_t when = runTime - static_cast<std::time_t>(random() % (7 * 86400));
        record.changes.push_back({computer, timeKey(when), changeText(random), "", 11, l % 20 == 0});
    }
    return record;
}

// Hands the repetition's index to the work, so that each repetition can ask for something else.
// times must be at least 1; of 21 sorted times the eleventh is returned.
template <typename Work> double medianMilliseconds(int times, Work work)
{
    std::vector<double> took;
    for (int i = 0; i < times; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work(i);
        took.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(took.begin(), took.end());
    return took[took.size() / 2];
}

}  // namespace

void historySearch()
{
    char pattern[] = "/tmp/corvinax-bench-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    const std::string path = root + "/history.sqlite";
    std::printf("two years of weekly runs: %d computers, %d lines a run, into %s\n", kComputers, kLinesPerRun,
                path.c_str());
    // A fixed seed gives the same texts on every machine and day, while the dates move with the
    // current time.
    std::mt19937 random(20261211);
    const std::time_t start = std::time(nullptr) - static_cast<std::time_t>(kRuns) * 7 * 86400;
    // The writing time includes generating the records and opening the store anew for each week,
    // as separate weekly runs would.
    const auto writing = std::chrono::steady_clock::now();
    for (int week = 0; week < kRuns; ++week)
        HistoryStore(path).record(weeklyRun(week, start, random));
    std::printf("  written in %.0f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - writing).count());

    HistoryStore store(path, HistoryStore::Open::ExistingOnly);
    std::printf("  %lld change lines, file %.1f MB\n", static_cast<long long>(store.count("changes")),
                static_cast<double>(std::filesystem::file_size(path)) / 1e6);
    std::size_t lines = 0;
    const double timeline = medianMilliseconds(21, [&](int i) {
        lines = 0;
        // Steps of 487 spread the 21 queries over the fleet: 1, 488, 975 and so on up to 9741,
        // with no computer asked twice. The counter is reset each time, so the printed line count
        // belongs to the last one.
        store.findChanges({.computers = {1 + (i * 487) % kComputers}}, [&lines](const ChangeHit&) {
            ++lines;
            return true;
        });
    });
    std::printf("  a computer's timeline (%zu lines): %.1f ms (median of 21 computers)\n", lines, timeline);
    struct Search {
        const char* what;
        ChangeQuery query;
    };
    // 30 days back, in the form that sorts by time.
    const std::string lastMonth = sortable(std::time(nullptr) - 30 * 86400);
    const Search searches[] = {
        {"\"laserjet 1020\"", {.text = "laserjet 1020", .limit = 1000}},
        {"\"принтер kyocera\"", {.text = "принтер kyocera", .limit = 1000}},
        {"\"smart 194\"", {.text = "smart 194", .limit = 1000}},
        {"\"1С:Предприятие 8.3.15\"", {.text = "1С:Предприятие 8.3.15", .limit = 1000}},
        {"\"Intel\"", {.text = "Intel", .limit = 1000}},
        {"\"принтер kyocera\", one directory, last month",
         {.directory = "/srv/cfg/3", .since = lastMonth, .text = "принтер kyocera", .limit = 1000}},
        {"one directory, last month", {.directory = "/srv/cfg/3", .since = lastMonth, .limit = 1000}},
        {"the whole fleet, last month", {.since = lastMonth, .limit = 1000}},
    };
    for (const Search& search : searches) {
        std::int64_t hits = 0;
        // The empty callback keeps printing out of the measured time. The hits shown are the
        // function's return value, separate from the limit of 1,000 on the list.
        const double took =
            medianMilliseconds(5, [&](int) { hits = store.searchChanges(search.query, [](const ChangeHit&) {}); });
        // The search names are converted from Windows-1251 to UTF-8 for the output.
        std::printf("  fleet search %s (%lld hits, first 1,000 listed): %.1f ms\n", cp1251ToUtf8(search.what).c_str(),
                    static_cast<long long>(hits), took);
    }
    if (!std::getenv("CORVINAX_BENCH_KEEP"))
        std::filesystem::remove_all(root);
}

}  // namespace corvinax::bench
