#include "smb_bench.h"

#include "measure.h"
#include "network_generator.h"
#include "run_check.h"

#include "platform/smb_files.h"
#include "profile/profile_file.h"
#include "smb_breakdown.h"
#include "support/dbf_files.h"
#include "support/delay_relay.h"
#include "support/samba_server.h"

#include <algorithm>
#include <atomic>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace corvinax::bench {

namespace {

using Clock = std::chrono::steady_clock;

// About 2.5 ms of round trip through the relay on the machine of the benchmark.
constexpr int kRelayDelayUs = 1150;

// The median of 200 exchanges of one byte through a relay of that delay in front of an echo.
double roundTripMs(std::chrono::microseconds delay)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(listener, 4);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);
    std::thread echo([listener] {
        const int fd = ::accept(listener, nullptr, nullptr);
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char byte;
        while (::read(fd, &byte, 1) == 1 && ::write(fd, &byte, 1) == 1) {
        }
        ::close(fd);
    });
    std::vector<double> times;
    {
        test::DelayRelay relay(ntohs(at.sin_port), delay);
        const int fd = test::connectLoopback(relay.port());
        char byte = 'x';
        for (int i = 0; i < 200; ++i) {
            const auto start = Clock::now();
            if (::write(fd, &byte, 1) != 1 || ::read(fd, &byte, 1) != 1)
                break;
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        ::close(fd);
    }
    echo.join();
    ::close(listener);
    std::sort(times.begin(), times.end());
    return times.empty() ? 0 : times[times.size() / 2];
}

struct RunMeasure {
    Measure measure;
    long ownPeakKiB = 0;    // the run's process alone, resident
    long totalPssKiB = 0;   // the run and its share readers together, shared pages counted once
    int mostReaders = 0;
};

long pssKiB(const std::string& process)
{
    std::ifstream rollup("/proc/" + process + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.starts_with("Pss:"))
            return std::stol(line.substr(4));
    }
    return 0;
}

// Samples, every 20 ms, the memory of this process and of the processes it started and they
// started (the share readers' zygote and its readers), shared pages divided among the processes
// that share them: what the run costs the machine.
class MemorySampler {
public:
    MemorySampler() : m_thread([this] { sample(); }) {}
    ~MemorySampler()
    {
        m_stop = true;
        m_thread.join();
    }
    long peakKiB() const { return m_peak; }
    int mostChildren() const { return m_children; }

private:
    void sample()
    {
        const std::string self = std::to_string(::getpid());
        while (!m_stop) {
            long total = 0;
            int descendants = -1;  // the run itself is not one
            std::vector<std::string> processes{self};
            while (!processes.empty()) {
                const std::string process = processes.back();
                processes.pop_back();
                total += pssKiB(process);
                ++descendants;
                std::ifstream list("/proc/" + process + "/task/" + process + "/children");
                std::string child;
                while (list >> child)
                    processes.push_back(child);
            }
            m_peak = std::max(m_peak.load(), total);
            m_children = std::max(m_children.load(), descendants);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::atomic<bool> m_stop = false;
    std::atomic<long> m_peak = 0;
    std::atomic<int> m_children = 0;
    std::thread m_thread;
};

// The administrator's yardstick: smbclient fetching the same files over the same link, every
// directory with its own command line (recurse; prompt; mget), into a folder of its own.
Measure smbclientFetch(const GeneratedNetwork& network, int port, const std::string& folder)
{
    const std::string into = network.root + "/smbclient";
    std::filesystem::remove_all(into);
    std::filesystem::create_directories(into);
    const std::string commands = "recurse; prompt; lcd " + into + "; cd " + folder + "\\reports; mget *";
    const Measure measure = inChild([&] {
        const std::string portText = std::to_string(port);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        ::execlp("smbclient", "smbclient", "//127.0.0.1/cfg", "-p", portText.c_str(), "-N", "-c", commands.c_str(),
                 static_cast<char*>(nullptr));
        return 127;
    });
    std::size_t fetched = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(into)) {
        if (entry.is_regular_file())
            fetched += entry.file_size();
    }
    std::filesystem::remove_all(into);
    Measure result = measure;
    if (fetched != network.totalBytes)
        result.status = result.status == 0 ? 1 : result.status;
    return result;
}

// The scheduler's run in a child process, with its share readers (readerProgram empty: one
// connection, one report at a time), from the same settings and an empty table each time.
RunMeasure warehouseRun(const GeneratedNetwork& network, int port, const std::string& readerProgram,
                        bool sampleMemory, std::size_t connections = 0, std::size_t first = 0)
{
    const std::string settings = network.root + "/run.ini";
    const std::string table = network.root + "/table.dbf";
    const std::string memory = network.root + "/memory";
    std::filesystem::copy_file(network.settingsWithState, settings, std::filesystem::copy_options::overwrite_existing);
    {
        ProfileFile file(settings, nullptr);
        file.writeInteger("Config", "CloseIfAllOk", 2);
        file.writeString("Config", "WorkTable", table);
        file.writeString("Config", "HistoryFile", "");
    }
    std::filesystem::remove(table);
    test::createWarehouseTable(table, {});
    RunMeasure result;
    result.measure = inChild([&] {
        SmbFiles files([] { return SmbCredentials{}; }, 5000, port);
        files.setReaderProgram(readerProgram);
        if (connections > 0)
            files.setReadConnections(connections, first > 0 ? first : connections);
        int status = 0;
        long total = 0;
        int children = 0;
        if (sampleMemory) {
            MemorySampler sampler;
            status = runWarehouse(settings, &files);
            total = sampler.peakKiB();
            children = sampler.mostChildren();
        } else {
            status = runWarehouse(settings, &files);
        }
        rusage own{};
        ::getrusage(RUSAGE_SELF, &own);
        std::ofstream(memory) << own.ru_maxrss << ' ' << total << ' ' << children;
        return status;
    });
    std::ifstream(memory) >> result.ownPeakKiB >> result.totalPssKiB >> result.mostReaders;
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double megabytes(long kib)
{
    return static_cast<double>(kib) / 1024.0;
}

// The two, pair by pair on the same link: the median of the run's time over smbclient's.
void compareWithSmbclient(const GeneratedNetwork& network, int port, const std::string& folder, int runs)
{
    std::vector<double> ratios;
    std::vector<double> ours;
    std::vector<double> theirs;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        const Measure yardstick = smbclientFetch(network, port, folder);
        const RunMeasure run = warehouseRun(network, port, CORVINAX_SHARE_READER, false);
        failed += (yardstick.status != 0) + (run.measure.status != 0);
        theirs.push_back(yardstick.seconds);
        ours.push_back(run.measure.seconds);
        ratios.push_back(run.measure.seconds / yardstick.seconds);
        std::printf("    pair %d: smbclient %7.3f s, warehouse run %6.3f s (user %.3f, system %.3f), ratio %.4f\n", i + 1,
                    yardstick.seconds, run.measure.seconds, run.measure.userSeconds, run.measure.systemSeconds,
                    ratios.back());
    }
    // The memory in a run of its own: sampling every process's pages takes processor time that
    // the timed runs should not pay.
    const RunMeasure sampled = warehouseRun(network, port, CORVINAX_SHARE_READER, true);
    std::printf("    median: smbclient %.3f s, warehouse run %.3f s, ratio %.4f (%.1f x faster); peak with its %d "
                "share processes %.1f MB (the run alone %.1f MB)%s\n",
                median(theirs), median(ours), median(ratios), 1 / median(ratios), sampled.mostReaders,
                megabytes(sampled.totalPssKiB), megabytes(sampled.ownPeakKiB), failed ? "  FAILED RUNS" : "");
}

// The machine's processor ticks so far: busy, and all (from /proc/stat).
std::pair<long long, long long> machineTicks()
{
    long long ticks[8]{};
    if (std::FILE* stat = std::fopen("/proc/stat", "r")) {
        if (std::fscanf(stat, "cpu %lld %lld %lld %lld %lld %lld %lld %lld", &ticks[0], &ticks[1], &ticks[2],
                        &ticks[3], &ticks[4], &ticks[5], &ticks[6], &ticks[7]) != 8)
            std::fill(std::begin(ticks), std::end(ticks), 0);
        std::fclose(stat);
    }
    long long all = 0;
    for (const long long tick : ticks)
        all += tick;
    return {all - ticks[3] - ticks[4], all};  // idle and waiting for the disk are not busy
}

// The run with fewer and more connections than it opens by itself: where the link, not the
// machine, sets the pace, more connections pay.
void tryConnections(const GeneratedNetwork& network, int port)
{
    std::printf("    the run with N connections:");
    for (const std::size_t connections : {2, 3, 4, 8, 16, 24}) {
        const RunMeasure run = warehouseRun(network, port, CORVINAX_SHARE_READER, false, connections);
        std::printf("  %zu: %.3f s%s", connections, run.measure.seconds, run.measure.status ? " (failed)" : "");
        std::fflush(stdout);
    }
    // Pairs: all 24 connections opened at once, against 3 first and as many more as the link pays.
    std::printf("\n    24 at once / 3 first and the link judged (the machine busy):");
    for (int pair = 0; pair < 3; ++pair) {
        const RunMeasure all = warehouseRun(network, port, CORVINAX_SHARE_READER, false, 24, 24);
        const auto before = machineTicks();
        const RunMeasure judged = warehouseRun(network, port, CORVINAX_SHARE_READER, false, 24, 3);
        const auto after = machineTicks();
        std::printf("  %.3f / %.3f s (%.0f%%)", all.measure.seconds, judged.measure.seconds,
                    100.0 * static_cast<double>(after.first - before.first) /
                        static_cast<double>(std::max(1LL, after.second - before.second)));
        std::fflush(stdout);
    }
    std::printf("\n");
}

}  // namespace

int smbBench(const std::vector<std::size_t>& sizes, int runs)
{
    test::SambaServer& server = test::SambaServer::instance();
    if (!server.running()) {
        std::printf("no Samba server: %s\n", server.why().c_str());
        return 1;
    }
    for (const std::size_t n : sizes) {
        const std::string folder = "bench" + std::to_string(n);
        const std::string uncRoot = "\\\\127.0.0.1\\cfg\\" + folder;
        NetworkShape shape;
        shape.reports = n;
        shape.listedRoot = uncRoot;
        const GeneratedNetwork network = generateNetwork(server.share("cfg") + "/" + folder, shape);
        std::printf("N = %zu reports (%.1f MB) in %zu directories of \\\\127.0.0.1\\cfg\n", n,
                    static_cast<double>(network.totalBytes) / 1e6, shape.directories);
        for (const int delayUs : {0, kRelayDelayUs}) {
            const std::chrono::microseconds delay(delayUs);
            test::DelayRelay relay(test::kSambaPort, delay);
            const double roundTrip = roundTripMs(delay);
            std::printf("  link: relay holding each chunk %d us each way, round trip measured %.2f ms\n", delayUs,
                        roundTrip);
            printBreakdown(network, relay.port(), uncRoot, roundTrip);
            if (std::getenv("CORVINAX_BENCH_CONNECTIONS"))
                tryConnections(network, relay.port());
            compareWithSmbclient(network, relay.port(), folder, runs);
        }
        std::filesystem::remove_all(network.root);
    }
    return 0;
}

}  // namespace corvinax::bench
