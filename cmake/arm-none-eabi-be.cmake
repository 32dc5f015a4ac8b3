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

# The flags themselves live in DeviceFlags.cmake, shared with the images the
# host project builds with this compiler.
include("${CMAKE_CURRENT_LIST_DIR}/DeviceFlags.cmake")
set(CMAKE_C_FLAGS_INIT "${DORN_DEVICE_C_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${DORN_DEVICE_CXX_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "${DORN_DEVICE_ASM_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${DORN_DEVICE_LINK_FLAGS}")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
