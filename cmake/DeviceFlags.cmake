# The device's compile and link flags, defined once: the toolchain file
# (arm-none-eabi-be.cmake) starts every device target from them, and an image
# the host project builds with the device compiler directly (the emulator's
# benchmark image, sim/emu) takes the same lists, so the two cannot drift.
#
# -g adds debug sections (not loaded) so gdb can list source and walk the
# stack. The code is the same without it; only the linker's Thumb-to-ARM
# stubs at the end of .text may come in another order.
# -fno-tree-loop-distribute-patterns keeps GCC from turning plain loops into
# calls of memset/memcpy, which the device runtime does not (or must not) provide.
# Warnings are errors where CMAKE_COMPILE_WARNING_AS_ERROR says so (the
# presets), as on the host side.
set(DORN_DEVICE_ARCH_FLAGS "-mbig-endian -march=armv5te -mthumb -mthumb-interwork")
set(DORN_DEVICE_C_FLAGS "${DORN_DEVICE_ARCH_FLAGS} -g -ffreestanding -fno-unwind-tables -fno-asynchronous-unwind-tables -fno-tree-loop-distribute-patterns -ffunction-sections -Wall -Wextra")
set(DORN_DEVICE_CXX_FLAGS "${DORN_DEVICE_C_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit")
set(DORN_DEVICE_ASM_FLAGS "${DORN_DEVICE_ARCH_FLAGS} -g")
set(DORN_DEVICE_LINK_FLAGS "-mbig-endian -nostdlib -nostartfiles -Wl,--gc-sections -Wl,--no-undefined")
