/*
 * Gives a process an exclusive flock that stands for some path, without locking the path itself.
 * The constructor finds or makes the lock folder, derives the file name from a hash of the path,
 * opens that file and then tries for the lock until the deadline. The folder helpers report
 * failure through errno, which the constructor keeps in m_error. Processes meet on the same lock
 * only if they pass the same spelling of the path and arrive at the same folder.
 */
#include "platform/private_lock.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvinax {

namespace {

// Stable from one build and process to the next, unlike std::hash.
std::uint64_t fnv1a(const std::string& text)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        // The cast keeps bytes from 0x80 up from being sign-extended, so the hash does not depend
        // on whether char is signed.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// A folder of the running user's alone: owned by it and open to nobody else. Made (0700) when missing.
bool ownFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    // lstat refuses a symbolic link even when its target would pass. The mask wants no bit for
    // group or others: 0750 leaves 0050 and fails, 0700 leaves 0.
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 0077) == 0)
        return true;
    errno = EACCES;  // somebody else's, or open to others: no place for this user's locks
    return false;
}

bool ownedByMe(const std::string& path)
{
    struct stat info {};
    // stat follows links here, so a home reached through a symbolic link is accepted.
    return !path.empty() && path.front() == '/' && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid();
}

// The home of the running user: $HOME when it is that user's own (sudo may leave another's).
std::string ownHome()
{
    if (const char* home = std::getenv("HOME"); home && ownedByMe(home))
        return home;
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir && ownedByMe(entry->pw_dir))
        return entry->pw_dir;
    return {};
}

}  // namespace

std::optional<std::string> privateLockFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && ownedByMe(runtime)) {
        const std::string base = std::string(runtime) + "/corvinax";
        if (ownFolder(base) && ownFolder(base + "/locks"))
            return base + "/locks";
    }
    const std::string home = ownHome();
    if (home.empty()) {
        errno = ENOENT;
        return std::nullopt;
    }
    const std::string cache = home + "/.cache";
    // .cache and corvinax may be open to others, as they serve more than locks; the strict check
    // is made on the locks folder alone.
    if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    const std::string base = cache + "/corvinax";
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!ownFolder(base + "/locks"))
        return std::nullopt;
    return base + "/locks";
}

std::optional<std::string> privateLockFile(const std::string& lockedPath)
{
    const std::optional<std::string> folder = privateLockFolder();
    if (!folder)
        return std::nullopt;
    char name[32];
    // The sixteen digits are zero-padded, so the name always takes 22 characters and fits the
    // buffer.
    std::snprintf(name, sizeof name, "/%016" PRIx64 ".lock", fnv1a(lockedPath));
    return *folder + name;
}

PrivateLock::PrivateLock(const std::string& lockedPath, std::chrono::milliseconds wait)
{
    // Cleared so that an errno left by an earlier call is not reported as the reason below.
    errno = 0;
    const std::optional<std::string> file = privateLockFile(lockedPath);
    if (!file) {
        m_error = errno != 0 ? errno : EACCES;
        return;
    }
    // flock belongs to the open file: a program started meanwhile would keep the lock alive if it
    // inherited the descriptor, hence O_CLOEXEC. For the same reason two PrivateLocks on one path
    // exclude each other even within one process.
    m_fd = FileDescriptor(::open(file->c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (m_fd.get() < 0) {
        m_error = errno;
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // The lock is tried before the clock is looked at, so a wait of 0 still makes one attempt.
    // With 50 ms the tries fall at about 0, 20, 40 and 60 ms, the last one slightly past the
    // deadline.
    while (!(m_held = ::flock(m_fd.get(), LOCK_EX | LOCK_NB) == 0)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            m_error = EWOULDBLOCK;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace corvinax
