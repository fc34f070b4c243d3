/*
 * Lists, reads, copies, replaces and removes the reports of one directory. The form of the path
 * decides the way: a UNC path goes to the RemoteFiles backend, any other to system calls relative
 * to the descriptor opened at construction, so a local folder renamed during the run is still the
 * one worked on. list() comes first, and the native bytes of its candidates are the names that the
 * other methods take. Failures come back as false, nullopt or an empty list.
 */
#include "platform/report_directory.h"

#include "platform/native_text.h"
#include "platform/paths.h"
#include "platform/remote_files.h"
#include "platform/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace corvinax {

namespace {

// On a share the server's DOS attributes tell hidden and system entries.
std::vector<ReportCandidate> listRemote(RemoteFiles* remote, const std::string& directory)
{
    std::vector<ReportCandidate> candidates;
    // A missing backend and a failed listing end alike, with no candidates.
    const auto entries = remote ? remote->list(directory) : std::nullopt;
    if (!entries)
        return candidates;
    for (const RemoteEntry& entry : *entries) {
        if (!entry.directory && !entry.hidden && !entry.system && entry.native != "." && entry.native != "..")
            candidates.push_back(ReportCandidate{entry.name, entry.native, entry.lastWrite, false, entry.size});
    }
    return candidates;
}

// The entry itself decides when it is a link or the file system does not tell its kind.
bool describe(int fd, const dirent& entry, bool withLastWrite, ReportCandidate& candidate)
{
    // The listing already says that this is a plain file, so the stat is spared and lastWrite
    // stays 0.
    if (entry.d_type == DT_REG && !withLastWrite)
        return true;
    struct stat info {};
    if (::fstatat(fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // The first look does not follow, to notice the link; the second puts the target's facts into
    // info. A broken link fails there, and a link to a directory fails the regular-file test
    // below.
    if (S_ISLNK(info.st_mode)) {
        candidate.link = true;
        if (::fstatat(fd, entry.d_name, &info, 0) != 0)
            return false;
    }
    candidate.lastWrite = info.st_mtim.tv_sec;
    return S_ISREG(info.st_mode);
}

// Servers compare names without regard to case.
std::string foldedUnc(std::string_view uncPath)
{
    // Trailing backslashes do not make another folder, but the two leading ones must stay.
    while (uncPath.size() > 2 && uncPath.back() == '\\')
        uncPath.remove_suffix(1);
    return foldCase(uncPath);
}

}  // namespace

std::unordered_set<std::string> ambiguousNames(const std::vector<ReportCandidate>& reports)
{
    std::unordered_set<std::string> seen;
    std::unordered_set<std::string> twice;
    for (const ReportCandidate& report : reports) {
        // insert takes a copy, so name is still whole when it is moved into twice. "A.txt" and
        // "a.TXT" fold to one name and give one entry.
        if (std::string name = foldCase(report.name); !seen.insert(name).second)
            twice.insert(std::move(name));
    }
    return twice;
}

// m_open is built from m_path, not from readPath, which has been moved from by then; m_path must
// therefore stay declared before m_open. The backend is not owned and must outlive this object.
ReportDirectory::ReportDirectory(std::string readPath, RemoteFiles* remote)
    : m_path(std::move(readPath)), m_remote(remote), m_open(m_path)
{
}

std::vector<ReportCandidate> ReportDirectory::list(bool withLastWrite) const
{
    std::vector<ReportCandidate> candidates;
    if (m_path.empty())
        return candidates;  // never the current directory in place of a listed one
    if (isUncPath(m_path))
        return listRemote(m_remote, m_path);
    // closedir closes the descriptor it was given, so it gets a duplicate and m_open stays usable.
    // Both share one read position, which a former listing left at the end; hence the rewind
    // before reading.
    const int fd = m_open.valid() ? ::dup(m_open.descriptor()) : -1;
    std::unique_ptr<DIR, int (*)(DIR*)> handle(fd >= 0 ? ::fdopendir(fd) : nullptr, ::closedir);
    if (!handle) {
        // When fdopendir fails the descriptor is still ours to close.
        if (fd >= 0)
            ::close(fd);
        return candidates;
    }
    ::rewinddir(handle.get());
    while (const dirent* entry = ::readdir(handle.get())) {
        if (entry->d_name[0] == '.')
            continue;
        ReportCandidate candidate;
        if (!describe(m_open.descriptor(), *entry, withLastWrite, candidate))
            continue;
        candidate.native = entry->d_name;
        candidate.name = displayName(candidate.native);
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

bool ReportDirectory::read(std::string_view native, std::string& bytes) const
{
    if (isUncPath(m_path)) {
        // Without a backend nothing else would empty the caller's buffer, and old bytes could pass
        // for the report's.
        bytes.clear();
        return m_remote && m_remote->readChild(m_path, native, bytes);
    }
    return m_open.readWholeFile(native, bytes);
}

bool ReportDirectory::readForCopy(std::string_view native, ReportCopySource& source, bool followLink) const
{
    // The server is not asked for the modification time either: the copy is dated with the present
    // moment.
    if (isUncPath(m_path)) {
        source.mode = 0600;  // the server does not tell the bits: the copy is its owner's alone
        ::clock_gettime(CLOCK_REALTIME, &source.modified);
        return read(native, source.bytes);
    }
    struct stat info {};
    if (!readWholeFileAt(m_open.descriptor(), native, source.bytes, info, followLink))
        return false;
    // File type and set-user-ID bits are dropped: 0104755 becomes 0755.
    source.mode = info.st_mode & 0777;
    source.modified = info.st_mtim;
    return true;
}

bool ReportDirectory::remove(std::string_view native) const
{
    if (isUncPath(m_path))
        return m_remote && m_remote->removeChild(m_path, native);
    // The system calls need a terminating zero, which a string_view does not promise. A name with
    // "/" is refused because it could lead out of the opened directory.
    const std::string name(native);
    struct stat info {};
    if (!m_open.valid() || name.empty() || name.find('/') != std::string::npos ||
        ::fstatat(m_open.descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return false;
    return ::unlinkat(m_open.descriptor(), name.c_str(), 0) == 0;
}

// A share's reports are not asked again: a round trip to a slow server for each would cost what the
// listing already told.
std::optional<ReportFacts> ReportDirectory::factsOf(const ReportCandidate& report) const
{
    if (isUncPath(m_path)) {
        // A size of -1 means that the listing did not tell, so there is nothing to compare with.
        if (report.size < 0)
            return std::nullopt;
        return ReportFacts{report.size, report.lastWrite};
    }
    struct stat info {};
    const std::string& name = report.native;
    // Links are followed here, unlike in remove() and replace(), because a report is read through
    // its link; a broken link gives nullopt.
    if (!m_open.valid() || name.empty() || name.find('/') != std::string::npos ||
        ::fstatat(m_open.descriptor(), name.c_str(), &info, 0) != 0)
        return std::nullopt;
    return ReportFacts{static_cast<std::int64_t>(info.st_size), info.st_mtim.tv_sec};
}

bool ReportDirectory::replace(std::string_view native, std::string_view bytes) const
{
    if (isUncPath(m_path))
        return m_remote && m_remote->replaceChild(m_path, native, bytes);
    const std::string name(native);
    const int folder = m_open.descriptor();
    struct stat info {};
    // One write bit is enough, whoever it belongs to: 0644 & 0222 leaves 0200 and goes on, 0444
    // leaves 0 and is refused.
    if (!m_open.valid() || name.empty() || name.find('/') != std::string::npos ||
        ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_mode & 0222) == 0)
        return false;
    NewFileAttributes attributes{info.st_mode, std::nullopt, std::nullopt};
    // An owner is asked for when the file's user or group is not the one this process runs as;
    // otherwise it stays unset.
    if (info.st_uid != ::geteuid() || info.st_gid != ::getegid())
        attributes.owner = {info.st_uid, info.st_gid};
    return replaceInFolder(folder, name, bytes, attributes);
}

bool ReportDirectory::holds(std::string_view native) const
{
    if (isUncPath(m_path))
        return m_remote && m_remote->stat(joinPath(m_path, native)).exists;
    struct stat info {};
    const std::string name(native);
    // The link itself is looked at, so a broken link still counts as an entry that occupies the
    // name.
    return m_open.valid() && !name.empty() && name.find('/') == std::string::npos &&
           ::fstatat(m_open.descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool ReportDirectory::isSameDirectory(const std::string& other) const
{
    // A share and a local path are never the same, even if the share is mounted at that path.
    if (isUncPath(m_path) || isUncPath(other))
        return isUncPath(m_path) && isUncPath(other) && foldedUnc(m_path) == foldedUnc(other);
    struct stat mine {
    }, theirs{};
    // Device and inode together identify a directory, however its path is spelled. This side is
    // asked through the open descriptor, the other by its path now; if either look fails the
    // answer is false.
    return m_open.valid() && ::fstat(m_open.descriptor(), &mine) == 0 &&
           ::stat(nativePath(other).c_str(), &theirs) == 0 && mine.st_dev == theirs.st_dev &&
           mine.st_ino == theirs.st_ino;
}

}  // namespace corvinax
