// The SSE3 level of the vector kernel table, compiled for that instruction set.
// Level units must not run code at load time (they may hold instructions the
// processor lacks), so they skip the table fill of VectorKernels.h.
#define VTL_NO_KERNEL_AUTOFILL 1
#include "engines/base/VectorKernelsLanes.h"
#include "engines/base/VectorKernelsSimd.h"

void vtlFillSse3Kernels(VectorKernelTable& t)
{
    fillSimdKernels<Lanes4, 16>(t);
    t.createFft = &vtlCreateFftSse3;
    t.destroyFft = &vtlDestroyFftSse3;
}
