# Cross-builds the native Win32 console program with mingw-w64 on a Linux host (the windows preset
# of CMakePresets.json):
#   cmake --preset windows && cmake --build --preset windows
# Executables are linked statically (libstdc++, libgcc, winpthreads), so they import only DLLs that
# every Windows has. The tests run under wine: tests/windows/run_under_wine.sh.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELDRIM_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix thread model: GCC 12's win32 model lacks std::thread, which the tests use to drain a
# child's two pipes at once.
set(CMAKE_C_COMPILER ${VELDRIM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELDRIM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELDRIM_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VELDRIM_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VELDRIM_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers of the target only (where Debian's mingw-w64 packages put them), programs
# of the build machine only.
set(CMAKE_FIND_ROOT_PATH /usr/${VELDRIM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLL of the compiler's run-time beside the .exe, and no link time in its header, so that the
# same sources give the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")

# ctest runs the test executables under wine. The 64-bit loader is called directly, from where
# Debian's wine64 package installs it: Debian's `wine` wrapper looks for the 32-bit loader first
# and prints a hint on standard error when it is missing.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(VELDRIM_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
  if(NOT VELDRIM_WINE)
    find_program(VELDRIM_WINE NAMES wine64 wine)
  endif()
  if(VELDRIM_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VELDRIM_WINE})
  endif()
endif()
