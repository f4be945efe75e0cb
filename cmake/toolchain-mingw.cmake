# Cross build for Windows with Debian's mingw-w64, the variant with Win32 threads. The per-processor
# toolchain files set the target triple and the processor, then include this one.
# The programs start no thread of their own: the POSIX threads variant would link winpthreads into
# each .exe (some 25 KB) for libstdc++'s guards of function-local statics alone. In this variant
# GCC 12's libstdc++ has no std::thread or std::mutex; std::this_thread::sleep_for is there.
set(CMAKE_SYSTEM_NAME Windows)
find_program(HALVORN_MINGW_CXX NAMES ${triple}-g++-win32 REQUIRED)
find_program(HALVORN_MINGW_CC NAMES ${triple}-gcc-win32 REQUIRED)
# A build folder keeps the compiler it was first configured with, whatever this file says later.
if(DEFINED CACHE{CMAKE_CXX_COMPILER} AND NOT "$CACHE{CMAKE_CXX_COMPILER}" STREQUAL HALVORN_MINGW_CXX)
  message(FATAL_ERROR "${CMAKE_BINARY_DIR} was configured with $CACHE{CMAKE_CXX_COMPILER}; the Windows "
                      "builds use ${HALVORN_MINGW_CXX} now: configure it anew (cmake --preset NAME --fresh)")
endif()
set(CMAKE_CXX_COMPILER ${HALVORN_MINGW_CXX})
set(CMAKE_C_COMPILER ${HALVORN_MINGW_CC})
find_program(CMAKE_RC_COMPILER NAMES ${triple}-windres windres REQUIRED)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
