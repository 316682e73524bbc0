# Where the 32-bit tree (configured with cmake/i386/Toolchain.cmake in
# Release) puts the console host and the VST2 module.
set(MELVANE_I386_BUILD_DIR "" CACHE PATH "The 32-bit build tree the end-to-end tests compare against (empty: none)")

function(melvane_i386_artefacts dir host_var vst2_var)
  set(${host_var} ${dir}/tools/melvane-host/melvane-host_artefacts/Release/melvane-host PARENT_SCOPE)
  set(${vst2_var} ${dir}/modules/Melvane_artefacts/Release/VST/libMelvane.so PARENT_SCOPE)
endfunction()

# The launcher of every 32-bit program (direct or emulated, see the script).
set(MELVANE_I386_LAUNCHER ${PROJECT_SOURCE_DIR}/scripts/run-i386.sh)

# In the 32-bit tree: the probe the launcher runs to find out whether the
# kernel runs 32-bit programs, at the root of the tree, built with every
# program the launcher runs there.
function(melvane_i386_probe)
  if(NOT MELVANE_I386 OR TARGET melvane-i386-probe)
    return()
  endif()
  add_executable(melvane-i386-probe ${PROJECT_SOURCE_DIR}/cmake/i386/Probe.c)
  set_target_properties(melvane-i386-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  foreach(target melvane-host ${ARGN})
    if(TARGET ${target})
      add_dependencies(${target} melvane-i386-probe)
    endif()
  endforeach()
endfunction()
