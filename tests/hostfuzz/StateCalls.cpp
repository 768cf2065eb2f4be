// The stored-state calls: the component's getState and setState over streams of every
// behaviour, with good, damaged and hostile blocks, and the controller's setComponentState.

#include "Driver.h"

namespace hostfuzz
{
// Makes a block readable in a fault message: the bytes 41 00 become "A\x00", quotes included.
std::string Session::printable (const Bytes& bytes)
{
    std::string text;
    for (const auto b : bytes)
    {
        if (b >= 0x20 && b < 0x7F)
            text += static_cast<char> (b);
        else
        {
            char hex[8];
            std::snprintf (hex, sizeof (hex), "\\x%02x", b);
            text += hex;
        }
    }
    return "\"" + text + "\"";
}

// The state as the first component handle saves it now, or nothing when there is no component or
// it refuses. setState compares two of these; two empty results are equal, so a component that
// refuses both times counts as unchanged.
std::optional<Bytes> Session::snapshot()
{
    if (componentHandles.empty())
        return std::nullopt;
    Ref<HostStream> stream (new HostStream());
    if (componentHandles[0]->getState (stream.get()) != kResultOk)
        return std::nullopt;
    return stream->data();
}

// Picks at most one oddity per stream. A class that is avoided does not fall back to a plain
// stream: its rolls pass on to the next branch that is allowed. With "short-read" avoided, a roll
// of 50 gives a stream that cannot seek; with "lying-size" avoided, 80 gives failing reads. Rolls
// from 92 up are plain again.
StreamBehaviour Session::anyStreamBehaviour()
{
    StreamBehaviour b;
    const auto roll = below (100);
    if (roll < 45)
        return b;
    if (roll < 55 && !avoids ("short-read"))
        b.maxBytesPerRead = pick ({ 1, 64 });
    else if (roll < 65 && !avoids ("no-seek"))
        b.canSeek = false;
    else if (roll < 75)
        b.sizeable = true;
    else if (roll < 85 && !avoids ("lying-size"))
    {
        b.sizeable = true;
        b.reportedSizeDelta = pick<int64> ({ -1, -64, -100000, 1, 4096 });
    }
    else if (roll < 92)
        b.failReads = true;
    return b;
}

void Session::getState()
{
    auto* component = anyComponent();
    if (component == nullptr)
        return;

    if (chance (10))
    {
        checked ("component.getState(null)", [&] { return component->getState (nullptr); });
        return;
    }
    StreamBehaviour behaviour;
    behaviour.failWrites = chance (10);
    Ref<HostStream> stream (new HostStream ({}, behaviour));
    const auto r = checked (std::string ("component.getState(")
                                + (behaviour.failWrites ? "stream refusing writes" : "stream") + ")",
                            [&] { return component->getState (stream.get()); });
    // A refusal is no fault here, and a stream that refuses writes proves nothing about the block.
    if (r == kResultOk && !behaviour.failWrites)
    {
        expect (!stream->data().empty(), "getState answered kResultOk and wrote nothing");
        expect (!holdsNonFiniteValue (stream->data()), "a stored block holds a non-finite value");
        if (!avoids ("incomplete-save"))
            expect (!lacksAParameterValue (stream->data()),
                    "a stored block leaves out a control's value: " + printable (stream->data()));
        // Reached only when the checks above held, as a failed one ends the process. setState
        // later draws its stored blocks from here.
        saved.push_back (stream->data());
    }
}

// Takes a snapshot, makes one call and takes another, then judges by block and answer. A refusal
// must leave the state as it was; an accepted stored block must come back byte for byte. An
// accepted damaged block may change the state in any way that leaves no non-finite value.
void Session::setState()
{
    auto* component = anyComponent();
    if (component == nullptr || componentHandles.empty())
        return;

    const auto before = snapshot();
    // Gives the first setState a block to work with even when no getState has run yet.
    if (before && saved.empty())
        saved.push_back (*before);

    NamedBlock block;
    bool good = false;
    const auto roll = below (100);
    // While nothing is saved, every roll below 94 ends at the empty block. Rolls 80 to 87 go there
    // too when "trailer-bomb" is avoided.
    if (roll < 50 && !saved.empty())
    {
        block = { "a stored block", saved[static_cast<size_t> (below (static_cast<int> (saved.size())))] };
        // A block that does not hold every control's value cannot come back the same.
        good = !avoids ("incomplete-save") || !lacksAParameterValue (block.bytes);
    }
    else if (roll < 80 && !saved.empty())
        block = damagedCopy (saved[static_cast<size_t> (below (static_cast<int> (saved.size())))], random);
    else if (roll < 88 && !saved.empty() && !avoids ("trailer-bomb"))
        block = hostileTrailer (saved.back(), random);
    else if (roll < 94)
        block = { "empty", {} };
    else
    {
        checked ("component.setState(null)", [&] { return component->setState (nullptr); });
        // The answer to null is left open; only the state is held to account.
        expect (snapshot() == before, "setState(null) changed the state");
        return;
    }

    const auto behaviour = anyStreamBehaviour();
    Ref<HostStream> stream (new HostStream (block.bytes, behaviour));
    const auto r = checked ("component.setState(" + block.name + ", " + std::to_string (block.bytes.size()) + " bytes, "
                                + behaviour.describe() + ")",
                            [&] { return component->setState (stream.get()); });

    const auto after = snapshot();
    expect (!after || !holdsNonFiniteValue (*after), "the state holds a non-finite value after setState");
    if (good && behaviour.deliversEverything())
    {
        expect (r == kResultOk, "a stored block over a stream that delivers all of it was refused");
        // An empty snapshot never equals a block, so a component that can no longer save fails
        // here too, and the message then says "nothing".
        expect (after == block.bytes, "setState answered kResultOk but the block was not restored: it gave "
                                          + printable (block.bytes) + ", the plug-in now saves "
                                          + (after ? printable (*after) : std::string ("nothing")));
    }
    else if (r != kResultOk)
        expect (after == before, "setState refused the block but the state changed");
    else if (good)
        expect (after == block.bytes, "setState answered kResultOk but the block was not restored: it gave "
                                          + printable (block.bytes) + ", the plug-in now saves "
                                          + (after ? printable (*after) : std::string ("nothing")));
}

// Draws one of three controller calls and leaves its answer unjudged. The bytes stay empty when
// nothing is saved or the draw says so, which makes an empty stream a regular case.
void Session::controllerState()
{
    auto* controller = anyController();
    if (controller == nullptr)
        return;
    const auto which = below (3);
    Bytes bytes;
    if (!saved.empty() && chance (70))
        bytes = chance (70) ? saved.back() : damagedCopy (saved.back(), random).bytes;
    const auto behaviour = anyStreamBehaviour();
    Ref<HostStream> stream (new HostStream (bytes, behaviour));
    const auto desc = "(" + std::to_string (bytes.size()) + " bytes, " + behaviour.describe() + ")";
    if (which == 0)
        checked ("controller.setComponentState" + desc,
                 [&] { return controller->setComponentState (chance (5) ? nullptr : stream.get()); });
    else if (which == 1)
        checked ("controller.setState" + desc,
                 [&] { return controller->setState (chance (5) ? nullptr : stream.get()); });
    else
        checked ("controller.getState", [&] { return controller->getState (chance (5) ? nullptr : stream.get()); });

    // Only the component's state is followed by a look at the parameters: whatever the block held,
    // each value must still pass checkParameterValue.
    if (which == 0)
        for (const auto id : parameterIds)
            checkParameterValue (*controller, id);
}
} // namespace hostfuzz
