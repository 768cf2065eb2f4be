#pragma once

// Stored blocks for the call-sequence fuzzer: the plug-in's own blocks as saved, damaged copies
// of them, and blocks whose "JUCEPrivateData" trailer is hostile (a value tree nested very deep,
// counts and sizes that name far more than the block holds).

#include "StoredBlocks.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace hostfuzz
{
using Bytes = std::vector<uint8_t>;

/** A block with the name that says what it is. */
struct NamedBlock
{
    std::string name;
    Bytes bytes;
};

using testhost::blocks::processorPart;

/** A copy of a good block damaged in one of several ways, chosen by the generator. */
NamedBlock damagedCopy (const Bytes& good, std::mt19937_64& random);

/** A good processor part followed by a hostile trailer, chosen by the generator: trees nested
    tens of thousands deep, arrays nested as deep, or counts and sizes of up to 2^31 - 1 that the
    bytes present cannot hold. */
NamedBlock hostileTrailer (const Bytes& good, std::mt19937_64& random);

/** True when one of the three controls has no PARAM element with a value attribute in the
    block's text: the block does not hold that control's setting. */
bool lacksAParameterValue (const Bytes& saved);

/** True when the block's text holds a value no float has ("nan", "inf"). */
bool holdsNonFiniteValue (const Bytes& saved);
} // namespace hostfuzz
