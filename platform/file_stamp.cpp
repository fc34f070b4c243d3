/*
 * Condenses the present state of a path into a stamp to compare with an earlier one. A failed stat
 * gives the same empty stamp as a missing file.
 */
#include "platform/file_stamp.h"

#include "platform/native_text.h"
#include "platform/remote_files.h"

#include <sys/stat.h>

namespace corvinax {

FileStamp FileStamp::of(const std::string& path, RemoteFiles* remote)
{
    if (isUncPath(path)) {
        const RemoteStat stat = statRemote(remote, path);
        // Device and inode stay 0 here, so size and time alone tell remote versions apart.
        return stat.exists ? FileStamp{true, 0, 0, stat.size, stat.modifiedNs} : FileStamp{};
    }
    struct stat info {};
    if (::stat(nativePath(path).c_str(), &info) != 0)
        return {};
    return FileStamp{true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::int64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

}  // namespace corvinax
