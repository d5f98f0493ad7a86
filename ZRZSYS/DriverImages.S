/*
 * The two driver modules as read-only byte arrays with their sizes
 * (DriverImages.h). ZRZ_SYS_FILE and ZRZ_VXD_FILE name the modules the
 * build made.
 */
    .section .rodata
    .balign 16
    .globl DriverImageSys
    .type DriverImageSys, @object
DriverImageSys:
    .incbin ZRZ_SYS_FILE
DriverImageSysEnd:
    .size DriverImageSys, DriverImageSysEnd - DriverImageSys

    .balign 16
    .globl DriverImageVxd
    .type DriverImageVxd, @object
DriverImageVxd:
    .incbin ZRZ_VXD_FILE
DriverImageVxdEnd:
    .size DriverImageVxd, DriverImageVxdEnd - DriverImageVxd

    .balign 8
    .globl DriverImageSysSize
    .type DriverImageSysSize, @object
    .size DriverImageSysSize, 8
DriverImageSysSize:
    .quad DriverImageSysEnd - DriverImageSys

    .globl DriverImageVxdSize
    .type DriverImageVxdSize, @object
    .size DriverImageVxdSize, 8
DriverImageVxdSize:
    .quad DriverImageVxdEnd - DriverImageVxd

    .section .note.GNU-stack,"",@progbits
