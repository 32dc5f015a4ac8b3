/* Start-up code: the kernel enters _start in ARM state. It moves the stack
   pointer to the top of _initStack, sets the thread priority, and jumps to the
   Thumb-state main with the entry's first argument and return address intact,
   so that main returns straight to whoever entered the image. No memory is
   cleared here: the loader hands over zero-filled storage. The constants and
   the stack area live here too so that test images can reuse this file. */
        .syntax unified
        .arm

        .section .text.start, "ax", %progbits
        .global _start
        .type   _start, %function
        .align  2
_start:
        ldr     r2, =_initStackSize
        ldr     r2, [r2]
        ldr     r3, =_initStack
        add     sp, r3, r2
        push    {r0, lr}                @ keep the entry's argument and return address
        mov     r0, #0                  @ thread 0: the calling thread
        ldr     r1, =_initPriority
        ldr     r1, [r1]
        bl      TARN_SetThreadPriority  @ result deliberately ignored
        pop     {r0, lr}
        ldr     r12, =main              @ Thumb symbol: bit 0 set, bx switches state
        bx      r12
        .ltorg
        .size   _start, . - _start

        .section .rodata._initPriority, "a", %progbits
        .global _initPriority
        .type   _initPriority, %object
        .align  2
_initPriority:
        .word   11
        .size   _initPriority, 4

        .section .rodata._initStackSize, "a", %progbits
        .global _initStackSize
        .type   _initStackSize, %object
        .align  2
_initStackSize:
        .word   0x20000
        .size   _initStackSize, 4

        .section .bss._initStack, "aw", %nobits
        .global _initStack
        .type   _initStack, %object
        .align  3
_initStack:
        .space  0x20000
        .size   _initStack, 0x20000
