#pragma once

// One fuzzed call sequence against the built bundle, run in a child process: the plug-in's
// objects are created, called in an order drawn from the sequence's seed (legal and careless
// orders alike) and released again, and every answer is checked against what a host may expect.
// A fault ends the child with a message; a crash or hang ends it anyway, and the parent
// (CallSequenceFuzzer.cpp) reports the seed and the calls.

#include "Vst3Host.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace hostfuzz
{
/** A class of calls or checks, named so that a run can leave it out (--avoid), e.g. to go on
    past one kind of fault while another is looked into. */
struct CallClass
{
    const char* name;
    const char* what;
};

/** Every class the fuzzer knows, in the order the help text lists them. */
const std::vector<CallClass>& callClasses();

struct SessionOptions
{
    std::set<std::string> avoided; ///< call classes left out
    int maxSteps = 48;             ///< calls after the set-up, at most
    bool withDisplay = false;      ///< attach views to a window id (needs an X display)
    std::set<int> droppedSteps;    ///< steps left out (when shrinking a failing sequence)
};

/** Exit status of a child whose sequence found a fault (crashes and hangs show as signals). */
constexpr int faultExitStatus = 3;

/** Runs sequence `seed` and writes one line per call to traceFd. Returns when every check held;
    ends the process with faultExitStatus on the first that does not. `module` may be released
    by the sequence (it ends some sequences by unloading the library). */
void runSequence (std::unique_ptr<testhost::Module>& module, uint64_t seed, const SessionOptions& options, int traceFd);
} // namespace hostfuzz
