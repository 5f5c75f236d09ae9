# Cross-build for 64-bit Windows (PE32+, x86-64) with mingw-w64; tests run under wine64, which
# needs nothing 32-bit from the host.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZOF_TRIPLE x86_64-w64-mingw32)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine64-run.sh)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
