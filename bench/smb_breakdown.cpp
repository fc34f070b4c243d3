/*
 * Times the steps of reading a share one after the other and prints each in milliseconds and in
 * round trips of the link. The work runs in a child process: one SmbFiles object connects, lists
 * the directories and reads a sample of reports twice, then separate share readers fetch reports
 * in parallel. Local paths of the generated network are turned into UNC paths, and those into
 * URLs, before anything is read.
 */
#include "smb_breakdown.h"

#include "measure.h"

#include "platform/share_readers.h"
#include "platform/smb_files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

namespace corvinax::bench {

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsOf(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// 500 ms over 200 reports on a link of 2.5 ms prints 2.50 ms each and 1.0 round trips; a round
// trip that measured 0 prints 0.0 instead of dividing by it.
void printLine(const char* what, double ms, double roundTripMs, std::size_t times)
{
    // At least 1, so that an empty network does not divide by zero.
    const double each = ms / static_cast<double>(std::max<std::size_t>(times, 1));
    std::printf("      %-52s %8.1f ms; %7.2f ms each, %5.1f round trips\n", what, ms, each,
                roundTripMs > 0 ? each / roundTripMs : 0.0);
}

std::vector<std::string> directoriesOf(const GeneratedNetwork& network, const std::string& uncRoot)
{
    // The set keeps each parent folder once and in sorted order, however many reports lie in it.
    std::set<std::string> folders;
    for (const std::string& path : network.reportPaths)
        folders.insert(std::filesystem::path(path).parent_path().string());
    std::vector<std::string> uncs;
    for (const std::string& folder : folders)
        uncs.push_back(uncOf(folder, network.root, uncRoot));
    return uncs;
}

void measureReaders(const GeneratedNetwork& network, int port, const std::string& uncRoot, double roundTripMs)
{
    constexpr std::size_t kReaders = 16;
    ShareReaders readers({CORVINAX_SHARE_READER, {}, 5000, port, kReaders, kReaders, 1});
    const double ms = millisecondsOf([&] {
        // The tag doubles as the index of the report; a network of fewer than 16 reports sends
        // only what it has.
        for (std::uint32_t tag = 0; tag < kReaders && tag < network.reportPaths.size(); ++tag)
            readers.send(tag, SmbFiles::urlOf(uncOf(network.reportPaths[tag], network.root, uncRoot)));
        std::vector<ShareReaders::Answer> answers;
        while (readers.inFlight() > 0)
            readers.receive(30000, answers);
    });
    // Counted as one piece of work, so the round trips shown are for the whole start, not per
    // reader.
    printLine("16 share readers started, a first report each", ms, roundTripMs, 1);

    // As a run begins: a few connections, the link judged by their reads, more where they pay.
    ShareReaders judged({CORVINAX_SHARE_READER, {}, 5000, port, 24, 3, 2});
    std::vector<ShareReaders::Answer> answers;
    for (std::uint32_t tag = 0; tag < 60 && tag < network.reportPaths.size(); ++tag) {
        // Answers are taken in until there is room for another request; capacity is asked again
        // each time, as it may change while the link is judged.
        while (judged.inFlight() >= judged.capacity())
            judged.receive(30000, answers);
        judged.send(tag, SmbFiles::urlOf(uncOf(network.reportPaths[tag], network.root, uncRoot)));
    }
    while (judged.inFlight() > 0)
        judged.receive(30000, answers);
    // Prints -1.00 when no wait was measured.
    std::printf("      a read found to wait %.2f ms for the server: %zu connections\n",
                judged.linkWaitUs() ? *judged.linkWaitUs() / 1000.0 : -1.0, judged.connectionsAllowed());
}

}  // namespace

// The path must begin with localRoot, which is cut off by length alone without comparing the text.
std::string uncOf(const std::string& path, const std::string& localRoot, const std::string& uncRoot)
{
    std::string unc = uncRoot + path.substr(localRoot.size());
    std::replace(unc.begin(), unc.end(), '/', '\\');
    return unc;
}

void printBreakdown(const GeneratedNetwork& network, int port, const std::string& uncRoot, double roundTripMs)
{
    // Emptied before the child starts, or text still in the buffer could be printed by both
    // processes.
    std::fflush(stdout);
    inChild([&] {
        SmbFiles files([] { return SmbCredentials{}; }, 5000, port);
        std::printf("    where the time goes (one connection unless said):\n");
        printLine("connection set-up (to the share's first listing)",
                  millisecondsOf([&] { files.connect("", uncRoot); }), roundTripMs, 1);
        const std::vector<std::string> directories = directoriesOf(network, uncRoot);
        printLine("listing every directory, with sizes and times", millisecondsOf([&] {
                      for (const std::string& directory : directories)
                          files.list(directory);
                  }),
                  roundTripMs, directories.size());
        const std::size_t sample = std::min<std::size_t>(200, network.reportPaths.size());
        std::vector<std::string> urls;
        std::vector<std::int64_t> sizes;
        for (std::size_t i = 0; i < sample; ++i) {
            urls.push_back(SmbFiles::urlOf(uncOf(network.reportPaths[i], network.root, uncRoot)));
            // Taken from the local file outside the timed part, so the sized reads below pay
            // nothing for learning it.
            sizes.push_back(static_cast<std::int64_t>(std::filesystem::file_size(network.reportPaths[i])));
        }
        std::string bytes;
        printLine("a report read to its end (open, read, read, close)", millisecondsOf([&] {
                      for (const std::string& url : urls)
                          files.readUrl(url, bytes);
                  }),
                  roundTripMs, sample);
        // The same files in the same order as above, so the two lines differ by the size passed
        // along.
        printLine("a report read with its listed size (open, read, close)", millisecondsOf([&] {
                      for (std::size_t i = 0; i < sample; ++i)
                          files.readUrl(urls[i], bytes, sizes[i]);
                  }),
                  roundTripMs, sample);
        measureReaders(network, port, uncRoot, roundTripMs);
        std::fflush(stdout);
        return 0;
    });
}

}  // namespace corvinax::bench
