#pragma once

// Runs test code in a forked child process (Linux), so that a crash, an escaped exception or a
// hang of the plug-in ends that child and shows as its result, not as the end of the test run.

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>

namespace testhost
{
/** One forked child and the pipe it reports through. The child runs the body with the pipe's
    write end and ends with the status the body returns; the parent reads what it writes, may
    kill it, and collects it. A child still running when this object goes is killed and
    collected.

    The child leads a process group of its own, and whatever is left of that group when the
    child has been collected is killed with it: a process the plug-in forked (JUCE starts helper
    programs) that never reached exec, or outlived the child, neither keeps the pipe open, which
    would look like a hang, nor stays behind on the machine. */
class ChildProcess
{
public:
    /** Forks and runs body in the child; throws std::runtime_error when the pipe or the fork
        fails. limitMemory caps the child's address space at 4 GiB (not under the sanitizers),
        so that memory growing without bound ends the child, not the machine. */
    static ChildProcess start (const std::function<int (int reportFd)>& body, bool limitMemory = false);

    ChildProcess (ChildProcess&& other) noexcept;
    ChildProcess& operator= (ChildProcess&& other) noexcept;
    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;
    ~ChildProcess();

    /** The read end of the child's pipe, for poll(). */
    int reportFd() const noexcept { return fd; }

    /** Reads once from the pipe (after poll() said it is readable): false once the child has
        closed it. */
    bool readReport();

    /** Reads until the child closes the pipe or ends, or the deadline passes: true when it
        closed it or ended. */
    bool readReportUntil (std::chrono::steady_clock::time_point deadline);

    /** Ends the child with SIGKILL and remembers that it hung. */
    void killForHanging();

    /** Collects the child if it has ended, without waiting: true once it has (wait() then
        answers its status at once). Something the child started may still hold the pipe. */
    bool hasEnded();

    /** Reads what the pipe holds now, without waiting (after the child has ended). */
    void readWhatIsLeft();

    /** Waits for the child to end; its wait status (the same again once collected). Throws
        std::runtime_error when the child cannot be waited for. */
    int wait();

    const std::string& report() const noexcept { return text; }
    bool wasKilledForHanging() const noexcept { return killed; }
    double secondsRunning() const;

private:
    ChildProcess() = default;
    void closePipe();
    void collected (int waitStatus);

    pid_t pid = -1;
    int status = 0;
    int fd = -1;
    std::string text;
    bool killed = false;
    std::chrono::steady_clock::time_point started;
};

/** Runs body in a child and returns what went wrong there: the text body returned, an exception
    that escaped it, the signal that ended the child, or "hung" when it did not finish within the
    time given. Empty when the child finished cleanly. The child's memory is capped as above.
    With QUILLMERE_HOST_SAFETY_IN_PROCESS set (for a debugger), body runs in this process. */
std::string runInChild (const std::function<std::string()>& body, int timeoutSeconds = 120);

/** Collects the failures of one child's checks as text, for runInChild. */
struct ChildChecks
{
    std::string failures;

    void expect (bool condition, const std::string& what)
    {
        if (!condition)
            failures += what + "; ";
    }
};
} // namespace testhost
