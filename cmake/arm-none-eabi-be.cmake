# Toolchain for the device: big-endian ARMv5TE (ARM926 class), Thumb by default
# with interworking, freestanding, no C++ runtime.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)
set(CMAKE_OBJCOPY arm-none-eabi-objcopy)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# -g adds debug sections (not loaded) so gdb can list source and walk the
# stack. The code is the same without it; only the linker's Thumb-to-ARM
# stubs at the end of .text may come in another order.
# -fno-tree-loop-distribute-patterns keeps GCC from turning plain loops into
# calls of memset/memcpy, which the device runtime does not (or must not) provide.
set(_dorn_arch "-mbig-endian -march=armv5te -mthumb -mthumb-interwork")
set(_dorn_common "${_dorn_arch} -g -ffreestanding -fno-unwind-tables -fno-asynchronous-unwind-tables -fno-tree-loop-distribute-patterns -ffunction-sections -Wall -Wextra -Werror")
set(CMAKE_C_FLAGS_INIT "${_dorn_common}")
set(CMAKE_CXX_FLAGS_INIT "${_dorn_common} -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit")
set(CMAKE_ASM_FLAGS_INIT "${_dorn_arch} -g")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-mbig-endian -nostdlib -nostartfiles -Wl,--gc-sections -Wl,--no-undefined")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
