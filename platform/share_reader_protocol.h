#pragma once

// What the program and its share readers (corvinax-share-reader, one process per connection)
// say to each other over the socket between them: one greeting with the account and the limits,
// then requests to read a file and the answers, each answer with the file's bytes or the reason
// it could not be read. Numbers are in the machine's own order: both ends run on one machine.

#include "platform/remote_files.h"

#include <cstdint>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

namespace corvinax::share_reader {

struct Hello {
    std::int32_t timeoutMs = 0;
    std::int32_t port = 0;
    std::string login;
    std::string password;
};

enum class RequestKind : std::uint32_t {
    Read = 0,  // a file's bytes
    List = 1,  // a directory's entries (encodeListing), url being its UNC path
};

struct Request {
    std::uint32_t tag = 0;
    std::string url;               // smb://...
    std::int64_t listedSize = -1;  // as the directory's listing gave it; -1 when it did not tell
    RequestKind kind = RequestKind::Read;
};

constexpr std::uint32_t kNotTimed = 0xFFFFFFFFu;

struct AnswerHeader {
    std::uint32_t tag = 0;
    std::int32_t error = 0;  // 0: read; else the errno of the failure
    std::uint32_t size = 0;  // bytes of the file that follow
    // Microseconds the reader waited for the server while reading (its own processor time taken
    // out): what the link and the server cost a report. kNotTimed for a listing and for a request
    // that also made the connection.
    std::uint32_t waitedUs = kNotTimed;
};
constexpr std::size_t kAnswerHeaderSize = 16;

std::string encode(const Hello& hello);
std::string encode(const Request& request);
std::string encode(const AnswerHeader& header);
std::string encodeListing(const std::vector<RemoteEntry>& entries);
// nullopt when the bytes are not a whole listing.
std::optional<std::vector<RemoteEntry>> decodeListing(std::string_view bytes);
AnswerHeader decodeAnswerHeader(const char (&bytes)[kAnswerHeaderSize]);

// Blocking reads of the reader's side: false at the end of the stream or on anything malformed.
bool readHello(int fd, Hello& hello);
bool readRequest(int fd, Request& request);
// Writes everything or fails (never raises SIGPIPE).
bool writeAll(int fd, std::string_view bytes);

// The program gives the reader's socket to the zygote, which answers with the reader's process id
// (-1: it could not fork).
bool sendSocket(int control, int socket);
int receiveSocket(int control);  // -1 at the end of the stream or on anything else
bool writePid(int control, std::int32_t pid);
bool readPid(int control, std::int32_t& pid);

}  // namespace corvinax::share_reader
