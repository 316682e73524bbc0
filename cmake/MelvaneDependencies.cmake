# Everything the build takes from the system (Debian packages only).
if(MELVANE_I386)
  include(i386/Juce)
else()
  find_package(JUCE 7.0.5 CONFIG REQUIRED)
endif()
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib)
pkg_check_modules(RUBBERBAND IMPORTED_TARGET rubberband)

find_package(GTest)
if(MELVANE_BUILD_BENCH)
  find_package(benchmark)
endif()

# The VST2 interface headers come from Debian's fst-dev, through a thin
# layer of ours (see modules/vst2-interface).
set(MELVANE_VST2_SDK_DIR ${PROJECT_SOURCE_DIR}/modules/vst2-interface)
juce_set_vst2_sdk_path(${MELVANE_VST2_SDK_DIR})

set(MELVANE_ROBOTO_DIR /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF
    CACHE PATH "Folder of the Roboto TrueType faces")

# Switches shared by every target that compiles the framework.
set(MELVANE_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISABLE_AUDIOPROCESSOR_BEGIN_END_GESTURE_CHECKING=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
