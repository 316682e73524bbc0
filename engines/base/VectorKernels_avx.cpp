// The AVX level of the vector kernel table, compiled for that instruction set.
// Level units must not run code at load time (they may hold instructions the
// processor lacks), so they skip the table fill of VectorKernels.h.
#define VTL_NO_KERNEL_AUTOFILL 1
#include "engines/base/VectorKernelsLanes.h"
#include "engines/base/VectorKernelsSimd.h"

void vtlFillAvxKernels(VectorKernelTable& t)
{
    fillSimdKernels<Lanes8, 32>(t);
    t.createFft = &vtlCreateFftAvx;
    t.destroyFft = &vtlDestroyFftAvx;
}
