# lwz_add_test(NAME SOURCES src... LIBS lib... [TIMEOUT SECONDS])
# One GoogleTest binary; its tests are registered with CTest one by one,
# each with a time limit (default 120 s), so that a test that hangs fails
# instead of holding the run.
function(lwz_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(${name} share_tree)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "LWZ_BUILD_DIR=${CMAKE_BINARY_DIR}"
               ENVIRONMENT_MODIFICATION "LWZ_SOURCE_DIR=set:${CMAKE_SOURCE_DIR}")
endfunction()

# lwz_public_include(TARGET DIR): TARGET's users (and TARGET itself) include
# the headers of DIR, a directory of the source tree such as port or
# suite/qla, as "DIR/name.h", and see nothing else of the tree: the include
# root is a directory of the build tree holding only a link to DIR. So an
# include across the layers that the target does not link does not compile.
function(lwz_public_include target dir)
  string(REPLACE "/" "_" key ${dir})
  set(root ${CMAKE_BINARY_DIR}/include/${key})
  if(NOT IS_SYMLINK ${root}/${dir})
    get_filename_component(parent ${root}/${dir} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${dir} ${root}/${dir} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${root}>)
  else()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  endif()
endfunction()

# lwz_entry_points(TARGET): TARGET defines entry points that are looked up by
# name, so no compiler compares them with their callers: every global
# function it defines must be declared before (for the entry points, by their
# contract header), and a definition that matches no declaration fails the
# build.
function(lwz_entry_points target)
  target_compile_options(${target} PRIVATE
    $<$<CXX_COMPILER_ID:GNU>:-Werror=missing-declarations>
    $<$<CXX_COMPILER_ID:Clang>:-Werror=missing-prototypes>)
endfunction()

# lwz_benchmark(NAME SOURCE LIBS...): a Google Benchmark binary in bench/,
# built when LWZ_BENCHMARKS is on.
function(lwz_benchmark name source)
  if(LWZ_BENCHMARKS)
    find_package(benchmark REQUIRED)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE ${ARGN} benchmark::benchmark)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  endif()
endfunction()

# lwz_fuzzer(NAME SOURCE LIBS...): a libFuzzer target in fuzz/, built when
# LWZ_FUZZERS is on.
function(lwz_fuzzer name source)
  if(LWZ_FUZZERS)
    add_executable(${name} ${source})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${ARGN})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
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

# The shared libraries' ABI: SONAME lib<name>.so.<LWZ_SOVERSION>, the file
# lib<name>.so.<LWZ_ABI_VERSION>, and the plain lib<name>.so as a link for
# the linker and for loading by name. The ABI number counts independently of
# the release (PROJECT_VERSION); a header of the kit that moves or changes
# incompatibly raises both (the minor release while it is 0.x). 2: the
# project dialogs and the team page left util/ and dm/ for the top of
# lwizard/.
set(LWZ_SOVERSION 2)
set(LWZ_ABI_VERSION 2.0.0)

# lwz_versioned(TARGET...): gives each existing shared-library target the ABI
# version.
function(lwz_versioned)
  foreach(t ${ARGN})
    if(TARGET ${t})
      set_target_properties(${t} PROPERTIES VERSION ${LWZ_ABI_VERSION} SOVERSION ${LWZ_SOVERSION})
    endif()
  endforeach()
endfunction()

# lwz_kit_headers(FILE...): headers of the host kit, named relative to the
# source root (port/afx.h, lwizard/spi/spiproject.h). Each is installed as
# include/lwizard/FILE, the include root of the installed kit, and linked
# into the build tree's copy of that root (include/kit), which the host
# program builds against. A host kit header includes only kit headers
# (kit.installed checks it on an installed copy).
function(lwz_kit_headers)
  foreach(f ${ARGN})
    set(link ${CMAKE_BINARY_DIR}/include/kit/${f})
    get_filename_component(dir ${f} DIRECTORY)
    if(NOT IS_SYMLINK ${link})
      file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/include/kit/${dir})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${f} ${link} SYMBOLIC)
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/${f} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lwizard/${dir})
  endforeach()
endfunction()
