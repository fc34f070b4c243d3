// corvinax-share-reader: one connection of the program to the file servers, in a process of its own.
// The program starts several and reads the reports of a share through all of them at once; the SMB
// client keeps state of its own for the whole process, so that one client to a process is the way
// to have several at once. Standard input is a socket to the program: a greeting, then requests to
// read a file or list a directory, each answered in turn on the same socket.
//
// With --zygote, standard input is a socket on which the program sends the sockets of new readers:
// the SMB client, a hundred libraries, is loaded once here, and each reader is a fork of this
// process that starts with it loaded.

#include "platform/share_reader_protocol.h"
#include "platform/smb_client_library.h"
#include "platform/smb_files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <time.h>
#include <unistd.h>

using namespace corvinax;

namespace {

std::int64_t microseconds(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// What a read waited for the server: its time less this process's own work. It tells the run how
// far away the server is, and so how many connections pay.
class ReadTimer {
public:
    ReadTimer() : m_wall(microseconds(CLOCK_MONOTONIC)), m_cpu(microseconds(CLOCK_PROCESS_CPUTIME_ID)) {}
    std::uint32_t waitedUs() const
    {
        const std::int64_t waited = (microseconds(CLOCK_MONOTONIC) - m_wall) - (microseconds(CLOCK_PROCESS_CPUTIME_ID) - m_cpu);
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(waited, 0, share_reader::kNotTimed - 1));
    }

private:
    std::int64_t m_wall;
    std::int64_t m_cpu;
};

int serve(int fd)
{
    share_reader::Hello hello;
    if (!share_reader::readHello(fd, hello))
        return 1;
    const SmbCredentials account{hello.login, hello.password};
    SmbFiles files([&account] { return account; }, hello.timeoutMs, hello.port);
    share_reader::Request request;
    std::string bytes;
    bool connected = false;  // the first request also makes the connection: its time says nothing of a read
    while (share_reader::readRequest(fd, request)) {
        int error = 0;
        std::uint32_t waitedUs = share_reader::kNotTimed;
        if (request.kind == share_reader::RequestKind::List) {
            const auto entries = files.list(request.url);
            bytes = entries ? share_reader::encodeListing(*entries) : std::string();
            error = entries ? 0 : EIO;
        } else {
            const ReadTimer timer;
            if (!files.readUrl(request.url, bytes, request.listedSize))
                error = files.lastError();
            else if (connected)
                waitedUs = timer.waitedUs();
        }
        connected = true;
        const share_reader::AnswerHeader header{request.tag, error, static_cast<std::uint32_t>(bytes.size()), waitedUs};
        if (!share_reader::writeAll(fd, share_reader::encode(header)) || !share_reader::writeAll(fd, bytes))
            return 1;
    }
    return 0;
}

// Ends when the program closes its end; the readers, reaped by the system, go on until theirs close.
// A reader ends as the single reader does (main), without the libraries' own ends.
int runZygote(int control)
{
    smbClientLibrary();
    std::signal(SIGCHLD, SIG_IGN);
    for (;;) {
        const int socket = share_reader::receiveSocket(control);
        if (socket < 0)
            return 0;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(control);
            std::signal(SIGCHLD, SIG_DFL);
            ::_exit(serve(socket));
        }
        ::close(socket);
        if (!share_reader::writePid(control, pid < 0 ? -1 : pid))
            return 0;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (argc > 1 && std::string_view(argv[1]) == "--zygote")
        return runZygote(0);
    // The connection is closed by then and nothing is buffered: the hundred libraries' own ends,
    // run by a normal exit, would only keep the run waiting for its readers at its end.
    ::_exit(serve(0));
}
