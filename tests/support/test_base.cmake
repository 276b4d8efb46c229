# The dependency-free base every native suite and benchmark shares: temporary folders, a scoped
# environment, a clock moved by hand, a free loopback port and the `ok` helpers. It links no test framework, so that the
# benchmarks use the same code as the tests instead of copies of it.
if(NOT TARGET kolvex_test_base)
  add_library(kolvex_test_base STATIC ${CMAKE_CURRENT_LIST_DIR}/temp_env.cpp ${CMAKE_CURRENT_LIST_DIR}/free_port.cpp)
  target_include_directories(kolvex_test_base PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kolvex_test_base PUBLIC kolvex::common)
  add_library(kolvex::test_base ALIAS kolvex_test_base)
endif()
