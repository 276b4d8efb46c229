# KOLVEX_SANITIZE=address|thread builds everything (libraries, programs, suites) with a sanitizer, for
# `make test-sanitize`; the shipped build leaves it empty and is unchanged.
#   address: AddressSanitizer with UndefinedBehaviorSanitizer; any undefined behaviour ends the test.
#   thread:  ThreadSanitizer, for the modules that mix threads and coroutines.
# The run-time options and suppressions live in sanitizers/ and are set by scripts/test-sanitize.
set(KOLVEX_SANITIZE "" CACHE STRING "Build with a sanitizer: address (with undefined) or thread")
set_property(CACHE KOLVEX_SANITIZE PROPERTY STRINGS "" address thread)

if(KOLVEX_SANITIZE STREQUAL "address")
  set(kolvex_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(KOLVEX_SANITIZE STREQUAL "thread")
  set(kolvex_sanitize_flags -fsanitize=thread)
elseif(NOT KOLVEX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KOLVEX_SANITIZE must be empty, address or thread, not '${KOLVEX_SANITIZE}'")
endif()

if(kolvex_sanitize_flags)
  # -O1 and line tables only (-g1): enough for reports to name function, file and line, and a
  # lighter build than the shipped one's -O2 -g, for a tree built only to run the suites.
  add_compile_options(${kolvex_sanitize_flags} -fno-omit-frame-pointer -O1 -g1)
  add_link_options(${kolvex_sanitize_flags})
endif()

# tests-<label> builds the suites of one ctest label and what they run, so that a run over a few
# labels (the ThreadSanitizer run) builds only those. Made once every folder has declared its suites.
function(kolvex_label_targets)
  get_property(labels GLOBAL PROPERTY KOLVEX_SUITE_LABELS)
  list(REMOVE_DUPLICATES labels)
  foreach(label IN LISTS labels)
    get_property(suites GLOBAL PROPERTY KOLVEX_SUITES_${label})
    add_custom_target(tests-${label})
    add_dependencies(tests-${label} ${suites})
  endforeach()
endfunction()
cmake_language(DEFER CALL kolvex_label_targets)
