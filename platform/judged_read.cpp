/*
 * Reads a file and works out who could have changed it, tying both to one open descriptor.
 * readJudged checks type and size, reads the bytes, then tests the file's own owner and mode; only
 * if these pass does it ask the kernel for the real path and let judgeFolders walk it. Its result
 * says only that the bytes were read, so a caller must look at writers too. That field starts as
 * OwnerOnly, so each way out on a failed test has to set it.
 */
#include "platform/judged_read.h"

#include "platform/file_descriptor.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvinax {

namespace {

// The effective user counts, which in a set-user-ID process differs from the one who started it.
bool ownersOwn(const struct stat& info)
{
    return info.st_uid == 0 || info.st_uid == ::geteuid();
}

// Others may not add, rename or remove entries of the folder: owned by root or the user, and
// writable by nobody else unless the sticky bit keeps their hands off what they do not own.
bool closedFolder(const struct stat& info)
{
    // A root-owned folder of mode 1777 passes, one of mode 0777 or 0775 does not.
    return ownersOwn(info) && ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0);
}

// Where the open file really lies, as the kernel knows it.
std::optional<std::string> realPathOf(int fd)
{
    std::vector<char> path(PATH_MAX + 1);
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t size = ::readlink(link.c_str(), path.data(), path.size() - 1);
    // readlink cuts a long path without an error, so a result that fills the buffer is refused.
    // For a deleted file the kernel adds " (deleted)" to the path, and the walk then normally ends
    // in Moved.
    if (size <= 0 || static_cast<std::size_t>(size) >= path.size() - 1 || path[0] != '/')
        return std::nullopt;
    return std::string(path.data(), static_cast<std::size_t>(size));
}

// Walks from / to the file's folder through descriptors, never following a link, and finds the file
// there under its last name.
void judgeFolders(const std::string& realPath, const struct stat& file, FileJudgement& judgement)
{
    FileDescriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (folder.get() < 0 || ::fstat(folder.get(), &info) != 0) {
        judgement.writers = FileJudgement::Writers::Moved;
        return;
    }
    std::string walked = "/";
    std::size_t start = 1;
    for (;;) {
        // info describes folder at the top of each round. For /home/u/f this tests /, /home and
        // /home/u before the file is looked up.
        if (!closedFolder(info)) {
            judgement.writers = FileJudgement::Writers::FolderOpen;
            judgement.folder = walked;
            return;
        }
        const std::size_t slash = realPath.find('/', start);
        const std::string name = realPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (slash == std::string::npos) {
            judgement.folderIdentity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
            struct stat last {};
            // Comparing device and inode notices another file put under the same name since the
            // open.
            if (::fstatat(folder.get(), name.c_str(), &last, AT_SYMLINK_NOFOLLOW) != 0 || last.st_dev != file.st_dev ||
                last.st_ino != file.st_ino)
                judgement.writers = FileJudgement::Writers::Moved;
            return;
        }
        // The kernel's path holds no links, so meeting one here means the way has changed since.
        FileDescriptor next(::openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0 || ::fstat(next.get(), &info) != 0) {
            judgement.writers = FileJudgement::Writers::Moved;
            return;
        }
        // The old folder is closed only now, as openat needed it to reach the next.
        folder = std::move(next);
        walked = realPath.substr(0, slash == 0 ? 1 : slash);
        start = slash + 1;
    }
}

}  // namespace

bool readJudged(const std::string& nativePath, std::size_t limit, std::string& bytes, FileJudgement& judgement)
{
    bytes.clear();
    judgement = FileJudgement{};
    // Not blocking on a pipe or a device put where the file should be.
    const FileDescriptor fd(::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat file {};
    if (fd.get() < 0 || ::fstat(fd.get(), &file) != 0)
        return false;
    if (!S_ISREG(file.st_mode)) {
        errno = S_ISDIR(file.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // Tested before the buffer is sized, so an oversized file costs no memory.
    if (static_cast<std::uint64_t>(file.st_size) > limit) {
        errno = EFBIG;
        return false;
    }
    bytes.resize(static_cast<std::size_t>(file.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // The file shrank after fstat; the buffer is cut to what arrived. Bytes appended meanwhile
        // are not read.
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    judgement.identity = {static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_ino)};
    judgement.size = static_cast<std::int64_t>(got);
    judgement.modifiedNs = static_cast<std::int64_t>(file.st_mtim.tv_sec) * 1'000'000'000 + file.st_mtim.tv_nsec;
    // No sticky-bit exception here: that bit guards a folder's entries, not a file's content.
    if (!ownersOwn(file) || (file.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        judgement.writers = FileJudgement::Writers::FileOpen;
        return true;
    }
    const std::optional<std::string> real = realPathOf(fd.get());
    if (!real) {
        judgement.writers = FileJudgement::Writers::Moved;
        return true;
    }
    judgeFolders(*real, file, judgement);
    return true;
}

// Looks the name up afresh, so the answer can differ from the identity readJudged noted if the
// file was replaced in between.
std::optional<FileIdentity> identityAt(const std::string& nativePath)
{
    struct stat info {};
    if (::stat(nativePath.c_str(), &info) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace corvinax
