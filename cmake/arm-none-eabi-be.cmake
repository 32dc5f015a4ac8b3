# Toolchain for the device: big-endian ARMv5TE (ARM926 class), Thumb by default
# with interworking, freestanding, no C++ runtime.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)
set(CMAKE_OBJCOPY arm-none-eabi-objcopy)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The freestanding image takes only its own flags. CMake would start the
# flags from the environment's CFLAGS, CXXFLAGS, ASMFLAGS and LDFLAGS, which a
# distribution fills for hosted programs (stack protector, fortify, relro):
# they cannot link without a C library, so this project drops them here.
foreach(var CFLAGS CXXFLAGS ASMFLAGS LDFLAGS CPPFLAGS)
  unset(ENV{${var}})
endforeach()

# The device's compile and link flags, which every device target starts from.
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
set(CMAKE_C_FLAGS_INIT "${DORN_DEVICE_C_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${DORN_DEVICE_CXX_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "${DORN_DEVICE_ASM_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${DORN_DEVICE_LINK_FLAGS}")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
