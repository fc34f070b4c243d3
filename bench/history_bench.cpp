#include "history_bench.h"

#include "measure.h"
#include "network_generator.h"
#include "run_check.h"

#include "history/history_store.h"
#include "platform/atomic_file.h"
#include "platform/native_text.h"
#include "profile/profile_file.h"

#include <algorithm>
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

// A copy of the settings template, with a history file or without one.
std::string settingsCopy(const std::string& from, const std::string& to, const std::string& historyFile)
{
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    ProfileFile(to, nullptr).writeString("Config", "HistoryFile", historyFile);
    return to;
}

Measure run(const std::string& settingsTemplate, const std::string& settingsPath, const std::string& historyFile)
{
    settingsCopy(settingsTemplate, settingsPath, historyFile);
    return inChild([settingsPath] { return runCheck(settingsPath); });
}

void line(const char* what, const Measure& measure, const Measure& without)
{
    std::printf("  %-44s %7.3f s  %5.2f x without  %6.1f MB peak  (status %d)\n", what, measure.seconds,
                measure.seconds / without.seconds, static_cast<double>(measure.peakKiB) / 1024.0, measure.status);
}

}  // namespace

void historyRuns(std::size_t reports)
{
    char pattern[] = "/tmp/corvinax-bench-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    NetworkShape shape;
    shape.reports = reports;
    std::printf("N = %zu reports, history in %s/history.sqlite\n", reports, root.c_str());
    const GeneratedNetwork network = generateNetwork(root, shape);
    const std::string history = root + "/history.sqlite";
    const std::string settings = root + "/run.ini";

    const Measure everydayOff = best([&] { return run(network.settingsWithState, settings, ""); });
    line("everyday run, history off", everydayOff, everydayOff);
    const Measure firstOff = best([&] { return run(network.settingsWithoutState, settings, ""); });
    line("first run, history off", firstOff, firstOff);
    const Measure firstOn = best([&] {
        std::filesystem::remove(history);
        std::filesystem::remove(history + "-wal");
        std::filesystem::remove(history + "-shm");
        return run(network.settingsWithoutState, settings, history);
    });
    line("first run, history on (a new file)", firstOn, firstOff);
    const Measure everydayOn = best([&] { return run(network.settingsWithState, settings, history); });
    line("everyday run, history on", everydayOn, everydayOff);
    std::printf("  history file after %s: %.1f MB\n", "the runs",
                static_cast<double>(std::filesystem::file_size(history)) / 1e6);
    if (!std::getenv("CORVINAX_BENCH_KEEP"))
        std::filesystem::remove_all(root);
}

namespace {

constexpr int kComputers = 10000;
constexpr int kRuns = 104;  // weekly, two years
constexpr int kLinesPerRun = 19250;

// Change lines as agents write them, in both languages, with models and values that vary.
std::string changeText(std::mt19937& random)
{
    static const char* const kinds[] = {"ADDED", "REMOVED"};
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
    const char* part = parts[random() % std::size(parts)];
    std::snprintf(text, sizeof text, part, static_cast<int>(random() % 2000));
    return std::string(kinds[random() % 2]) + " " + text;
}

std::string sortable(std::time_t when)
{
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string timeKey(std::time_t when)
{
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
    return text;
}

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
        std::snprintf(mac, sizeof mac, "00-0C-29-00-%02X-%02X", c / 256, c % 256);
        record.computers.push_back(
            {"/srv/cfg/" + std::to_string(c % 20), std::string(name) + ".ini", name, mac, "user" + std::to_string(c)});
    }
    for (int l = 0; l < kLinesPerRun; ++l) {
        const std::size_t computer = random() % kComputers;
        const std::time_t when = runTime - static_cast<std::time_t>(random() % (7 * 86400));
        record.changes.push_back({computer, timeKey(when), changeText(random), "", 11, l % 20 == 0});
    }
    return record;
}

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
    std::mt19937 random(20261211);
    const std::time_t start = std::time(nullptr) - static_cast<std::time_t>(kRuns) * 7 * 86400;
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
        const double took =
            medianMilliseconds(5, [&](int) { hits = store.searchChanges(search.query, [](const ChangeHit&) {}); });
        std::printf("  fleet search %s (%lld hits, first 1,000 listed): %.1f ms\n", cp1251ToUtf8(search.what).c_str(),
                    static_cast<long long>(hits), took);
    }
    if (!std::getenv("CORVINAX_BENCH_KEEP"))
        std::filesystem::remove_all(root);
}

}  // namespace corvinax::bench
