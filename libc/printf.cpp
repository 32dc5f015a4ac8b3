/* printf and vprintf: formatted output to the debugger's console.
   vprintf runs the engine over a console sink on its own stack. The sink
   collects characters and hands them to the console through SYS_WRITE0 in
   batches of at most 15, terminated in the sink's 16th slot, so a call costs
   one semihosting request per 15 characters; the last partial batch leaves
   with the engine's final flush, before vprintf returns. */
#include "libc/rt_stdio.h"
#include "libc/stdio/vio.h"

namespace {

constexpr s32 kBatch = 15;

struct console_sink {
  output_sink ops;  // must stay first: the engine sees only this part
  char pending[kBatch + 1];
  s32 pending_count;
  s32 total;
};

}  // namespace

extern "C" {  // private, but under their plain names

static void __ioFlush(output_sink* sink) {
  console_sink* con = reinterpret_cast<console_sink*>(sink);
  if (con->pending_count == 0) return;
  con->pending[con->pending_count] = '\0';
  con->pending_count = 0;
  __sys_write0(reinterpret_cast<uintptr_t>(con->pending));
}

static void __ioWritec(output_sink* sink, s32 c) {
  console_sink* con = reinterpret_cast<console_sink*>(sink);
  con->pending[con->pending_count] = static_cast<char>(c);
  con->pending_count++;
  con->total++;
  if (con->pending_count == kBatch) con->ops.flush(sink);
}

}  // extern "C"

extern "C" s32 vprintf(const char* format, va_list args) {
  console_sink con;
  con.ops.writec = __ioWritec;
  con.ops.flush = __ioFlush;
  con.pending_count = 0;
  con.total = 0;
  __printf(&con.ops, format, args);
  return con.total;
}

extern "C" s32 printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  s32 n = vprintf(format, args);
  va_end(args);
  return n;
}
