# Cross build for 64-bit Arm Linux (a Raspberry Pi 3 or later) with Debian's cross compiler; the
# target's libraries are those of Debian's cross packages and of its multi-arch arm64 packages
# (libfftw3-dev:arm64), and its programs (the tests) run here under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The cross packages' tree, then the build machine's own: there a search looks only in the
# target's multi-arch folders (/usr/lib/aarch64-linux-gnu) and in the folders of no processor
# (/usr/include), never in the build machine's /usr/lib/x86_64-linux-gnu.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L: the target's dynamic loader and C++ runtime are found in the cross packages' tree.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64 -L /usr/aarch64-linux-gnu)
