# SPDX-License-Identifier: MIT
# Cross-compiling for 32-bit ARM Linux (hard float) with Debian's
# cross compiler; tests run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The ARM loader is started by name rather than found through qemu's -L,
# which would also move every absolute path the programs open into the
# sysroot ("/" itself among them), so that a path resolved from "/" a part
# at a time would miss the machine's own /dev, /proc and /tmp.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm /usr/arm-linux-gnueabihf/lib/ld-linux-armhf.so.3
    --library-path /usr/arm-linux-gnueabihf/lib)
