# Cross build for 32-bit x86 Linux (i686) with Debian's g++-i686-linux-gnu; programs run
# under qemu-user (qemu-i386), which CTest and the build use as the emulator. The
# compiler has no 128-bit integers there: the arithmetic takes its pairs of halves.
# long double is the x87's type, but the build uses the software extended type (see
# extended.h for why).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The programs run on a Pentium II, an i686 without SSE, as Debian's i386 port allows.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386 -cpu pentium2 -L /usr/i686-linux-gnu)
