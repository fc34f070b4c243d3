#pragma once

// The program's connections to file servers for reading reports several at once: share reader
// processes (corvinax-share-reader), started as they are needed, each with its own SMB client and
// a few requests in flight. The caller sends requests and takes the answers as they come.
//
// A few connections are opened first; how long their reads wait for the server then decides how
// many more pay. Each costs a connection's set-up, on this machine and on the server: behind a
// slow link many in flight hide its round trips, while a near server answers as fast as the two
// machines can work, and more connections only add set-ups.

#include "platform/share_reader_protocol.h"
#include "platform/smb_files.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvinax {

class ShareReaders {
public:
    struct Options {
        std::string program;  // the share reader's executable
        SmbCredentials account;
        int timeoutMs = 5000;
        int port = 0;
        std::size_t connections = 12;       // the most
        std::size_t firstConnections = SmbFiles::kFirstReadConnections;  // before the link is known
        std::size_t requestsEach = 2;       // in flight per connection
    };

    struct Answer {
        std::uint32_t tag = 0;
        int error = 0;      // 0: read; else the errno of the failure
        bool lost = false;  // its reader ended before answering: the file was not read at all
        std::string bytes;
    };

    explicit ShareReaders(Options options);
    // Ends every reader, answered or not.
    ~ShareReaders();
    ShareReaders(const ShareReaders&) = delete;
    ShareReaders& operator=(const ShareReaders&) = delete;

    // Gives the request to a reader with room, starting one when none has room and fewer than
    // the connections run; false when no reader can take it.
    bool send(std::uint32_t tag, const std::string& url, std::int64_t listedSize = -1);
    // Asks a reader for the listing of that UNC directory, kept apart from the answers of send;
    // nullopt when no reader can take it.
    std::optional<std::uint32_t> listAhead(const std::string& directory);
    // Waits up to waitMs for that listing; nullopt when it did not come (its reader ended, or the
    // time ran out). Answers to send that come meanwhile wait for the next receive.
    std::optional<Answer> awaitListing(std::uint32_t ticket, int waitMs);
    // A listing no longer wanted.
    void forgetListing(std::uint32_t ticket);
    std::size_t inFlight() const;
    std::size_t capacity() const { return m_allowed * m_options.requestsEach; }
    // How many connections may run now, and what a read was found to wait for the server (once
    // known: the least of the first reads timed by readers already connected).
    std::size_t connectionsAllowed() const { return m_allowed; }
    std::optional<std::uint32_t> linkWaitUs() const
    {
        return m_timedReads >= kTimedReads ? std::optional(m_leastWaitUs) : std::nullopt;
    }

    // Waits up to waitMs for answers (all that are there, at least one unless the time ran out or
    // nothing is in flight) and appends them.
    void receive(int waitMs, std::vector<Answer>& answers);
    // Ends every reader that has requests of send in flight (those are answered as lost); later
    // requests start new ones. A reader that only lists is left to finish.
    void abandonInFlight(std::vector<Answer>& answers);

private:
    struct Reader {
        pid_t pid = -1;
        int pidfd = -1;      // to signal and await the reader by, never another process of its number
        bool child = false;  // started by us, not forked from the zygote
        int socket = -1;
        std::deque<std::uint32_t> tags;  // in flight, in the order they are answered
        char header[share_reader::kAnswerHeaderSize]{};
        std::size_t headerGot = 0;
        std::size_t bodyGot = 0;
        Answer answer;  // the one being received
    };

    static bool isListing(std::uint32_t tag) { return (tag & kListingTag) != 0; }
    Reader* readerWithRoom(std::size_t room);
    bool sendRequest(const share_reader::Request& request);
    void file(Answer answer, std::vector<Answer>& answers);
    void pollReaders(int waitMs, std::vector<Answer>& answers);
    bool start(Reader& reader);
    bool forkFromZygote(int socket, pid_t& pid);
    void awaitEnd(Reader& reader);
    void end(Reader& reader, std::vector<Answer>& answers);
    bool takeBytes(Reader& reader, std::vector<Answer>& answers);
    void noteWait(std::uint32_t waitedUs);

    Options m_options;
    std::size_t m_allowed = 1;
    static constexpr std::size_t kTimedReads = 4;  // that judge the link
    std::size_t m_timedReads = 0;
    std::uint32_t m_leastWaitUs = share_reader::kNotTimed;
    std::vector<Reader> m_readers;
    static constexpr std::uint32_t kListingTag = 0x80000000u;
    std::vector<Answer> m_lostAnswers;  // of a reader that ended while a request was given to it
    std::vector<Answer> m_heldAnswers;  // to reads, come while a listing was waited for
    std::map<std::uint32_t, std::optional<Answer>> m_listings;  // asked for: nullopt until answered
    std::uint32_t m_lastListing = 0;
    bool m_cannotStart = false;
    struct Zygote {
        pid_t pid = -1;
        int socket = -1;
    };
    Zygote m_zygote;  // the reader program with the SMB client loaded, forking the readers
    bool m_noZygote = false;  // the executable is missing or the system refuses: not tried again
};

}  // namespace corvinax
