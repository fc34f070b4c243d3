/*
 * Runs a small Python mail server as a child process and reads back the messages it stored. Two
 * pipes join the sides: the child's standard input, whose end tells it to quit, and its standard
 * output, which brings a line with the port and then one for each message kept. The constructor
 * takes the first line; waitForMessage() turns a later one into a Message, read from the files
 * with that number. Both go through nextLine(), which holds unread bytes in m_pending between
 * calls.
 */
#include "support/smtp_sink.h"

#include "platform/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvinax::test {

namespace {

// The interpreter Debian's python3-aiosmtpd belongs to, whatever python3 comes first in PATH.
constexpr const char* kPython = "/usr/bin/python3";

// Each message is written whole before its line is printed, so the line says the files are
// complete. The server ends when its standard input does, which is also when the test process
// goes away without its destructor.
constexpr const char* kServer = R"(import asyncio
import os
import sys

from aiosmtpd.smtp import SMTP

folder = sys.argv[1]


class Keep:
    def __init__(self):
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(folder, "message-%d" % self.count)
        with open(base + ".envelope", "w") as out:
            out.write(envelope.mail_from + "\n")
            for recipient in envelope.rcpt_tos:
                out.write(recipient + "\n")
        with open(base + ".content", "wb") as out:
            out.write(envelope.original_content)
        print("kept %d" % self.count, flush=True)
        return "250 Message accepted for delivery"


async def main():
    loop = asyncio.get_running_loop()
    handler = Keep()
    server = await loop.create_server(lambda: SMTP(handler, hostname="localhost"), "127.0.0.1", 0)
    gone = loop.create_future()

    def read_input():
        if not os.read(0, 4096):
            loop.remove_reader(0)
            if not gone.done():
                gone.set_result(None)

    loop.add_reader(0, read_input)
    print("listening %d" % server.sockets[0].getsockname()[1], flush=True)
    await gone
    server.close()


asyncio.run(main())
)";

// The reset to -1 makes a second call harmless and lets nextLine() see that the pipe is gone.
void closeIfOpen(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}  // namespace

std::string SmtpSink::unavailable()
{
    if (::access(kPython, X_OK) != 0)
        return std::string(kPython) + " is missing";
    // The import is tried in the same interpreter that will run the server, so another python3 in
    // PATH cannot change the result.
    ChildRun run;
    run.arguments = {kPython, "-c", "import aiosmtpd"};
    run.timeout = std::chrono::seconds(30);
    const ChildOutcome outcome = runChild(run);
    if (!outcome.succeeded())
        return "python3 has no aiosmtpd (python3-aiosmtpd): " + outcome.lastErrorLine;
    return {};
}

SmtpSink::SmtpSink()
{
    const std::string script = m_dir.file("smtp_sink.py");
    const std::string messages = m_dir.file("messages");
    const std::string log = m_dir.file("server.log");
    writeFile(script, kServer);
    std::filesystem::create_directory(messages);
    int input[2];
    int events[2];
    // Close-on-exec keeps these ends out of other programs the tests start: a copy of the write
    // end held there would keep the server's input from ending.
    if (::pipe2(input, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe for the mail server");
    if (::pipe2(events, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        throw std::runtime_error("cannot make a pipe for the mail server");
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The actions run in the order they are added. The copies made as 0 and 1 lose close-on-exec
    // and stay open in the child; everything from 3 up is closed last, once the pipe ends have
    // been copied.
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, events[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Group 0 means a new group whose id is the child's pid, which kill(-m_pid) in stop() depends
    // on.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    const char* arguments[] = {kPython, script.c_str(), messages.c_str(), nullptr};
    // posix_spawn returns its error number instead of setting errno, so strerror() gets this
    // value.
    const int failed =
        ::posix_spawn(&m_pid, kPython, &actions, &attributes, const_cast<char* const*>(arguments), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(events[1]);
    // Only the parent's ends are left open here. If events[1] were still open, read() would not
    // report the end of the output after the server has gone.
    m_input = input[1];
    m_events = events[0];
    if (failed != 0) {
        m_pid = -1;
        closeIfOpen(m_input);
        closeIfOpen(m_events);
        throw std::runtime_error(std::string("cannot start the mail server: ") + std::strerror(failed));
    }
    const auto line = nextLine(std::chrono::steady_clock::now() + std::chrono::seconds(30));
    if (!line || !line->starts_with("listening ")) {
        const std::string why = readFile(log);
        // The destructor does not run for an object whose constructor throws, so the child has to
        // be ended here; m_dir is complete by now and removes itself.
        stop();
        throw std::runtime_error("the mail server did not come up: " + why);
    }
    // "listening " has ten characters: "listening 40123" gives 40123.
    m_port = std::stoi(line->substr(10));
}

SmtpSink::~SmtpSink()
{
    stop();
}

void SmtpSink::stop()
{
    closeIfOpen(m_input);
    closeIfOpen(m_events);
    if (m_pid > 0) {
        ::kill(-m_pid, SIGKILL);
        // A signal can interrupt the wait, which is then repeated so that the killed child is
        // reaped.
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
}

std::optional<std::string> SmtpSink::nextLine(std::chrono::steady_clock::time_point deadline)
{
    // Lines already buffered are served first, even when the deadline has passed or the pipe is
    // closed.
    while (true) {
        const std::size_t newline = m_pending.find('\n');
        if (newline != std::string::npos) {
            std::string line = m_pending.substr(0, newline);
            m_pending.erase(0, newline + 1);
            return line;
        }
        const auto now = std::chrono::steady_clock::now();
        if (m_events < 0 || now >= deadline)
            return std::nullopt;
        pollfd watched{m_events, POLLIN, 0};
        // Rounded up, so that a remaining 0.4 ms becomes 1 and poll() does not give up before the
        // deadline.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        const int ready = ::poll(&watched, 1, static_cast<int>(wait));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t got = ::read(m_events, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // At the end of the output an unfinished line stays in m_pending and is not returned. With
        // the pipe closed, later calls return without waiting.
        if (got <= 0) {
            closeIfOpen(m_events);
            return std::nullopt;
        }
        m_pending.append(buffer, static_cast<std::size_t>(got));
    }
}

std::optional<SmtpSink::Message> SmtpSink::waitForMessage(std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // One deadline covers the whole call, so skipped lines do not lengthen the wait.
    while (const auto line = nextLine(deadline)) {
        if (!line->starts_with("kept "))
            continue;
        // "kept 3" leads to messages/message-3.envelope and message-3.content.
        const std::string base = m_dir.file("messages/message-" + line->substr(5));
        Message message;
        const std::string envelope = readFile(base + ".envelope");
        std::size_t at = 0;
        // The first line is the sender, the others are recipients. For "a\nb\n" the position goes
        // 0, 2, 4 and stops at the size, so the last newline adds no empty recipient.
        for (bool first = true; at < envelope.size(); first = false) {
            const std::size_t end = envelope.find('\n', at);
            const std::string address = envelope.substr(at, end - at);
            if (first)
                message.sender = address;
            else
                message.recipients.push_back(address);
            at = end == std::string::npos ? envelope.size() : end + 1;
        }
        message.content = readFile(base + ".content");
        return message;
    }
    return std::nullopt;
}

}  // namespace corvinax::test
