#include "fleet_bench.h"

#include "measure.h"
#include "network_generator.h"
#include "run_check.h"

#include "profile/profile_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace corvinax::bench {

namespace {

// A copy of the settings template with the fleet view on or off; no history, so that the
// grouping's own cost shows.
std::string settingsCopy(const std::string& from, const std::string& to, bool fleet)
{
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    ProfileFile file(to, nullptr);
    file.writeString("Config", "HistoryFile", "");
    file.writeInteger("Config", "RolloutMin", fleet ? 10 : 0);
    file.writeInteger("Config", "MoveDays", fleet ? 7 : 0);
    return to;
}

}  // namespace

// Pair by pair, without and then with the fleet view: the machine's speed drifts over a minute of
// runs, and a ratio of two runs taken side by side drifts far less than either.
void fleetRuns(std::size_t reports, int pairs)
{
    char pattern[] = "/tmp/corvinax-bench-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    NetworkShape shape;
    shape.reports = reports;
    std::printf("N = %zu reports, first run (every report a violator), %d pairs\n", reports, pairs);
    const GeneratedNetwork network = generateNetwork(root, shape);
    const std::string settings = root + "/run.ini";
    const auto run = [&](bool fleet) {
        settingsCopy(network.settingsWithoutState, settings, fleet);
        return inChild([&] { return runCheck(settings); });
    };
    run(false);  // the first read of files just written costs their access times: not measured
    std::vector<Measure> without;
    std::vector<Measure> with;
    std::vector<double> ratios;
    for (int i = 0; i < pairs; ++i) {
        without.push_back(run(false));
        with.push_back(run(true));
        ratios.push_back(with.back().seconds / without.back().seconds);
    }
    const auto print = [](const char* name, std::vector<Measure> runs) {
        std::sort(runs.begin(), runs.end(), [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; });
        const Measure& middle = runs[runs.size() / 2];
        std::printf("  %-22s median %6.3f s (%.3f to %.3f; user %.3f, system %.3f)  %6.1f MB peak\n", name,
                    middle.seconds, runs.front().seconds, runs.back().seconds, middle.userSeconds,
                    middle.systemSeconds, static_cast<double>(middle.peakKiB) / 1024.0);
    };
    print("without the fleet view", without);
    print("with the fleet view", with);
    std::sort(ratios.begin(), ratios.end());
    std::printf("  ratio, pair by pair   median %5.2f x (%.2f to %.2f)\n", ratios[ratios.size() / 2], ratios.front(),
                ratios.back());
    // Kept for a profiler's run of the last settings (corvinax-bench --run ROOT/run.ini).
    if (std::getenv("CORVINAX_BENCH_KEEP"))
        std::printf("  kept in %s\n", root.c_str());
    else
        std::filesystem::remove_all(root);
}

}  // namespace corvinax::bench
