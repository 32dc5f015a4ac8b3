/* divmod_shim(n, d, *q, *r): calls __aeabi_uidivmod and stores the quotient
   (r0) and the remainder (r1) it returns, which no C declaration can reach. */
        .syntax unified
        .thumb
        .text
        .global divmod_shim
        .type   divmod_shim, %function
        .thumb_func
divmod_shim:
        push    {r2, r3, r4, lr}
        bl      __aeabi_uidivmod
        pop     {r2, r3}
        str     r0, [r2]
        str     r1, [r3]
        pop     {r4, pc}
        .size   divmod_shim, . - divmod_shim
