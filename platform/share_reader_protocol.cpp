/*
 * Turns the messages between the program and its share readers into flat bytes and back, and
 * passes sockets between processes. The encoders append fixed-width numbers and length-prefixed
 * texts to a string, and the decoders take the same fields back in the same order, so a field
 * changed on one side must change on the other. Messages carry no type or total length: after one
 * failed read the stream's position is unknown and the connection cannot be used further.
 * Greetings and requests are read blocking from a descriptor, while listings and answer headers
 * are decoded from bytes already received.
 */
#include "platform/share_reader_protocol.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace corvinax::share_reader {

namespace {

// Names, accounts and URLs are short; anything longer is not from the program.
constexpr std::uint32_t kMaxText = 64 * 1024;

// The width on the wire is that of the argument's type, which is why callers cast to a fixed-width
// type first.
template <typename Number>
void put(std::string& out, Number value)
{
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

// A 32-bit byte count, then the bytes without a terminator: "abc" takes 4 + 3 = 7 bytes.
void putText(std::string& out, std::string_view text)
{
    put(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

// A stream may deliver a message in pieces, so this loops until size bytes are in. On false,
// target may be partly filled; a size of 0 succeeds without reading.
bool readExactly(int fd, char* target, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = ::read(fd, target, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        target += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

template <typename Number>
bool readNumber(int fd, Number& value)
{
    char bytes[sizeof value];
    if (!readExactly(fd, bytes, sizeof bytes))
        return false;
    std::memcpy(&value, bytes, sizeof value);
    return true;
}

bool readText(int fd, std::string& text)
{
    std::uint32_t size = 0;
    // The length is checked before the resize, so a malformed count cannot ask for gigabytes of
    // memory.
    if (!readNumber(fd, size) || size > kMaxText)
        return false;
    text.resize(size);
    return readExactly(fd, text.data(), size);
}

}  // namespace

std::string encode(const Hello& hello)
{
    std::string out;
    put(out, static_cast<std::uint32_t>(hello.timeoutMs));
    put(out, static_cast<std::uint32_t>(hello.port));
    putText(out, hello.login);
    putText(out, hello.password);
    return out;
}

std::string encode(const Request& request)
{
    std::string out;
    put(out, request.tag);
    putText(out, request.url);
    put(out, request.listedSize);
    put(out, static_cast<std::uint32_t>(request.kind));
    return out;
}

// Four fields of 4 bytes make the 16 of kAnswerHeaderSize; decodeAnswerHeader relies on these
// offsets.
std::string encode(const AnswerHeader& header)
{
    std::string out;
    put(out, header.tag);
    put(out, static_cast<std::uint32_t>(header.error));
    put(out, header.size);
    put(out, header.waitedUs);
    return out;
}

std::string encodeListing(const std::vector<RemoteEntry>& entries)
{
    std::string out;
    put(out, static_cast<std::uint32_t>(entries.size()));
    for (const RemoteEntry& entry : entries) {
        putText(out, entry.name);
        putText(out, entry.native);
        // One bit each: a hidden directory is 1 | 2 = 3, a plain file 0.
        put(out, static_cast<std::uint8_t>((entry.directory ? 1 : 0) | (entry.hidden ? 2 : 0) | (entry.system ? 4 : 0)));
        put(out, static_cast<std::int64_t>(entry.lastWrite));
        put(out, entry.size);
    }
    return out;
}

namespace {

// Reads from the front of bytes, as the program's side of a listing.
class ListingReader {
public:
    explicit ListingReader(std::string_view bytes) : m_bytes(bytes) {}
    template <typename Number>
    bool number(Number& value)
    {
        // A number that is cut short consumes nothing and leaves value untouched.
        if (m_bytes.size() < sizeof value)
            return false;
        std::memcpy(&value, m_bytes.data(), sizeof value);
        m_bytes.remove_prefix(sizeof value);
        return true;
    }
    bool text(std::string& value)
    {
        std::uint32_t size = 0;
        if (!number(size) || size > kMaxText || m_bytes.size() < size)
            return false;
        value.assign(m_bytes.substr(0, size));
        m_bytes.remove_prefix(size);
        return true;
    }
    bool atEnd() const { return m_bytes.empty(); }

private:
    std::string_view m_bytes;
};

}  // namespace

std::optional<std::vector<RemoteEntry>> decodeListing(std::string_view bytes)
{
    ListingReader reader(bytes);
    std::uint32_t count = 0;
    // Each entry takes more than one byte, so a count above the number of bytes cannot be true.
    // Refusing it here keeps the vector below from being sized by a bogus count.
    if (!reader.number(count) || count > bytes.size())
        return std::nullopt;
    std::vector<RemoteEntry> entries(count);
    for (RemoteEntry& entry : entries) {
        std::uint8_t flags = 0;
        std::int64_t lastWrite = 0;
        if (!reader.text(entry.name) || !reader.text(entry.native) || !reader.number(flags) ||
            !reader.number(lastWrite) || !reader.number(entry.size))
            return std::nullopt;
        entry.directory = (flags & 1) != 0;
        entry.hidden = (flags & 2) != 0;
        entry.system = (flags & 4) != 0;
        entry.lastWrite = static_cast<std::time_t>(lastWrite);
    }
    // Bytes left over mean that the count and the content disagree, so the whole listing is
    // refused.
    if (!reader.atEnd())
        return std::nullopt;
    return entries;
}

AnswerHeader decodeAnswerHeader(const char (&bytes)[kAnswerHeaderSize])
{
    AnswerHeader header;
    std::uint32_t error = 0;
    std::memcpy(&header.tag, bytes, 4);
    std::memcpy(&error, bytes + 4, 4);
    std::memcpy(&header.size, bytes + 8, 4);
    std::memcpy(&header.waitedUs, bytes + 12, 4);
    header.error = static_cast<std::int32_t>(error);
    return header;
}

bool readHello(int fd, Hello& hello)
{
    std::uint32_t timeout = 0;
    std::uint32_t port = 0;
    if (!readNumber(fd, timeout) || !readNumber(fd, port) || !readText(fd, hello.login) ||
        !readText(fd, hello.password))
        return false;
    hello.timeoutMs = static_cast<std::int32_t>(timeout);
    hello.port = static_cast<std::int32_t>(port);
    // Checked on the unsigned value, so a negative port fails too: -1 arrives as 4294967295. The
    // fields of hello are already filled when this returns false.
    return port <= 65535;
}

bool readRequest(int fd, Request& request)
{
    std::uint32_t kind = 0;
    // List is the highest kind, so the range check comes before the cast; a kind added after it
    // must be the new bound here.
    if (!readNumber(fd, request.tag) || !readText(fd, request.url) || !readNumber(fd, request.listedSize) ||
        !readNumber(fd, kind) || kind > static_cast<std::uint32_t>(RequestKind::List))
        return false;
    request.kind = static_cast<RequestKind>(kind);
    return true;
}

bool sendSocket(int control, int socket)
{
    // On a stream socket the descriptor must travel with at least one byte of ordinary data;
    // receiveSocket checks that this byte came, not its value.
    char byte = 'r';
    iovec data{&byte, 1};
    // CMSG_SPACE counts the trailing padding the buffer needs, CMSG_LEN below only the header and
    // its data. The alignment lets the buffer be accessed as a cmsghdr.
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof socket)]{};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = space;
    message.msg_controllen = sizeof space;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof socket);
    std::memcpy(CMSG_DATA(header), &socket, sizeof socket);
    for (;;) {
        const ssize_t sent = ::sendmsg(control, &message, MSG_NOSIGNAL);
        if (sent == 1)
            return true;
        if (sent < 0 && errno == EINTR)
            continue;
        return false;
    }
}

int receiveSocket(int control)
{
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))]{};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = space;
    message.msg_controllen = sizeof space;
    ssize_t got = 0;
    do {
        // The received descriptor is marked close-on-exec as it arrives, leaving no moment in
        // which another thread's fork and exec could inherit it.
        got = ::recvmsg(control, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    const cmsghdr* header = got == 1 ? CMSG_FIRSTHDR(&message) : nullptr;
    if (!header || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
        header->cmsg_len != CMSG_LEN(sizeof(int)))
        return -1;
    int socket = -1;
    std::memcpy(&socket, CMSG_DATA(header), sizeof socket);
    // A new descriptor in this process, which the caller has to close; its number may differ from
    // the sender's.
    return socket;
}

bool writePid(int control, std::int32_t pid)
{
    std::string out;
    put(out, pid);
    return writeAll(control, out);
}

bool readPid(int control, std::int32_t& pid)
{
    return readNumber(control, pid);
}

// The descriptor must be a socket, since send refuses others. Each pass drops what was accepted:
// if 10 bytes are given and 4 go out, the next pass sends the other 6. After false, part may
// already have been sent.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

}  // namespace corvinax::share_reader
