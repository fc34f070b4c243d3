#include "platform/share_readers.h"

#include "platform/atomic_file.h"
#include "platform/share_reader_protocol.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvinax {

namespace {

// A reader's answer is a file of at most the read limit; anything longer is not a reader's answer.
constexpr std::size_t kMaxAnswer = kMaxReadBytes + 1;

// The reader starts with the signals as a new program has them, whatever the program blocked or
// caught for itself.
bool spawnReader(const std::string& program, int socket, pid_t& pid, bool zygote = false)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, socket, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* const arguments[] = {const_cast<char*>("corvinax-share-reader"),
                               zygote ? const_cast<char*>("--zygote") : nullptr, nullptr};
    const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0;
}

void reap(pid_t pid)
{
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

int pidfdOpen(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool hasEnded(int pidfd, int waitMs)
{
    pollfd watched{pidfd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&watched, 1, waitMs);
    } while (ready < 0 && errno == EINTR);
    return ready != 0;
}

}  // namespace

ShareReaders::ShareReaders(Options options) : m_options(std::move(options))
{
    m_options.connections = std::max<std::size_t>(m_options.connections, 1);
    m_options.requestsEach = std::max<std::size_t>(m_options.requestsEach, 1);
    m_allowed = std::clamp<std::size_t>(m_options.firstConnections, 1, m_options.connections);
}

// Readers with nothing to do are told to end, which lets each close its connection as a client
// should; one that does not end within a moment, or is still waiting for a server, is killed.
ShareReaders::~ShareReaders()
{
    std::vector<Answer> ignored;
    abandonInFlight(ignored);
    for (Reader& reader : m_readers) {
        if (reader.pid > 0)
            ::shutdown(reader.socket, SHUT_WR);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (Reader& reader : m_readers) {
        if (reader.pid <= 0)
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!hasEnded(reader.pidfd, static_cast<int>(std::max<std::int64_t>(left.count(), 0))))
            ::syscall(SYS_pidfd_send_signal, reader.pidfd, SIGKILL, nullptr, 0);
        awaitEnd(reader);
        ::close(reader.socket);
    }
    // The readers are gone: the zygote, told by the end of its stream, follows them.
    if (m_zygote.pid > 0) {
        ::close(m_zygote.socket);
        ::kill(m_zygote.pid, SIGKILL);
        reap(m_zygote.pid);
    }
}

// A reader forked from the zygote is no child of ours: the system reaps it, and its pidfd tells
// when it has ended.
void ShareReaders::awaitEnd(Reader& reader)
{
    if (reader.child)
        reap(reader.pid);
    else
        hasEnded(reader.pidfd, -1);
    ::close(reader.pidfd);
    reader.pidfd = -1;
}

// The zygote is started with the first reader; a zygote that cannot be had is not asked again,
// and the readers are then started one program each.
bool ShareReaders::forkFromZygote(int socket, pid_t& pid)
{
    if (m_zygote.pid <= 0 && !m_noZygote) {
        int sockets[2];
        m_noZygote = true;
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
            return false;
        if (spawnReader(m_options.program, sockets[1], m_zygote.pid, true)) {
            m_zygote.socket = sockets[0];
            m_noZygote = false;
        } else {
            ::close(sockets[0]);
        }
        ::close(sockets[1]);
    }
    if (m_noZygote)
        return false;
    std::int32_t forked = -1;
    pollfd answer{m_zygote.socket, POLLIN, 0};
    if (share_reader::sendSocket(m_zygote.socket, socket) && ::poll(&answer, 1, 5000) == 1 &&
        share_reader::readPid(m_zygote.socket, forked) && forked > 0) {
        pid = forked;
        return true;
    }
    // A zygote that does not answer at once is of no more use.
    ::close(m_zygote.socket);
    ::kill(m_zygote.pid, SIGKILL);
    reap(m_zygote.pid);
    m_zygote = {};
    m_noZygote = true;
    return false;
}

bool ShareReaders::start(Reader& reader)
{
    int sockets[2];
    if (m_cannotStart || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return false;
    pid_t pid = -1;
    bool child = false;
    bool started = forkFromZygote(sockets[1], pid);
    if (!started)
        child = started = spawnReader(m_options.program, sockets[1], pid);
    ::close(sockets[1]);
    // Opened while the reader waits for its greeting: the process id cannot have gone to another.
    const int pidfd = started ? pidfdOpen(pid) : -1;
    const share_reader::Hello hello{m_options.timeoutMs, m_options.port, m_options.account.login,
                                    m_options.account.password};
    if (!started || pidfd < 0 || !share_reader::writeAll(sockets[0], share_reader::encode(hello))) {
        if (started) {
            ::kill(pid, SIGKILL);
            if (child)
                reap(pid);
            else if (pidfd >= 0)
                hasEnded(pidfd, -1);
        } else {
            m_cannotStart = true;
        }
        if (pidfd >= 0)
            ::close(pidfd);
        ::close(sockets[0]);
        return false;
    }
    reader = Reader{};
    reader.pid = pid;
    reader.pidfd = pidfd;
    reader.child = child;
    reader.socket = sockets[0];
    return true;
}

// The reader with the fewest requests in flight, below room; a new one while every running one has
// some.
ShareReaders::Reader* ShareReaders::readerWithRoom(std::size_t room)
{
    Reader* chosen = nullptr;
    std::size_t running = 0;
    for (Reader& reader : m_readers) {
        if (reader.pid <= 0)
            continue;
        ++running;
        if (reader.tags.size() < room && (!chosen || reader.tags.size() < chosen->tags.size()))
            chosen = &reader;
    }
    if ((!chosen || !chosen->tags.empty()) && running < m_allowed) {
        auto free = std::find_if(m_readers.begin(), m_readers.end(), [](const Reader& r) { return r.pid <= 0; });
        if (free == m_readers.end()) {
            m_readers.emplace_back();
            free = std::prev(m_readers.end());
        }
        if (start(*free))
            chosen = &*free;
    }
    return chosen;
}

bool ShareReaders::sendRequest(const share_reader::Request& request)
{
    // A listing waits behind the reads of a reader rather than for a reader with room: the reads
    // fill them all.
    const bool listing = request.kind == share_reader::RequestKind::List;
    Reader* chosen = readerWithRoom(m_options.requestsEach + (listing ? 1 : 0));
    if (!chosen)
        return false;
    if (!share_reader::writeAll(chosen->socket, share_reader::encode(request))) {
        std::vector<Answer> lost;
        end(*chosen, lost);  // its earlier requests: the caller learns of them at its next receive
        m_lostAnswers.insert(m_lostAnswers.end(), std::make_move_iterator(lost.begin()),
                             std::make_move_iterator(lost.end()));
        return false;
    }
    chosen->tags.push_back(request.tag);
    return true;
}

bool ShareReaders::send(std::uint32_t tag, const std::string& url, std::int64_t listedSize)
{
    return sendRequest({tag, url, listedSize, share_reader::RequestKind::Read});
}

std::optional<std::uint32_t> ShareReaders::listAhead(const std::string& directory)
{
    const std::uint32_t ticket = kListingTag | (++m_lastListing & ~kListingTag);
    m_listings.emplace(ticket, std::nullopt);
    if (!sendRequest({ticket, directory, -1, share_reader::RequestKind::List})) {
        m_listings.erase(ticket);
        return std::nullopt;
    }
    return ticket;
}

std::optional<ShareReaders::Answer> ShareReaders::awaitListing(std::uint32_t ticket, int waitMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const auto found = m_listings.find(ticket);
        if (found == m_listings.end())
            return std::nullopt;
        if (found->second) {
            std::optional<Answer> answer = std::move(found->second);
            m_listings.erase(found);
            return answer->lost ? std::nullopt : answer;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            m_listings.erase(found);
            return std::nullopt;
        }
        // Answers to reads that come meanwhile are the next receive's.
        pollReaders(static_cast<int>(left), m_heldAnswers);
    }
}

void ShareReaders::forgetListing(std::uint32_t ticket)
{
    m_listings.erase(ticket);
}

std::size_t ShareReaders::inFlight() const
{
    std::size_t count = 0;
    for (const Reader& reader : m_readers)
        count += static_cast<std::size_t>(std::count_if(reader.tags.begin(), reader.tags.end(),
                                                         [](std::uint32_t tag) { return !isListing(tag); }));
    return count;
}

void ShareReaders::receive(int waitMs, std::vector<Answer>& answers)
{
    const std::size_t before = answers.size();
    for (std::vector<Answer>* kept : {&m_lostAnswers, &m_heldAnswers}) {
        answers.insert(answers.end(), std::make_move_iterator(kept->begin()), std::make_move_iterator(kept->end()));
        kept->clear();
    }
    pollReaders(answers.size() > before ? 0 : waitMs, answers);
}

void ShareReaders::pollReaders(int waitMs, std::vector<Answer>& answers)
{
    std::vector<pollfd> watched;
    std::vector<Reader*> owners;
    for (Reader& reader : m_readers) {
        if (reader.pid > 0 && !reader.tags.empty()) {
            watched.push_back(pollfd{reader.socket, POLLIN, 0});
            owners.push_back(&reader);
        }
    }
    if (watched.empty())
        return;
    const int ready = ::poll(watched.data(), watched.size(), waitMs);
    if (ready <= 0)
        return;
    for (std::size_t i = 0; i < watched.size(); ++i) {
        if (watched[i].revents != 0 && !takeBytes(*owners[i], answers))
            end(*owners[i], answers);
    }
}

// A listing goes to those asked for, an answer to a read to the caller.
void ShareReaders::file(Answer answer, std::vector<Answer>& answers)
{
    if (!isListing(answer.tag)) {
        answers.push_back(std::move(answer));
        return;
    }
    if (const auto asked = m_listings.find(answer.tag); asked != m_listings.end())
        asked->second = std::move(answer);
}

// Takes what the reader has sent, answers completed on the way; false when the reader is gone or
// sent what is no answer.
bool ShareReaders::takeBytes(Reader& reader, std::vector<Answer>& answers)
{
    for (;;) {
        const bool inHeader = reader.headerGot < sizeof reader.header;
        char* target = inHeader ? reader.header + reader.headerGot : reader.answer.bytes.data() + reader.bodyGot;
        const std::size_t wanted =
            inHeader ? sizeof reader.header - reader.headerGot : reader.answer.bytes.size() - reader.bodyGot;
        if (wanted > 0) {
            const ssize_t got = ::recv(reader.socket, target, wanted, MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return true;
            if (got <= 0)
                return false;
            (inHeader ? reader.headerGot : reader.bodyGot) += static_cast<std::size_t>(got);
            if (static_cast<std::size_t>(got) < wanted)
                continue;
        }
        if (inHeader) {
            const share_reader::AnswerHeader header = share_reader::decodeAnswerHeader(reader.header);
            if (reader.tags.empty() || header.tag != reader.tags.front() || header.size > kMaxAnswer)
                return false;
            reader.answer.tag = header.tag;
            reader.answer.error = header.error;
            if (header.error == 0 && header.waitedUs != share_reader::kNotTimed && !isListing(header.tag))
                noteWait(header.waitedUs);
            reader.answer.bytes.resize(header.size);
            reader.bodyGot = 0;
            if (header.size > 0)
                continue;
        }
        file(std::move(reader.answer), answers);
        reader.answer = Answer{};
        reader.tags.pop_front();
        reader.headerGot = 0;
        reader.bodyGot = 0;
        if (reader.tags.empty())
            return true;
    }
}

// The least of a few waits: a read held up by this machine's own load waits longer than the link
// makes it. Each wait worth kWaitPerConnectionUs is one more connection with work while it
// waits; reads come back faster than that from a server as near as this machine's own.
void ShareReaders::noteWait(std::uint32_t waitedUs)
{
    constexpr std::size_t kWaitPerConnectionUs = 500;
    if (m_timedReads >= kTimedReads)
        return;
    m_leastWaitUs = std::min(m_leastWaitUs, waitedUs);
    if (++m_timedReads < kTimedReads)
        return;
    // In 64 bits: a wait near the field's limit must not wrap round to a few connections.
    const std::size_t pays = (std::size_t{m_leastWaitUs} + kWaitPerConnectionUs - 1) / kWaitPerConnectionUs;
    m_allowed = std::clamp(pays, m_allowed, m_options.connections);
}

void ShareReaders::end(Reader& reader, std::vector<Answer>& answers)
{
    if (reader.pid > 0) {
        ::syscall(SYS_pidfd_send_signal, reader.pidfd, SIGKILL, nullptr, 0);
        awaitEnd(reader);
        ::close(reader.socket);
    }
    const std::deque<std::uint32_t> tags = std::move(reader.tags);
    reader = Reader{};
    for (std::uint32_t tag : tags)
        file(Answer{tag, 0, true, {}}, answers);
}

void ShareReaders::abandonInFlight(std::vector<Answer>& answers)
{
    for (Reader& reader : m_readers) {
        if (reader.pid > 0 && std::any_of(reader.tags.begin(), reader.tags.end(),
                                          [](std::uint32_t tag) { return !isListing(tag); }))
            end(reader, answers);
    }
}

}  // namespace corvinax
