/*
 * The digest section (app/DigestLayout.h): its marker, then four empty
 * entries. In .data, apart from the patch area, so that varnex-pack finds
 * it in the file's initialised data and the program reads whatever the
 * file holds. The marker text is written here only.
 */
#define SECTION_SIZE 192
#define MARKER_SLOT 32

    .section .data
    .balign 16
    .globl VarnexDigestOrigin
    .type VarnexDigestOrigin, @object
    .size VarnexDigestOrigin, SECTION_SIZE
VarnexDigestOrigin:
    .ascii "[Varnex image digests]"
VarnexDigestMarkerEnd:
    .fill MARKER_SLOT - (VarnexDigestMarkerEnd - VarnexDigestOrigin), 1, 0
    .fill SECTION_SIZE - MARKER_SLOT, 1, 0
VarnexDigestEnd:
    .if VarnexDigestEnd - VarnexDigestOrigin - SECTION_SIZE
    .error "the digest section has the wrong size"
    .endif

    .section .note.GNU-stack,"",@progbits
