# Loads the framework's CMake functions and module targets for the 32-bit
# tree. The package's version file accepts only the word size it was built
# for, but the module sources are architecture-independent and juceaide (a
# build-time helper) runs on the build machine: include the package's
# configuration file directly instead of going through find_package.
file(GLOB _melvane_juce_configs /usr/lib/*/cmake/JUCE-7.0.5/JUCEConfig.cmake /usr/lib/cmake/JUCE-7.0.5/JUCEConfig.cmake)
if(NOT _melvane_juce_configs)
  message(FATAL_ERROR "JUCE 7.0.5 (juce-modules-source) not found")
endif()
list(GET _melvane_juce_configs 0 _melvane_juce_config)
include(${_melvane_juce_config})
set(JUCE_FOUND TRUE)
set(JUCE_VERSION 7.0.5)
