# Cross build for 64-bit Windows with Debian's MinGW-w64 (package
# g++-mingw-w64-x86-64), statically linked so that the executables run on a
# Windows machine with nothing installed. The posix thread variant of the
# compiler is the one whose C++ library is complete. Tests run under Wine
# (package wine64) when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TRIMBOOK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TRIMBOOK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRIMBOOK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TRIMBOOK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TRIMBOOK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes, winpthread and zlib go into the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON)

# Debian installs the loader outside PATH unless the wine package is there.
find_program(TRIMBOOK_WINE NAMES wine64 wine HINTS /usr/lib/wine)
if(TRIMBOOK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TRIMBOOK_WINE})
endif()
