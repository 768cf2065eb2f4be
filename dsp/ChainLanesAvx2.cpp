// The chain's lanes for processors with AVX2, 8 samples at a time. Compiled for that instruction set
// alone (see CMakeLists.txt); SaturationStage calls it only where the processor has it.
#define QUILLMERE_LANE_WIDTH 8
#define QUILLMERE_LANE_SET avx2
#include "dsp/ChainLanesKernel.h"
