# The Windows build (cmake --preset windows, with the MinGW-w64 toolchain
# file): what differs from the POSIX build besides the platform sources.

# The message header is made at build time by tools/sjis_messages, which
# must run on the build machine: when cross-compiling it is built natively
# in a sub-build of its own (no toolchain file), or taken from
# TRIMBOOK_HOST_SJIS_MESSAGES when the caller already has one.
set(TRIMBOOK_HOST_SJIS_MESSAGES "" CACHE FILEPATH
    "A sjis_messages built for the build machine (empty: build one)")
if(CMAKE_CROSSCOMPILING AND NOT TRIMBOOK_HOST_SJIS_MESSAGES)
  include(ExternalProject)
  set(_host_dir ${CMAKE_BINARY_DIR}/host-tools)
  ExternalProject_Add(host_sjis_messages
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools/sjis_messages
    BINARY_DIR ${_host_dir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${_host_dir}/sjis_messages
    USES_TERMINAL_BUILD OFF)
  set(TRIMBOOK_SJIS_MESSAGES ${_host_dir}/sjis_messages)
  set(TRIMBOOK_SJIS_MESSAGES_TARGET host_sjis_messages)
elseif(CMAKE_CROSSCOMPILING)
  set(TRIMBOOK_SJIS_MESSAGES ${TRIMBOOK_HOST_SJIS_MESSAGES})
endif()

# GoogleTest from its sources (Debian libgtest-dev ships them), built with
# the cross compiler like the tests; it defines GTest::gtest and
# GTest::gtest_main itself.
set(TRIMBOOK_GTEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest sources for the cross-built unit tests")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TRIMBOOK_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest
                 EXCLUDE_FROM_ALL)

# The unit tests that use no POSIX calls of their own (the run, fault and
# book mode cases fork, set limits and modes, and the block tests use
# /dev/full and umask); the whole program is compared with the Linux build
# end to end instead
# (tests/windows/compare_with_linux.sh). tests/windows holds the Windows file
# calls' own tests. As on Linux, the one test binary is run once per build,
# told which by TRIMBOOK_TEST_BUILD.
file(GLOB TRIMBOOK_UNIT_TESTS CONFIGURE_DEPENDS
     tests/bookio/directory_test.cc tests/plan/*_test.cc
     tests/text/*_test.cc tests/index/*_test.cc tests/source/*_test.cc
     tests/book/catalog_test.cc tests/book/book_tree_test.cc
     tests/check/*_test.cc tests/windows/*_test.cc)
set(TRIMBOOK_TEST_SUPPORT tests/windows/test_support_windows.cc
    tests/test_support_portable.cc)
set(TRIMBOOK_TEST_SYSTEM_LIBRARIES "")

if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(STATUS "Wine not found (Debian package wine64): the Windows tests "
                 "are built but not registered")
endif()

# Wine runs every test executable; its own prefix lives in the build tree
# so that a test run never touches the user's.
set(TRIMBOOK_TEST_ENVIRONMENT "TZ=UTC" "WINEDEBUG=-all"
    "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")

# Wine takes the ANSI code page from the locale (932 for Japanese) and
# names files on Linux in the locale's character set, so the test of
# Japanese file names needs a Japanese UTF-8 locale; one is made in the
# build tree from the glibc locale sources (Debian package locales).
find_program(TRIMBOOK_LOCALEDEF localedef)
set(TRIMBOOK_JAPANESE_LOCALE "")
if(TRIMBOOK_LOCALEDEF AND EXISTS /usr/share/i18n/locales/ja_JP)
  set(_locales ${CMAKE_BINARY_DIR}/locales)
  if(NOT EXISTS ${_locales}/ja_JP.UTF-8/LC_CTYPE)
    file(MAKE_DIRECTORY ${_locales})
    execute_process(
      COMMAND ${TRIMBOOK_LOCALEDEF} -i ja_JP -f UTF-8 ${_locales}/ja_JP.UTF-8
      RESULT_VARIABLE _made OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(EXISTS ${_locales}/ja_JP.UTF-8/LC_CTYPE)
    set(TRIMBOOK_JAPANESE_LOCALE "LOCPATH=${_locales};LC_ALL=ja_JP.UTF-8")
  endif()
endif()
if(NOT TRIMBOOK_JAPANESE_LOCALE)
  message(STATUS "Japanese file names not tested: no ja_JP locale could be "
                 "made (install the Debian package locales)")
endif()
