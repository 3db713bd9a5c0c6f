# Cross build for 32-bit ARM Linux with hardware floating point (armhf, as Raspberry Pi
# OS and Debian's armhf run it) with Debian's g++-arm-linux-gnueabihf; programs run
# under qemu-user (qemu-arm), which CTest and the build use as the emulator. The
# compiler has no 128-bit integers there: the arithmetic takes its pairs of halves.
#
# The whole program (window, recordings) links Debian's own armhf libraries, installed
# beside this machine's after `dpkg --add-architecture armhf` (libsdl2-dev:armhf,
# libavformat-dev:armhf, ...): they live in /usr/lib/arm-linux-gnueabihf with their
# headers in /usr/include, so / is searched too, and pkg-config reads their .pc files
# instead of this machine's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# With Debian's armhf C library installed (libc6:armhf, which those packages bring),
# /lib/arm-linux-gnueabihf holds it, and qemu-arm -L /usr/arm-linux-gnueabihf would
# start the cross packages' loader and then load that other copy's libc.so.6: two
# builds of the C library that disagree (programs crash at their first thread). The
# loader of the installed library, /lib/ld-linux-armhf.so.3, then runs on its own.
if(EXISTS /lib/ld-linux-armhf.so.3)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabihf)
endif()
