/* The kernel-call entries: a table of 76 ARM-state entries, call n at
   __tarn_syscall_table + 8 * n. Each entry is the undefined instruction
   0xE6000010 | (n << 5), which the kernel takes as call n (arguments and result
   where the procedure-call standard puts them, resuming behind the trap), and
   a return. The entries are ARM functions, so the linker gives Thumb callers
   interworking veneers. Calls the program does not use carry numbered names. */
        .syntax unified
        .arm

        .macro  tarn_call name, n
        .global \name
        .type   \name, %function
\name:
        .inst   0xE6000010 | (\n << 5)
        bx      lr
        .size   \name, . - \name
        .endm

        .section .text.tarn_syscalls, "ax", %progbits
        .align  2
        .global __tarn_syscall_table
        .type   __tarn_syscall_table, %object
__tarn_syscall_table:
        tarn_call TARN_Syscall_00,         0
        tarn_call TARN_Syscall_01,         1
        tarn_call TARN_DestroyThread,      2
        tarn_call TARN_Syscall_03,         3
        tarn_call TARN_Syscall_04,         4
        tarn_call TARN_Syscall_05,         5
        tarn_call TARN_Syscall_06,         6
        tarn_call TARN_Syscall_07,         7
        tarn_call TARN_Syscall_08,         8
        tarn_call TARN_SetThreadPriority,  9
        tarn_call TARN_CreateMessageQueue, 10
        tarn_call TARN_Syscall_11,         11
        tarn_call TARN_Syscall_12,         12
        tarn_call TARN_Syscall_13,         13
        tarn_call TARN_ReceiveMessage,     14
        tarn_call TARN_Syscall_15,         15
        tarn_call TARN_Syscall_16,         16
        tarn_call TARN_CreateTimer,        17
        tarn_call TARN_Syscall_18,         18
        tarn_call TARN_Syscall_19,         19
        tarn_call TARN_DestroyTimer,       20
        tarn_call TARN_Syscall_21,         21
        tarn_call TARN_Syscall_22,         22
        tarn_call TARN_Syscall_23,         23
        tarn_call TARN_Syscall_24,         24
        tarn_call TARN_Syscall_25,         25
        tarn_call TARN_Syscall_26,         26
        tarn_call TARN_Syscall_27,         27
        tarn_call TARN_Open,               28
        tarn_call TARN_Syscall_29,         29
        tarn_call TARN_Syscall_30,         30
        tarn_call TARN_Syscall_31,         31
        tarn_call TARN_Syscall_32,         32
        tarn_call TARN_Ioctl,              33
        tarn_call TARN_Syscall_34,         34
        tarn_call TARN_Syscall_35,         35
        tarn_call TARN_Syscall_36,         36
        tarn_call TARN_Syscall_37,         37
        tarn_call TARN_Syscall_38,         38
        tarn_call TARN_Syscall_39,         39
        tarn_call TARN_IoctlAsync,         40
        tarn_call TARN_Syscall_41,         41
        tarn_call TARN_Syscall_42,         42
        tarn_call TARN_Syscall_43,         43
        tarn_call TARN_Syscall_44,         44
        tarn_call TARN_Syscall_45,         45
        tarn_call TARN_Syscall_46,         46
        tarn_call TARN_Syscall_47,         47
        tarn_call TARN_Syscall_48,         48
        tarn_call TARN_Syscall_49,         49
        tarn_call TARN_Syscall_50,         50
        tarn_call TARN_Syscall_51,         51
        tarn_call TARN_Syscall_52,         52
        tarn_call TARN_Syscall_53,         53
        tarn_call TARN_Syscall_54,         54
        tarn_call TARN_Syscall_55,         55
        tarn_call TARN_Syscall_56,         56
        tarn_call TARN_Syscall_57,         57
        tarn_call TARN_Syscall_58,         58
        tarn_call TARN_Syscall_59,         59
        tarn_call TARN_Syscall_60,         60
        tarn_call TARN_Syscall_61,         61
        tarn_call TARN_Syscall_62,         62
        tarn_call TARN_Syscall_63,         63
        tarn_call TARN_Syscall_64,         64
        tarn_call TARN_Syscall_65,         65
        tarn_call TARN_Syscall_66,         66
        tarn_call TARN_Syscall_67,         67
        tarn_call TARN_Syscall_68,         68
        tarn_call TARN_Syscall_69,         69
        tarn_call TARN_Syscall_70,         70
        tarn_call TARN_Syscall_71,         71
        tarn_call TARN_Syscall_72,         72
        tarn_call TARN_Syscall_73,         73
        tarn_call TARN_Syscall_74,         74
        tarn_call TARN_Syscall_75,         75
        .size   __tarn_syscall_table, . - __tarn_syscall_table
