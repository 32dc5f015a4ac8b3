#!/usr/bin/env python3
"""Writes the generated seed inputs of the fuzz targets into corpus/.

The log, fault and ELF seeds are plain files kept as they are; the
platform and snprintf targets read a binary layout (see the top of
platform_fuzz.cpp and snprintf_fuzz.cpp), so their seeds are made here.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    path = os.path.join(HERE, "corpus", target, name)
    with open(path, "wb") as f:
        f.write(data)


# --- platform: a start of the test program, step by step --------------------
def raw(v):
    return bytes([0]) + struct.pack(">I", v & 0xFFFFFFFF)


def mem(off):
    return bytes([1]) + struct.pack(">H", off)


def small(v):
    return bytes([3]) + struct.pack(">b", v)


SEL = {"DestroyThread": 0, "SetThreadPriority": 1, "CreateMessageQueue": 2,
       "ReceiveMessage": 3, "CreateTimer": 4, "DestroyTimer": 5, "Open": 6,
       "Ioctl": 7, "IoctlAsync": 8}


def call(name, *args):
    return bytes([0, SEL[name]]) + b"".join(args)


def block(off, selector, address, length, word_offset):
    return bytes([4]) + struct.pack(">HB", off // 32, selector) + address + length + word_offset


def poke(off, data):
    return bytes([2]) + struct.pack(">HB", off, len(data)) + data


REPLY, SLEEP, SLOT, PATH, BLOCK, DISCID, TEXT, BUF = 0x000, 0x040, 0x060, 0x080, 0x100, 0x120, 0x200, 0x400

start = b"".join([
    call("CreateMessageQueue", mem(REPLY), small(8)),
    call("CreateMessageQueue", mem(SLEEP), small(2)),
    bytes([5, 1, 1]) + struct.pack(">I", 1),  # bus write of the enable register
    bytes([3]) + struct.pack(">H", PATH),  # "/dev/di"
    call("Open", mem(PATH), small(0)),
    block(BLOCK, 0, mem(DISCID), small(0), small(0)),
    call("IoctlAsync", small(0), raw(0x70), mem(BLOCK), small(32), mem(DISCID), small(32),
         small(0), small(0)),
    call("ReceiveMessage", small(0), mem(SLOT), small(0)),
])
read = b"".join([
    block(BLOCK, 1, mem(BUF), raw(1024), raw(739980 // 4)),
    call("IoctlAsync", small(0), raw(0xA8), mem(BLOCK), small(32), mem(BUF), raw(1024),
         small(0), small(0)),
    call("ReceiveMessage", small(0), mem(SLOT), small(0)),
])
rest = b"".join([
    poke(TEXT, b"Strings matched\n\0"),
    bytes([1, 1]) + mem(TEXT),  # SYS_WRITE0
    call("CreateTimer", raw(50000), small(0), small(1), raw(0xDEADDEAD)),
    call("ReceiveMessage", small(1), mem(SLOT), small(0)),
    block(BLOCK, 2, small(0), small(0), small(0)),
    call("Ioctl", small(0), raw(0x86), mem(BLOCK), small(32), small(0), small(0)),
    call("DestroyThread", small(0), small(0)),
])


def faults(*entries):
    out = bytes([len(entries)])
    for kind, value, target, n in entries:
        out += bytes([kind, 0]) + struct.pack(">i", value) + bytes([target]) + struct.pack(">I", n)
    return out


write("platform", "start_read_finish", bytes([16]) + faults() + start + read + rest)
write("platform", "lenient_traced_le", bytes([1 | 2 | 4 | 16]) + faults() + start + read + rest)
# status=2@read:1, corrupt=0x80@offset:740000
write("platform", "faults", bytes([16]) + faults((0, 2, 0, 0), (1, 0x80, 1, 740000)) + start + read + rest)
# no-disc
write("platform", "no_disc", bytes([0]) + faults((7, 0, 3, 0)) + start + read)
# status=1@read:1 on a read 4 GiB into the disc: once read outside the disc image
far_read = b"".join([
    block(BLOCK, 1, mem(BUF), raw(1024), raw(0x40000000)),
    call("IoctlAsync", small(0), raw(0xA8), mem(BLOCK), small(32), mem(BUF), raw(1024),
         small(0), small(0)),
    call("ReceiveMessage", small(0), mem(SLOT), small(0)),
])
write("platform", "forced_success_far_read", bytes([0]) + faults((0, 1, 0, 0)) + start + far_read)

# --- snprintf: bound, eight words, format ---------------------------------
words = struct.pack(">8I", 7, 393440, 739980, 0xDEADBEEF, 0x80000000, 65, 2, 0)
for name, bound, fmt in [
        ("iteration", 20, b"Iteration %d: Reading %u bytes from offset %u"),
        ("flags", 9, b"[%08x|%#X|%-6d|%+d|%5c|%-4s]"),
        ("wide", 100, b"%llx %p %lld %5% %q"),
        ("strings", 3, b"%s|%20s|%-20s|%s"),
]:
    write("snprintf", name, struct.pack(">H", bound) + words + fmt)
