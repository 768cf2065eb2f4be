// The chain's lanes for every x86-64 processor, 4 samples at a time. Compiled for that instruction set
// alone (see CMakeLists.txt); SaturationStage calls it only where the processor has it.
#define QUILLMERE_LANE_WIDTH 4
#define QUILLMERE_LANE_SET sse2
#include "dsp/ChainLanesKernel.h"
