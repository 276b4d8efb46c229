# kolvex_module(NAME <name> [WHOLE_ARCHIVE] [DEPS <targets...>] [EXCLUDE <subfolders...>])
# One static library per subsystem: every .cpp file in the module folder (not its tests) is part of
# it, so adding a file needs no edit here. Headers are included as "<module>/<file>.hpp" from src/.
# WHOLE_ARCHIVE links every object of the module into whatever links it, for modules whose files
# register themselves at start-up and are referred to by nobody (the linker would drop them).
# EXCLUDE names subfolders whose sources belong to something else the module's CMakeLists builds
# (an executable, a build-time tool), so that they stay out of the library.
function(kolvex_module)
  cmake_parse_arguments(ARG "WHOLE_ARCHIVE" "NAME" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(folder IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}/")
  endforeach()
  if(sources AND ARG_WHOLE_ARCHIVE)
    add_library(kolvex_${ARG_NAME}_objects STATIC ${sources})
    target_include_directories(kolvex_${ARG_NAME}_objects PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kolvex_${ARG_NAME}_objects PUBLIC ${ARG_DEPS})
    add_library(kolvex_${ARG_NAME} INTERFACE)
    target_link_libraries(kolvex_${ARG_NAME} INTERFACE
      "$<LINK_LIBRARY:WHOLE_ARCHIVE,kolvex_${ARG_NAME}_objects>")
  elseif(sources)
    add_library(kolvex_${ARG_NAME} STATIC ${sources})
    target_include_directories(kolvex_${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kolvex_${ARG_NAME} PUBLIC ${ARG_DEPS})
  else()
    add_library(kolvex_${ARG_NAME} INTERFACE)
    target_include_directories(kolvex_${ARG_NAME} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kolvex_${ARG_NAME} INTERFACE ${ARG_DEPS})
  endif()
  add_library(kolvex::${ARG_NAME} ALIAS kolvex_${ARG_NAME})
endfunction()

# kolvex_test_suite(NAME <binary> LABEL <ctest label> DEPS <targets...> [SOURCES <files...>]
#                   [TIMEOUT <seconds>])
# One GoogleTest binary per test folder; every *_test.cpp in the folder unless SOURCES is given.
# Each test case becomes its own CTest entry, carrying the label (and the time-out, if given).
include(GoogleTest)
function(kolvex_test_suite)
  cmake_parse_arguments(ARG "" "NAME;LABEL;TIMEOUT" "DEPS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  add_executable(${ARG_NAME} ${sources})
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gtest_main GTest::gmock)
  set(properties LABELS ${ARG_LABEL})
  if(ARG_TIMEOUT)
    list(APPEND properties TIMEOUT ${ARG_TIMEOUT})
  endif()
  gtest_discover_tests(${ARG_NAME} PROPERTIES ${properties} DISCOVERY_TIMEOUT 60)
endfunction()
