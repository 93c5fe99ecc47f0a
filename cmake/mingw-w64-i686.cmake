# Cross build of the 32-bit Windows program with Debian's MinGW-w64 for i686: the same
# sources as the 64-bit build, for the 32-bit Windows (2000, XP and later) that many shack
# computers still run.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TOOLCHAIN_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
