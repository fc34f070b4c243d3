/*
 * Recognises UNC paths by their two leading backslashes and answers stat calls when no backend is
 * given.
 */
#include "platform/remote_files.h"

namespace corvinax {

bool isUncPath(std::string_view path)
{
    return path.size() > 2 && path[0] == '\\' && path[1] == '\\';
}

RemoteStat statRemote(RemoteFiles* remote, const std::string& path)
{
    return remote ? remote->stat(path) : RemoteStat{};
}

}  // namespace corvinax
