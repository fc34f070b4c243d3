/*
 * Passes TCP traffic between clients and a target port with a set delay each way. One acceptor
 * thread opens and closes the listening socket while the relay runs and pairs each client with a
 * new connection to the target. Each connection has four threads: in each direction one reads and
 * queues chunks with their due time, the other sends them when due. m_mutex guards the flags, the
 * listener and the connection list, while every direction has its own mutex for its queue. stall,
 * cut and resume set flags and, where needed, wake the waiting threads.
 */
#include "support/delay_relay.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace corvinax::test {

using Clock = std::chrono::steady_clock;

// One way of a connection: carry fills the queue, deliver empties it. The mutex guards chunks and
// ended; from and to are set before the threads start and stay as they are.
struct DelayRelay::Direction {
    int from = -1;
    int to = -1;
    std::mutex mutex;
    std::condition_variable changed;
    // In order of arrival. The delay is the same for all, so the front is also the next one due.
    std::deque<std::pair<Clock::time_point, std::string>> chunks;
    // Set when reading ends. deliver still sends what is queued before it stops.
    bool ended = false;
};

// The threads refer to this object, so it must keep its address and may go only after all four are
// joined.
struct DelayRelay::Connection {
    int client = -1;
    int server = -1;
    Direction up;    // client to server
    Direction down;  // server to client
    std::thread threads[4];
};

namespace {

// Otherwise the kernel may hold small writes back until earlier ones are acknowledged, a delay on
// top of the relay's own.
void noDelay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

int connectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    noDelay(fd);
    return fd;
}

DelayRelay::DelayRelay(int targetPort, std::chrono::microseconds oneWayDelay)
    : m_targetPort(targetPort), m_delay(oneWayDelay)
{
    // Listening before the thread starts makes port() valid once the constructor is done.
    if (::pipe2(m_wake, O_CLOEXEC) != 0 || !listen())
        throw std::runtime_error("the relay cannot listen");
    m_acceptor = std::thread([this] { acceptAll(); });
}

DelayRelay::~DelayRelay()
{
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
        m_stalled = false;
    }
    m_resumed.notify_all();
    (void)!::write(m_wake[1], "x", 1);
    // Joined first, so that no connection can be added after closeConnections has taken the list.
    m_acceptor.join();
    closeConnections();
    if (m_listener >= 0)
        ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

// On the same port again after a cut, so that the clients find the server where it was.
bool DelayRelay::listen()
{
    // Not blocking: a connection that poll saw may be gone (its client killed) before the accept,
    // which would then wait for the next one and hold the relay's end.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Old connections of this port may linger in the kernel after a cut, and without this option
    // they could make the new bind fail.
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    // 0 at the first call, which lets the kernel pick a free port; getsockname reads it back and
    // later calls bind the same one.
    at.sin_port = htons(static_cast<std::uint16_t>(m_port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(m_listener, 64) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        ::close(m_listener);
        m_listener = -1;
        return false;
    }
    m_port = ntohs(at.sin_port);
    return true;
}

// The listening socket is opened and closed here alone, as cut and resume ask.
void DelayRelay::acceptAll()
{
    // Each round first brings the listener in line with m_refusing, then waits for a client or a
    // wake byte.
    for (;;) {
        int listener = -1;
        {
            const std::lock_guard lock(m_mutex);
            if (m_ending)
                return;
            if (m_refusing && m_listener >= 0) {
                ::close(m_listener);
                m_listener = -1;
            } else if (!m_refusing && m_listener < 0) {
                listen();
            }
            listener = m_listener;
            m_listenerChanged.notify_all();
        }
        pollfd watched[2] = {{m_wake[0], POLLIN, 0}, {listener, POLLIN, 0}};
        ::poll(watched, listener >= 0 ? 2 : 1, -1);
        // A wake byte goes before a waiting client, so the flags are read again before anything is
        // accepted.
        if (watched[0].revents != 0) {
            char byte;
            (void)!::read(m_wake[0], &byte, 1);
            continue;
        }
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const int server = connectLoopback(m_targetPort);
        // With no server at the target the client gets in and is closed at once, and it is not
        // counted.
        if (server < 0) {
            ::close(client);
            continue;
        }
        ++m_accepted;
        noDelay(client);
        auto connection = std::make_unique<Connection>();
        connection->client = client;
        connection->server = server;
        connection->up.from = connection->down.to = client;
        connection->up.to = connection->down.from = server;
        // Stays valid after the move below, which moves the pointer and not the connection.
        Connection& c = *connection;
        c.threads[0] = std::thread([this, &c] { carry(c.up); });
        c.threads[1] = std::thread([this, &c] { deliver(c.up); });
        c.threads[2] = std::thread([this, &c] { carry(c.down); });
        c.threads[3] = std::thread([this, &c] { deliver(c.down); });
        const std::lock_guard lock(m_mutex);
        m_connections.push_back(std::move(connection));
    }
}

// Reads what arrives and stamps it with the moment it may go on.
void DelayRelay::carry(Direction& direction)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(direction.from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // Locked only after the read, which may block for long and would keep deliver from the
        // queue.
        const std::lock_guard lock(direction.mutex);
        if (got <= 0) {
            direction.ended = true;
            direction.changed.notify_all();
            return;
        }
        direction.chunks.emplace_back(Clock::now() + m_delay, std::string(buffer, static_cast<std::size_t>(got)));
        direction.changed.notify_all();
    }
}

// Sends the chunks in order, none before its due time or during a stall. With a delay of 5 ms, a
// chunk read at 100 ms goes out at 105 ms; if a stall lasts until 300 ms, it goes then and the
// overdue ones follow at once. The end of input is passed on as a half-close, so the other
// direction can go on.
void DelayRelay::deliver(Direction& direction)
{
    for (;;) {
        std::pair<Clock::time_point, std::string> chunk;
        {
            std::unique_lock lock(direction.mutex);
            direction.changed.wait(lock, [&] { return direction.ended || !direction.chunks.empty(); });
            if (direction.chunks.empty()) {
                ::shutdown(direction.to, SHUT_WR);
                return;
            }
            chunk = std::move(direction.chunks.front());
            direction.chunks.pop_front();
        }
        // Sleeping without the direction's lock lets carry go on stamping new chunks, so the
        // delays do not add up.
        std::this_thread::sleep_until(chunk.first);
        {
            std::unique_lock lock(m_mutex);
            m_resumed.wait(lock, [this] { return !m_stalled; });
        }
        std::string_view rest = chunk.second;
        while (!rest.empty()) {
            // May take only a part of the chunk. MSG_NOSIGNAL makes a closed peer an error here
            // instead of a signal that ends the program.
            const ssize_t sent = ::send(direction.to, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return;
            rest.remove_prefix(static_cast<std::size_t>(sent));
        }
    }
}

// Holds back sending only: a chunk already past the check still goes out, and carry goes on
// reading, so the queues grow.
void DelayRelay::stall()
{
    const std::lock_guard lock(m_mutex);
    m_stalled = true;
}

// Ends a stall as well as a cut, and returns once the listener is open, so that clients can
// connect right away.
void DelayRelay::resume()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stalled = false;
        m_refusing = false;
    }
    m_resumed.notify_all();
    wakeAcceptor([this] { return m_listener >= 0; });
}

void DelayRelay::cut()
{
    {
        const std::lock_guard lock(m_mutex);
        m_refusing = true;
    }
    // The listener goes first, so that cut clients cannot come straight back. By then the acceptor
    // has also stored any connection it was setting up, and closeConnections finds it.
    wakeAcceptor([this] { return m_listener < 0; });
    closeConnections();
}

// done runs with m_mutex held and is tested before the first wait, so a change made before that is
// not missed.
void DelayRelay::wakeAcceptor(const std::function<bool()>& done)
{
    (void)!::write(m_wake[1], "x", 1);
    std::unique_lock lock(m_mutex);
    m_listenerChanged.wait(lock, done);
}

// A stalled relay lets its threads go when the connections close.
void DelayRelay::closeConnections()
{
    std::list<std::unique_ptr<Connection>> connections;
    {
        const std::lock_guard lock(m_mutex);
        // Taken out under the lock but closed without it, as the senders need m_mutex to leave a
        // stall.
        connections.swap(m_connections);
        m_stalled = false;
    }
    m_resumed.notify_all();
    for (auto& connection : connections) {
        ::shutdown(connection->client, SHUT_RDWR);
        ::shutdown(connection->server, SHUT_RDWR);
        for (Direction* direction : {&connection->up, &connection->down}) {
            const std::lock_guard lock(direction->mutex);
            direction->ended = true;
            // Data not yet sent is dropped. A sender asleep until a due time is not woken, so the
            // join below may take about one delay.
            direction->chunks.clear();
            direction->changed.notify_all();
        }
        // The sockets are closed only after the join; a thread still running could otherwise use a
        // number the system has given to another file.
        for (std::thread& thread : connection->threads)
            thread.join();
        ::close(connection->client);
        ::close(connection->server);
    }
}

}  // namespace corvinax::test
