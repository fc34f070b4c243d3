/*
 * Tells what kind of entry a path names and creates local folders, asking statRemote about UNC
 * paths and the local system about the rest. A missing entry and a failed stat both give false.
 */
#include "platform/file_operations.h"

#include "platform/native_text.h"
#include "platform/remote_files.h"

#include <sys/stat.h>

namespace corvinax {

bool isRegularFile(const std::string& path, RemoteFiles* remote)
{
    if (isUncPath(path)) {
        const RemoteStat stat = statRemote(remote, path);
        return stat.exists && !stat.directory;
    }
    struct stat info {};
    return !path.empty() && ::stat(nativePath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isDirectory(const std::string& path, RemoteFiles* remote)
{
    if (isUncPath(path)) {
        const RemoteStat stat = statRemote(remote, path);
        return stat.exists && stat.directory;
    }
    struct stat info {};
    return !path.empty() && ::stat(nativePath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool createDirectories(const std::string& path, unsigned mode)
{
    if (isUncPath(path) || path.empty())
        return false;
    const std::string native = nativePath(path);
    // For /a/b/c the ends are 2, 4 and npos, which makes /a, /a/b and /a/b/c in turn.
    for (std::size_t end = native.find('/', 1); ; end = native.find('/', end + 1)) {
        (void)::mkdir(native.substr(0, end).c_str(), static_cast<mode_t>(mode));
        if (end == std::string::npos)
            break;
    }
    // A level that exists makes mkdir fail, so its results are ignored and this check decides.
    return isDirectory(path, nullptr);
}

}  // namespace corvinax
