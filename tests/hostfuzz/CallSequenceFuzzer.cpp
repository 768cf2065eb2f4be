// A hostile host: random call sequences against the built bundle, each in a child process of its
// own. A sequence is drawn from its seed alone, so a failing seed replays exactly (--seed N).
// A child that finds a fault, crashes or hangs ends the run with the seed, the calls it made and
// a command line that replays it; --shrink leaves out every step the fault does not need.

#include "ChildProcess.h"
#include "Session.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace Steinberg
{
DEF_CLASS_IID (IPlugView)
DEF_CLASS_IID (IPlugFrame)
} // namespace Steinberg

namespace
{
using Clock = std::chrono::steady_clock;

struct Options
{
    uint64_t firstSeed = 1;
    long long sequences = -1; ///< -1: as many as fit in `seconds`
    double seconds = 10.0;
    int jobs = 2;
    double timeoutSeconds = 20.0;
    bool single = false; ///< --seed: one sequence, its calls printed
    bool shrink = false; ///< --shrink: with --seed, the smallest set of steps that still fails
    bool keepGoing = false;
    bool inProcess = false; ///< --in-process: with --seed, no child (for a debugger or valgrind)
    hostfuzz::SessionOptions session;
};

void printUsage()
{
    std::cout
        << "Usage: quillmere_call_sequence_fuzzer [options]\n"
           "  --seconds S        run new sequences for S seconds (default 10)\n"
           "  --sequences N      run N sequences (instead of a time)\n"
           "  --first-seed N     seed of the first sequence (default 1; sequence k has seed N + k)\n"
           "  --seed N           run sequence N alone and print every call\n"
           "  --shrink           with --seed: leave out every step the fault does not need\n"
           "  --drop LIST        leave out steps (comma-separated step numbers)\n"
           "  --steps N          at most N calls after the set-up (default 48)\n"
           "  --jobs N           sequences at once (default 2)\n"
           "  --timeout S        a sequence running longer than S seconds counts as a hang (default 20)\n"
           "  --keep-going       report every failing sequence, not only the first\n"
           "  --in-process       with --seed: run in this process, no child (for gdb or valgrind)\n"
           "  --display          also attach views to window ids (needs DISPLAY)\n"
           "  --avoid LIST       leave out call classes (comma-separated), or 'all' (also 'known') for every one:\n";
    for (const auto& c : hostfuzz::callClasses())
        std::cout << "                       " << c.name << ": " << c.what << "\n";
}

std::vector<std::string> splitList (const std::string& text)
{
    std::vector<std::string> items;
    std::stringstream in (text);
    for (std::string item; std::getline (in, item, ',');)
        if (!item.empty())
            items.push_back (item);
    return items;
}

bool parse (int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string
        {
            if (i + 1 >= argc)
                throw std::invalid_argument (arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--seconds")
            options.seconds = std::stod (value());
        else if (arg == "--sequences")
            options.sequences = std::stoll (value());
        else if (arg == "--first-seed")
            options.firstSeed = std::stoull (value());
        else if (arg == "--seed")
        {
            options.firstSeed = std::stoull (value());
            options.single = true;
        }
        else if (arg == "--shrink")
            options.shrink = true;
        else if (arg == "--drop")
            for (const auto& s : splitList (value()))
                options.session.droppedSteps.insert (std::stoi (s));
        else if (arg == "--steps")
            options.session.maxSteps = std::max (8, std::stoi (value()));
        else if (arg == "--jobs")
            options.jobs = std::max (1, std::stoi (value()));
        else if (arg == "--timeout")
            options.timeoutSeconds = std::stod (value());
        else if (arg == "--keep-going")
            options.keepGoing = true;
        else if (arg == "--in-process")
            options.inProcess = true;
        else if (arg == "--display")
            options.session.withDisplay = std::getenv ("DISPLAY") != nullptr;
        else if (arg == "--avoid")
        {
            for (const auto& name : splitList (value()))
            {
                if (name == "all" || name == "known")
                {
                    for (const auto& c : hostfuzz::callClasses())
                        options.session.avoided.insert (c.name);
                    continue;
                }
                bool found = false;
                for (const auto& c : hostfuzz::callClasses())
                    found = found || name == c.name;
                if (!found)
                    throw std::invalid_argument ("no call class " + name);
                options.session.avoided.insert (name);
            }
        }
        else if (arg == "--help" || arg == "-h")
        {
            printUsage();
            std::exit (0);
        }
        else
            throw std::invalid_argument ("unknown option " + arg);
    }
    return true;
}

/** One sequence running in a child process, which writes its calls to the pipe. */
struct Child
{
    testhost::ChildProcess process;
    uint64_t seed = 0;
};

/** How a finished child ended; empty when its sequence passed. */
std::string verdict (const Child& child, int status)
{
    if (child.process.wasKilledForHanging())
        return "hang: the sequence did not finish within the time limit";
    if (WIFSIGNALED (status))
        return std::string ("crash: ") + strsignal (WTERMSIG (status));
    if (WIFEXITED (status) && WEXITSTATUS (status) == hostfuzz::faultExitStatus)
        return "fault";
    if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        return {};
    return "the child exited with status " + std::to_string (WEXITSTATUS (status));
}

class Runner
{
public:
    Runner (std::unique_ptr<testhost::Module>& moduleIn, const Options& optionsIn) :
        module (moduleIn), options (optionsIn)
    {
    }

    /** Starts sequence `seed` in a child. */
    Child start (uint64_t seed, const hostfuzz::SessionOptions& session)
    {
        std::cout.flush();
        auto process = testhost::ChildProcess::start (
            [&] (int traceFd)
            {
                hostfuzz::runSequence (module, seed, session, traceFd);
                return 0;
            });
        return { std::move (process), seed };
    }

    /** Reads what the children wrote and collects those that finished: (child, verdict). */
    std::vector<std::pair<Child, std::string>> poll (std::vector<Child>& running)
    {
        std::vector<pollfd> fds;
        for (auto& c : running)
            fds.push_back ({ c.process.reportFd(), POLLIN, 0 });
        ::poll (fds.data(), fds.size(), 50);

        std::vector<std::pair<Child, std::string>> finished;
        for (size_t i = 0; i < running.size();)
        {
            auto& c = running[i];
            auto closed = fds[i].revents != 0 && !c.process.readReport();
            // A process the child started may hold the pipe open after the child has ended.
            if (!closed && fds[i].revents == 0 && c.process.hasEnded())
            {
                c.process.readWhatIsLeft();
                closed = true;
            }

            if (!closed && c.process.secondsRunning() > options.timeoutSeconds && !c.process.wasKilledForHanging())
                c.process.killForHanging();

            if (closed || c.process.wasKilledForHanging())
            {
                const auto status = c.process.wait();
                auto result = verdict (c, status);
                finished.emplace_back (std::move (c), std::move (result));
                running.erase (running.begin() + static_cast<std::ptrdiff_t> (i));
                fds.erase (fds.begin() + static_cast<std::ptrdiff_t> (i));
                continue;
            }
            ++i;
        }
        return finished;
    }

    /** Runs one sequence to its end: its verdict and its calls. */
    std::pair<std::string, std::string> runOne (uint64_t seed, const hostfuzz::SessionOptions& session)
    {
        std::vector<Child> running;
        running.push_back (start (seed, session));
        for (;;)
            for (auto& [child, result] : poll (running))
                return { result, child.process.report() };
    }

private:
    std::unique_ptr<testhost::Module>& module;
    const Options& options;
};

std::string replayCommand (const Options& options, uint64_t seed, const std::set<int>& dropped)
{
    std::ostringstream command;
    command << "quillmere_call_sequence_fuzzer --seed " << seed << " --steps " << options.session.maxSteps;
    if (!options.session.avoided.empty())
    {
        command << " --avoid ";
        bool first = true;
        for (const auto& a : options.session.avoided)
        {
            command << (first ? "" : ",") << a;
            first = false;
        }
    }
    if (options.session.withDisplay)
        command << " --display";
    if (!dropped.empty())
    {
        command << " --drop ";
        bool first = true;
        for (const auto d : dropped)
        {
            command << (first ? "" : ",") << d;
            first = false;
        }
    }
    return command.str();
}

void report (const Options& options, uint64_t seed, const std::string& result, const std::string& trace,
             const std::set<int>& dropped)
{
    std::cout << "\n!! sequence " << seed << " failed: " << result << "\n"
              << trace << (trace.empty() || trace.back() == '\n' ? "" : "\n")
              << "   replay: " << replayCommand (options, seed, dropped) << "\n";
}

/** Leaves out one step after another while the sequence still fails the same way. */
int shrink (Runner& runner, const Options& options)
{
    auto session = options.session;
    auto [result, trace] = runner.runOne (options.firstSeed, session);
    if (result.empty())
    {
        std::cout << "sequence " << options.firstSeed << " passes: nothing to shrink\n";
        return 0;
    }
    const auto kind = result.substr (0, result.find (':'));

    int lastStep = 0;
    for (std::istringstream lines (trace); lines;)
    {
        std::string line;
        std::getline (lines, line);
        if (line.rfind ("step ", 0) == 0)
            lastStep = std::max (lastStep, std::atoi (line.c_str() + 5));
    }

    for (int s = lastStep; s >= 0; --s)
    {
        if (session.droppedSteps.count (s) != 0)
            continue;
        auto trial = session;
        trial.droppedSteps.insert (s);
        auto [r, t] = runner.runOne (options.firstSeed, trial);
        if (!r.empty() && r.substr (0, r.find (':')) == kind)
        {
            session = trial;
            result = r;
            trace = t;
        }
    }
    report (options, options.firstSeed, result, trace, session.droppedSteps);
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    try
    {
        parse (argc, argv, options);
    }
    catch (const std::exception& e)
    {
        std::cerr << e.what() << "\n";
        printUsage();
        return 2;
    }

    // The parent loads the library once, as a host does before it makes instances; each child
    // starts from that loaded, untouched library.
    std::unique_ptr<testhost::Module> module;
    try
    {
        module = std::make_unique<testhost::Module> (testhost::bundlePath());
    }
    catch (const std::exception& e)
    {
        std::cerr << e.what() << "\n";
        return 1;
    }
    ::signal (SIGPIPE, SIG_IGN);

    Runner runner (module, options);

    if (options.single && options.shrink)
        return shrink (runner, options);

    if (options.single && options.inProcess)
    {
        hostfuzz::runSequence (module, options.firstSeed, options.session, STDOUT_FILENO);
        std::cout << "sequence " << options.firstSeed << " passed\n";
        return 0;
    }

    if (options.single)
    {
        const auto [result, trace] = runner.runOne (options.firstSeed, options.session);
        std::cout << trace;
        if (result.empty())
        {
            std::cout << "sequence " << options.firstSeed << " passed\n";
            return 0;
        }
        report (options, options.firstSeed, result, {}, options.session.droppedSteps);
        return 1;
    }

    const auto begin = Clock::now();
    const auto timeUp = [&] { return std::chrono::duration<double> (Clock::now() - begin).count() >= options.seconds; };
    std::vector<Child> running;
    uint64_t next = options.firstSeed;
    long long started = 0, passed = 0, failed = 0;
    std::map<std::string, long long> failures;

    for (;;)
    {
        const bool mayStart =
            (options.sequences < 0 ? !timeUp() : started < options.sequences) && (failed == 0 || options.keepGoing);
        while (mayStart && static_cast<int> (running.size()) < options.jobs)
        {
            running.push_back (runner.start (next++, options.session));
            ++started;
            if (options.sequences < 0 && timeUp())
                break;
        }
        if (running.empty())
            break;
        for (auto& [child, result] : runner.poll (running))
        {
            if (result.empty())
            {
                ++passed;
                continue;
            }
            ++failed;
            ++failures[result.substr (0, result.find (':'))];
            report (options, child.seed, result, child.process.report(), {});
        }
    }

    const auto elapsed = std::chrono::duration<double> (Clock::now() - begin).count();
    std::cout << started << " sequences (seeds " << options.firstSeed << " to " << next - 1 << ") in " << elapsed
              << " s: " << passed << " passed, " << failed << " failed";
    for (const auto& [kind, count] : failures)
        std::cout << "; " << count << " " << kind;
    if (!options.session.avoided.empty())
    {
        std::cout << "; left out:";
        for (const auto& a : options.session.avoided)
            std::cout << " " << a;
    }
    std::cout << "\n";
    return failed == 0 && started > 0 ? 0 : 1;
}
