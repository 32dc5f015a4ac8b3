// The device's interface as the host side knows it: the kernel's error
// results, the requests and reply statuses of "/dev/di", the longest read,
// and the bus-enable register.
//
// The device program states the same values in its own headers (app/ and
// kernel/), and the host side states them again here on purpose: the model
// is a second, independent statement of the device, so that running the
// program against it checks the program. Were both sides to take the values
// from one header, a wrong value would agree with itself and no test could
// see it. On the host side each value is stated once, here, and the model,
// reference/ and the tests take it from here. (The kernel calls are the
// exception: the model takes their numbers and prototypes from
// kernel/syscall.h, and the image's test checks every entry's trap word in
// kernel/syscall.S against those numbers.)
#pragma once

#include <cstdint>

namespace tarn::reference {

// Kernel call results.
inline constexpr std::int32_t kErrPermission = -1;  // e.g. a mode other than read
inline constexpr std::int32_t kErrInvalid =
    -4;                                         // bad identifier, argument or address; unknown call
inline constexpr std::int32_t kErrLimit = -5;   // too many objects of a kind
inline constexpr std::int32_t kErrNoPath = -6;  // no such path
inline constexpr std::int32_t kErrEmpty = -7;   // a polling receive found no message

// Device-control requests of "/dev/di", and the command byte of a read's block.
inline constexpr std::uint32_t kRequestCommand86 = 0x86;
inline constexpr std::uint32_t kRequestDiscId = 0x70;
inline constexpr std::uint32_t kRequestRead = 0xA8;
inline constexpr std::uint8_t kCommandRead = 0x71;

// The status word of a reply record.
inline constexpr std::uint32_t kStatusOk = 1;
inline constexpr std::uint32_t kStatusError = 2;
inline constexpr std::uint32_t kStatusTimeout = 0x10;

// The longest read the drive serves; the program reads a section in chunks
// of this many bytes, the last one shorter.
inline constexpr std::uint32_t kMaxReadLength = 1024;

// The bus-enable register; bit 0 enables AHB I/O memory.
inline constexpr std::uint32_t kBusEnableRegister = 0x0D800074;

}  // namespace tarn::reference
