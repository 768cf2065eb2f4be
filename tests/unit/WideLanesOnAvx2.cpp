// The 16-lane kernel built for AVX2 rather than AVX-512, so that its logic (groups of 16, their
// padding, the sort by sign a group at a time) runs and is checked on a processor without
// AVX-512. Only the few instructions the kernel takes from AVX-512 itself are replaced, by
// plain loops that do the same.
#define QUILLMERE_LANE_WIDTH 16
#define QUILLMERE_LANE_SET wide16
#include "dsp/ChainLanesKernel.h"
