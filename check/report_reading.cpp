#include "check/report_reading.h"

#include "check/report_intake.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/read_ahead.h"
#include "platform/remote_files.h"
#include "platform/report_read_ahead.h"
#include "platform/text.h"
#include "profile/profile_document.h"
#include "settings/settings.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

namespace corvinax {

ReportReading::ReportReading(const Settings& settings, ReportIntake& intake, std::string listedPath,
                             std::string readPath, RemoteFiles* remote)
    : m_settings(settings), m_intake(intake), m_remote(remote), m_listedPath(std::move(listedPath)),
      m_readPath(std::move(readPath)), m_directory(m_readPath, remote)
{
}

ReportReading::~ReportReading() = default;

const std::vector<ReportCandidate>& ReportReading::list()
{
    m_reports = m_intake.collectReports(m_directory, m_listedPath);
    m_ambiguous = ambiguousNames(m_reports);
    startReadingAhead();
    return m_reports;
}

// A local report read in place is reached through its open directory, and may be read ahead.
// The working directory is read at the moment of use: the window may choose it in the middle of a
// directory.
bool ReportReading::readsInPlace() const
{
    return !m_settings.useWorkDir && m_directory.local();
}

// Local reports read in place are read ahead by a thread; those of a share through several
// connections at once, for working copies as well.
void ReportReading::startReadingAhead()
{
    const bool share = isUncPath(m_directory.path());
    if (m_reports.size() < 2 || !(readsInPlace() || (share && m_remote)))
        return;
    m_names.reserve(m_reports.size());
    for (const ReportCandidate& candidate : m_reports)
        m_names.push_back(candidate.native);
    if (share) {
        std::vector<std::int64_t> sizes;
        sizes.reserve(m_reports.size());
        for (const ReportCandidate& candidate : m_reports)
            sizes.push_back(candidate.size);
        m_readAhead = m_remote->readAhead(m_directory.path(), m_names, sizes);
        return;
    }
    m_readAhead = std::make_unique<ReportReadAhead>(m_directory.open(), m_names);
}

ReportReading::Read ReportReading::next(const ReportCandidate& candidate)
{
    Read read;
    if (!readBytes(candidate, read.bytes)) {
        if (m_readAhead && m_readAhead->lastError() == ECANCELED) {
            read.kind = Read::Kind::GivenUp;
            return read;
        }
        // Only a report that could not be read is asked for its size.
        const std::optional<ReportFacts> facts = m_directory.factsOf(candidate);
        if (facts && facts->size > static_cast<std::int64_t>(kMaxReadBytes)) {
            read.kind = Read::Kind::TooBig;
            read.size = facts->size;
            return read;
        }
        read.kind = Read::Kind::NotRead;
        read.reason = whyNotRead(candidate);
    }
    const bool settled = settle(candidate, read.bytes);
    read.storable = settled && ProfileDocument::storableKey(candidate.name) && !isAmbiguous(candidate.name);
    return read;
}

// The report's bytes: read ahead, read in place, or through its working copy; false when it could
// not be read.
bool ReportReading::readBytes(const ReportCandidate& candidate, std::string& bytes)
{
    // Taken in every case, so that the reading ahead stays in step when the working directory is
    // chosen in the middle of a directory.
    std::string ahead;
    const bool readAheadOk = m_readAhead && m_readAhead->next(ahead);
    bool read = false;
    if (m_readAhead && !m_directory.local()) {
        // A share's report is read ahead whether or not it goes through a working copy.
        ReportIntake::Fetched fetched{readAheadOk, std::move(ahead)};
        bytes = m_intake.readReport(m_directory, candidate, &fetched, &read);
        return read;
    }
    if (!readsInPlace()) {
        bytes = m_intake.readReport(m_directory, candidate, nullptr, &read);
        return read;
    }
    if (m_readAhead) {
        bytes = std::move(ahead);
        return readAheadOk;
    }
    return m_directory.read(candidate.native, bytes);
}

// The system's reason why a report could not be read, asked again where it stands.
std::string ReportReading::whyNotRead(const ReportCandidate& candidate) const
{
    int error = m_readAhead ? m_readAhead->lastError() : 0;
    if (m_directory.local()) {
        if (std::optional<std::string> reason = whyUnreadableAt(m_directory.open().descriptor(), candidate.native))
            return *reason;
    } else if (error == 0 && m_remote) {
        error = m_remote->lastError();
    }
    return std::strerror(error != 0 ? error : EIO);
}

// A report that ends inside a line and changed a moment ago is being written by its agent: it is read
// again after a pause, up to three times. One still unsettled keeps only its whole lines.
bool ReportReading::settle(const ReportCandidate& candidate, std::string& bytes)
{
    constexpr int kRereads = 3;
    constexpr std::time_t kSettledAfter = 2;  // seconds since the last write
    for (int attempt = 0;; ++attempt) {
        if (bytes.empty() || bytes.back() == '\n' || bytes.back() == '\r')
            return true;
        const std::optional<ReportFacts> facts = m_directory.factsOf(candidate);
        const bool changing = facts && (facts->size != static_cast<std::int64_t>(bytes.size()) ||
                                        std::time(nullptr) - facts->lastWrite < kSettledAfter);
        if (!changing)
            return true;  // a last line without its line end, as its agent left it
        if (attempt == kRereads) {
            const std::size_t lineEnd = bytes.find_last_of("\r\n");
            bytes.resize(lineEnd == std::string::npos ? 0 : lineEnd + 1);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (readsInPlace())
            m_directory.read(candidate.native, bytes);
        else
            bytes = m_intake.readReport(m_directory, candidate);
    }
}

std::size_t ReportReading::lostToServer() const
{
    return m_readAhead ? m_readAhead->notReadForServerGone() : 0;
}

bool ReportReading::isAmbiguous(const std::string& name) const
{
    return !m_ambiguous.empty() && m_ambiguous.contains(foldCase(name));
}

}  // namespace corvinax
