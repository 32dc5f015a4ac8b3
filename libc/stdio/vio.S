/* The semihosting entries: one Thumb function per operation. Each takes the
   operation's parameter word in r0, issues the Thumb-state semihosting trap
   (SVC 0xAB) with the operation number in r0 and the parameter in r1, and
   returns the trap's result from r0 unchanged. */
        .syntax unified
        .thumb

        .macro  semihost name, op
        .section .text.\name, "ax", %progbits
        .global \name
        .type   \name, %function
        .thumb_func
        .align  1
\name:
        movs    r1, r0
        movs    r0, #\op
        svc     0xab
        bx      lr
        .size   \name, . - \name
        .endm

        semihost __sys_open,        0x01
        semihost __sys_close,       0x02
        semihost __sys_writec,      0x03
        semihost __sys_write0,      0x04
        semihost __sys_write,       0x05
        semihost __sys_read,        0x06
        semihost __sys_readc,       0x07
        semihost __sys_iserror,     0x08
        semihost __sys_istty,       0x09
        semihost __sys_seek,        0x0A
        semihost __sys_flen,        0x0C
        semihost __sys_tmpnam,      0x0D
        semihost __sys_remove,      0x0E
        semihost __sys_rename,      0x0F
        semihost __sys_clocK,       0x10
        semihost __sys_time,        0x11
        semihost __sys_system,      0x12
        semihost __sys_errno,       0x13
        semihost __sys_get_cmdline, 0x15
        semihost __sys_heapinfo,    0x16
        semihost __sys_elapsed,     0x30
        semihost __sys_tickfreq,    0x31
