/*
 * The patch area: marker, texts, eligibility table and switches, then the
 * four key blocks, then the 2 MiB image area, all in .data so that the
 * packaging tool finds them in the file's initialised data and the program
 * reads whatever the file holds. VARNEX_PATCH_AREA_FILE names the area the
 * build generated (varnex-mkarea).
 */
#define AREA_SIZE 2103427

    .section .data
    .balign 16
    .globl VarnexPatchOrigin
    .type VarnexPatchOrigin, @object
    .size VarnexPatchOrigin, AREA_SIZE
VarnexPatchOrigin:
    .incbin VARNEX_PATCH_AREA_FILE
VarnexPatchEnd:
    .if VarnexPatchEnd - VarnexPatchOrigin - AREA_SIZE
    .error "the generated patch area has the wrong size"
    .endif

    .section .note.GNU-stack,"",@progbits
