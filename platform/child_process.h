#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace corvinax {

// A program run without a shell, the way a notification or a helper is run: its arguments as
// given, an input fed to it, and a bound on how long it may take.
struct ChildRun {
    // arguments[0] is the program: a path (it holds a '/'), or a name looked up in the PATH the
    // child gets (the inherited one unless environment replaces it).
    std::vector<std::string> arguments;
    // Added to the inherited environment; a name already there gets the new value.
    std::vector<std::pair<std::string, std::string>> environment;
    // Written to its standard input, which is then closed. A child that does not read it all is no
    // fault of the run.
    std::string input;
    std::chrono::milliseconds timeout{60000};
};

struct ChildOutcome {
    enum class End { Exited, Signalled, TimedOut, NotStarted } end = End::NotStarted;
    // The exit status (Exited) or the number of the signal (Signalled).
    int status = 0;
    // The last non-empty line the child wrote to its standard error, without CR; of a very long
    // line only its end. It is what a person needs to see why the child failed.
    std::string lastErrorLine;
    // Why it could not be started, in the system's words (strerror), for NotStarted.
    std::string failure;

    bool succeeded() const { return end == End::Exited && status == 0; }
};

// Runs the program and waits until it ends or its time is up. The child runs in a process group of
// its own, with standard output on /dev/null, standard error read here, and no other descriptor of
// this process. When the time is up the whole group is killed (SIGKILL) and the child reaped:
// TimedOut. Once the child itself has ended, nothing more is waited for, even when a process it
// left behind still holds its standard error; such a process is left alone, as it may be finishing
// the child's work (a mail handed on in the background).
// Safe to call from any thread, from several at once. The process must not ignore SIGCHLD, or the
// child's status is lost. Throws Error for a run that cannot be described to the system: no
// program, a NUL byte in an argument or in the environment, a variable name that is empty or
// holds '='.
ChildOutcome runChild(const ChildRun& run);

}  // namespace corvinax
