# Build helpers shared by every component.
#
#   ovx_component(<name> SOURCES ... DEPENDS ...)          framework code (rovan and tests)
#   ovx_platform_component(<name> SOURCES ... DEPENDS ...) stand-ins for hardware (tests, -d plug-ins)
#   ovx_test_support(<name> [GTEST] SOURCES ... DEPENDS ...) fixtures shared by tests and
#                                            benchmarks; GTEST: the test kit, which needs
#                                            GoogleTest (tests only)
#   ovx_executable(<name> SOURCES ...)       a program linked with the whole framework
#   ovx_test(<name> SOURCES ... [LABELS ...] [TIMEOUT s] [LIBS ...] [NO_GTEST_MAIN] [OWN_PROGRAM])
#                                            tests, linked per directory
#   ovx_plugin(<name> SOURCES ... DEPENDS ...) a shared object loaded with "-d"
#   ovx_fuzz(fuzz_<name> SOURCES ...)        a libFuzzer target (OVX_BUILD_FUZZ); names start "fuzz_"
#   ovx_bench(<name> SOURCES ... [LIBS ...]) a Google Benchmark program
#
# Components are OBJECT libraries archived into one static library, `kova`,
# which executables link whole-archive: registration constructors are never
# dropped by the linker.
#
# Every component has an interface target, ovx_<name>_headers, that carries
# its public include directory (<dir>/include: the C interface), its
# internal one (<dir>/internal: C++ kits for other components of the
# framework, never for applications) and INCLUDES, and, through
# DEPENDS, the interface targets of the components it uses. There is no
# global include path: a component sees the headers of what it declares and
# nothing else, so the compiler refuses an undeclared dependency and
# scripts/check-tree.py refuses a declared one that points up the tiers
# (cmake/tiers.txt). DEPENDS names components the way they were declared:
# "eal", "ring", "bus_pci", "platform_vfio". Programs (rovan, tests, fuzz
# targets, benchmarks) sit above every tier and see every public header.

if(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
  set(OVX_ARCH arm)
else()
  set(OVX_ARCH x86)
endif()

set(OVX_WARNINGS -Wall -Wextra -Werror)

# Every program links the whole framework whole-archive, so link time and
# disk grow as programs x components. Three things keep that small in every
# lane: the fastest linker the toolchain can drive (mold, then lld; both
# keep constructor priorities, whole-archive and -rdynamic as the default
# linker does), debug information split into .dwo files beside the objects,
# so that no link copies it and no program carries it, and compression of
# the part that stays in the program.
set(OVX_LINKER auto CACHE STRING "Linker for programs: auto (mold, else lld, else the default; lld first for clang), mold, lld or default")
include(CheckLinkerFlag)
# A cross compiler looks for "ld.<name>" only among its own programs; both
# linkers serve every target, so a directory holding that name is put in
# its search path (-B).
function(_ovx_try_linker ld result)
  check_linker_flag(CXX -fuse-ld=${ld} OVX_LINKER_${ld})
  if(OVX_LINKER_${ld})
    set(${result} -fuse-ld=${ld} PARENT_SCOPE)
    return()
  endif()
  find_program(OVX_LD_${ld} NAMES ld.${ld})
  if(NOT OVX_LD_${ld})
    return()
  endif()
  set(_dir ${CMAKE_BINARY_DIR}/ovx-linker)
  file(MAKE_DIRECTORY ${_dir})
  file(CREATE_LINK ${OVX_LD_${ld}} ${_dir}/ld.${ld} SYMBOLIC)
  check_linker_flag(CXX "-B${_dir};-fuse-ld=${ld}" OVX_LINKER_${ld}_BY_PATH)
  if(OVX_LINKER_${ld}_BY_PATH)
    set(${result} -B${_dir} -fuse-ld=${ld} PARENT_SCOPE)
  endif()
endfunction()
if(OVX_LINKER STREQUAL "auto")
  # clang's coverage instrumentation wants LLVM's linker: with mold, libFuzzer
  # finds its PC table out of step with its counters and refuses to run.
  set(_ovx_linkers mold lld)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(_ovx_linkers lld mold)
  endif()
  foreach(_ld IN LISTS _ovx_linkers)
    _ovx_try_linker(${_ld} _ovx_ld)
    if(_ovx_ld)
      break()
    endif()
  endforeach()
elseif(NOT OVX_LINKER STREQUAL "default")
  _ovx_try_linker(${OVX_LINKER} _ovx_ld)
  if(NOT _ovx_ld)
    message(FATAL_ERROR "OVX_LINKER=${OVX_LINKER}: the toolchain cannot link with it")
  endif()
endif()
if(_ovx_ld)
  add_link_options(${_ovx_ld})
  list(GET _ovx_ld -1 _ovx_ld_flag)
  message(STATUS "Linker: ${_ovx_ld_flag}")
endif()
# What debug information stays in a program (line tables, addresses) is
# compressed: it halves each program on disk for a few milliseconds a link.
check_linker_flag(CXX -Wl,--compress-debug-sections=zlib OVX_LINK_COMPRESS_DEBUG)
if(OVX_LINK_COMPRESS_DEBUG)
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()
option(OVX_SPLIT_DWARF "Keep debug information in .dwo files beside the objects" ON)
if(OVX_SPLIT_DWARF)
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag(-gsplit-dwarf OVX_HAVE_SPLIT_DWARF)
  if(OVX_HAVE_SPLIT_DWARF)
    # Only where -g asks for debug information: on its own the flag adds none.
    add_compile_options(-gsplit-dwarf)
  endif()
endif()

macro(ovx_add_component_dirs pattern)
  file(GLOB _ovx_lists CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${pattern})
  list(SORT _ovx_lists)
  foreach(_l IN LISTS _ovx_lists)
    get_filename_component(_dir ${_l} DIRECTORY)
    add_subdirectory(${_dir})
  endforeach()
endmacro()

function(_ovx_object name kind)
  cmake_parse_arguments(A "" "" "SOURCES;LINK;DEPENDS;INCLUDES" ${ARGN})
  add_library(${name}_headers INTERFACE)
  foreach(_i IN ITEMS ${CMAKE_CURRENT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/internal ${A_INCLUDES})
    if(IS_DIRECTORY ${_i})
      target_include_directories(${name}_headers INTERFACE ${_i})
    endif()
  endforeach()
  foreach(_d IN LISTS A_DEPENDS)
    target_link_libraries(${name}_headers INTERFACE ovx_${_d}_headers)
  endforeach()
  # The declared graph, for the tier check (written by ovx_finish_framework):
  # "target|dir|deps|include dirs", directories relative to the source tree.
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  list(JOIN A_DEPENDS " " _deps)
  set(_incs)
  foreach(_i IN LISTS A_INCLUDES)
    file(RELATIVE_PATH _ri ${CMAKE_CURRENT_SOURCE_DIR} ${_i})
    list(APPEND _incs ${_ri})
  endforeach()
  list(JOIN _incs " " _incs)
  set_property(GLOBAL APPEND PROPERTY OVX_COMPONENT_GRAPH "${name}|${_rel}|${_deps}|${_incs}")
  if(NOT A_SOURCES)
    return()
  endif()
  add_library(${name} OBJECT ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${OVX_WARNINGS})
  target_link_libraries(${name} PUBLIC ${name}_headers ${A_LINK})
  set_property(GLOBAL APPEND PROPERTY ${kind} ${name})
endfunction()

function(ovx_component name)
  _ovx_object(ovx_${name} OVX_COMPONENTS ${ARGN})
endfunction()

function(ovx_platform_component name)
  _ovx_object(ovx_platform_${name} OVX_PLATFORM_COMPONENTS ${ARGN})
endfunction()

# Fixtures go into kova_fixtures, which benchmarks link as well; the test
# kit (GTEST) goes into kova_testsupport, built only with the tests, so a
# build without them needs no GoogleTest.
function(ovx_test_support name)
  cmake_parse_arguments(A "GTEST" "" "" ${ARGN})
  if(NOT A_GTEST)
    _ovx_object(ovx_testsupport_${name} OVX_TEST_FIXTURES ${A_UNPARSED_ARGUMENTS})
    return()
  endif()
  if(NOT OVX_BUILD_TESTS)
    return()
  endif()
  _ovx_object(ovx_testsupport_${name} OVX_TEST_SUPPORT ${A_UNPARSED_ARGUMENTS})
  target_link_libraries(ovx_testsupport_${name} PUBLIC GTest::gtest GTest::gmock)
endfunction()

# Creates the archives once every component is known.
function(ovx_finish_framework)
  get_property(_graph GLOBAL PROPERTY OVX_COMPONENT_GRAPH)
  list(JOIN _graph "\n" _graph_text)
  file(WRITE ${CMAKE_BINARY_DIR}/ovx_components.txt "${_graph_text}\n")
  # Every header a program sees, for code compiled apart from its program.
  add_library(ovx_program_headers INTERFACE)
  foreach(_c IN LISTS _graph)
    string(REGEX REPLACE "[|].*" "" _t "${_c}")
    target_link_libraries(ovx_program_headers INTERFACE ${_t}_headers)
  endforeach()
  find_package(Threads REQUIRED)
  set(_sys Threads::Threads ${CMAKE_DL_LIBS} rt m)
  foreach(_kind IN ITEMS OVX_COMPONENTS OVX_PLATFORM_COMPONENTS OVX_TEST_FIXTURES OVX_TEST_SUPPORT)
    get_property(_objs GLOBAL PROPERTY ${_kind})
    if(_kind STREQUAL OVX_COMPONENTS)
      set(_lib kova)
    elseif(_kind STREQUAL OVX_PLATFORM_COMPONENTS)
      set(_lib kova_platform)
    elseif(_kind STREQUAL OVX_TEST_FIXTURES)
      set(_lib kova_fixtures)
    else()
      set(_lib kova_testsupport)
    endif()
    if(_objs)
      add_library(${_lib} STATIC)
      foreach(_o IN LISTS _objs)
        target_link_libraries(${_lib} PUBLIC ${_o})
      endforeach()
    else()
      add_library(${_lib} INTERFACE)
    endif()
    target_link_libraries(${_lib} INTERFACE ${_sys})
  endforeach()
endfunction()

# PLATFORM: the stand-ins for hardware as well; FIXTURES: and the fixtures
# (no GoogleTest); TESTSUPPORT: and the test kit.
function(_ovx_link_program target)
  cmake_parse_arguments(A "PLATFORM;FIXTURES;TESTSUPPORT" "" "" ${ARGN})
  set(_archives kova)
  if(A_PLATFORM OR A_FIXTURES OR A_TESTSUPPORT)
    list(APPEND _archives kova_platform)
  endif()
  if(A_FIXTURES OR A_TESTSUPPORT)
    list(APPEND _archives kova_fixtures)
  endif()
  if(A_TESTSUPPORT)
    list(APPEND _archives kova_testsupport)
  endif()
  foreach(_a IN LISTS _archives)
    get_target_property(_t ${_a} TYPE)
    if(_t STREQUAL "STATIC_LIBRARY")
      target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${_a}>")
    else()
      target_link_libraries(${target} PRIVATE ${_a})
    endif()
  endforeach()
  # Every global symbol is exported for "-d" plug-ins, and code addresses are
  # the same in every process (shared records hold function addresses).
  target_link_options(${target} PRIVATE -rdynamic -no-pie)
  target_compile_options(${target} PRIVATE ${OVX_WARNINGS} -fno-pie)
endfunction()

function(ovx_executable name)
  cmake_parse_arguments(A "" "" "SOURCES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  _ovx_link_program(${name})
endfunction()

# gtest_discover_tests flattens lists, so the labels travel as one
# comma-joined value; ctest's -L/-LE match it as a regular expression.
function(_ovx_discover_tests program labels timeout)
  list(JOIN labels "," _label_text)
  set(_props LABELS "${_label_text}" TIMEOUT ${timeout})
  # Tests that reserve hugepages share one pool: never run two at once.
  if("hugepages" IN_LIST labels OR "root" IN_LIST labels)
    list(APPEND _props RESOURCE_LOCK hugepages)
  endif()
  # A test that starts another copy of itself (secondary processes) needs the
  # emulator of a cross-build to do so.
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " _emu)
    list(APPEND _props ENVIRONMENT "OVX_TEST_EMULATOR=${_emu}")
  endif()
  # A disabled test is a body that another test runs in a process of its
  # own (OVX_TEST_BODY, tests/support/include/ovx_test_env.h): as an entry
  # of its own it could only skip, so CTest does not list it.
  gtest_discover_tests(${program}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_FILTER "-*.DISABLED_*:DISABLED_*"
    PROPERTIES ${_props})
endfunction()

# Each test program would carry the whole framework, so the tests of one
# directory that share labels and timeout are linked into one program: links
# and disk grow with directories, not with test programs. <name> stays a
# target (an OBJECT library of its sources), so include directories and
# definitions set on it after ovx_test still apply; every test still runs in
# a process of its own (one ctest entry per test). A test with its own main()
# gets a program of its own, and so does one marked OWN_PROGRAM: a test that
# looks at its whole program (every driver record in the executable) would
# also see what its neighbours' constructors register. A test marked
# GUEST_PROGRAM is a program of its own with no CTest entries: only the guest
# tests (tests/guest/tests) run it, inside a guest, for what the host cannot
# give (whole runs of physically contiguous hugepages).
option(OVX_GROUP_TESTS "Link the tests of one directory that share labels and timeout into one program" ON)

function(ovx_test name)
  cmake_parse_arguments(A "NO_GTEST_MAIN;OWN_PROGRAM;GUEST_PROGRAM" "TIMEOUT" "SOURCES;LABELS;LIBS" ${ARGN})
  if(NOT OVX_BUILD_TESTS)
    return()
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  set(_labels unit ${A_LABELS})
  if(A_NO_GTEST_MAIN OR A_OWN_PROGRAM OR A_GUEST_PROGRAM OR NOT OVX_GROUP_TESTS)
    add_executable(${name} ${A_SOURCES})
    _ovx_link_program(${name} PLATFORM TESTSUPPORT)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock ${A_LIBS})
    if(NOT A_NO_GTEST_MAIN)
      target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    if(NOT A_GUEST_PROGRAM)
      _ovx_discover_tests(${name} "${_labels}" ${A_TIMEOUT})
    endif()
    return()
  endif()
  add_library(${name} OBJECT ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${OVX_WARNINGS} -fno-pie)
  target_link_libraries(${name} PRIVATE ovx_program_headers GTest::gtest GTest::gmock ${A_LIBS})
  list(JOIN _labels "," _key)
  string(MAKE_C_IDENTIFIER "${_key}_${A_TIMEOUT}" _key)
  get_property(_groups DIRECTORY PROPERTY OVX_TEST_GROUPS)
  if(NOT _key IN_LIST _groups)
    set_property(DIRECTORY APPEND PROPERTY OVX_TEST_GROUPS ${_key})
    set_property(DIRECTORY PROPERTY OVX_TEST_GROUP_${_key}_LABELS "${_labels}")
    set_property(DIRECTORY PROPERTY OVX_TEST_GROUP_${_key}_TIMEOUT ${A_TIMEOUT})
  endif()
  set_property(DIRECTORY APPEND PROPERTY OVX_TEST_GROUP_${_key}_MEMBERS ${name})
  # OBJECT libraries among LIBS bring their objects only to what links them
  # directly: the program.
  set_property(DIRECTORY APPEND PROPERTY OVX_TEST_GROUP_${_key}_LIBS ${A_LIBS})
  # The programs are linked once the directory's list file is done with its
  # targets.
  get_property(_deferred DIRECTORY PROPERTY OVX_TEST_GROUPS_DEFERRED)
  if(NOT _deferred)
    set_property(DIRECTORY PROPERTY OVX_TEST_GROUPS_DEFERRED ON)
    cmake_language(DEFER CALL _ovx_link_test_groups)
  endif()
endfunction()

# One program per group, named after the directory: lib/libovx_eal/tests/memory
# gives eal_memory_tests, a second group there eal_memory_tests2.
function(_ovx_link_test_groups)
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" ";" _parts "${_rel}")
  list(REMOVE_ITEM _parts lib drivers app tests)
  list(JOIN _parts "_" _base)
  string(REPLACE "libovx_" "" _base "${_base}")
  get_property(_groups DIRECTORY PROPERTY OVX_TEST_GROUPS)
  set(_n 1)
  foreach(_key IN LISTS _groups)
    get_property(_members DIRECTORY PROPERTY OVX_TEST_GROUP_${_key}_MEMBERS)
    get_property(_labels DIRECTORY PROPERTY OVX_TEST_GROUP_${_key}_LABELS)
    get_property(_timeout DIRECTORY PROPERTY OVX_TEST_GROUP_${_key}_TIMEOUT)
    set(_prog ${_base}_tests)
    if(_n GREATER 1)
      set(_prog ${_prog}${_n})
    endif()
    math(EXPR _n "${_n} + 1")
    # Linking the OBJECT libraries brings their objects and their own link
    # items (LIBS, and what was added to them after ovx_test).
    get_property(_libs DIRECTORY PROPERTY OVX_TEST_GROUP_${_key}_LIBS)
    list(REMOVE_DUPLICATES _libs)
    add_executable(${_prog})
    target_link_libraries(${_prog} PRIVATE ${_members} ${_libs})
    _ovx_link_program(${_prog} PLATFORM TESTSUPPORT)
    target_link_libraries(${_prog} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
    _ovx_discover_tests(${_prog} "${_labels}" ${_timeout})
  endforeach()
endfunction()

function(ovx_plugin name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  foreach(_d IN LISTS A_DEPENDS)
    target_link_libraries(${name} PRIVATE ovx_${_d}_headers)
  endforeach()
  set_target_properties(${name} PROPERTIES PREFIX "" POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${name} PRIVATE ${OVX_WARNINGS})
  # Symbols come from the executable that loads the plug-in.
  target_link_options(${name} PRIVATE -Wl,--allow-shlib-undefined)
endfunction()

function(ovx_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES" ${ARGN})
  if(NOT OVX_BUILD_FUZZ)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  # The test kit's archive needs GoogleTest, which fuzz builds leave out;
  # its header-only helpers are still there to use.
  _ovx_link_program(${name} PLATFORM)
  target_link_libraries(${name} PRIVATE ovx_program_headers)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY OVX_FUZZ_TARGETS ${name})
endfunction()

function(ovx_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  _ovx_link_program(${name} FIXTURES)
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${A_LIBS})
endfunction()
