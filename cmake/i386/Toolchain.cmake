# 32-bit x86 (i386) build on an x86-64 Debian machine: the multilib compiler
# with -m32 and the i386 development packages (dpkg architecture i386).
#
#   cmake -S <root> -B build-i386 -DCMAKE_TOOLCHAIN_FILE=<root>/cmake/i386/Toolchain.cmake
#
# The baseline is SSE2 with scalar arithmetic in SSE registers, as 32-bit
# builds of professional plug-ins are: the results match the 64-bit module's,
# and the processor's flush-to-zero mode covers every calculation (the x87
# unit has none, so denormals would stall the audio thread there). The engines
# still choose their SSE3, SSE4.2 and AVX kernels at run time from what the
# processor reports. The stack is realigned where SSE data needs it: a 32-bit
# host may call in with only 4-byte alignment.
#
# File offsets, inode numbers and times are 64-bit, as in the 64-bit tree:
# the 32-bit forms of stat, fstat, lstat and readdir fail ("Value too large
# for defined data type") on file systems with large inode numbers (XFS,
# overlay, NFS) and on files dated after 2038. The C library switches every
# call to its 64-bit form but fseek and ftell, whose long offset has none
# (the host's one caller is built to call fseeko and ftello instead, see
# tools/melvane-host/CMakeLists.txt); a test checks the module and the host
# import no 32-bit form. The other libraries the module and the host call (FreeType, zlib,
# libpng, libjpeg, FFTW, the C++ library, ALSA, libsndfile, X11) take no
# off_t, time_t or structure holding one in the calls made to them, so the
# system's 32-bit builds of them are called correctly.
set(_melvane_i386_flags "-m32 -msse2 -mfpmath=sse -mstackrealign -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_C_FLAGS_INIT "${_melvane_i386_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_melvane_i386_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# Libraries, package configurations and pkg-config files of the i386
# architecture only.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(MELVANE_I386 ON CACHE INTERNAL "32-bit x86 tree")

# The tree's programs (test discovery, the tests) run through the launcher:
# directly where the kernel runs 32-bit programs, otherwise emulated.
get_filename_component(_melvane_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_melvane_root}/scripts/run-i386.sh")
