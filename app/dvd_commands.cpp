/* The three commands of the disc interface. Each rewrites only its own fields
   of the shared block diCommand; the asynchronous ones post it to "/dev/di"
   and wait on the reply queue for the completion, whose message is the
   address of a reply record holding the status in its second word. */
#include "app/debug.h"
#include "app/stress_read_dorn.h"
#include "kernel/syscall.h"

namespace {

// Posts diCommand with `request` and waits for its completion. Prints what went
// wrong (the data read has its own wording) and returns true on status 1.
bool exchange(s32 fd, u32 request, void* out, u32 outLen, u32* slot, bool dataRead) {
  s32 sent =
      TARN_IoctlAsync(fd, request, &diCommand, sizeof diCommand, out, outLen, replyQueue, *slot);
  if (sent < 0) {
    // A refused request gets no completion: waiting for one would hang.
    if (dataRead)
      printf("ERROR - Read command could not be sent (%d)\n", sent);
    else
      printf("ERROR - Command could not be sent (%d)\n", sent);
    return false;
  }
  if (TARN_ReceiveMessage(replyQueue, slot, 0) != 0) {
    printf("Receive error on replyQueue\n");
    return false;
  }
  u32 status =
      reinterpret_cast<volatile u32*>(static_cast<uintptr_t>(*slot))[DVD_REPLY_STATUS_WORD];
  if (status == DVD_STATUS_OK) return true;
  if (status == DVD_STATUS_TIMEOUT) {
    printf(dataRead ? "ERROR - Read command timed out\n" : "ERROR - Command timed out\n");
  } else if (status == DVD_STATUS_ERROR) {
    printf(dataRead ? "ERROR - Read command had an error\n" : "ERROR - Command had an error\n");
  } else {
    printf("ERROR - Unknown callback value 0x%x\n", status);
  }
  return false;
}

}  // namespace

extern "C" {

void dvdCommand86(s32 fd) {
  diCommand.command = DVD_COMMAND_86;
  TARN_Ioctl(fd, DVD_REQUEST_86, &diCommand, sizeof diCommand, nullptr, 0);
}

bool dvdReadDiskID(s32 fd, u32* slot) {
  diCommand.command = DVD_COMMAND_READ_DISK_ID;
  diCommand.dataAddress = (u32)(uintptr_t)diskID;
  return exchange(fd, DVD_REQUEST_READ_DISK_ID, diskID, sizeof diskID, slot, false);
}

void dvdReadChunk(s32 fd, u32 offset, u32 length, u32* slot) {
  diCommand.command = DVD_COMMAND_READ;
  diCommand.dataAddress = (u32)(uintptr_t)buf;
  diCommand.dataLength = length;
  diCommand.wordOffset = offset >> 2;
  exchange(fd, DVD_REQUEST_READ, buf, length, slot, true);
}

}  // extern "C"
