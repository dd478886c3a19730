# Cross-building for 64-bit ARM Linux with Debian's cross compiler against the
# arm64 multiarch packages (qt6-base-dev:arm64 and the like); the programs and
# tests run here under qemu-user. On an ARM machine the ordinary presets build
# natively and need none of this.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(_triple aarch64-linux-gnu)
find_program(CMAKE_C_COMPILER NAMES ${_triple}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${_triple}-g++ REQUIRED)
set(CMAKE_LIBRARY_ARCHITECTURE ${_triple})

# Libraries and CMake packages from the arm64 side of the multiarch tree; the
# toolkit's code generators (moc, rcc, uic) from the build machine's own Qt.
set(CMAKE_FIND_ROOT_PATH /usr/${_triple} /usr/lib/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_PREFIX_PATH /usr/lib/${_triple}/cmake)
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
# The build machine's pkg-config, reading the arm64 libraries' files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${_triple}/pkgconfig:/usr/share/pkgconfig)

# The arm64 C library of the multiarch tree brings its own loader at
# /lib/ld-linux-aarch64.so.1, where qemu finds it with no prefix; the cross
# toolchain's older loader (qemu -L /usr/aarch64-linux-gnu) beside that newer
# libc corrupts the thread-stack list and hangs the first thread start.
find_program(_qemu qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${_qemu})
