/*
 * Forks a child, drains its pipe while watching for its end, and turns the outcome into a status
 * and a text. runInChild shows the order: start, read until the deadline, kill if that passed,
 * wait, then judge. Two members carry the state: pid is positive only while the child is
 * uncollected, and fd is -1 once the pipe is closed. Each path that reaps the child goes through
 * collected(), so its number is not signalled or waited for again.
 */
#include "ChildProcess.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace testhost
{
ChildProcess ChildProcess::start (const std::function<int (int)>& body, bool limitMemory)
{
    int fds[2];
    if (::pipe (fds) != 0)
        throw std::runtime_error ("pipe failed");

    const auto pid = ::fork();
    if (pid < 0)
    {
        ::close (fds[0]);
        ::close (fds[1]);
        throw std::runtime_error ("fork failed");
    }

    if (pid == 0)
    {
        ::setpgid (0, 0);
        ::close (fds[0]);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // Skipped under the sanitizers, which reserve far more address space than this for their
        // shadow memory.
        if (limitMemory)
        {
            const rlimit memory{ rlim_t{ 4 } << 30, rlim_t{ 4 } << 30 };
            ::setrlimit (RLIMIT_AS, &memory);
        }
#else
        (void) limitMemory;
#endif
        // _exit ends the child without running the exit handlers or flushing the stdio buffers it
        // inherited from the parent.
        const auto status = body (fds[1]);
        ::close (fds[1]);
        ::_exit (status);
    }

    ::setpgid (pid, pid); // also here, so that the group exists before the parent may kill it
    ::close (fds[1]);
    // The parent's write end is closed by now; while it stayed open, reading could never reach end
    // of file.
    ChildProcess child;
    child.pid = pid;
    child.fd = fds[0];
    child.started = std::chrono::steady_clock::now();
    return child;
}

// The source is left with pid and fd at -1, so its destructor neither kills the child nor closes
// the pipe.
ChildProcess::ChildProcess (ChildProcess&& other) noexcept :
    pid (std::exchange (other.pid, -1)), status (other.status), fd (std::exchange (other.fd, -1)),
    text (std::move (other.text)), killed (other.killed), started (other.started)
{
}

// The child held here before passes to other, whose destructor then ends it.
ChildProcess& ChildProcess::operator= (ChildProcess&& other) noexcept
{
    std::swap (pid, other.pid);
    std::swap (status, other.status);
    std::swap (fd, other.fd);
    std::swap (text, other.text);
    std::swap (killed, other.killed);
    std::swap (started, other.started);
    return *this;
}

ChildProcess::~ChildProcess()
{
    closePipe();
    if (pid > 0)
    {
        ::kill (pid, SIGKILL);
        int waitStatus = 0;
        ::waitpid (pid, &waitStatus, 0);
        collected (waitStatus);
    }
}

// Call only after waitpid, with pid still set: the group is addressed through it, so it is cleared
// last.
void ChildProcess::collected (int waitStatus)
{
    status = waitStatus;
    // The group keeps the child's number while any member is left: end them all.
    ::kill (-pid, SIGKILL);
    pid = -1;
}

void ChildProcess::closePipe()
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
}

// End of file and a read error both give false. One call takes at most 64 KiB, so longer reports
// need several.
bool ChildProcess::readReport()
{
    if (fd < 0)
        return false;
    char buffer[65536];
    const auto n = ::read (fd, buffer, sizeof (buffer));
    if (n <= 0)
        return false;
    text.append (buffer, static_cast<size_t> (n));
    return true;
}

bool ChildProcess::readReportUntil (std::chrono::steady_clock::time_point deadline)
{
    for (;;)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so 0.9 ms left already counts as passed.
        if (left.count() <= 0)
            return false;
        pollfd reader{ fd, POLLIN, 0 };
        // In slices, so that a child that has ended is noticed though another process holds the pipe.
        if (::poll (&reader, 1, static_cast<int> (std::min<long long> (left.count(), 50))) > 0)
        {
            // A closed pipe doesn't prove that the child has ended; wait() still has to collect
            // it.
            if (!readReport())
                return true;
            continue;
        }
        if (hasEnded())
        {
            // The child may have written between the last poll and its end, and that text is still
            // in the pipe.
            readWhatIsLeft();
            return true;
        }
    }
}

// The zero timeout stops the loop when the pipe is empty, even if another process holds it open
// and end of file never comes.
void ChildProcess::readWhatIsLeft()
{
    for (pollfd reader{ fd, POLLIN, 0 }; fd >= 0 && ::poll (&reader, 1, 0) > 0; reader.revents = 0)
        if (!readReport())
            break;
}

// Leaves pid set, so the child still has to be collected by wait(), hasEnded() or the destructor.
void ChildProcess::killForHanging()
{
    if (pid > 0 && !killed)
        ::kill (pid, SIGKILL);
    killed = true;
}

bool ChildProcess::hasEnded()
{
    if (pid <= 0)
        return true;
    int waitStatus = 0;
    // WNOHANG makes waitpid return 0 while the child runs; an error also counts as not ended.
    if (::waitpid (pid, &waitStatus, WNOHANG) != pid)
        return false;
    collected (waitStatus);
    return true;
}

int ChildProcess::wait()
{
    if (pid > 0)
    {
        int waitStatus = 0;
        pid_t waited = -1;
        // A signal handled in this process can interrupt the wait, which is then simply repeated.
        do
            waited = ::waitpid (pid, &waitStatus, 0);
        while (waited < 0 && errno == EINTR);
        if (waited != pid)
            throw std::runtime_error ("waitpid failed");
        collected (waitStatus);
    }
    closePipe();
    return status;
}

// Counts from the fork and goes on counting after the child has ended.
double ChildProcess::secondsRunning() const
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
}

//==============================================================================
std::string runInChild (const std::function<std::string()>& body, int timeoutSeconds)
{
    // For a debugger: the body runs in this process.
    if (std::getenv ("QUILLMERE_HOST_SAFETY_IN_PROCESS") != nullptr)
        return body();

    // Catches everything, since an exception leaving start() in the child would carry on with the
    // caller's code in a second process.
    const auto inTheChild = [&body] (int reportFd)
    {
        std::string failure;
        try
        {
            failure = body();
        }
        catch (const std::exception& e)
        {
            failure = std::string ("exception escaped: ") + e.what();
        }
        catch (...)
        {
            failure = "exception escaped";
        }
        if (!failure.empty())
            (void) !::write (reportFd, failure.data(), failure.size());
        // Status 1 marks a failure even if writing the text did not succeed.
        return failure.empty() ? 0 : 1;
    };

    std::optional<ChildProcess> child;
    try
    {
        child.emplace (ChildProcess::start (inTheChild, true));
    }
    catch (const std::exception& e)
    {
        // A failed pipe or fork becomes a failure text like any other instead of an exception.
        return e.what();
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (timeoutSeconds);
    const auto finished = child->readReportUntil (deadline);
    if (!finished)
        child->killForHanging();
    const auto status = child->wait();
    const auto& report = child->report();

    // Checked before the signal: a child killed for hanging ended by SIGKILL and would otherwise
    // be reported as "crashed with signal 9".
    if (!finished)
        return "hung (no answer within " + std::to_string (timeoutSeconds) + " s)";
    if (WIFSIGNALED (status))
        return "crashed with signal " + std::to_string (WTERMSIG (status)) + (report.empty() ? "" : ": " + report);
    // The child's own text says more than its status, so the number is used only when there is no
    // text.
    if (!WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return report.empty() ? "exited with status " + std::to_string (WEXITSTATUS (status)) : report;
    return {};
}
} // namespace testhost
