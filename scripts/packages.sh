# The Debian packages each task needs (sourced by the other scripts).
BUILD_PACKAGES=(build-essential cmake pkg-config libpng-dev libdeflate-dev libsdl2-dev libgif-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
                console-setup-linux help2man)
TEST_PACKAGES=(libgtest-dev googletest desktop-file-utils libmpfr-dev python3 tmux xvfb x11-utils xdotool imagemagick sway grim lintian
               xterm foot kitty wtype)
BENCH_PACKAGES=(libbenchmark-dev libpixman-1-dev ffmpeg)
FUZZ_PACKAGES=(clang libclang-rt-14-dev libmpfr-dev)
# The web build and its tests. npm comes with some builds of nodejs and is a package
# of its own in Debian's: the web tests install it only when it is missing.
WEB_PACKAGES=(cmake emscripten nodejs chromium python3 console-setup-linux)
# The cross builds (scripts/test-cross.sh): what each needs, and its compiler.
CROSS_PACKAGES=(qemu-user googletest)
AARCH64_PACKAGES=(g++-aarch64-linux-gnu)
ARMHF_PACKAGES=(g++-arm-linux-gnueabihf)
# The whole armhf program links Debian's armhf libraries (dpkg --add-architecture
# armhf, which deps.sh does); ffmpeg reads its recording.
ARMHF_PROGRAM_PACKAGES=(libsdl2-dev:armhf libavformat-dev:armhf libavcodec-dev:armhf libswscale-dev:armhf
                        libavutil-dev:armhf libpng-dev:armhf libgif-dev:armhf libstdc++6:armhf ffmpeg)
I686_PACKAGES=(g++-i686-linux-gnu)
# The Windows cross build (mingw-w64, POSIX threads) and its tests under wine; dpkg-dev
# for apt-get source, zip for the download (unzip for its test).
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 dpkg-dev zip unzip)
