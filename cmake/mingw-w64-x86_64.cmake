# Cross-building for 64-bit Windows on Debian with MinGW-w64 (g++-mingw-w64-x86-64-posix: GCC
# with POSIX threads, so std::thread and std::mutex work). Programs are linked statically and
# need only Windows' own DLLs; tests run under Wine.
#
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#     -DVELLOTAN_WINDOWS_DEPS=<prefix of the libraries built by win32/deps.sh>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELLOTAN_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELLOTAN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELLOTAN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VELLOTAN_MINGW}-windres)
set(CMAKE_AR ${VELLOTAN_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VELLOTAN_MINGW}-ranlib CACHE FILEPATH "")

# Libraries and headers come from the toolchain's own folder and the libraries built for it;
# programs (pkg-config, nasm, the test tools) from the build machine.
set(VELLOTAN_WINDOWS_DEPS "" CACHE PATH "Prefix holding the static libraries built for Windows")
set(CMAKE_FIND_ROOT_PATH /usr/${VELLOTAN_MINGW} ${VELLOTAN_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the libraries built for Windows, with what static linking needs.
if(VELLOTAN_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${VELLOTAN_WINDOWS_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
  set(PKG_CONFIG_ARGN --static)
endif()

# One self-contained executable each: no libstdc++, libgcc or winpthread DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run under Wine in a prefix of the build folder's own, so a build never touches the
# user's ~/.wine. The prefix is made by the test fixture that runs `wineboot -i` first.
find_program(VELLOTAN_WINE NAMES wine wine64 wine-stable PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VELLOTAN_WINE)
  set(VELLOTAN_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env "WINEPREFIX=${VELLOTAN_WINEPREFIX}" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=
      ${VELLOTAN_WINE})
endif()
