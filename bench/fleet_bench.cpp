#include "fleet_bench.h"

#include "measure.h"
#include "network_generator.h"
#include "run_check.h"

#include "profile/profile_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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

void fleetRuns(std::size_t reports)
{
    char pattern[] = "/tmp/corvinax-bench-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    NetworkShape shape;
    shape.reports = reports;
    std::printf("N = %zu reports, first run (every report a violator)\n", reports);
    const GeneratedNetwork network = generateNetwork(root, shape);
    const std::string settings = root + "/run.ini";
    const auto run = [&](bool fleet) {
        return best([&] {
            settingsCopy(network.settingsWithoutState, settings, fleet);
            return inChild([&] { return runCheck(settings); });
        });
    };
    const Measure without = run(false);
    const Measure with = run(true);
    std::printf("  without the fleet view  %7.3f s (user %.3f, system %.3f)  %6.1f MB peak\n", without.seconds,
                without.userSeconds, without.systemSeconds, static_cast<double>(without.peakKiB) / 1024.0);
    std::printf("  with the fleet view     %7.3f s (user %.3f, system %.3f)  %6.1f MB peak  %5.2f x\n", with.seconds,
                with.userSeconds, with.systemSeconds, static_cast<double>(with.peakKiB) / 1024.0,
                with.seconds / without.seconds);
    // Kept for a profiler's run of the last settings (corvinax-bench --run ROOT/run.ini).
    if (std::getenv("CORVINAX_BENCH_KEEP"))
        std::printf("  kept in %s\n", root.c_str());
    else
        std::filesystem::remove_all(root);
}

}  // namespace corvinax::bench
