# Fuzz targets of the input readers, one `fuzz/` directory beside each
# reader:
#
#   vos_fuzz_target(<name>
#                   SOURCES <file>...     the target (defines LLVMFuzzerTestOneInput)
#                   [LIBS <target>...]    the readers under test
#                   CORPUS <dir>          seed inputs, relative to the current source dir
#                   [DICT <file>]         keywords of the format (libFuzzer's dictionary form)
#                   [RUNS <n>]            inputs of the CTest entry, default 2000
#                   [NO_LEAK_CHECK])      for programs that leave what they hold to the end
#                                         of the process when they refuse an input: the leak
#                                         checker is off (the growth of the process shows
#                                         in libFuzzer's rss figures)
#
# A target is linked with libFuzzer where the compiler has it (clang; `make
# fuzz` configures so, and the readers then carry its coverage
# instrumentation), otherwise with the mutation loop of
# testsupport/fuzz/fuzz_driver.cpp, which takes the same options.  Every
# target reads its inputs in process: testsupport/fuzz/fuzz_harness.h turns
# the readers' program exits into exceptions (netlib/exithook).
#
# Each target is a CTest entry that runs RUNS changed inputs of its corpus
# with a fixed random seed (a few seconds under the sanitizers), and leaves
# a line in <build>/fuzz-targets/<name> for testsupport/fuzz/run_fuzzers.sh,
# which `make fuzz` runs for a bounded time per target.

include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
check_cxx_source_compiles(
  "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }"
  VOS_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)

set(VOS_FUZZ_DIR ${CMAKE_SOURCE_DIR}/testsupport/fuzz)
file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/fuzz-targets)
# Builds every fuzz target (`make fuzz`).
add_custom_target(fuzz_targets)

function(vos_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_LEAK_CHECK" "CORPUS;DICT;RUNS" "SOURCES;LIBS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES OR NOT arg_CORPUS)
    message(FATAL_ERROR "vos_fuzz_target(${name}): SOURCES and CORPUS are required; unknown: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_RUNS)
    set(arg_RUNS 2000)
  endif()
  if(VOS_HAVE_LIBFUZZER)
    add_executable(${name} ${arg_SOURCES} ${VOS_FUZZ_DIR}/fuzz_harness.cpp)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${arg_SOURCES} ${VOS_FUZZ_DIR}/fuzz_harness.cpp ${VOS_FUZZ_DIR}/fuzz_driver.cpp)
  endif()
  target_include_directories(${name} PRIVATE ${VOS_FUZZ_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} exithook)
  add_dependencies(fuzz_targets ${name})

  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/${arg_CORPUS})
  # Absolute paths for the inputs of faults: a target may change directory.
  set(options -runs=${arg_RUNS} -seed=1 -close_fd_mask=3 -timeout=120 -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/)
  # The line for run_fuzzers.sh: name, corpus, dictionary (or -), options.
  set(line "${name} ${corpus}")
  if(arg_DICT)
    list(APPEND options -dict=${CMAKE_CURRENT_SOURCE_DIR}/${arg_DICT})
    string(APPEND line " ${CMAKE_CURRENT_SOURCE_DIR}/${arg_DICT}")
  else()
    string(APPEND line " -")
  endif()
  set(asan "${VOS_TEST_ASAN_OPTIONS}")
  if(arg_NO_LEAK_CHECK)
    string(APPEND line " -detect_leaks=0")
    string(APPEND asan ":detect_leaks=0")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets/${name} "${line}\n")
  if(VOS_HAVE_LIBFUZZER)
    # libFuzzer adds the inputs it finds to its first corpus directory: one
    # emptied before each run in the build tree, so that the seeds stay as
    # they are and every run starts alike.
    set(found ${CMAKE_CURRENT_BINARY_DIR}/${name}-found)
    add_test(NAME ${name}
      COMMAND sh -c "rm -rf \"$1\" && mkdir \"$1\" && shift && exec \"$@\""
              sh ${found} $<TARGET_FILE:${name}> ${options} ${found} ${corpus})
  else()
    add_test(NAME ${name} COMMAND ${name} ${options} ${corpus})
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS fuzz
    TIMEOUT 600
    # A sanitizer's report ends the run through abort, so that the input is kept.
    ENVIRONMENT "ASAN_OPTIONS=${asan}:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:abort_on_error=1")
endfunction()
