# Copies SOURCE to OUTPUT with a first line that names the patch files
# PATCHES (a ;-separated list) by their content. A source that only includes
# patched copies of the framework's files (found beside it before the
# originals) would otherwise read the same whatever the patches, and a
# compiler cache that knows it with the original includes would hand back
# the object compiled without them.
#
#   cmake -DSOURCE=<file> -DOUTPUT=<file> -DPATCHES=<a;b> -P CopyWithPatchStamp.cmake
set(stamp "// Compiled with the framework patches:")
foreach(patch IN LISTS PATCHES)
  file(SHA256 "${patch}" hash)
  get_filename_component(name "${patch}" NAME)
  string(APPEND stamp " ${name} (${hash})")
endforeach()
file(READ "${SOURCE}" content)
file(WRITE "${OUTPUT}" "${stamp}\n${content}")
