# Toolchain for VELDRIM.EXE, the real-mode DOS build (386 or later): clang's 16-bit code
# generation (-m16), ld.lld with the linker script of src/hosts/dos, llvm-objcopy for the image.
# The dos preset of CMakePresets.json uses it:
#
#   cmake --preset dos && cmake --build --preset dos
#   tests/dos/run_dosbox_tests.sh       (the DOSBox suite)
#
# Nothing of a C library or of the C++ library's compiled parts is linked; the header-only parts
# of the host's C++ library headers are used as they are.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(VELDRIM_TARGET_DOS ON)

find_program(VELDRIM_DOS_CLANGXX NAMES clang++ clang++-14 REQUIRED)
find_program(VELDRIM_DOS_CLANG NAMES clang clang-14 REQUIRED)
find_program(CMAKE_LINKER NAMES ld.lld ld.lld-14 REQUIRED)
find_program(CMAKE_AR NAMES llvm-ar llvm-ar-14 REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib llvm-ranlib-14 REQUIRED)
find_program(VELDRIM_DOS_OBJCOPY NAMES llvm-objcopy llvm-objcopy-14 REQUIRED)
find_program(VELDRIM_DOS_NM NAMES llvm-nm llvm-nm-14 REQUIRED)
find_program(VELDRIM_DOS_OBJDUMP NAMES llvm-objdump llvm-objdump-14 REQUIRED)
set(CMAKE_C_COMPILER ${VELDRIM_DOS_CLANG})
set(CMAKE_CXX_COMPILER ${VELDRIM_DOS_CLANGXX})
set(CMAKE_ASM_COMPILER ${VELDRIM_DOS_CLANG})
# A test program cannot be linked without the linker script.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The C++ library headers: the directories where the host compiler finds them. clang -m16 looks
# for 32-bit ones, which an x86-64 machine does not carry.
execute_process(
  COMMAND ${VELDRIM_DOS_CLANGXX} -x c++ -E -v -o /dev/null /dev/null
  ERROR_VARIABLE _veldrim_search OUTPUT_QUIET)
string(REGEX MATCH "#include <...> search starts here:\n(.*)End of search list" _ "${_veldrim_search}")
string(REPLACE "\n" ";" _veldrim_dirs "${CMAKE_MATCH_1}")
set(_veldrim_isystem "")
foreach(_dir IN LISTS _veldrim_dirs)
  string(STRIP "${_dir}" _dir)
  if(_dir MATCHES "/c\\+\\+/|linux-gnu")
    string(APPEND _veldrim_isystem " -isystem ${_dir}")
  endif()
endforeach()

set(VELDRIM_DOS_TARGET_FLAGS "-m16 -march=i386")
set(CMAKE_CXX_FLAGS_INIT
  "${VELDRIM_DOS_TARGET_FLAGS} -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie \
-fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics \
-fno-use-cxa-atexit -mno-sse -mno-mmx -ffunction-sections -fdata-sections -nostdinc++\
${_veldrim_isystem} -isystem ${CMAKE_CURRENT_LIST_DIR}/../src/hosts/dos/include")
set(CMAKE_C_FLAGS_INIT "${VELDRIM_DOS_TARGET_FLAGS} -ffreestanding")
set(CMAKE_ASM_FLAGS_INIT "${VELDRIM_DOS_TARGET_FLAGS}")
# Size over speed in every configuration: the code must stay inside one 64 KB segment. Set as
# cache entries here, before the compiler's defaults (-O2) are filled in.
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-Os -g -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Os -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_DEBUG "-Os -g" CACHE STRING "")

# Executables are linked by ld.lld itself with the linker script; see src/hosts/dos.
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_LINKER> <LINK_FLAGS> <CMAKE_CXX_LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
