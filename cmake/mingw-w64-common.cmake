# Shared part of the mingw-w64 cross builds; the toolchain file of each target sets ZOF_TRIPLE,
# the processor and the Wine runner first. Everything is linked statically so the executables
# need no runtime DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
# The posix thread flavour: GoogleTest needs std::mutex, which the win32 flavour lacks. The
# project itself uses the system's own thread primitives; winpthread is linked statically.
find_program(ZOF_MINGW_CXX NAMES ${ZOF_TRIPLE}-g++-posix ${ZOF_TRIPLE}-g++ REQUIRED)
find_program(ZOF_MINGW_CC NAMES ${ZOF_TRIPLE}-gcc-posix ${ZOF_TRIPLE}-gcc REQUIRED)
set(CMAKE_C_COMPILER ${ZOF_MINGW_CC})
set(CMAKE_CXX_COMPILER ${ZOF_MINGW_CXX})
set(CMAKE_RC_COMPILER ${ZOF_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZOF_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
