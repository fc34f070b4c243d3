#pragma once

// A file read whole through one descriptor and judged on that descriptor: who could have written
// it, by its owner and mode and those of every folder from / to where it really lies (a link
// followed to its target), at the moment it was read. What a stranger could have put there is
// never acted on as the running user, and a later swap of a folder on the way changes nothing read.

#include <cstdint>
#include <optional>
#include <string>

namespace corvinax {

// Which file it was: a later write may replace only this one.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The file that was read, and the folder it lay in: a later write goes only to that file, or to
// the one a trusted writer put in its place in that same folder.
struct FilePin {
    FileIdentity file;
    FileIdentity folder;
};

struct FileJudgement {
    FileIdentity identity;
    FileIdentity folderIdentity;  // the folder the file lies in, as walked (OwnerOnly)
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    enum class Writers {
        OwnerOnly,     // the file and every folder to it are the running user's or root's alone
        FileOpen,      // the file belongs to another user, or its group or others may write it
        FolderOpen,    // a folder on the way belongs to another user, or others may swap entries in it
        Moved,         // the file was not where its path said by the time it was judged
    } writers = Writers::OwnerOnly;
    std::string folder;  // the folder that others could write into (FolderOpen)
};

// Reads the file at path (links followed) whole, at most limit bytes, and judges it. False with
// errno when it is missing, no regular file, unreadable or larger than limit.
bool readJudged(const std::string& nativePath, std::size_t limit, std::string& bytes, FileJudgement& judgement);

// The identity of the file at path now (links followed); none when there is none.
std::optional<FileIdentity> identityAt(const std::string& nativePath);

}  // namespace corvinax
