# Where the 32-bit tree (configured with cmake/i386/Toolchain.cmake in
# Release) puts the console host and the VST2 module.
set(MELVANE_I386_BUILD_DIR "" CACHE PATH "The 32-bit build tree the end-to-end tests compare against (empty: none)")

function(melvane_i386_artefacts dir host_var vst2_var)
  set(${host_var} ${dir}/tools/melvane-host/melvane-host_artefacts/Release/melvane-host PARENT_SCOPE)
  set(${vst2_var} ${dir}/modules/Melvane_artefacts/Release/VST/libMelvane.so PARENT_SCOPE)
endfunction()
