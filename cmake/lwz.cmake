# lwz_add_test(NAME SOURCES src... LIBS lib...)
# One GoogleTest binary; its tests are registered with CTest one by one.
function(lwz_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(${name} share_tree)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "LWZ_BUILD_DIR=${CMAKE_BINARY_DIR}"
               ENVIRONMENT_MODIFICATION "LWZ_SOURCE_DIR=set:${CMAKE_SOURCE_DIR}")
endfunction()

# lwz_sources(VAR DIR): the C++ sources of DIR that are neither tests,
# benchmarks nor fuzz targets.
function(lwz_sources var dir)
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER all EXCLUDE REGEX "_(test|bench|fuzz)\\.cpp$")
  set(${var} ${all} PARENT_SCOPE)
endfunction()

# lwz_dir_tests(NAME DIR LIBS...): every DIR/*_test.cpp in one GoogleTest
# binary NAME; every DIR/*_bench.cpp a Google Benchmark binary of its own;
# every DIR/*_fuzz.cpp a libFuzzer target when LWZ_FUZZERS is on.
function(lwz_dir_tests name dir)
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(tests)
    lwz_add_test(${name} SOURCES ${tests} LIBS ${ARGN})
  endif()
  if(LWZ_BENCHMARKS)
    file(GLOB benches CONFIGURE_DEPENDS ${dir}/*_bench.cpp)
    foreach(b ${benches})
      get_filename_component(bn ${b} NAME_WE)
      find_package(benchmark REQUIRED)
      add_executable(${bn} ${b})
      target_link_libraries(${bn} PRIVATE ${ARGN} benchmark::benchmark)
      set_target_properties(${bn} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
    endforeach()
  endif()
  if(LWZ_FUZZERS)
    file(GLOB fuzzers CONFIGURE_DEPENDS ${dir}/*_fuzz.cpp)
    foreach(f ${fuzzers})
      get_filename_component(fn ${f} NAME_WE)
      add_executable(${fn} ${f})
      target_compile_options(${fn} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_options(${fn} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_libraries(${fn} PRIVATE ${ARGN})
      set_target_properties(${fn} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    endforeach()
  endif()
endfunction()

# Adds each listed subdirectory that has a CMakeLists.txt.
macro(lwz_subdirs)
  foreach(d ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endmacro()
