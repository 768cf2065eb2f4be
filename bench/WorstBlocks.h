#pragma once

// The worst block as well as the typical one: the time of single process calls of the plug-in,
// the literal per-sample chain and the Calf Saturator peer, over many blocks in a row.

#include "bench/CalfPeer.h"

/** Runs the worst-block measurement with `blocks` blocks per case and prints its table;
    returns the process's exit status. */
int runWorstBlocks (long blocks, const CalfWorld& peer);
