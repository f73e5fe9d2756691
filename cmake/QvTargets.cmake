# Helpers shared by every folder's CMakeLists.txt.
include(GoogleTest)

# Adds every immediate sub-folder that has a CMakeLists.txt, in name order,
# so a new component needs no edit outside its own folder.
function(qv_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# qv_library(<target> ROOT <include root> SOURCES ... [DEPS ...])
# A static library whose headers are included relative to ROOT
# (e.g. ROOT engine gives #include "plat/Exception.h").
function(qv_library target)
  cmake_parse_arguments(ARG "" "ROOT" "SOURCES;DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/${ARG_ROOT})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  if(QV_LIBRARY_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
  endif()
endfunction()

# qv_test(<name> SOURCES ... LIBS ... [THREADS] [NO_MAIN] [MODELS])
# One GoogleTest executable, its cases registered with CTest. THREADS marks
# tests that exercise several threads: they also run under ThreadSanitizer,
# and a ThreadSanitizer build builds only them. MODELS marks a program whose
# checks run reference models over large images: its own sources are
# optimised (QV_TEST_MODELS_OPTIMIZATION), or unoptimised sanitizer builds
# spend minutes in the models.
function(qv_test name)
  cmake_parse_arguments(ARG "THREADS;NO_MAIN;MODELS" "" "SOURCES;LIBS" ${ARGN})
  if(QV_TSAN AND NOT ARG_THREADS)
    return()
  endif()
  # Several C++ sources compile as one unit: each test source repeats the
  # same template instantiations (GoogleTest's assertions and matchers, the
  # standard containers), which one unit instantiates once. The unit names
  # its sources relative to itself, so the compiler cache finds it again from
  # a clone in another folder.
  set(cxx_sources ${ARG_SOURCES})
  list(FILTER cxx_sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH cxx_sources cxx_count)
  if(QV_TEST_UNITY AND cxx_count GREATER 1)
    set(unity ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_unity.cpp)
    set(content "// Generated: the test program's sources as one unit.\n")
    foreach(source IN LISTS cxx_sources)
      file(RELATIVE_PATH relative ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${source})
      string(APPEND content "#include \"${relative}\"\n")
    endforeach()
    file(CONFIGURE OUTPUT ${unity} CONTENT "${content}" @ONLY)
    # Only the unit is compiled (a source may also serve another program of
    # the folder on its own, so no property is set on it).
    set(other_sources ${ARG_SOURCES})
    list(FILTER other_sources EXCLUDE REGEX "\\.cpp$")
    add_executable(test_${name} ${other_sources} ${unity})
  else()
    add_executable(test_${name} ${ARG_SOURCES})
  endif()
  if(QV_TSAN)
    set_target_properties(test_${name} PROPERTIES EXCLUDE_FROM_ALL OFF)
  endif()
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} GTest::gmock Threads::Threads)
  if(NOT ARG_NO_MAIN)
    target_link_libraries(test_${name} PRIVATE GTest::gmock_main)
  endif()
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # A test program's own code is set-up and checks; what it tests is built
  # optimised in its libraries. Light optimisation compiles the gtest-heavy
  # sources in about a third of the time.
  if(ARG_MODELS)
    target_compile_options(test_${name} PRIVATE ${QV_TEST_MODELS_OPTIMIZATION})
  else()
    target_compile_options(test_${name} PRIVATE ${QV_TEST_OPTIMIZATION})
  endif()
  # The shared precompiled header (tests/CMakeLists.txt); a flag that made it
  # unusable would fail the build instead of silently parsing the headers.
  # (C++ only: a program with C sources checks a C header as C.)
  # (Nor for other optimisation: clang refuses a header built without it.)
  list(FILTER ARG_SOURCES INCLUDE REGEX "\\.c$")
  if(NOT ARG_SOURCES AND (NOT ARG_MODELS OR QV_TEST_MODELS_OPTIMIZATION STREQUAL QV_TEST_OPTIMIZATION))
    target_precompile_headers(test_${name} REUSE_FROM qv_test_pch)
    target_compile_options(test_${name} PRIVATE -Winvalid-pch)
    if(TARGET qv_test_pch_sum)
      add_dependencies(test_${name} qv_test_pch_sum)
    endif()
  endif()
  # One label each: a list would be split by test discovery.
  set(labels unit)
  if(ARG_THREADS)
    set(labels threads)
  endif()
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${labels}"
               ENVIRONMENT "GTEST_DEATH_TEST_STYLE=threadsafe")
endfunction()

# qv_bench(<name> SOURCES ... LIBS ...): a Google Benchmark program, built
# only (never timed by CTest); scripts/bench runs them.
function(qv_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
  target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench ${PROJECT_SOURCE_DIR}/tests)
endfunction()
