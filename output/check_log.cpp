/*
 * Turns a result tree or plain lines into text and appends it to the log as one block that lands
 * whole or is taken back. writeRunBlock first rotates a log that has grown too big, then fills the
 * buffer of a BlockWriter node by node; appendLines does the same without rotation. A local log is
 * written through an open descriptor in pieces, while a log on a share is collected whole and
 * handed to RemoteFiles at the end. A block counts only after finish: before that, the destructor
 * cuts a local file back to its old length.
 */
#include "output/check_log.h"

#include "findings/result_tree.h"
#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/native_text.h"
#include "platform/remote_files.h"
#include "platform/write_place.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace corvinax {

namespace {

// Counts bytes of the node's text after the "="; the mark put in between does not use up any of
// them.
constexpr std::size_t kMaxLineTail = 250;

// The system's own reason, with the file it concerns.
std::string ioErrorText(int error, const std::string& path)
{
    return std::string(std::strerror(error)) + ": " + path;
}

}  // namespace

std::string logLine(const ResultNode& node)
{
    std::string line;
    appendLogLine(line, node);
    return line;
}

void appendLogLine(std::string& block, const ResultNode& node)
{
    // Gives a node without data an empty string that outlives the call, so mark can be a reference
    // in either case.
    static const std::string kNone;
    const NodeData* data = node.data ? &*node.data : nullptr;
    const std::string& mark = data ? data->mark : kNone;
    switch (node.level()) {
    case 0:
        block.append(mark).append(node.text);
        return;
    case 1:
        block.append(" MAC<").append(data ? data->macAddr : kNone).append(">FILE<");
        block.append(data ? data->reportPath : kNone).append("> ").append(mark).append(node.text);
        return;
    default: {
        const std::string_view text = node.text;
        const std::size_t equals = text.find('=');
        // Without an "=" there is no place for the mark: the text goes out alone and is not
        // shortened.
        if (equals == std::string_view::npos) {
            block.append("   ").append(text);
            return;
        }
        // With the mark "!" the text "Disk=ABC" becomes "Disk=!ABC" after the blanks. A text that
        // ends in "=" is fine too, as substr may start at the very end.
        block.append("   ").append(text.substr(0, equals + 1)).append(mark).append(text.substr(equals + 1, kMaxLineTail));
        return;
    }
    }
}

std::string rotatedLogName(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.rfind('.');
    // A dot counts as an extension only after the last separator: "logs/check.log" gives
    // "logs/check.old", but "run.d/check" gives "run.d/check.old" and keeps its folder name.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ".old";
    return path.substr(0, dot) + ".old";
}

std::string logPathFromField(std::string_view field)
{
    // The length test keeps a lone quote, which is both first and last character, from being taken
    // for a pair.
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
        field = field.substr(1, field.size() - 2);
    return std::string(field);
}

CheckLog::CheckLog(std::string path, LogHeader header, RemoteFiles* remote)
    : m_path(logPathFromField(path)), m_header(std::move(header)), m_remote(remote)
{
}

void CheckLog::writeRunBlock(const ResultTree& tree, int sizeLimitMB, bool always)
{
    // An empty path switches the log off, even for a run with always set.
    if ((tree.count() <= 2 && !always) || m_path.empty())
        return;
    // Rotation has to come before the writer opens the log, or the open descriptor would follow
    // the renamed file and the block would land in the old log.
    rotateIfLarger(sizeLimitMB);
    BlockWriter block(m_path, m_header, m_remote);
    tree.forEachInReportOrder([&block](ResultNode& node) {
        // The lines as the report has them, whatever the window groups.
        if (isFleetView(node))
            return;
        appendLogLine(block.buffer(), node);
        block.buffer() += "\r\n";
        block.writeIfFull();
    });
    block.buffer() += "\r\n";
    block.finish();
}

void CheckLog::appendLines(const std::vector<std::string>& lines)
{
    if (m_path.empty())
        return;
    BlockWriter block(m_path, m_header, m_remote);
    for (const std::string& line : lines)
        block.buffer().append(line).append("\r\n");
    block.buffer() += "\r\n";
    block.finish();
}

// A failed delete or rename is let pass: the block then goes to the big file.
void CheckLog::rotateIfLarger(int sizeLimitMB)
{
    if (isUncPath(m_path)) {
        const RemoteStat log = statRemote(m_remote, m_path);
        // The limit is widened before the multiplication, since 2048 MiB no longer fits a 32-bit
        // int. A log of exactly the limit stays: with 1 MiB, 1048576 bytes are kept and 1048577
        // are rotated.
        if (sizeLimitMB > 0 && log.exists && !log.directory && log.size > std::int64_t{sizeLimitMB} * 1048576) {
            m_remote->remove(rotatedLogName(m_path));
            m_remote->rename(m_path, rotatedLogName(m_path));
        }
        return;
    }
    WritePlace place;
    struct stat info {};
    if (sizeLimitMB <= 0 || !findWritePlace(nativePath(m_path), place) ||
        ::fstatat(place.folder.get(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return;
    if (static_cast<std::int64_t>(info.st_size) <= static_cast<std::int64_t>(sizeLimitMB) * 1048576)
        return;
    // Built from the name alone, because the delete and the rename both work relative to the open
    // folder.
    const std::string rotated = rotatedLogName(place.name);
    ::unlinkat(place.folder.get(), rotated.c_str(), 0);
    (void)::renameat(place.folder.get(), place.name.c_str(), place.folder.get(), rotated.c_str());
}

// Keeps only a reference to the path, so the writer must not outlive the CheckLog that owns it.
CheckLog::BlockWriter::BlockWriter(const std::string& path, const LogHeader& header, RemoteFiles* remote)
    : m_path(path), m_remote(remote)
{
    if (isUncPath(m_path)) {
        m_onShare = true;
        m_header = header.caption + "\r\n" + header.executablePath + "\r\n\r\n";
        return;
    }
    // Appended through the log's open folder and never through a link a stranger planted there.
    WritePlace place;
    if (!findWritePlace(nativePath(m_path), place))
        throw Error(ioErrorText(errno, m_path));
    // O_NOFOLLOW refuses a symbolic link as the last part of the name, and O_NONBLOCK keeps the
    // open from hanging on a FIFO that nobody reads.
    constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    // O_EXCL tells a new log from an old one in a single step, so the header lines go only into a
    // file this call created. EEXIST leads to the plain open below.
    m_fd = ::openat(place.folder.get(), place.name.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (m_fd >= 0) {
        m_buffer = header.caption + "\r\n" + header.executablePath + "\r\n\r\n";
    } else if (errno == EEXIST) {
        m_fd = ::openat(place.folder.get(), place.name.c_str(), kFlags);
    }
    if (m_fd < 0)
        throw Error(ioErrorText(errno, m_path));
    // A second name of somebody else's file (a hard link planted in the log's folder) is no log.
    struct stat before {};
    struct stat folder {};
    m_sized = ::fstat(m_fd, &before) == 0;
    const bool own = m_sized && ::fstat(place.folder.get(), &folder) == 0 && before.st_nlink <= 1 &&
                     (before.st_uid == ::geteuid() || before.st_uid == folder.st_uid);
    if (!own || !(S_ISREG(before.st_mode) || S_ISCHR(before.st_mode))) {
        ::close(m_fd);
        // The destructor does not run when a constructor throws, so the descriptor has to be
        // closed here.
        m_fd = -1;
        throw Error(ioErrorText(EACCES, m_path));
    }
    m_sizeBefore = before.st_size;
}

// A block left unfinished (an error on the way) is taken back.
CheckLog::BlockWriter::~BlockWriter()
{
    // The descriptor is -1 after finish, after fail and for a log on a share; in these cases there
    // is nothing to take back.
    if (m_fd < 0)
        return;
    if (m_sized)
        (void)::ftruncate(m_fd, m_sizeBefore);
    ::close(m_fd);
}

void CheckLog::BlockWriter::writeIfFull()
{
    if (m_onShare)
        return;
    // A run of a hundred thousand violators makes a block of tens of megabytes: it goes to the
    // file piece by piece instead of being held whole.
    constexpr std::size_t kPiece = 1 << 20;
    if (m_buffer.size() >= kPiece)
        write();
}

void CheckLog::BlockWriter::write()
{
    if (!writeAll(m_fd, m_buffer))
        fail(errno);
    m_buffer.clear();
}

// A block that does not fit is taken back, so the log keeps only whole blocks.
void CheckLog::BlockWriter::fail(int error)
{
    if (m_sized)
        (void)::ftruncate(m_fd, m_sizeBefore);
    ::close(m_fd);
    // Keeps the destructor from closing the same number again while the exception passes through.
    m_fd = -1;
    throw Error(ioErrorText(error, m_path));
}

void CheckLog::BlockWriter::finish()
{
    if (m_onShare) {
        // Gives the error text a reason when there is no remote or when a failed append leaves
        // errno alone.
        errno = EIO;
        if (!m_remote || !m_remote->append(m_path, m_buffer, m_header))
            throw Error(ioErrorText(errno, m_path));
        return;
    }
    write();
    // The member is cleared before the close, so the destructor neither cuts off the finished
    // block nor closes twice.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        throw Error(ioErrorText(errno, m_path));
}

}  // namespace corvinax
