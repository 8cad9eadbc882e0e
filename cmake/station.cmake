# One test executable from every .cpp file of the calling folder, linked
# with the given libraries and GoogleTest's main. A parameterised case is
# named by its own name alone, without gtest's print of the parameter.
function(station_test name)
  station_test_with(${name} "" ${ARGN})
endfunction()

# The same for a folder of tests that measure host time (the real clock,
# host lines, processes at the far end): they carry the label realclock, so
# that scripts/test can give them, and only them, the retries that a loaded
# host calls for. Such tests live in folders named realclock, beside the
# virtual-clock tests of the same part, or in a folder that holds nothing
# else (interop). With RUN_SERIAL before the libraries, each test runs
# alone, for a measurement that other work on the host would skew.
function(station_realclock_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "RUN_SERIAL" "" "")
  set(properties LABELS realclock)
  if(arg_RUN_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  station_test_with(${name} "${properties}" ${arg_UNPARSED_ARGUMENTS})
endfunction()

# station_test with further test properties (a list: name, value, ...).
function(station_test_with name properties)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest_main)
  # gtest_discover_tests passes its properties on as one flat list, so no
  # property can hold a list: one variable goes in ENVIRONMENT, the other in
  # ENVIRONMENT_MODIFICATION.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "STATION_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
      ENVIRONMENT_MODIFICATION "STATION_BINARY_DIR=set:${CMAKE_BINARY_DIR}" ${properties})
endfunction()

# Adds every direct subfolder that has a CMakeLists.txt.
function(station_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
