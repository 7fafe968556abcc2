# Build helpers shared by every module, test and benchmark folder.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()
# Debug information at level 1: functions, globals and line tables, enough for a backtrace, no
# locals. Full information made the tree (each test program links every layer statically) more
# than twice as large, over 5 GB, for nothing the tests or the crash report read.
foreach(lang C CXX)
  string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${lang}_FLAGS_RELWITHDEBINFO "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
endforeach()

# ccache, when present, keeps rebuilds of a fresh clone cheap. Paths below the source folder are
# hashed relative to it and the build's working folder is left out of the hash, so a clone or
# work tree in another folder of the same machine hits what this one's build put in the cache.
find_program(HV_CCACHE ccache)
if(HV_CCACHE)
  set(HV_CCACHE_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${HV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${HV_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${HV_CCACHE_LAUNCHER})
  # For the test programs, which compile with a precompiled header: ccache caches such compiles
  # only when told it need not see the macros and time macros inside the header (pch_defines,
  # time_macros), and the header is made just before its users compile, newer than ccache
  # otherwise trusts a header to be (include_file_mtime, include_file_ctime). The product's
  # compiles keep ccache's full checks.
  set(HV_CCACHE_PCH_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${HV_CCACHE})
endif()

add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
add_compile_options(-Wall -Wextra $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)
# Everything links statically, so no MinGW runtime DLL has to be found at run time.
add_link_options(-static -static-libgcc -static-libstdc++)
# Sections start on page boundaries in the file too: Wine maps such sections straight from the
# file, and with the default 512-byte alignment it reads every section instead, debug
# information included, each time a program starts (about 0.4 s for a test program).
add_link_options(-Wl,--file-alignment=0x1000)

# hv_add_library(NAME SOURCES a.cpp ... [DEPS lib ...] [SYSLIBS ws2_32 ...])
# One static library per module group; the project root is the include root, so
# headers are included as "Base/rtl/Array.h".
function(hv_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;SYSLIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} ${A_SYSLIBS})
endfunction()

# Test sources are compiled in batches of about HV_TEST_BATCH files, each batch one generated file
# that includes its sources, so that GoogleTest's header and the heavy headers of the code under
# test are read once a batch instead of once a file (they are most of a test source's compile
# time). A batch includes its files by their path below the source folder ("tests/Ui/X.cpp",
# found through the include root), never by an absolute path: the generated file and what the
# compiler reads are then the same in every clone, and the compiler cache shared by the clones
# of the machine hits across them. Which file starts a new batch depends only on its own name
# (once a batch has half its files), so a file added or removed changes its own batch and rarely
# the next one, not every batch after it. Sources outside tests/, files with compile settings of
# their own, files marked with the source property SKIP_UNITY_BUILD_INCLUSION and the files listed
# in tests/compiled-alone.txt are compiled alone; HV_TEST_BATCH of 1 compiles every file alone.
# A batch fails to compile when two of its files define the same name at file scope (a static
# helper, a type or constant in an anonymous namespace) or one leaves a macro the other trips on:
# rename the helper, or list the file in tests/compiled-alone.txt.
set(HV_TEST_BATCH 8 CACHE STRING "Average number of test sources compiled as one unit (1: each alone)")

# hv_test_batches(OUT PROGRAM SOURCE ...)
# OUT: the sources to give PROGRAM, the batched ones replaced by their batch files.
function(hv_test_batches out program)
  set(list_file ${PROJECT_SOURCE_DIR}/tests/compiled-alone.txt)
  set(listed)
  if(EXISTS ${list_file})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
    file(STRINGS ${list_file} listed REGEX "^tests/")
  endif()
  set(alone)
  set(batched)
  foreach(source IN LISTS ARGN)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(definitions ${source} COMPILE_DEFINITIONS)
    get_source_file_property(options ${source} COMPILE_OPTIONS)
    if(HV_TEST_BATCH LESS_EQUAL 1 OR NOT relative MATCHES "^tests/.*\\.cpp$" OR skip OR definitions OR options
       OR relative IN_LIST listed)
      list(APPEND alone ${source})
    else()
      list(APPEND batched ${relative})
    endif()
  endforeach()
  list(SORT batched)
  list(REMOVE_DUPLICATES batched)
  math(EXPR least "(${HV_TEST_BATCH} + 1) / 2")
  math(EXPR most "${HV_TEST_BATCH} * 3 / 2")
  math(EXPR spread "${HV_TEST_BATCH} - ${least} + 1")
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${program}.batches)
  set(made)
  set(batch)
  list(APPEND batched "<end>")  # closes the last batch
  foreach(relative IN LISTS batched)
    list(LENGTH batch length)
    set(close OFF)
    if(relative STREQUAL "<end>")
      set(close ON)
    elseif(length GREATER_EQUAL most)
      set(close ON)
    elseif(length GREATER_EQUAL least)
      string(MD5 hash ${relative})
      string(SUBSTRING ${hash} 0 6 hash)
      math(EXPR pick "0x${hash} % ${spread}")
      if(pick EQUAL 0)
        set(close ON)
      endif()
    endif()
    if(close AND batch)
      # Named after its first file (its path below tests/, the folders joined with "-").
      list(GET batch 0 first)
      string(REGEX REPLACE "^tests/(.*)\\.cpp$" "\\1" first ${first})
      string(REPLACE "/" "-" first ${first})
      set(text "// Made by the build: these test sources compiled as one unit (hv_test_batches in cmake/Hv.cmake).\n")
      set(file ${folder}/${first}.cpp)
      foreach(member IN LISTS batch)
        string(APPEND text "#include \"${member}\"\n")
        set("batch_of_${member}" ${file})
      endforeach()
      # Written only when its text changes, so that a new configuration rebuilds nothing else.
      file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
      list(APPEND made ${file})
      set(batch)
    endif()
    if(NOT relative STREQUAL "<end>")
      list(APPEND batch ${relative})
    endif()
  endforeach()
  # Batch files of an earlier configuration that no batch starts with any more.
  file(GLOB stale ${folder}/*.cpp)
  foreach(file IN LISTS stale)
    if(NOT file IN_LIST made)
      file(REMOVE ${file})
    endif()
  endforeach()
  # GCC warns when a class of external linkage (each test of a fixture) derives from a type of an
  # anonymous namespace outside the file being compiled, which in a batch is every included file.
  if(made)
    set_source_files_properties(${made} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
  endif()
  # The program's sources in their given order, each batch where its first file stood: the tests
  # then run in the order they ran before batching (GoogleTest runs them in the order the objects
  # are linked), so that no test meets state an earlier test left that it never met before.
  set(ordered)
  foreach(source IN LISTS ARGN)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    if(DEFINED "batch_of_${relative}")
      if(NOT "${batch_of_${relative}}" IN_LIST ordered)
        list(APPEND ordered ${batch_of_${relative}})
      endif()
    else()
      list(APPEND ordered ${source})
    endif()
  endforeach()
  set(${out} ${ordered} PARENT_SCOPE)
endfunction()

# hv_add_test(NAME SOURCES ... [LIBS ...] [LABELS window ...] [UNMANAGED_WINDOWS] [TIMEOUT s])
# One GoogleTest executable per module group, run once by CTest under Wine. Tests that
# need a window or Direct3D carry the label "window" so the test script starts Xvfb.
# UNMANAGED_WINDOWS: the program's windows are left unmanaged (hv_test_unmanaged_windows).
function(hv_add_test name)
  cmake_parse_arguments(A "UNMANAGED_WINDOWS" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  hv_test_batches(sources ${name} ${A_SOURCES})
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE hv_test_support ${A_LIBS})
  # The test sources themselves (not the code they test, which keeps the build's own level)
  # are compiled at -Og: most of the build's time goes into them, and they gain nothing from
  # -O2 but take a fifth to a third longer to compile with it.
  target_compile_options(${name} PRIVATE -Og)
  if(TARGET hv_test_pch)
    target_precompile_headers(${name} REUSE_FROM hv_test_pch)
    if(HV_CCACHE)
      set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "${HV_CCACHE_PCH_LAUNCHER}")
    endif()
  endif()
  # Started through HvLaunch, which passes on the program's own exit code (a program Wine's
  # server kills while it unloads its libraries has still passed). The working folder is the
  # program's, so its file name finds it.
  add_test(NAME ${name} COMMAND HvLaunch $<TARGET_FILE_NAME:${name}> --gtest_color=no)
  add_dependencies(${name} HvLaunch)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${name}>)
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
  if(A_UNMANAGED_WINDOWS)
    hv_test_unmanaged_windows(${name})
  endif()
endfunction()

# hv_test_unmanaged_windows(PROGRAM)
# Without a window manager (Xvfb) Wine waits up to 2 s for every managed window to be
# withdrawn when it goes. One set-up test, HvUnmanagedWindows, marks the windows of every
# such program unmanaged in the Wine prefix (Wine's per-program "Managed"="N") with a single
# registry import before any of them runs; one Wine process instead of one per program, so
# no two set-ups race each other while the Wine server starts. Further tests that run
# PROGRAM.exe name the fixture HvUnmanagedWindows in their FIXTURES_REQUIRED. Add other
# fixtures a test needs with set_property(... APPEND ...), so that none replaces another.
function(hv_test_unmanaged_windows program)
  set_property(GLOBAL APPEND PROPERTY HV_UNMANAGED_PROGRAMS ${program})
  set_property(TEST ${program} APPEND PROPERTY FIXTURES_REQUIRED HvUnmanagedWindows)
endfunction()

# hv_add_unmanaged_windows_fixture()
# Called once after every test group is added: writes the registry file of the programs
# hv_test_unmanaged_windows named and adds the HvUnmanagedWindows set-up test.
function(hv_add_unmanaged_windows_fixture)
  get_property(programs GLOBAL PROPERTY HV_UNMANAGED_PROGRAMS)
  if(NOT programs)
    return()
  endif()
  set(text "REGEDIT4\n")
  foreach(program IN LISTS programs)
    string(APPEND text "\n[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\${program}.exe\\X11 Driver]\n\"Managed\"=\"N\"\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/unmanaged-windows.reg "${text}")
  add_test(NAME HvUnmanagedWindows
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/winerun reg import unmanaged-windows.reg
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(HvUnmanagedWindows PROPERTIES
    FIXTURES_SETUP HvUnmanagedWindows TIMEOUT 120)
endfunction()

# hv_add_bench(NAME SOURCES ... [LIBS ...] [LABELS window])
# A benchmark executable, all run by scripts/bench.sh. The tests run each once in quick mode
# (every case once at its smallest size, no target judged) as the test NAME.Quick, so that a
# benchmark that crashes, asserts or hangs fails the tests; programs that open a window or a
# Direct3D device carry the label "window".
function(hv_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE hv_bench_support ${A_LIBS})
  set_property(GLOBAL APPEND PROPERTY HV_BENCHES ${name})
  if(TARGET HvLaunch)
    add_test(NAME ${name}.Quick COMMAND HvLaunch $<TARGET_FILE_NAME:${name}> --quick)
    add_dependencies(${name} HvLaunch)
    set(labels bench ${A_LABELS})
    set_tests_properties(${name}.Quick PROPERTIES TIMEOUT 120 LABELS "${labels}"
      WORKING_DIRECTORY $<TARGET_FILE_DIR:${name}>)
  endif()
endfunction()

# hv_bench_yardstick(TARGET NAME FILE PACKAGE)
# Gives benchmark TARGET its yardstick NAME (zlib, stb_dxt): FILE, a static library (linked) or
# a header (its folder included) of Debian's PACKAGE. The file is the cache variable
# HV_YARDSTICK_<NAME> (ZLIB, STB_DXT), which may name another file or be set empty to leave the
# yardstick out. The sources see HV_HAVE_<NAME> as 1 or 0: without the yardstick the program is
# built all the same and only the cases that compare with it are skipped (each says so on one
# line when it runs); the configuration says so too, once per program.
function(hv_bench_yardstick target name default_file package)
  string(TOUPPER ${name} key)
  set(HV_YARDSTICK_${key} ${default_file} CACHE FILEPATH
      "Yardstick ${name} of the benchmarks (Debian package ${package}); empty leaves it out")
  set(file "${HV_YARDSTICK_${key}}")
  if(file AND EXISTS "${file}")
    target_compile_definitions(${target} PRIVATE HV_HAVE_${key}=1)
    if(file MATCHES "\\.a$")
      target_link_libraries(${target} PRIVATE ${file})
    else()
      get_filename_component(dir ${file} DIRECTORY)
      target_include_directories(${target} PRIVATE ${dir})
    endif()
  else()
    target_compile_definitions(${target} PRIVATE HV_HAVE_${key}=0)
    if(file)
      set(why "${file} is missing (Debian package ${package})")
    else()
      set(why "HV_YARDSTICK_${key} is empty")
    endif()
    message(STATUS "${target}: the cases compared with ${name} are skipped: ${why}")
  endif()
endfunction()

# hv_add_module(NAME [DEPS lib ...] [SYSLIBS ...])
# A module-group library made of every .cpp in the calling folder. A folder with no sources
# yet gives an interface library, so that other groups can already name it.
function(hv_add_module name)
  cmake_parse_arguments(A "" "" "DEPS;SYSLIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS} ${A_SYSLIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS} ${A_SYSLIBS})
  endif()
endfunction()

# hv_add_test_group(NAME [LIBS ...] [LABELS ...] [TIMEOUT s])
# The group's one test executable, made of every .cpp in the calling folder. The files of the
# folder's "data" subfolder (fixtures) are copied beside the program (HvDataPath finds them).
function(hv_add_test_group name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    hv_add_test(${name} SOURCES ${sources} ${ARGN})
    file(GLOB fixtures CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/*)
    foreach(fixture IN LISTS fixtures)
      get_filename_component(fixture_name ${fixture} NAME)
      configure_file(${fixture} ${CMAKE_CURRENT_BINARY_DIR}/data/${fixture_name} COPYONLY)
    endforeach()
  endif()
endfunction()
