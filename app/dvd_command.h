// Command codes of the disc interface, as written into byte 0 of the command
// block, and the request number of the data read (which differs from its code).
#ifndef DVD_COMMAND_H
#define DVD_COMMAND_H

#include "libc/rt_stdint.h"

enum : u8 {
  DVD_COMMAND_86 = 0x86,            // sent once, synchronously, after the open
  DVD_COMMAND_READ_DISK_ID = 0x70,  // 32 bytes of disc ID into diskID
  DVD_COMMAND_READ = 0x71,          // a data read into buf
};

enum : u32 { DVD_REQUEST_READ_A8 = 0xA8 };

#endif
