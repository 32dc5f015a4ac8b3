/* The read-stress test: main prepares the kernel objects and "/dev/di",
   checks that the drive reports the disc ID and runs do_read_stress, which
   reads sections of the disc drawn from the generator, digests them and
   compares each digest with that of the same section of the reference stream.
   All state the device touches is in zero-filled globals; the rest lives on
   the one thread's stack. */
#include "app/stress_read_dorn.h"

#include "app/debug.h"
#include "app/dvd_hw_reg.h"
#include "kernel/syscall.h"
#include "libc/rt_stdlib.h"
#include "libc/rt_string.h"

extern "C" {

alignas(32) dvd_command_block diCommand;
alignas(32) u8 diskID[32];
alignas(32) u8 buf[DVD_CHUNK_BYTES];

s32 replyQueue;
u32 replyQueueBuf[8];
s32 sleepQueue;
u32 sleepQueueBuf[2];

}  // extern "C"

namespace {

enum : u32 {
  kIterations = 10000,
  kStartDelaySeconds = 10,
  kPauseSeconds = 2,
  kSleepMessage = 0xDEADDEAD,
  kSizeMask = 0x7FFE0,      // multiples of 32 up to 524,256
  kOffsetMask = 0x3FFFFFC,  // multiples of 4 below 64 MiB
};

// Open results that make main give up with its result 0.
enum : s32 {
  kOpenNoPermission = -1,
  kOpenConnectionLimit = -5,
  kOpenNoSuchPath = -6,
};

// Ends the calling thread. The kernel does not return from it; should it do
// so anyway, exit stops the program rather than letting it run on.
[[noreturn]] void endThread() {
  TARN_DestroyThread(0, 0);
  exit(0);
}

void printDigest(const char* label, const u8* digest) {
  printf("%s", label);
  for (u32 i = 0; i < 16; i++) printf("%02x", digest[i]);
  printf("\n");
}

}  // namespace

extern "C" {

void enableAHB_IO_MEM() {
  u32 value = hw_read32(HW_AHB_IO_MEM_ENABLE);
  hw_write32(HW_AHB_IO_MEM_ENABLE, value | HW_AHB_IO_MEM_ENABLE_BIT);
}

void doSleep(u32 seconds) {
  u32 slot = 0;
  s32 timer = TARN_CreateTimer(seconds * 1000000u, 0, sleepQueue, kSleepMessage);
  if (timer < 0) {
    // No timer, so no message will ever come: waiting would hang the test.
    printf("(doSleep) Error: can't create timer (%d)\n", timer);
    return;
  }
  printf("(doSleep) Sleeping for %u seconds.\n", seconds);
  TARN_ReceiveMessage(sleepQueue, &slot, 0);
  printf("(doSleep) Done sleeping.\n");
  TARN_DestroyTimer(timer);
}

bool do_read_stress(s32 fd) {
  isaac_context rng;
  u8 diskDigest[16];
  u8 randDigest[16];

  for (u32 i = 0; i < 256; i++) rng.results[i] = 0;
  randinit(&rng, 1);

  for (s32 i = 0; i < (s32)kIterations; i++) {
    u32 size = isaac_next(&rng) & kSizeMask;
    u32 offset = isaac_next(&rng) & kOffsetMask;
    printf("Iteration %d: Reading %u bytes from offset %u\n", i, size, offset);

    MD5_sum_disk_section(fd, offset, size, diskDigest);
    MD5_sum_rand_sequence(offset, size, randDigest);
    printDigest("Disk MD5 Sum: ", diskDigest);
    printDigest("Rand MD5 Sum: ", randDigest);

    if (memcmp(randDigest, diskDigest, 16) != 0) {
      printf("Strings differ\n");
      return false;
    }
    printf("Strings matched\n");
    doSleep(kPauseSeconds);
  }
  return true;
}

int main() {
  char path[32];
  u32 slot = 0;

  replyQueue = TARN_CreateMessageQueue(replyQueueBuf, 8);
  if (replyQueue < 0) {
    printf("Can't create reply queue - exit\n");
    endThread();
  }
  sleepQueue = TARN_CreateMessageQueue(sleepQueueBuf, 2);
  if (sleepQueue < 0) {
    printf("Can't create sleep queue - exit\n");
    endThread();
  }

  printf("Stress tests starting in 10 seconds\n");
  doSleep(kStartDelaySeconds);

  printf("*** Enabling AHB IO MEM ***\n");
  enableAHB_IO_MEM();

  // The kernel receives the zero-padded buffer, not the literal.
  strncpy(path, "/dev/di", sizeof path);
  s32 fd = TARN_Open(path, 0);
  switch (fd) {
    case kOpenNoSuchPath:
      printf("() Error: pathname does not exist\n");
      return 0;
    case kOpenConnectionLimit:
      printf("(main) Error: connection limit has been reached\n");
      return 0;
    case kOpenNoPermission:
      printf("(main) Error: calling thread lacks permission\n");
      return 0;
    default:
      if (fd < 0) {
        printf("(main) Error: TARN_Open failed (%d)\n", fd);
        return 0;
      }
      break;
  }
  printf("(DVDLowInit) TARN_Open succeeded\n");

  dvdCommand86(fd);
  if (!dvdReadDiskID(fd, &slot)) {
    printf("Read Disk ID FAILED - exiting!!!");
    endThread();
  }

  if (do_read_stress(fd))
    printf("(dvd_main) Exiting normally (PASSED)\n");
  else
    printf("do_read_stress failed\n");
  endThread();
}

}  // extern "C"
