/* Digest of a disc section as the drive returns it: read in chunks of at most
   1024 bytes into buf, each chunk fed to MD5 as soon as its read has ended.
   A bad chunk is reported and digested all the same, so that it shows up as a
   mismatch in the stress loop rather than stopping the read. */
#include "app/debug.h"
#include "app/stress_read_dorn.h"
#include "lib/md5.h"

extern "C" void MD5_sum_disk_section(s32 fd, u32 sectionOffset, u32 sectionSize, u8* digestOut) {
  md5_context md5;
  u32 slot = 0;
  md5_init(&md5);

  if (sectionSize & 31) printf("(Error: disk section not a multiple of 32\n");

  u32 remaining = sectionSize;
  u32 offset = sectionOffset;
  while (remaining != 0) {
    u32 chunk = remaining <= DVD_CHUNK_BYTES ? remaining : DVD_CHUNK_BYTES;
    if (offset & 3) printf("Error: disk offset is not word aligned\n");
    if (chunk & 31) printf("Error: length is not a multiple of 32\n");
    dvdReadChunk(fd, offset, chunk, &slot);
    md5_append(&md5, buf, (s32)chunk);
    remaining -= chunk;
    offset += chunk;
  }
  md5_finish(&md5, digestOut);
}
