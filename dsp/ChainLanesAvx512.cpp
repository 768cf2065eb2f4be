// The chain's lanes for processors with AVX-512 (AVX512F), 16 samples at a time. Compiled for that instruction set
// alone (see CMakeLists.txt); SaturationStage calls it only where the processor has it.
#define QUILLMERE_LANE_WIDTH 16
#define QUILLMERE_LANE_SET avx512
#include "dsp/ChainLanesKernel.h"
