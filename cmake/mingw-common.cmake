# Shared by both mingw toolchain files; VELLIO_MINGW_TRIPLET names the target.
set(CMAKE_C_COMPILER ${VELLIO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELLIO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VELLIO_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VELLIO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# -static pulls libgcc, libstdc++ and winpthread in, so no mingw DLL has to ship.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
# Windows 10 API level: GetActiveProcessorCount, IsWow64Process2 declarations, and friends.
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE")
