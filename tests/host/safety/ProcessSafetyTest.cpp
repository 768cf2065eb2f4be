// Process calls from careless hosts, through the built bundle: counts, sizes and bus layouts out
// of range or out of order are refused, and output the plug-in does not compute is silence.

#include "HostSafety.h"

#include <limits>

namespace testhost::safety
{
namespace
{
// Process calls with arguments out of range, or out of order: a refusal, never a crash or an
// exception.
TEST_F (HostSafety, ProcessCallsWithBadArgumentsOrOrderAreRefused)
{
    // Steps within one case share an instance, so their order matters: several cases follow a
    // refusal with an ordinary call, which shows that the refusal left the plug-in usable.
    const CallCase cases[]{
        { "process with a negative sample count",
          [] (Module&, Instance& plugin, Checks& checks)
          {
              checks.expect (plugin.activate (48000.0, 512), "activate");
              ProcessBuffers buffers (2, 512);
              // The exact code is part of the check. A negative count must give kInvalidArgument,
              // while the blocks refused in later cases for their size, sample format or order
              // must give kResultFalse.
              checks.expect (plugin.processor->process (buffers.prepare (-1)) == kInvalidArgument, "-1 samples");
              // Negating the smallest int32 overflows, which -1 does not, so this value also
              // reaches code that would flip the sign before checking the range.
              checks.expect (plugin.processor->process (buffers.prepare (std::numeric_limits<int32>::min()))
                                 == kInvalidArgument,
                             "INT_MIN samples");
              checks.expect (plugin.processor->process (buffers.prepare (512)) == kResultOk, "512 samples after");
          } },
        { "process after a wider bus arrangement without setActive",
          [] (Module&, Instance& plugin, Checks& checks)
          {
              checks.expect (plugin.activate (48000.0, 256, 1), "activate mono");
              // VST3 allows a new bus arrangement while the component is inactive, so the mono
              // activation has to end before stereo is asked for.
              plugin.deactivate();
              Vst::SpeakerArrangement in = Vst::SpeakerArr::kStereo, out = Vst::SpeakerArr::kStereo;
              checks.expect (plugin.processor->setBusArrangements (&in, 1, &out, 1) == kResultOk, "stereo");
              ProcessBuffers buffers (2, 256);
              // Starting from 0.5 tells an output that was cleared from one that was left alone; a
              // buffer already at zero would pass either way.
              for (auto& channel : buffers.out)
                  std::fill (channel.begin(), channel.end(), 0.5f);
              // Stereo has been accepted, but the last activation was for mono. The call must be
              // refused and both channels still zeroed, because a host may play the buffer without
              // looking at the result.
              checks.expect (plugin.processor->process (buffers.prepare (256)) == kResultFalse, "not refused");
              for (const auto& channel : buffers.out)
                  checks.expect (std::all_of (channel.begin(), channel.end(), [] (float x) { return x == 0.0f; }),
                                 "output not silent");
              // Activation alone is enough to recover: the 48000 Hz, 256-sample setup made by the
              // earlier activate still holds, so it is not repeated.
              checks.expect (plugin.setActive (true), "setActive after");
              checks.expect (plugin.processor->process (buffers.prepare (256)) == kResultOk, "process after setActive");
          } },
        { "a bus arrangement naming the top speaker bit",
          [] (Module&, Instance& plugin, Checks& checks)
          {
              // The leading hex digit b is 1011 in binary, so bit 63 is set; read as a signed
              // 64-bit number, the value would be negative.
              Vst::SpeakerArrangement in = 0xb1639fb04beb8ee3ull, out = 0xb1639fb04beb8ee3ull;
              checks.expect (plugin.processor->setBusArrangements (&in, 1, &out, 1) == kResultFalse, "taken");
              // Zero is not the stereo arrangement, so a getBusArrangement that reported success
              // without writing a result would still fail the check.
              Vst::SpeakerArrangement now = 0;
              checks.expect (plugin.processor->getBusArrangement (Vst::kOutput, 0, now) == kResultTrue
                                 && now == Vst::SpeakerArr::kStereo,
                             "the layout changed");
          } },
        { "process in 64-bit samples after a 32-bit setup",
          [] (Module&, Instance& plugin, Checks& checks)
          {
              checks.expect (plugin.activate (48000.0, 512), "activate");
              std::vector<double> in[2]{ std::vector<double> (512, 0.25), std::vector<double> (512, 0.25) };
              // Here a refusal must not clear the output, and 99.0 exposes even a write of zeros:
              // clearing 512 floats would cover 2048 bytes, the first 256 doubles of a channel.
              std::vector<double> out[2]{ std::vector<double> (512, 99.0), std::vector<double> (512, 99.0) };
              // VST3's process data reaches the samples through pointers to these arrays and to
              // the bus structs below, so all of them are named locals that live until process has
              // returned.
              double* inPointers[]{ in[0].data(), in[1].data() };
              double* outPointers[]{ out[0].data(), out[1].data() };
              auto inBus = busOf (2, inPointers), outBus = busOf (2, outPointers);
              auto data = blockOf (inBus, outBus, 512, Vst::kSample64);
              checks.expect (plugin.processor->process (data) == kResultFalse, "not refused");
              // The buffers may be of either size: nothing is written into them.
              for (const auto& channel : out)
                  checks.expect (std::all_of (channel.begin(), channel.end(), [] (double x) { return x == 99.0; }),
                                 "output written");
          } },
        { "process with more samples than the maximum block size",
          [] (Module&, Instance& plugin, Checks& checks)
          {
              checks.expect (plugin.activate (48000.0, 64), "activate");
              // The buffers really hold 4096 samples, 64 times the agreed maximum, so the refusal
              // has to come from comparing with the setup and not from memory running out.
              ProcessBuffers buffers (2, 4096);
              checks.expect (plugin.processor->process (buffers.prepare (4096)) == kResultFalse, "not refused");
              checks.expect (plugin.processor->process (buffers.prepare (64)) == kResultOk, "64 after");
          } },
        { "setupProcessing with an absurd maximum block size",
          [] (Module&, Instance& plugin, Checks& checks)
          {
              // The largest int32 stands for a size that cannot sensibly be allocated, and 0 and
              // -1 for sizes that hold no samples. Each must be turned down at setup, before any
              // activation relies on it.
              for (const int32 size : { std::numeric_limits<int32>::max(), 0, -1 })
                  checks.expect (!plugin.setupProcessing (48000.0, size), "block size " + std::to_string (size));
              checks.expect (plugin.activate (48000.0, 512), "activate after");
              std::vector<std::vector<float>> audio (2, std::vector<float> (512, 0.1f));
              checks.expect (plugin.process (audio) == kResultOk, "process after");
          } },
        { "process on a component never initialised, after a bus arrangement",
          [] (Module& module, Instance&, Checks& checks)
          {
              // The instance handed to the case is left unused because the state wanted here comes
              // before initialize, and createOfCategory returns an object in that state.
              auto component = createOfCategory<Vst::IComponent> (module, kVstAudioEffectClass);
              auto processor = component.as<Vst::IAudioProcessor>();
              Vst::SpeakerArrangement in = Vst::SpeakerArr::kStereo, out = Vst::SpeakerArr::kStereo;
              // The answer is not checked, since either is acceptable. What counts is that process
              // is refused afterwards, with no initialize, setup or activation behind it.
              processor->setBusArrangements (&in, 1, &out, 1);
              ProcessBuffers buffers (2, 100);
              checks.expect (processor->process (buffers.prepare (100)) == kResultFalse, "not refused");
          } },
    };
    // A failed case is recorded without ending the test, so the cases after it still run.
    runCallCases (cases);
}

// Output the plug-in does not compute is silence, never what the host's buffer held.
TEST_F (HostSafety, OutputsThePluginDoesNotComputeAreSilent)
{
    const auto failure = hostsafety::onNewInstance (
        [] (Instance& plugin)
        {
            Checks checks;

            // Set up and active, but the host never activated the buses.
            checks.expect (plugin.setupProcessing (48000.0, 256), "setup");
            // No activateBus call comes before this, so the component goes active with its buses
            // still off.
            checks.expect (plugin.setActive (true), "setActive");
            plugin.setProcessing (true);

            ProcessBuffers buffers (2, 256);
            for (auto& channel : buffers.out)
                std::fill (channel.begin(), channel.end(), 0.5f);
            // The input is not silent, so zeros in the output cannot simply be silence passed
            // through.
            for (auto& channel : buffers.in)
                std::fill (channel.begin(), channel.end(), 0.25f);
            // The result is ignored on purpose: whether the plug-in accepts or refuses the block,
            // the output must be zero.
            plugin.processor->process (buffers.prepare (256));
            for (const auto& channel : buffers.out)
                checks.expect (std::all_of (channel.begin(), channel.end(), [] (float x) { return x == 0.0f; }),
                               "stale output on a bus never activated");

            // A third output channel on the stereo bus: nothing fills it.
            plugin.setProcessing (false);
            // Buses are switched while the component is inactive, as VST3 expects, so processing
            // and activation are undone first and then redone in the opposite order.
            plugin.setActive (false);
            plugin.component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
            plugin.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
            plugin.setActive (true);
            plugin.setProcessing (true);
            std::vector<float> in[2]{ std::vector<float> (64, 0.25f), std::vector<float> (64, 0.25f) };
            std::vector<float> out[3]{ std::vector<float> (64, 0.5f), std::vector<float> (64, 0.5f),
                                       std::vector<float> (64, 0.5f) };
            float* inPointers[]{ in[0].data(), in[1].data() };
            float* outPointers[]{ out[0].data(), out[1].data(), out[2].data() };
            // The output bus claims three channels where the arrangement has two, so out[2] has no
            // counterpart in the plug-in's layout.
            auto inBus = busOf (2, inPointers), outBus = busOf (3, outPointers);
            auto data = blockOf (inBus, outBus, 64);
            plugin.processor->process (data);
            // The first two channels carry processed sound and are not checked; the third must
            // have lost its 0.5.
            checks.expect (std::all_of (out[2].begin(), out[2].end(), [] (float x) { return x == 0.0f; }),
                           "stale output beyond the bus's channels");
            return checks.failures;
        });
    EXPECT_EQ (failure, "");

    // A bus activated before initialize, and a bus "activated" in a direction that is none: the
    // plug-in computes neither, so both come back silent.
    const auto beforeInitialise = runInChild (
        []
        {
            Module module (bundlePath());
            HostContext host; // outlives the component, which lets go of it as it dies
            // A bare component is used because activateBus has to be called before initialize,
            // which leaves the test to make each later call itself, in order.
            auto component = createOfCategory<Vst::IComponent> (module, kVstAudioEffectClass);
            auto processor = component.as<Vst::IAudioProcessor>();

            Checks checks;
            component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
            component->initialize (static_cast<Vst::IHostApplication*> (&host));
            // VST3 numbers its directions 0 for input and 1 for output, so 3 is neither. Passing
            // false checks that the direction is validated even when a bus is being switched off.
            checks.expect (component->activateBus (Vst::kAudio, 3, 0, false) == kInvalidArgument, "direction 3 taken");
            // The fields are process mode, sample size, maximum block and sample rate, in that
            // order; the 256 matches the block processed below.
            Vst::ProcessSetup setup{ Vst::kRealtime, Vst::kSample32, 256, 48000.0 };
            processor->setupProcessing (setup);
            component->setActive (true);
            processor->setProcessing (true);

            ProcessBuffers buffers (2, 256);
            for (auto& channel : buffers.out)
                std::fill (channel.begin(), channel.end(), 99.0f);
            processor->process (buffers.prepare (256));
            for (const auto& channel : buffers.out)
                checks.expect (std::all_of (channel.begin(), channel.end(), [] (float x) { return x == 0.0f; }),
                               "stale output on a bus activated before initialize");
            // Teardown mirrors the start: processing stops, the component goes inactive, then it
            // is terminated while the host context is still alive.
            processor->setProcessing (false);
            component->setActive (false);
            component->terminate();
            return checks.failures;
        });
    EXPECT_EQ (beforeInitialise, "");
}
} // namespace
} // namespace testhost::safety
