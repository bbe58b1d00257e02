# 64-bit Arm Linux with Debian's cross compilers (`make test-arm64`): the engine's vector code as
# Apple Silicon runs it, NEON rather than SSE/AVX. CTest and test discovery run the target's
# programs under user-mode QEMU, which finds the target's loader and libraries below the sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(PELLORIC_TARGET_ROOT /usr/aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and headers only from the target's tree, never the host's; programs (ccache) from the host.
set(CMAKE_FIND_ROOT_PATH ${PELLORIC_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${PELLORIC_TARGET_ROOT})
