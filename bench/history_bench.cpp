#include "history_bench.h"

#include "measure.h"
#include "network_generator.h"
#include "run_check.h"

#include "platform/atomic_file.h"
#include "profile/profile_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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
    if (!std::getenv("KEEP")) std::filesystem::remove_all(root);
}

}  // namespace corvinax::bench
