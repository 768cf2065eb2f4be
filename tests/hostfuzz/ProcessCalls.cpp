// The processing calls: process setups, activation, bus arrangements and activation, bus
// queries, and process() itself with its output checked against what a host may expect.

#include "Driver.h"

namespace hostfuzz
{
// Offers the plug-in one process setup, mostly of ordinary values with odd ones mixed in. An
// accepted setup becomes the basis on which process() picks its block size, precision and mode.
void Session::setupProcessing()
{
    auto* processor = anyProcessor();
    if (processor == nullptr)
        return;

    Vst::ProcessSetup setup{};
    // Realtime stands twice in the list to be drawn more often, and 7 is none of the SDK's modes.
    setup.processMode = pick<int32> ({ Vst::kRealtime, Vst::kRealtime, Vst::kPrefetch, Vst::kOffline, 7 });
    setup.symbolicSampleSize = chance (85) ? Vst::kSample32 : pick<int32> ({ Vst::kSample64, 5 });
    // The second list holds rates no device runs at, among them zero, a negative one, NaN and
    // infinity. The plug-in may take or refuse them, but process() counts a call as well formed
    // only with a finite rate above zero.
    setup.sampleRate = chance (85)
                           ? pick ({ 44100.0, 48000.0, 96000.0, 22050.0, 8000.0, 192000.0, 384000.0, 1234.5678 })
                           : pick ({ 1.0, 0.0, -44100.0, 1.0e9, std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity() });
    setup.maxSamplesPerBlock =
        chance (85) ? pick<int32> ({ 32, 64, 128, 256, 512, 1024, 4096, 8192 }) : pick<int32> ({ 1, 0, -1, 1 << 20 });
    if (!avoids ("huge-max-block") && chance (3))
        setup.maxSamplesPerBlock = pick<int32> ({ 1 << 28, std::numeric_limits<int32>::max() });

    std::ostringstream call;
    call << "processor.setupProcessing(mode " << setup.processMode << ", size " << setup.symbolicSampleSize << ", rate "
         << setup.sampleRate << ", max " << setup.maxSamplesPerBlock << ")";
    const auto r = checked (call.str(), [&] { return processor->setupProcessing (setup); });

    // The limit itself, 1 << 20 or 1048576 samples, may still be accepted. The larger draws, such
    // as 1 << 28 or 268435456, have to be refused, since a plug-in that sizes its buffers by them
    // would ask for gigabytes.
    if (setup.maxSamplesPerBlock > (1 << 20))
        expect (r != kResultOk,
                "a maximum block of " + std::to_string (setup.maxSamplesPerBlock) + " samples was accepted");
    if (r == kResultOk)
    {
        setupAccepted = true;
        // Stored on success alone: after a refusal the setup accepted before it is still the one
        // process() goes by.
        lastSetup = setup;
        preparedInOrder = false; // a new setup takes effect with the next activation
    }
}

// Switches the component on or off at random, whether or not it is in that state already, and
// keeps the record process() uses to tell a call in proper order from a careless one.
void Session::setActive()
{
    auto* component = anyComponent();
    if (component == nullptr)
        return;
    const bool state = chance (60);
    const auto r = checked (std::string ("component.setActive(") + (state ? "true" : "false") + ")",
                            [&] { return component->setActive (state); });
    if (r == kResultOk)
    {
        // An accepted activation is where the plug-in prepares for its present buses, so a changed
        // arrangement no longer holds process() back.
        if (state)
            arrangementChanged = false;
        // The order hosts follow: initialised, set up, then activated from inactive.
        preparedInOrder = state && (preparedInOrder || (!active && componentInitialised && setupAccepted));
        // This comes after preparedInOrder, which needs the state from before the call. If a new
        // setup arrives while active, preparedInOrder is false, and setActive(true) alone leaves
        // it so because active is still true. It takes setActive(false) and then setActive(true)
        // to set it again.
        active = state;
    }
}

void Session::setProcessing()
{
    auto* processor = anyProcessor();
    if (processor == nullptr)
        return;
    const bool state = chance (60);
    const auto r = checked (std::string ("processor.setProcessing(") + (state ? "true" : "false") + ")",
                            [&] { return processor->setProcessing (state); });
    // The flag goes into the text of the process() call and tells tearDown() whether to stop
    // processing. It does not decide whether a call counts as well formed.
    if (r == kResultOk)
        processing = state;
}

// Draws a speaker arrangement for one bus, mostly mono or stereo, so that many requests are ones a
// plug-in is likely to take.
Vst::SpeakerArrangement Session::anyArrangement()
{
    using namespace Vst::SpeakerArr;
    if (chance (80))
        return pick<Vst::SpeakerArrangement> ({ kMono, kStereo });
    // Any 64 bits, as a damaged project might hold; left out, only the speakers of bits 0 to 62.
    auto bits = static_cast<Vst::SpeakerArrangement> (random());
    // Clears the top bit alone: a draw with all 64 bits set becomes 7fffffffffffffff in hex.
    if (avoids ("unknown-speakers"))
        bits &= ~(Vst::SpeakerArrangement (1) << 63);
    // The random bits are one candidate among several named layouts. The empty arrangement is
    // another, and asks for a bus with no channels.
    return pick<Vst::SpeakerArrangement> ({ kEmpty, k51, k71Cine, kStereoSurround, kStereo | kMono, bits });
}

// Asks for new bus layouts, then reads back what the plug-in has now. The channel counts read here
// decide how many channels process() hands over.
void Session::busArrangements()
{
    auto* processor = anyProcessor();
    if (processor == nullptr)
        return;

    // Counts of 0 and 2 are for hosts that ask for fewer or more buses than one each way. Both
    // arrays below hold two entries whatever the count, so the plug-in can read as many as it is
    // told of.
    const auto numIns = chance (85) ? 1 : pick ({ 0, 2 });
    const auto numOuts = chance (85) ? 1 : pick ({ 0, 2 });
    Vst::SpeakerArrangement ins[2]{}, outs[2]{};
    // Most buses take this shared draw, which makes equal input and output layouts frequent.
    // Independent draws would seldom agree outside mono and stereo.
    const auto shared = anyArrangement();
    for (auto& a : ins)
        a = chance (80) ? shared : anyArrangement();
    for (auto& a : outs)
        a = chance (80) ? shared : anyArrangement();

    std::ostringstream call;
    // Arrangements are written in hex and counts in decimal, so the stream is switched back each
    // time. Stereo, the two lowest speaker bits, shows as 3. The first entry is shown even if the
    // count is 0.
    call << "processor.setBusArrangements(" << numIns << " in: " << std::hex << ins[0] << ", " << std::dec << numOuts
         << " out: " << std::hex << outs[0] << std::dec << ")" << (active ? " while active" : "");
    const auto r = checked (call.str(), [&] { return processor->setBusArrangements (ins, numIns, outs, numOuts); });
    // Accepted or not, the plug-in may have moved its buses; only setActive prepares them again.
    arrangementChanged = true;

    // A refused arrangement may still move the buses to the nearest layout the plug-in takes,
    // as VST 3 allows: the host reads back what it got either way.
    Vst::SpeakerArrangement nowIn{}, nowOut{};
    const auto readIn = checked ("processor.getBusArrangement(in, 0)",
                                 [&] { return processor->getBusArrangement (Vst::kInput, 0, nowIn); });
    const auto readOut = checked ("processor.getBusArrangement(out, 0)",
                                  [&] { return processor->getBusArrangement (Vst::kOutput, 0, nowOut); });
    // The comparison needs exactly one output asked for: with none there is nothing in outs the
    // plug-in was told of, and with two the acceptance itself is reported further down.
    if (r == kResultOk && numOuts == 1)
        expect (readOut == kResultOk && nowOut == outs[0],
                "the output arrangement taken is not the one the host now reads back");
    // Both counts move together or not at all, so process() does not pair a new input width with
    // an old output width.
    if (readIn == kResultOk && readOut == kResultOk)
    {
        // The count is the number of speaker bits set: mono gives 1, stereo 2, and 5.1 gives 6.
        const auto newIn = Vst::SpeakerArr::getChannelCount (nowIn);
        const auto newOut = Vst::SpeakerArr::getChannelCount (nowOut);
        inChannels = newIn;
        outChannels = newOut;
    }
    // One bus each way is the most this plug-in is expected to have, so taking two is an error.
    // Taking a request with none is not judged.
    if (r == kResultOk && (numIns > 1 || numOuts > 1))
        fail ("an arrangement for more buses than the plug-in has was accepted");
}

// Switches a bus on or off, now and then with a media type, direction or index that does not
// exist.
void Session::busActivation()
{
    auto* component = anyComponent();
    if (component == nullptr)
        return;
    const auto type = chance (90) ? Vst::kAudio : pick<int32> ({ Vst::kEvent, 5 });
    const auto dir = chance (95) ? pick<int32> ({ Vst::kInput, Vst::kOutput }) : 3;
    const auto index = chance (90) ? 0 : pick<int32> ({ -1, 1, 1000 });
    const bool state = chance (75);
    std::ostringstream call;
    call << "component.activateBus(type " << type << ", dir " << dir << ", index " << index << ", " << state << ")";
    const auto r = checked (call.str(), [&] { return component->activateBus (type, dir, index, state); });
    // Just the first audio bus of each direction is tracked, as these are the two that process()
    // requires to be active for a well-formed call. A direction of 3 changes neither flag, even if
    // the plug-in accepts it.
    if (r == kResultOk && type == Vst::kAudio && index == 0)
    {
        if (dir == Vst::kInput)
            inBusActive = state;
        else if (dir == Vst::kOutput)
            outBusActive = state;
    }
}

// Asks about buses, routing, sample sizes, latency and tail with valid and invalid arguments
// mixed. None of the answers changes the session's record, so these calls may come at any point.
void Session::busQueries()
{
    auto* component = anyComponent();
    auto* processor = anyProcessor();
    if (component == nullptr || processor == nullptr)
        return;

    const auto type = pick<int32> ({ Vst::kAudio, Vst::kEvent, -1, 9 });
    const auto dir = pick<int32> ({ Vst::kInput, Vst::kOutput, -1, 9 });
    // This goes through traced rather than checked, since the answer is a number and not a result
    // code.
    const auto count = traced ("component.getBusCount(" + std::to_string (type) + ", " + std::to_string (dir) + ")",
                               [&] { return component->getBusCount (type, dir); });
    // The range holds for the made-up types and directions too: these may give 0, but not a
    // negative number.
    expect (count >= 0 && count <= 16, "a bus count of " + std::to_string (count));

    Vst::BusInfo bus{};
    const auto index = pick<int32> ({ 0, 0, 1, -1, 1 << 30 });
    const auto r = checked ("component.getBusInfo(" + std::to_string (type) + ", " + std::to_string (dir) + ", "
                                + std::to_string (index) + ")",
                            [&] { return component->getBusInfo (type, dir, index, bus); });
    // The answer has to agree with the count just read. With a count of 1, index 0 may be
    // answered, while 1, -1 and 1 << 30 may not. With a count of 0, every index has to be refused.
    if (r == kResultOk)
        expect (index >= 0 && index < count && bus.channelCount >= 0,
                "getBusInfo answered for a bus that is not there");

    Vst::RoutingInfo in{}, out{};
    // A routing question may name a channel that does not exist, such as 99. Only the call itself
    // goes through checked, and the routing it returns is not compared with anything.
    in.busIndex = pick<int32> ({ 0, 1, -1 });
    in.channel = pick<int32> ({ 0, 1, -1, 99 });
    checked ("component.getRoutingInfo", [&] { return component->getRoutingInfo (in, out); });

    Vst::SpeakerArrangement arrangement{};
    checked ("processor.getBusArrangement(" + std::to_string (dir) + ", " + std::to_string (index) + ")",
             [&] { return processor->getBusArrangement (dir, index, arrangement); });
    checked ("processor.canProcessSampleSize(64)", [&] { return processor->canProcessSampleSize (Vst::kSample64); });
    checked ("processor.canProcessSampleSize(7)", [&] { return processor->canProcessSampleSize (7); });
    // Latency and tail are asked for in whatever state the component is in, also before any setup
    // or activation.
    traced ("processor.getLatencySamples", [&] { return processor->getLatencySamples(); });
    traced ("processor.getTailSamples", [&] { return processor->getTailSamples(); });
    checked (
        "component.setIoMode",
        [&] {
            return component->setIoMode (pick<int32> ({ Vst::kSimple, Vst::kAdvanced, Vst::kOfflineProcessing, 42 }));
        });
}

// Fills one bus with samples and the list of channel pointers the plug-in will see. Both
// precisions are stored, but the pointers lead to the one in use. The bus owns the memory, so it
// has to outlive the call to process().
void Session::fillBus (Bus& bus, int channels, int length, bool isInput, bool doublePrecision)
{
    for (int c = 0; c < channels; ++c)
    {
        // Each sample starts as the sentinel, so the scan after the call can tell one the plug-in
        // left alone from one it computed.
        bus.samples32.emplace_back (static_cast<size_t> (length), sentinel);
        bus.samples64.emplace_back (static_cast<size_t> (length), sentinel);
        if (isInput)
            for (int i = 0; i < length; ++i)
            {
                // A sine of amplitude 0.9 that differs by channel and by step: at sample 0,
                // channel 0 has the phase step and channel 1 has step + 0.17. Channels swapped or
                // mixed up by the plug-in therefore carry different values.
                const auto v = 0.9 * std::sin (0.01 * (i + 17 * c) + static_cast<double> (step));
                bus.samples32.back()[static_cast<size_t> (i)] = static_cast<float> (v);
                bus.samples64.back()[static_cast<size_t> (i)] = v;
            }
        bus.pointers.push_back (doublePrecision ? static_cast<void*> (bus.samples64.back().data())
                                                : static_cast<void*> (bus.samples32.back().data()));
    }
    // The pointer list keeps its length, so the bus still announces, say, two channels while its
    // array is null. The other branch keeps the array and takes away a single channel, so a bus
    // has one of the two defects at most.
    if (chance (3))
        bus.nullArray = true;
    else if (channels > 0 && chance (3))
    {
        bus.pointers[static_cast<size_t> (below (channels))] = nullptr;
        bus.anyNullChannel = true;
    }
}

// Builds one process() call from the recorded setup, activation and channel counts, with some
// arguments bent, and then judges the answer. Refusing a bent call is fine. Accepting one means
// its results are looked at.
void Session::process()
{
    auto* processor = anyProcessor();
    if (processor == nullptr)
        return;
    // After a changed arrangement the plug-in's buffers may be too small until the next
    // activation, so with this avoided no call is made until setActive() clears the flag.
    if (avoids ("grow-without-reactivate") && arrangementChanged)
        return;

    // How many samples.
    const int maxBlock = setupAccepted ? lastSetup.maxSamplesPerBlock : 512;
    int numSamples = 0;
    // With a maximum of 512 the rarer branch gives 0, 513 or 1024. The common branch can exceed a
    // small maximum as well: 441 samples are too many for a maximum of 32.
    if (chance (80))
        numSamples = pick ({ 1, 2, 3, 16, 31, 64, 100, 128, 256, 441, 512, maxBlock, maxBlock, maxBlock / 2 });
    else
        numSamples = pick ({ 0, maxBlock + 1, 2 * maxBlock });
    // Cuts the number to the accepted maximum, so 441 becomes 32 in that case.
    if (avoids ("over-max-block") && setupAccepted)
        numSamples = std::min (numSamples, lastSetup.maxSamplesPerBlock);
    // Keeps the test's own buffers small: a block of 1 << 20 is cut to 65536 samples. A negative
    // number that came from an odd maximum ends at 0.
    numSamples = std::clamp (numSamples, 0, 1 << 16);
    // The negative count has to be set after the clamp, which would turn it into 0.
    if (!avoids ("negative-samples") && chance (3))
        numSamples = -1;
    // The buffers hold at least one sample, so a call with 0 or -1 samples still gets real channel
    // pointers.
    const auto length = std::max (numSamples, 1);

    // In which precision.
    const auto setupSize = setupAccepted ? lastSetup.symbolicSampleSize : Vst::kSample32;
    // Mostly the precision the setup agreed on. The other one is for hosts that break that
    // agreement, and such a call is not counted as well formed.
    const auto sampleSize = chance (95) || avoids ("sample-size-mismatch")
                                ? setupSize
                                : (setupSize == Vst::kSample32 ? Vst::kSample64 : Vst::kSample32);
    const bool doublePrecision = sampleSize == Vst::kSample64;

    // Which buses, with how many channels.
    const auto numInputs = chance (90) ? 1 : pick ({ 0, 2 });
    const auto numOutputs = chance (90) ? 1 : pick ({ 0, 2 });
    // Processing in place needs a bus on each side to share.
    const bool inPlace = numInputs > 0 && numOutputs > 0 && chance (25);
    std::vector<Bus> ins (static_cast<size_t> (numInputs)), outs (static_cast<size_t> (numOutputs));
    // Now and then the bus gets 0 to 3 channels, whatever the arrangement says.
    for (auto& bus : ins)
        fillBus (bus, chance (85) ? inChannels : below (4), length, true, doublePrecision);
    for (size_t b = 0; b < outs.size(); ++b)
    {
        if (inPlace && b == 0)
        {
            // Copying the bus copies its pointers as they are, so they still lead to the samples
            // of ins[0]. Input and output of the first bus are then the same memory for the
            // plug-in. A null array or a null channel is carried over too.
            outs[0] = ins[0];
            for (size_t c = 0; c < outs[0].pointers.size(); ++c)
                if (ins[0].pointers[c] != nullptr)
                    outs[0].pointers[c] = ins[0].pointers[c];
            continue;
        }
        fillBus (outs[b], chance (85) ? outChannels : below (4), length, false, doublePrecision);
    }
    // The copy is taken once all inputs are filled and before the call, as the measure for whether
    // the plug-in wrote into them.
    const auto inputsBefore = ins;

    std::vector<Vst::AudioBusBuffers> inBuffers (ins.size()), outBuffers (outs.size());
    // Links the SDK's bus structures to the test's buffers. The arrays are passed by address, so
    // from here until process() returns the lists of buses and pointers must not grow or shrink.
    const auto wire = [&] (std::vector<Bus>& buses, std::vector<Vst::AudioBusBuffers>& buffers)
    {
        for (size_t b = 0; b < buses.size(); ++b)
        {
            // The count comes from the pointer list even when the array is passed as null, so the
            // plug-in sees channels announced with nothing behind them.
            buffers[b].numChannels = static_cast<int32> (buses[b].pointers.size());
            auto** array = buses[b].nullArray ? nullptr : buses[b].pointers.data();
            if (doublePrecision)
                buffers[b].channelBuffers64 = reinterpret_cast<Vst::Sample64**> (array);
            else
                buffers[b].channelBuffers32 = reinterpret_cast<Vst::Sample32**> (array);
        }
    };
    wire (ins, inBuffers);
    wire (outs, outBuffers);

    // Parameter changes, context.
    testhost::ParameterChanges changes, outputChanges;
    std::ostringstream changeText;
    const bool withChanges = chance (40);
    // Adds points for one to four draws of a parameter, one to three points each. The same
    // parameter can be drawn more than once.
    if (withChanges)
        for (int q = 1 + below (4); q > 0; --q)
        {
            const auto id = anyParamId();
            for (int p = 1 + below (3); p > 0; --p)
            {
                // Most offsets lie within the block: 0 to 63 for 64 samples, and 0 when the block
                // is empty or negative. The others are before the start, one past the last sample,
                // or far beyond the end.
                const auto offset = chance (85) ? below (std::max (numSamples, 1))
                                                : pick<int32> ({ -1, numSamples, std::numeric_limits<int32>::max() });
                // The bypass parameter mostly gets 0, as random values would keep switching the
                // plug-in into bypass and leave its real processing less exercised.
                const auto value = id == bypassId && chance (70) ? 0.0 : anyNormalisedValue();
                changes.add (id, offset, value);
                changeText << " " << id << "@" << offset << "=" << value;
            }
        }

    Vst::ProcessContext context{};
    const bool withContext = chance (30);
    if (withContext)
    {
        // The state holds the flags that say which fields are valid. Random bits may claim fields
        // that are zero here or hold the odd values set below.
        context.state = static_cast<uint32> (random());
        context.sampleRate = pick ({ 48000.0, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() });
        context.tempo = pick ({ 120.0, 0.0, -5.0, 1.0e12, std::numeric_limits<double>::infinity() });
        context.projectTimeSamples = static_cast<int64> (random());
        context.timeSigNumerator = pick<int32> ({ 4, 0, -3 });
        context.timeSigDenominator = pick<int32> ({ 4, 0, -8 });
    }

    // The structure points at the changes, the context and the buffers of this function, all of
    // which live until the call has returned.
    Vst::ProcessData data{};
    data.processMode = setupAccepted ? lastSetup.processMode : Vst::kRealtime;
    data.symbolicSampleSize = sampleSize;
    data.numSamples = numSamples;
    data.numInputs = numInputs;
    data.numOutputs = numOutputs;
    // With no buses the pointer is set to null outright, since data() of an empty vector need not
    // be null.
    data.inputs = inBuffers.empty() ? nullptr : inBuffers.data();
    data.outputs = outBuffers.empty() ? nullptr : outBuffers.data();
    data.inputParameterChanges = withChanges ? &changes : nullptr;
    data.outputParameterChanges = chance (20) ? &outputChanges : nullptr;
    data.processContext = withContext ? &context : nullptr;

    std::ostringstream call;
    // The text is complete before the call is made and holds the session's record as well as the
    // arguments. At its end "buses 10" means the input bus is active and the output bus is not.
    call << "processor.process(" << numSamples << " samples, " << (doublePrecision ? 64 : 32) << "-bit, ins";
    for (const auto& bus : ins)
        call << " " << bus.pointers.size() << (bus.nullArray ? "(null)" : bus.anyNullChannel ? "(a null channel)" : "");
    call << ", outs";
    for (const auto& bus : outs)
        call << " " << bus.pointers.size() << (bus.nullArray ? "(null)" : bus.anyNullChannel ? "(a null channel)" : "");
    call << (inPlace ? ", in place" : "") << ", " << (withChanges ? changes.getParameterCount() : 0) << " changes"
         << changeText.str() << (withContext ? ", context" : "") << "; " << (active ? "active" : "inactive") << ", "
         << (processing ? "processing" : "not processing") << ", arrangement " << inChannels << "/" << outChannels
         << (arrangementChanged ? " changed" : "") << ", buses " << inBusActive << outBusActive << ")";
    const auto r = checked (call.str(), [&] { return processor->process (data); });

    // Any answer but kResultOk will do for a negative count.
    if (numSamples < 0)
        expect (r != kResultOk, "process accepted a negative number of samples");
    // A refused call promises nothing about the buffers, and one with no samples has none to look
    // at, so the checks below apply to accepted calls with at least one sample.
    if (r != kResultOk || numSamples <= 0)
        return;

    // The host's inputs are the host's: nothing may write into them.
    if (!inPlace)
        for (size_t b = 0; b < ins.size(); ++b)
            expect (ins[b].samples32 == inputsBefore[b].samples32 && ins[b].samples64 == inputsBefore[b].samples64,
                    "process wrote into the host's input buffers");

    // Every output sample the host handed over is computed or silent: never left as it was.
    const bool wellFormed = componentInitialised && active && preparedInOrder && !arrangementChanged && setupAccepted
                            && lastSetup.processMode <= Vst::kOffline && lastSetup.sampleRate > 0.0
                            && std::isfinite (lastSetup.sampleRate) && inBusActive && outBusActive && numInputs == 1
                            && numOutputs == 1 && sampleSize == lastSetup.symbolicSampleSize
                            && numSamples <= lastSetup.maxSamplesPerBlock
                            && static_cast<int> (outs[0].pointers.size()) == outChannels
                            && static_cast<int> (ins[0].pointers.size()) == inChannels && !ins[0].nullArray
                            && !ins[0].anyNullChannel && !outs[0].nullArray && !outs[0].anyNullChannel;
    // With "stale-output" avoided the samples are judged just for calls that kept to every rule.
    // Otherwise each accepted call is judged, however odd its arguments were.
    if (avoids ("stale-output") && !wellFormed)
        return;
    for (size_t b = 0; b < outs.size(); ++b)
    {
        // A bus with a null array or a null channel gave the plug-in nowhere to write, so there is
        // nothing to judge.
        if (outs[b].nullArray)
            continue;
        for (size_t c = 0; c < outs[b].pointers.size(); ++c)
        {
            if (outs[b].pointers[c] == nullptr)
                continue;
            for (int i = 0; i < numSamples; ++i)
            {
                // Reads the store the pointers led to. A float is widened to double, so one
                // comparison serves both precisions.
                const double v = doublePrecision ? outs[b].samples64[c][static_cast<size_t> (i)]
                                                 : outs[b].samples32[c][static_cast<size_t> (i)];
                // NaN and infinity fail the first test. The second catches finite values beyond
                // outputBound on either side of zero, such as those of a filter that has run away.
                if (!std::isfinite (v) || std::abs (v) > outputBound)
                    fail ("output bus " + std::to_string (b) + ", channel " + std::to_string (c) + ", sample "
                          + std::to_string (i) + " is " + std::to_string (v)
                          + (v == sentinel ? " (left as the host's buffer had it)" : ""));
            }
        }
    }
}
} // namespace hostfuzz
