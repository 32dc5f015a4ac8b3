// The parts of the read-stress test and the globals they share. Everything is
// extern "C" so the names stay those of the device image.
#ifndef STRESS_READ_DORN_H
#define STRESS_READ_DORN_H

#include "app/dvd_hw.h"
#include "lib/rand.h"
#include "libc/rt_stdint.h"

// Size of one data read and of the reference digest's chunks.
enum : u32 { DVD_CHUNK_BYTES = 1024 };

extern "C" {

// Written by the device; 32-byte aligned as the interface requires.
extern dvd_command_block diCommand;
extern u8 diskID[32];
extern u8 buf[DVD_CHUNK_BYTES];

extern s32 replyQueue;
extern u32 replyQueueBuf[8];
extern s32 sleepQueue;
extern u32 sleepQueueBuf[2];

int main();
void doSleep(u32 seconds);
void enableAHB_IO_MEM();

// Disc commands: command 0x86, the disc-ID read (true when the drive reported
// success) and one data read of `length` bytes at `offset` into buf. `slot`
// is the caller's message slot, passed as the message and received into.
void dvdCommand86(s32 fd);
bool dvdReadDiskID(s32 fd, u32* slot);
void dvdReadChunk(s32 fd, u32 offset, u32 length, u32* slot);

bool do_read_stress(s32 fd);
void MD5_sum_disk_section(s32 fd, u32 sectionOffset, u32 sectionSize, u8* digestOut);
void MD5_sum_rand_sequence(u32 sectionOffset, u32 sectionSize, u8* digestOut);
void fillBufWithRandom(isaac_context* ctx, u32* dest, u32 numBytes);

}  // extern "C"

#endif
