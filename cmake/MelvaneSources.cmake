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
#                          [WORD_SIZE <regex...>])
# One GoogleTest program for all test files below a folder (or for the files
# given); ctest sees every test case on its own. A sanitizer tree builds only
# the programs labelled for it (asan, tsan). Test cases whose full name
# matches one of the WORD_SIZE expressions also get the label word-size:
# what depends on the word size, which the 32-bit tree runs even when it
# has to emulate (see scripts/test.sh).
function(melvane_add_test_program name)
  cmake_parse_arguments(T "JUCE" "SOURCES_DIR" "LIBS;LABELS;EXTRA_SOURCES;SOURCES;WORD_SIZE" ${ARGN})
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
  add_executable(${name} ${sources} ${T_EXTRA_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  if(T_JUCE)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/JuceTestMain.cpp)
    target_link_libraries(${name} PRIVATE Melvane GTest::gtest GTest::gmock X11)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} Threads::Threads)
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
  # one survives (so "ctest -L asan" would find nothing).
  # Tests that need a display share one Xvfb server and its keyboard focus:
  # they run one at a time.
  set(extra_properties "")
  if("gui" IN_LIST T_LABELS)
    set(extra_properties "RESOURCE_LOCK display")
  endif()
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${labels_file}
       "if(${name}_TESTS)\n"
       "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABELS}\" ${extra_properties})\n")
  if(T_WORD_SIZE)
    # ctest knows only set_tests_properties, which replaces the labels.
    list(JOIN T_WORD_SIZE "|" pattern)
    file(APPEND ${labels_file}
         "  set(word_size_tests \"\")\n"
         "  foreach(test IN LISTS ${name}_TESTS)\n"
         "    if(test MATCHES [==[${pattern}]==])\n"
         "      list(APPEND word_size_tests \"\${test}\")\n"
         "    endif()\n"
         "  endforeach()\n"
         "  if(word_size_tests)\n"
         "    set_tests_properties(\${word_size_tests} PROPERTIES LABELS \"${T_LABELS};word-size\")\n"
         "  endif()\n")
  endif()
  file(APPEND ${labels_file} "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  set_property(GLOBAL APPEND PROPERTY MELVANE_TEST_PROGRAMS ${name})
endfunction()
