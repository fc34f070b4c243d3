#include "platform/child_process.h"

#include "platform/error.h"
#include "platform/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace corvinax {

namespace {

// As much of the child's standard error as is held in memory at once, and as much of one line as
// is kept: the end of a line is where a program says what went wrong.
constexpr std::size_t kChunk = 64 * 1024;

// Where execvp looks when there is no PATH at all.
constexpr std::string_view kDefaultPath = "/bin:/usr/bin";

bool holdsNul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

void checkRun(const ChildRun& run)
{
    if (run.arguments.empty() || run.arguments.front().empty())
        throw Error("No program to run");
    for (const std::string& argument : run.arguments) {
        if (holdsNul(argument))
            throw Error("An argument of " + run.arguments.front() + " holds a NUL byte");
    }
    for (const auto& [name, value] : run.environment) {
        if (name.empty() || name.find('=') != std::string::npos || holdsNul(name) || holdsNul(value))
            throw Error("Not an environment variable for " + run.arguments.front() + ": " + name);
    }
}

std::vector<std::string> childEnvironment(const ChildRun& run)
{
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry)
        entries.emplace_back(*entry);
    for (const auto& [name, value] : run.environment) {
        const std::string prefix = name + "=";
        std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(prefix); });
        entries.push_back(prefix + value);
    }
    return entries;
}

// The file the child is to be: a name with a '/' is a path already; any other is looked up as
// execvp looks it up, but in the PATH the child gets, so that a run which sets PATH finds its
// program where the child itself would. 0, or the error execvp would give.
int locate(const std::string& program, const std::vector<std::string>& environment, std::string& found)
{
    if (program.find('/') != std::string::npos) {
        found = program;
        return 0;
    }
    std::string_view directories = kDefaultPath;
    for (const std::string& entry : environment) {
        if (entry.starts_with("PATH="))
            directories = std::string_view(entry).substr(5);
    }
    int error = ENOENT;
    while (true) {
        const std::size_t colon = directories.find(':');
        const std::string_view directory = directories.substr(0, colon);
        const std::string candidate = (directory.empty() ? std::string(".") : std::string(directory)) + "/" + program;
        struct stat status {};
        if (::stat(candidate.c_str(), &status) == 0) {
            if (S_ISREG(status.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
                found = candidate;
                return 0;
            }
            error = EACCES;
        }
        if (colon == std::string_view::npos)
            return error;
        directories.remove_prefix(colon + 1);
    }
}

// A pipe end numbered 0, 1 or 2 (this process runs with one of those closed) would be overwritten
// by the child's own before it is handed on.
int aboveStandard(int fd)
{
    if (fd > 2)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

struct Pipe {
    FileDescriptor read{-1};
    FileDescriptor write{-1};
};

// 0, or the error.
int makePipe(Pipe& pipe)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    pipe.read = FileDescriptor(aboveStandard(fds[0]));
    pipe.write = FileDescriptor(aboveStandard(fds[1]));
    if (pipe.read.get() < 0 || pipe.write.get() < 0)
        return EMFILE;
    return 0;
}

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A write to a pipe whose reader has gone raises SIGPIPE at the thread that wrote. Blocked in this
// thread while the child is fed, and taken back afterwards, it ends neither the program nor calls
// a handler the program set up for pipes of its own.
class SigpipeHeld {
public:
    SigpipeHeld()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_before);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeHeld()
    {
        if (m_raised && !m_wasPending) {
            const timespec none{};
            while (sigtimedwait(&m_pipe, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

    void raised() { m_raised = true; }

private:
    sigset_t m_pipe;
    sigset_t m_before;
    bool m_wasPending = false;
    bool m_raised = false;
};

// The last line worth showing of what the child wrote to its standard error, from the pieces as
// they come.
class LastLine {
public:
    void add(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const std::size_t newline = bytes.find('\n');
            m_line.append(bytes.substr(0, newline));
            if (m_line.size() > kChunk)
                m_line.erase(0, m_line.size() - kChunk);
            if (newline == std::string_view::npos)
                return;
            endLine();
            bytes.remove_prefix(newline + 1);
        }
    }

    std::string take()
    {
        endLine();
        return std::move(m_last);
    }

private:
    void endLine()
    {
        std::erase(m_line, '\r');
        if (m_line.find_first_not_of(" \t") != std::string::npos)
            m_last = m_line;
        m_line.clear();
    }

    std::string m_line;
    std::string m_last;
};

// The child until it is reaped; one left by an error on the way is killed with its group.
class Running {
public:
    explicit Running(pid_t pid) : m_pid(pid) {}
    ~Running()
    {
        if (!m_reaped)
            killGroup();
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    pid_t pid() const { return m_pid; }
    bool reaped() const { return m_reaped; }
    int status() const { return m_status; }
    // The status could not be had (waitpid failed): the child's end is unknown, never a success.
    int lostStatus() const { return m_lost; }

    void reap()
    {
        while (::waitpid(m_pid, &m_status, 0) < 0) {
            if (errno != EINTR) {
                m_lost = errno;
                break;
            }
        }
        m_reaped = true;
    }
    bool reapIfEnded()
    {
        int status = 0;
        errno = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
            return false;
        m_status = status;
        m_reaped = true;
        return true;
    }
    // The group keeps the child's number while the child is not reaped, so the signal reaches no
    // one else.
    // A child that left its group is killed by its own number too. One that cannot die at once
    // (waiting on a hung mount) is waited for a while, then left: the run must end.
    void killGroup()
    {
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!reapIfEnded() && std::chrono::steady_clock::now() < giveUp) {
            if (errno == ECHILD) {
                m_lost = ECHILD;
                m_reaped = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    pid_t m_pid;
    int m_status = 0;
    int m_lost = 0;
    bool m_reaped = false;
};

// 0 and the child, or the error.
int spawn(const std::string& path, const ChildRun& run, const std::vector<std::string>& environment, int input,
          int errors, pid_t& pid)
{
    std::vector<char*> arguments;
    for (const std::string& argument : run.arguments)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    std::vector<char*> variables;
    for (const std::string& entry : environment)
        variables.push_back(const_cast<char*>(entry.c_str()));
    variables.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors, 2);
    // Descriptors another thread opens without close-on-exec while this one spawns stay here too.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The child starts with the signals as a new program has them, whatever this process ignores or
    // blocks, and in a group of its own, so that a timeout ends everything it started.
    sigset_t none;
    sigset_t everything;
    sigemptyset(&none);
    sigfillset(&everything);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &everything);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    const int failed = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, arguments.data(), variables.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return failed;
}

// Through the system call itself: the C++ side of Debian 12's <sys/pidfd.h> cannot link its function.
int openProcess(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

ChildOutcome notStarted(int error)
{
    ChildOutcome outcome;
    outcome.end = ChildOutcome::End::NotStarted;
    outcome.failure = std::strerror(error);
    return outcome;
}

}  // namespace

ChildOutcome runChild(const ChildRun& run)
{
    checkRun(run);
    // A scheduler may start the program with SIGCHLD ignored, and children's statuses then vanish:
    // a failed command would read as one that went through.
    struct sigaction childSignal {};
    if (::sigaction(SIGCHLD, nullptr, &childSignal) == 0 && childSignal.sa_handler == SIG_IGN)
        ::signal(SIGCHLD, SIG_DFL);
    const std::vector<std::string> environment = childEnvironment(run);
    std::string path;
    if (const int error = locate(run.arguments.front(), environment, path))
        return notStarted(error);
    Pipe input;
    Pipe errors;
    if (const int error = makePipe(input))
        return notStarted(error);
    if (const int error = makePipe(errors))
        return notStarted(error);

    // A century stands for no bound at all, and keeps the deadline within the clock's range.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::min<std::chrono::milliseconds>(run.timeout, std::chrono::hours(24 * 365 * 100));
    pid_t pid = -1;
    if (const int error = spawn(path, run, environment, input.read.get(), errors.write.get(), pid))
        return notStarted(error);
    Running child(pid);
    input.read.close();
    errors.write.close();
    setNonBlocking(input.write.get());
    setNonBlocking(errors.read.get());
    // Readable once the child has ended. Without it (a kernel before 5.3) the end is looked for
    // between short waits.
    const FileDescriptor ended(openProcess(pid));

    SigpipeHeld sigpipe;
    LastLine lastLine;
    std::string buffer(kChunk, '\0');
    const auto readErrors = [&] {
        const ssize_t got = ::read(errors.read.get(), buffer.data(), buffer.size());
        if (got > 0)
            lastLine.add(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        else if (got == 0 || (errno != EAGAIN && errno != EINTR))
            errors.read.close();
    };
    std::size_t written = 0;
    if (run.input.empty())
        input.write.close();

    // Only the child's end ends the wait: standard error may stay open in a process the child left
    // behind, and standard input closed by a child still at work.
    while (!child.reaped()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        if (ended.get() < 0)
            wait = std::min<decltype(wait)>(wait, 10);
        pollfd watched[3];
        nfds_t count = 0;
        int endedAt = -1;
        int inputAt = -1;
        int errorsAt = -1;
        if (ended.get() >= 0) {
            endedAt = static_cast<int>(count);
            watched[count++] = pollfd{ended.get(), POLLIN, 0};
        }
        if (input.write.get() >= 0) {
            inputAt = static_cast<int>(count);
            watched[count++] = pollfd{input.write.get(), POLLOUT, 0};
        }
        if (errors.read.get() >= 0) {
            errorsAt = static_cast<int>(count);
            watched[count++] = pollfd{errors.read.get(), POLLIN, 0};
        }
        const int ready = ::poll(watched, count, static_cast<int>(std::min<decltype(wait)>(wait, INT_MAX)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            // Only a system out of memory fails a poll; the child is not left running unwatched.
            break;
        }
        if (inputAt >= 0 && watched[inputAt].revents != 0) {
            while (written < run.input.size()) {
                const ssize_t put = ::write(input.write.get(), run.input.data() + written,
                                            std::min(run.input.size() - written, kChunk));
                if (put > 0) {
                    written += static_cast<std::size_t>(put);
                } else if (put < 0 && errno == EINTR) {
                    continue;
                } else if (put < 0 && errno == EAGAIN) {
                    break;
                } else {
                    // The child no longer reads: what it did not take is no fault of the run.
                    if (put < 0 && errno == EPIPE)
                        sigpipe.raised();
                    written = run.input.size();
                }
            }
            if (written == run.input.size())
                input.write.close();
        }
        if (errorsAt >= 0 && watched[errorsAt].revents != 0)
            readErrors();
        if (endedAt >= 0 && watched[endedAt].revents != 0)
            child.reap();
        else if (ended.get() < 0)
            child.reapIfEnded();
    }

    ChildOutcome outcome;
    if (!child.reaped()) {
        child.killGroup();
        outcome.end = ChildOutcome::End::TimedOut;
    } else if (child.lostStatus() != 0) {
        outcome.end = ChildOutcome::End::Exited;
        outcome.status = -1;
        outcome.failure = std::string("exit status lost: ") + std::strerror(child.lostStatus());
    } else if (WIFEXITED(child.status())) {
        outcome.end = ChildOutcome::End::Exited;
        outcome.status = WEXITSTATUS(child.status());
    } else {
        outcome.end = ChildOutcome::End::Signalled;
        outcome.status = WTERMSIG(child.status());
    }
    // What the child wrote before it ended is in the pipe now; what a process it left behind writes
    // later is not waited for.
    int left = 0;
    if (errors.read.get() >= 0 && ::ioctl(errors.read.get(), FIONREAD, &left) == 0) {
        std::size_t toRead = static_cast<std::size_t>(std::max(left, 0));
        while (toRead > 0 && errors.read.get() >= 0) {
            const ssize_t got = ::read(errors.read.get(), buffer.data(), std::min(toRead, buffer.size()));
            if (got <= 0)
                break;
            lastLine.add(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            toRead -= std::min(toRead, static_cast<std::size_t>(got));
        }
    }
    outcome.lastErrorLine = lastLine.take();
    return outcome;
}

}  // namespace corvinax
