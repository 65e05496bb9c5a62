# Cross build for 64-bit Windows with the Debian mingw-w64 toolchain:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The "posix" compiler variants are used: their C++ runtime implements
# std::thread and std::mutex on winpthreads, which the build links statically.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESSARINE_MINGW_TRIPLET x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${TESSARINE_MINGW_TRIPLET}-gcc-posix ${TESSARINE_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TESSARINE_MINGW_TRIPLET}-g++-posix ${TESSARINE_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TESSARINE_MINGW_TRIPLET}-windres REQUIRED)

# Headers and libraries only from the target's sysroot; programs from the
# build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TESSARINE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
