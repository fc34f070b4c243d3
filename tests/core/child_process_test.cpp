/*
 * Runs real child processes through runChild and checks what they were given, how they ended and
 * what was left behind. A test fills a ChildRun, gets back a ChildOutcome, and compares it with
 * the exit code, signal or error text its child was told to produce. What an outcome cannot show,
 * such as received arguments or the pid of a background process, the shell scripts write into
 * files in a temporary folder, which the test reads after the call returns. The code is tied to
 * Linux: it uses /proc/self/fd and pidfd_open, besides /bin/sh and the usual command line tools.
 */
#include "platform/child_process.h"

#include "platform/error.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace corvinax {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;
using End = ChildOutcome::End;

// The body needs no interpreter line, and the execute bits set here let the returned path be
// started directly as a program.
std::string script(const TempDir& dir, const std::string& name, const std::string& body)
{
    const std::string path = dir.file(name);
    writeFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

// Takes text in which each part ends with a NUL, as the scripts' printf '%s\0' writes it. An empty
// argument thus survives as an empty part: "a\0\0b\0" gives "a", "" and "b".
std::vector<std::string> splitAtNul(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\0', at);
        parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// Whether the process ends within the bound. A process that is gone, or only waits to be reaped by
// whoever adopted it, has ended; the wait is on the process's own end, not on a guess of time.
bool endsWithin(pid_t pid, std::chrono::milliseconds bound)
{
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return errno == ESRCH;
    // A pidfd becomes readable when its process terminates, even before it is reaped, so this
    // works for processes that are not children of the test.
    pollfd watched{fd, POLLIN, 0};
    int ready = 0;
    // A signal may interrupt the poll; it then starts again with the full bound.
    while ((ready = ::poll(&watched, 1, static_cast<int>(bound.count()))) < 0 && errno == EINTR) {
    }
    ::close(fd);
    // Zero means the bound passed with the process still running.
    return ready == 1;
}

// Whatever the child did, the calling thread keeps its signal mask and is left no SIGPIPE.
void expectNoSigpipeLeft()
{
    sigset_t blocked;
    sigset_t pending;
    // With a null new set the first argument has no effect; the call only reads the current mask.
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&blocked, SIGPIPE));
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(ChildProcess, GivesArgumentsInputAndEnvironmentAsTheyAre)
{
    TempDir dir;
    // The script's first argument is the folder to record into; shift drops it, so that "$@" holds
    // exactly the words under test.
    const std::string program =
        script(dir, "record.sh",
               "out=\"$1\"; shift\n"
               "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out/arguments\"\n"
               "cat > \"$out/input\"\n"
               "printf '%s\\0' \"$CORVINAX_ADDED\" \"$HOME\" \"$PATH\" > \"$out/environment\"\n");
    // Words a shell would take apart, expand or read as options stay single arguments.
    const std::vector<std::string> words{"two words", "'single'", "\"double\"",  "$HOME",       "*",        "~",
                                         "",          "-n",       "line\nbreak", "back\\slash", "; exit 9", "`id`"};
    ChildRun run;
    run.arguments = {program, dir.path()};
    run.arguments.insert(run.arguments.end(), words.begin(), words.end());
    // The length is given because a string built from the bare literal would stop at the NUL, and
    // the input has to carry bytes that are not text.
    run.input = std::string("first line\nsecond line\n\0\xff end", 28);
    run.environment = {{"CORVINAX_ADDED", "added value"}, {"HOME", dir.path() + "/home"}};

    const ChildOutcome outcome = runChild(run);

    EXPECT_EQ(outcome.end, End::Exited);
    EXPECT_TRUE(outcome.succeeded()) << outcome.lastErrorLine;
    EXPECT_EQ(splitAtNul(readFile(dir.file("arguments"))), words);
    EXPECT_EQ(readFile(dir.file("input")), run.input);
    const char* inherited = std::getenv("PATH");
    // HOME is expected with its new value and PATH, which the run does not name, with the one of
    // this process: given variables add to or replace the inherited ones.
    const std::vector<std::string> environment{"added value", dir.path() + "/home", inherited ? inherited : ""};
    EXPECT_EQ(splitAtNul(readFile(dir.file("environment"))), environment);
}

struct EndCase {
    const char* name;
    const char* body;  // of a shell script
    std::size_t inputSize;
    End end;
    // The exit code for Exited, the signal's number for Signalled.
    int status;
    std::string lastErrorLine;
};

// GoogleTest finds this through the type's namespace and prints the case's name instead of its raw
// bytes.
std::ostream& operator<<(std::ostream& out, const EndCase& c)
{
    return out << c.name;
}

class ChildEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ChildEnd, TellsHowTheChildEndedAndItsLastErrorLine)
{
    TempDir dir;
    ChildRun run;
    run.arguments = {script(dir, "child.sh", GetParam().body)};
    run.input = std::string(GetParam().inputSize, 'i');
    // No case expects TimedOut, so a child that gets stuck shows up as a failure after a minute
    // instead of blocking the run for good.
    run.timeout = std::chrono::seconds(60);

    const ChildOutcome outcome = runChild(run);

    EXPECT_EQ(outcome.end, GetParam().end);
    EXPECT_EQ(outcome.status, GetParam().status);
    EXPECT_EQ(outcome.lastErrorLine, GetParam().lastErrorLine);
    EXPECT_EQ(outcome.succeeded(), GetParam().end == End::Exited && GetParam().status == 0);
    // The cases that leave their input unread matter most here, since writing to a pipe without a
    // reader raises SIGPIPE.
    expectNoSigpipeLeft();
}

// More than a Linux pipe holds by default (64 KiB), so input sent through one cannot simply be
// buffered for a child that does not read it.
constexpr std::size_t kMiB = 1024 * 1024;

// The last error line is the last one that is not blank, without carriage returns: "second\r\n\n
// \t\n" gives "second" and "a\rb\r\n" gives "ab". Only the end of a very long line is kept: 300000
// times y and then z gives 65535 times y and the z, together 64 KiB. A child writing 5000000 bytes
// of errors can finish only if they are drained while it runs, and wc can print 1048576 only once
// its input is closed.
INSTANTIATE_TEST_SUITE_P(
    Children, ChildEnd,
    ::testing::Values(
        EndCase{"Succeeds", "exit 0\n", 0, End::Exited, 0, ""},
        EndCase{"ExitStatusAndLastLine", "echo first >&2\nprintf 'second\\r\\n\\n \\t\\n' >&2\nexit 3\n", 0,
                End::Exited, 3, "second"},
        EndCase{"LastLineWithoutLineEnd", "printf 'one\\ntwo' >&2\nexit 1\n", 0, End::Exited, 1, "two"},
        EndCase{"CarriageReturnsTakenOut", "printf 'a\\rb\\r\\n' >&2\nexit 2\n", 0, End::Exited, 2, "ab"},
        EndCase{"Signalled", "echo dying >&2\nkill -TERM $$\n", 0, End::Signalled, SIGTERM, "dying"},
        EndCase{"LongErrorStream", "head -c 5000000 /dev/zero | tr '\\0' x >&2\nprintf '\\nthe end\\n' >&2\n", 0,
                End::Exited, 0, "the end"},
        EndCase{"LineLongerThanKept", "head -c 300000 /dev/zero | tr '\\0' y >&2\nprintf 'z\\n' >&2\n", 0, End::Exited,
                0, std::string(64 * 1024 - 1, 'y') + "z"},
        EndCase{"LargeInputNeverRead", "exit 5\n", kMiB, End::Exited, 5, ""},
        EndCase{"LargeInputPartlyRead", "head -c 10 >/dev/null\necho read >&2\nexit 4\n", kMiB, End::Exited, 4, "read"},
        EndCase{"InputClosedEarly", "exec 0<&-\necho closed >&2\nexit 6\n", kMiB, End::Exited, 6, "closed"},
        EndCase{"LargeInputReadWhole", "wc -c >&2\n", kMiB, End::Exited, 0, std::to_string(kMiB)}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ChildProcess, TimeoutKillsTheWholeGroup)
{
    // A process of the group that holds standard error, started before the child hangs. The numbers
    // are written in one write after the error line, so a whole file says both happened.
    const std::string body = "echo waiting >&2\n"
                             "sleep 100000 &\n"
                             "echo \"$$ $! started\" > \"$1/pids\"\n"
                             "exec sleep 100000\n";
    // A machine too busy to start the child within the first timeout gets a longer one.
    for (const auto timeout :
         {std::chrono::milliseconds(300), std::chrono::milliseconds(3000), std::chrono::milliseconds(20000)}) {
        // A fresh folder for each try, so that pids written in an earlier try cannot be taken for
        // this one's.
        TempDir dir;
        ChildRun run;
        run.arguments = {script(dir, "hang.sh", body), dir.path()};
        run.timeout = timeout;

        const auto start = std::chrono::steady_clock::now();
        const ChildOutcome outcome = runChild(run);

        EXPECT_GE(std::chrono::steady_clock::now() - start, run.timeout);
        EXPECT_EQ(outcome.end, End::TimedOut);
        EXPECT_FALSE(outcome.succeeded());
        pid_t child = 0;
        pid_t grandchild = 0;
        std::string started;
        // The shell's $$ stays valid as the child's pid, because exec replaces the shell by sleep
        // within the same process.
        std::istringstream(readFile(dir.file("pids"))) >> child >> grandchild >> started;
        if (started != "started")
            continue;
        // Signal 0 only asks whether the pid exists. A zombie still does, so a failure here shows
        // that the child was reaped as well as killed.
        EXPECT_EQ(::kill(child, 0), -1) << "the child is not reaped";
        EXPECT_TRUE(endsWithin(grandchild, std::chrono::seconds(10))) << "the grandchild lives on";
        EXPECT_EQ(outcome.lastErrorLine, "waiting");
        return;
    }
    FAIL() << "the child never started";
}

TEST(ChildProcess, WaitsNoLongerThanTheChildWhenAnotherHoldsItsErrorOutput)
{
    TempDir dir;
    // The background sleep inherits standard error and keeps it open after the script exits.
    // Waiting for the end of that stream would last until the 60 second timeout and end as
    // TimedOut.
    const std::string program = script(dir, "leave.sh",
                                       "sleep 100000 &\n"
                                       "echo $! > \"$1/pid\"\n"
                                       "echo 'handed on' >&2\n"
                                       "exit 0\n");
    ChildRun run;
    run.arguments = {program, dir.path()};
    run.timeout = std::chrono::seconds(60);

    const ChildOutcome outcome = runChild(run);

    pid_t left = 0;
    std::istringstream(readFile(dir.file("pid"))) >> left;
    // Must stop the test before the kill calls: pid 0 would address the test's own process group.
    ASSERT_GT(left, 0);
    // What the child left behind is its own business; this test ends it.
    EXPECT_EQ(::kill(left, 0), 0);
    ::kill(left, SIGKILL);
    EXPECT_TRUE(endsWithin(left, std::chrono::seconds(10)));
    EXPECT_EQ(outcome.end, End::Exited);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.lastErrorLine, "handed on");
}

struct NotStartedCase {
    const char* name;
    const char* program;  // in the test's folder unless it starts with '/'
    // The errno value whose strerror text the outcome's failure must equal.
    int error;
};

std::ostream& operator<<(std::ostream& out, const NotStartedCase& c)
{
    return out << c.name;
}

class ChildNotStarted : public ::testing::TestWithParam<NotStartedCase> {};

TEST_P(ChildNotStarted, SaysWhyInTheSystemsWords)
{
    TempDir dir;
    // The file lacks execute bits while the folder has them, so the folder is refused for not
    // being a regular file.
    writeFile(dir.file("not-executable"), "#!/bin/sh\nexit 0\n");
    ::chmod(dir.file("not-executable").c_str(), 0644);
    ::mkdir(dir.file("folder").c_str(), 0755);
    const std::string given = GetParam().program;
    ChildRun run;
    // A bare name is passed on unchanged, since putting the folder before it would turn the lookup
    // in PATH into a plain path; "./folder" does get the test's folder.
    run.arguments = {given.starts_with('/') || given.find('/') == std::string::npos ? given : dir.file(given), "x"};

    const ChildOutcome outcome = runChild(run);

    EXPECT_EQ(outcome.end, End::NotStarted);
    EXPECT_EQ(outcome.failure, std::strerror(GetParam().error));
    EXPECT_FALSE(outcome.succeeded());
}

INSTANTIATE_TEST_SUITE_P(Programs, ChildNotStarted,
                         ::testing::Values(NotStartedCase{"MissingPath", "/nonexistent/corvinax-no-such-program",
                                                          ENOENT},
                                           NotStartedCase{"NameNotInPath", "corvinax-no-such-program", ENOENT},
                                           NotStartedCase{"NotExecutable", "./not-executable", EACCES},
                                           NotStartedCase{"Folder", "./folder", EACCES}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ChildProcess, LooksANameUpInThePathTheChildGets)
{
    TempDir dir;
    script(dir, "corvinax-probe", "echo \"found as $0\" >&2\nexit 7\n");
    ChildRun byOwnPath;
    byOwnPath.arguments = {"corvinax-probe"};
    // The probe's folder is only in the PATH given to the child, so a lookup in this process's own
    // PATH would not find it.
    byOwnPath.environment = {{"PATH", dir.path() + ":/usr/bin:/bin"}};
    const ChildOutcome found = runChild(byOwnPath);
    EXPECT_EQ(found.end, End::Exited);
    EXPECT_EQ(found.status, 7);
    EXPECT_EQ(found.lastErrorLine, "found as " + dir.file("corvinax-probe"));

    // With no environment given, sh has to be found through the inherited PATH.
    ChildRun byInheritedPath;
    byInheritedPath.arguments = {"sh", "-c", "exit 9"};
    const ChildOutcome inherited = runChild(byInheritedPath);
    EXPECT_EQ(inherited.end, End::Exited);
    EXPECT_EQ(inherited.status, 9);
}

TEST(ChildProcess, GivesTheChildOnlyItsThreeDescriptors)
{
    TempDir dir;
    // As another thread of the program might leave one open at the moment of the start.
    const int stray = ::fcntl(::open("/dev/null", O_RDONLY), F_DUPFD, 200);
    // F_DUPFD picks the lowest free descriptor from 200 up and leaves close-on-exec off, so this
    // one would pass into a child unless something closes it.
    ASSERT_GE(stray, 200);
    // The word "sh" after the command text becomes $0, which makes the file $1. Output is compared
    // with /dev/null before exec redirects it into that file.
    ChildRun run;
    // ls lists its own descriptors: the three it was given and the one it reads the list through,
    // which is 3 only when nothing else was left open.
    run.arguments = {"/bin/sh", "-c",
                     "[ /proc/self/fd/1 -ef /dev/null ] || { echo 'output is not /dev/null' >&2; exit 1; }\n"
                     "exec ls /proc/self/fd > \"$1\"",
                     "sh", dir.file("descriptors")};
    const ChildOutcome outcome = runChild(run);
    ::close(stray);

    EXPECT_TRUE(outcome.succeeded()) << outcome.lastErrorLine;
    EXPECT_EQ(readFile(dir.file("descriptors")), "0\n1\n2\n3\n");
}

TEST(ChildProcess, RunsFromSeveralThreadsAtOnce)
{
    constexpr int kThreads = 4;
    constexpr int kRunsEach = 5;
    // Sized before any thread starts, so each run writes its own element without a lock and
    // nothing is reallocated meanwhile.
    std::vector<ChildOutcome> outcomes(kThreads * kRunsEach);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &outcomes] {
            for (int r = 0; r < kRunsEach; ++r) {
                // Numbers the runs 0 to 19 without overlap; thread 2 in round 3 gets 13. The
                // number travels both as argument and as input, so mixed-up runs would show in the
                // status or the error line.
                const int n = t * kRunsEach + r;
                ChildRun run;
                run.arguments = {"/bin/sh", "-c", "read line; echo \"$line\" >&2; exit $(($1 % 100))", "sh",
                                 std::to_string(n)};
                run.input = "run " + std::to_string(n) + "\n";
                outcomes[static_cast<std::size_t>(n)] = runChild(run);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int n = 0; n < kThreads * kRunsEach; ++n) {
        const ChildOutcome& outcome = outcomes[static_cast<std::size_t>(n)];
        EXPECT_EQ(outcome.end, End::Exited) << n;
        EXPECT_EQ(outcome.status, n % 100) << n;
        EXPECT_EQ(outcome.lastErrorLine, "run " + std::to_string(n)) << n;
    }
}

// These are refused by an exception, not by a NotStarted outcome. The system takes NUL-terminated
// strings, so "a\0b" would arrive as "a", and a variable named "A=B" with value "c" would be read
// as A with value "B=c".
TEST(ChildProcess, RefusesWhatCannotBeGivenToTheSystem)
{
    ChildRun none;
    EXPECT_THROW(runChild(none), Error);
    ChildRun nul;
    nul.arguments = {"/bin/true", std::string("a\0b", 3)};
    EXPECT_THROW(runChild(nul), Error);
    ChildRun badName;
    badName.arguments = {"/bin/true"};
    badName.environment = {{"A=B", "c"}};
    EXPECT_THROW(runChild(badName), Error);
}

}  // namespace
}  // namespace corvinax
