# Cross build for 64-bit Windows with Debian's mingw-w64, the POSIX-threads variant
# (std::thread over winpthreads; its long double is the x87's). The libraries Debian
# does not ship for mingw are looked for in UMBRALUX_WINDOWS_PREFIX too (the prefix
# scripts/windows.sh builds them into). Programs run under wine, which CTest and the
# build use as the emulator (wine64 itself: Debian's `wine` would ask for wine32).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(DEFINED ENV{UMBRALUX_WINDOWS_PREFIX})
  set(UMBRALUX_WINDOWS_PREFIX "$ENV{UMBRALUX_WINDOWS_PREFIX}" CACHE PATH "Prefix of the libraries built for mingw")
endif()
# pkg-config sees the Windows libraries only, never the build machine's. (The file
# is read again for each compiler check, where the prefix is not set; the
# environment is the process's, so it is left as the first reading set it.)
if(UMBRALUX_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${UMBRALUX_WINDOWS_PREFIX})
  set(ENV{PKG_CONFIG_LIBDIR} "${UMBRALUX_WINDOWS_PREFIX}/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
# The C and C++ run times and winpthreads go into each program, which then needs
# no DLL of the compiler's beside it (SDL2.dll is linked through its import library).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
