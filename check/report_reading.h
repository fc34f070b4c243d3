#pragma once

// Reads the reports of one check directory: lists them through the intake, reads them ahead (a
// thread for a local directory, several connections for a share), through working copies when
// asked, waits for one still being written, and says why one could not be read.

#include "platform/report_directory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvinax {

class ReadAhead;
class RemoteFiles;
class ReportIntake;
struct Settings;

class ReportReading {
public:
    // readPath: the path through which the listed directory's files are reached.
    ReportReading(const Settings& settings, ReportIntake& intake, std::string listedPath, std::string readPath,
                  RemoteFiles* remote);
    ~ReportReading();
    ReportReading(const ReportReading&) = delete;
    ReportReading& operator=(const ReportReading&) = delete;

    const std::string& listedPath() const { return m_listedPath; }
    const std::string& readPath() const { return m_readPath; }

    // The reports to read, in the order the file system gives them, the old ones removed; their
    // reading ahead starts.
    const std::vector<ReportCandidate>& list();

    struct Read {
        enum class Kind {
            Read,     // bytes hold the report
            NotRead,  // reason says why; said every time
            TooBig,   // size: larger than any report may be
            GivenUp,  // given up with its server: the directory's own line counts it
        };
        Kind kind = Kind::Read;
        std::string bytes;
        std::string reason;
        std::int64_t size = 0;
        // Whether its newest key may be remembered. Not a file name that cannot be a key of the
        // settings file ("[x].ini", "a=b.ini"): such a report is shown on every run instead of
        // breaking the settings file. Nor one whose name another report of the directory shows too
        // (letter case folded), which could hide the other's changes. Nor one still being written:
        // it keeps its whole lines only, so that a later run shows the finished line.
        bool storable = true;
    };
    // The next report of the list, in its order.
    Read next(const ReportCandidate& candidate);

    // Reports kept back because their server stopped answering.
    std::size_t lostToServer() const;
    // No report is read ahead any longer.
    void endReadingAhead() { m_readAhead.reset(); }

private:
    bool readsInPlace() const;
    void startReadingAhead();
    bool readBytes(const ReportCandidate& candidate, std::string& bytes);
    std::string whyNotRead(const ReportCandidate& candidate) const;
    bool settle(const ReportCandidate& candidate, std::string& bytes);
    bool isAmbiguous(const std::string& name) const;

    const Settings& m_settings;
    ReportIntake& m_intake;
    RemoteFiles* m_remote;
    std::string m_listedPath;
    std::string m_readPath;
    ReportDirectory m_directory;
    std::vector<ReportCandidate> m_reports;
    std::unordered_set<std::string> m_ambiguous;
    std::vector<std::string> m_names;  // outlive the reading ahead
    std::unique_ptr<ReadAhead> m_readAhead;
};

}  // namespace corvinax
