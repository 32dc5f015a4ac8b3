/* Division helpers that GCC calls on this core (no divide instruction), in
   Thumb state because libgcc cannot be linked into a big-endian image.
   __aeabi_uidivmod and __aeabi_idivmod return the quotient in r0 and the
   remainder in r1; __aeabi_uidiv and __aeabi_idiv share their code. Division
   by zero returns quotient 0 and the numerator as the remainder. Calls between
   the helpers go to local labels so the object needs no relocations. */
        .syntax unified
        .thumb

        .section .text.__aeabi_uidivmod, "ax", %progbits
        .align  1

/* unsigned: r0 = n, r1 = d -> r0 = n / d, r1 = n % d (shift and subtract) */
        .global __aeabi_uidivmod
        .type   __aeabi_uidivmod, %function
        .thumb_func
        .global __aeabi_uidiv
        .type   __aeabi_uidiv, %function
        .thumb_func
__aeabi_uidivmod:
__aeabi_uidiv:
.Luidivmod:
        movs    r3, #0                  @ quotient
        cmp     r1, #0
        beq     .Ldone
        movs    r2, #1                  @ quotient bit of the shifted divisor
.Lalign:                                @ shift d up to n, or until its top bit is set
        cmp     r1, #0
        blt     .Lsubtract
        cmp     r1, r0
        bhs     .Lsubtract
        lsls    r1, r1, #1
        lsls    r2, r2, #1
        b       .Lalign
.Lsubtract:
        cmp     r0, r1
        blo     .Lnext
        subs    r0, r0, r1
        orrs    r3, r2
.Lnext:
        lsrs    r1, r1, #1
        lsrs    r2, r2, #1
        bne     .Lsubtract
.Ldone:
        movs    r1, r0                  @ what is left is the remainder
        movs    r0, r3
        bx      lr
        .size   __aeabi_uidivmod, . - __aeabi_uidivmod
        .size   __aeabi_uidiv, . - __aeabi_uidiv

/* signed: the quotient truncates toward zero, the remainder takes the sign of
   the numerator. r4 bit 0: negate the quotient, bit 1: negate the remainder. */
        .global __aeabi_idivmod
        .type   __aeabi_idivmod, %function
        .thumb_func
        .global __aeabi_idiv
        .type   __aeabi_idiv, %function
        .thumb_func
__aeabi_idivmod:
__aeabi_idiv:
        push    {r4, lr}
        movs    r4, #0
        cmp     r0, #0
        bge     1f
        rsbs    r0, r0, #0
        movs    r4, #3
1:      cmp     r1, #0
        bge     2f
        rsbs    r1, r1, #0
        movs    r2, #1
        eors    r4, r2
2:      bl      .Luidivmod
        movs    r2, #1
        tst     r4, r2
        beq     3f
        rsbs    r0, r0, #0
3:      movs    r2, #2
        tst     r4, r2
        beq     4f
        rsbs    r1, r1, #0
4:      pop     {r4, pc}
        .size   __aeabi_idivmod, . - __aeabi_idivmod
        .size   __aeabi_idiv, . - __aeabi_idiv
