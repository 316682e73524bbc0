# Source discovery: every area adds its files without touching the build
# scripts of the others.

# Adds every .cpp below <area> to <target> (recursively), and the project
# root to its include path.
function(melvane_add_area_sources target area)
  set(dir ${PROJECT_SOURCE_DIR}/${area})
  if(NOT EXISTS ${dir})
    return()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(sources)
    target_sources(${target} PRIVATE ${sources})
  endif()
endfunction()

# melvane_add_test_program(<name> SOURCES_DIR <dir> | SOURCES <files...>
#                          LIBS <libs...> LABELS <labels...> [JUCE]
#                          [WORD_SIZE <regex...>] [GUI <regex...>])
# One GoogleTest program for all test files below a folder (or for the files
# given); ctest sees every test case on its own. A sanitizer tree builds only
# the programs labelled for it (asan, tsan). Test cases whose full name
# matches one of the WORD_SIZE expressions also get the label word-size:
# what depends on the word size, which the 32-bit tree runs even when it
# has to emulate (see scripts/test.sh). Test cases that need a display get
# the label gui: all of a program labelled gui, or those whose full name
# matches one of the GUI expressions. Each of them runs on a display of its
# own, a fresh Xvfb started for it by scripts/own-display.sh, which ctest
# runs the program through.
function(melvane_add_test_program name)
  cmake_parse_arguments(T "JUCE" "SOURCES_DIR" "LIBS;LABELS;EXTRA_SOURCES;SOURCES;WORD_SIZE;GUI" ${ARGN})
  if(MELVANE_SANITIZE AND NOT "asan" IN_LIST T_LABELS)
    return()
  endif()
  if(MELVANE_SANITIZE_THREAD AND NOT "tsan" IN_LIST T_LABELS)
    return()
  endif()
  set(sources ${T_SOURCES})
  if(T_SOURCES_DIR)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${T_SOURCES_DIR}/*.cpp)
  endif()
  if(NOT sources)
    return()
  endif()
  # Every program ends (and fails on) a process a test left running.
  add_executable(${name} ${sources} ${T_EXTRA_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/NoProcessLeftBehind.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  if(T_JUCE)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/JuceTestMain.cpp)
    target_link_libraries(${name} PRIVATE Melvane GTest::gtest GTest::gmock X11)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} Threads::Threads)

  # The tests that need a display: the program runs through the launcher
  # that gives them one of their own (before the 32-bit tree's launcher,
  # where there is one); ctest tells it which tests they are.
  set(gui_pattern "")
  if("gui" IN_LIST T_LABELS)
    list(REMOVE_ITEM T_LABELS gui)
    set(gui_pattern "^")
  elseif(T_GUI)
    list(JOIN T_GUI "|" gui_pattern)
  endif()
  if(gui_pattern)
    set(launchers ${PROJECT_SOURCE_DIR}/scripts/own-display.sh)
    get_target_property(emulator ${name} CROSSCOMPILING_EMULATOR)
    if(emulator)
      list(APPEND launchers ${emulator})
    endif()
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launchers}")
  endif()

  include(GoogleTest)
  # The 32-bit tree's programs may run emulated, many times slower.
  set(timeout 600)
  set(discovery_timeout 60)
  if(MELVANE_I386)
    set(timeout 1800)
    set(discovery_timeout 300)
  endif()
  gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT ${discovery_timeout}
      PROPERTIES TIMEOUT ${timeout})
  # Labels are set after discovery from the list of found tests: passed
  # through PROPERTIES, a list of labels is flattened and only the first
  # one survives (so "ctest -L asan" would find nothing). ctest knows only
  # set_tests_properties, which replaces the labels: each test gets all of
  # its own at once.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${labels_file}
       "foreach(test IN LISTS ${name}_TESTS)\n"
       "  set(labels \"${T_LABELS}\")\n"
       "  set(environment \"\")\n")
  if(T_WORD_SIZE)
    list(JOIN T_WORD_SIZE "|" pattern)
    file(APPEND ${labels_file}
         "  if(test MATCHES [==[${pattern}]==])\n"
         "    list(APPEND labels word-size)\n"
         "  endif()\n")
  endif()
  if(gui_pattern)
    file(APPEND ${labels_file}
         "  if(test MATCHES [==[${gui_pattern}]==])\n"
         "    list(APPEND labels gui)\n"
         "    set(environment ENVIRONMENT MELVANE_OWN_DISPLAY=1)\n"
         "  endif()\n")
  endif()
  file(APPEND ${labels_file}
       "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"\${labels}\" \${environment})\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  set_property(GLOBAL APPEND PROPERTY MELVANE_TEST_PROGRAMS ${name})
endfunction()
