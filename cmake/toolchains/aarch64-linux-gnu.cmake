# Cross build for 64-bit ARM Linux (arm64) with Debian's own tools: the
# crossbuild-essential-arm64 compilers and the :arm64 development packages,
# installed through multiarch beside the build machine's own (scripts/cross-arm64.sh
# installs them). There is no sysroot: multiarch keeps the arm64 headers and
# libraries under /usr/include/aarch64-linux-gnu and /usr/lib/aarch64-linux-gnu,
# where the cross compiler looks by itself.
#
#   cmake -S . -B build/arm64-release -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Multiply-adds are never fused anywhere in an arm64 build, the framework's
# code included: the top-level CMakeLists.txt sees CMAKE_SYSTEM_PROCESSOR and
# adds -ffp-contract=off to every target, here as in a native build on a board.
set(CMAKE_STRIP aarch64-linux-gnu-strip CACHE FILEPATH "")
# The arm64 .pc files, not the build machine's.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "")

# Programs the build runs (the LV2 manifest generator, which loads the built
# plug-in, and the test discovery) run under user-mode emulation; the arm64
# C library and loader come from multiarch (libc6:arm64).
find_program(LUMIRO_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${LUMIRO_QEMU_AARCH64}")

# The framework's CMake package is the build machine's: its juceaide runs
# here, and its module sources are the same for every architecture.
if(NOT JUCE_DIR)
    set(JUCE_DIR "/usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake/JUCE-7.0.5"
        CACHE PATH "The build machine's JUCE CMake package")
endif()

# Programs the build runs are the build machine's; libraries, headers and
# packages are looked up for arm64 (multiarch paths come first through
# CMAKE_LIBRARY_ARCHITECTURE).
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
