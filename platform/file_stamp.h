#pragma once

#include <cstdint>
#include <string>

namespace corvinax {

class RemoteFiles;

// What tells one version of a file from another without reading it.
struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;

    // A UNC path is asked of remote (no such file without one).
    static FileStamp of(const std::string& path, RemoteFiles* remote);
    bool operator==(const FileStamp&) const = default;
};

}  // namespace corvinax
