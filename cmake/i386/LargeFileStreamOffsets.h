// Included first in the 32-bit tree's build of the framework's plug-in
// hosting (see tools/melvane-host/CMakeLists.txt). fseek and ftell take and
// give a stream's offset as a long, 32 bits wide here, and unlike fopen or
// fseeko they have no 64-bit form that _FILE_OFFSET_BITS=64 switches to:
// the code there that calls them calls fseeko and ftello (64-bit offsets)
// instead. <cstdio> comes first, as it removes macros of these names.
#include <cstdio>

#define fseek fseeko
#define ftell ftello
