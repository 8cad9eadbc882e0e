# One test executable from every .cpp file of the calling folder, linked
# with the given libraries and GoogleTest's main.
function(station_test name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "STATION_SOURCE_DIR=${CMAKE_SOURCE_DIR};STATION_BINARY_DIR=${CMAKE_BINARY_DIR}")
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
