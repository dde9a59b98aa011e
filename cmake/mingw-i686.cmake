# Cross build for 32-bit Windows with Debian's mingw-w64 (i686). The posix
# thread model gives the C++ runtime std::mutex, which GoogleTest needs.
# The program must run on a bare Windows: libgcc and libstdc++ are linked in
# statically, so that only system DLLs and msvcrt are imported.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ZUM_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ZUM_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZUM_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZUM_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZUM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every executable: static runtime, the full 4 GB of address space under a
# 64-bit Windows, no symbols.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--large-address-aware -s")

# Test programs built here run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
