// Disc-interface definitions: the command block that every request to
// "/dev/di" carries, the request numbers and the completion statuses.
#ifndef DVD_HW_H
#define DVD_HW_H

#include "app/dvd_command.h"
#include "libc/rt_stdint.h"

extern "C" {

// The 32-byte command block. `command` is the most significant byte of the
// first big-endian word; the reserved bytes are never written and stay zero.
struct dvd_command_block {
  u8 command;
  u8 reserved0[3];
  u32 dataAddress;  // buffer that receives the data
  u32 dataLength;   // bytes to read
  u32 wordOffset;   // disc byte offset >> 2
  u32 reserved1[4];
};
static_assert(sizeof(dvd_command_block) == 32, "the device expects a 32-byte block");

}  // extern "C"

// Request numbers of the device-control calls on "/dev/di".
enum : u32 {
  DVD_REQUEST_86 = DVD_COMMAND_86,
  DVD_REQUEST_READ_DISK_ID = DVD_COMMAND_READ_DISK_ID,
  DVD_REQUEST_READ = DVD_REQUEST_READ_A8,
};

// Second word of a reply record.
enum : u32 {
  DVD_STATUS_OK = 1,
  DVD_STATUS_ERROR = 2,
  DVD_STATUS_TIMEOUT = 0x10,
};

// Reply records are arrays of 32-bit words; the status is word 1.
enum : u32 { DVD_REPLY_STATUS_WORD = 1 };

#endif
