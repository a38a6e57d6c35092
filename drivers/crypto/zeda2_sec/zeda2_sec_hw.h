/*
 * What the security engine reads in front of every frame of the zeda2
 * security-engine driver: the flow context that precedes a session's
 * shared descriptor, and the frame-list entries of a compound frame.
 *
 *   flow context (64 bytes, little-endian)   frame-list block of an operation
 *   byte  4     descriptor length (words)    +0    entry 0: the operation (0-7),
 *   bytes 6, 7  bit 0: a protocol session          the session context (20-27)
 *   bytes 8-15  response flow context        +32   entry 1: the output  ◄─ fd.addr
 *   bytes 36-37 signed output offset         +64   entry 2: the input (final)
 *   bytes 38-39 0x8000 cipher, 0xA000 proto  +96   lists of entries 1 and 2
 *   bytes 40-41 1 for cipher-only sessions
 *   +64         the shared descriptor
 */
#ifndef ZEDA2_SEC_HW_H
#define ZEDA2_SEC_HW_H

#include <stdint.h>

/* Flow context. */
#define ZEDA2_SEC_FLC_BYTES 64u
#define ZEDA2_SEC_FLC_DESC_LEN 4u
#define ZEDA2_SEC_FLC_PROTO_A 6u
#define ZEDA2_SEC_FLC_PROTO_B 7u
#define ZEDA2_SEC_FLC_RFLC 8u
#define ZEDA2_SEC_FLC_OUT_OFFSET 36u
#define ZEDA2_SEC_FLC_MODE 38u
#define ZEDA2_SEC_FLC_CIPHER_ONLY 40u
#define ZEDA2_SEC_FLC_MODE_CIPHER 0x8000u
#define ZEDA2_SEC_FLC_MODE_PROTO 0xA000u
#define ZEDA2_SEC_FLC_RFLC_PROTO 0x14u
/* IPsec encapsulation: the engine writes the outer headers this far in front of the data. */
#define ZEDA2_SEC_ENCAP_HEADROOM 114
#define ZEDA2_SEC_FLC_OUT_ENCAP 0xFF8Eu /* -114 */
#define ZEDA2_SEC_DESC_WORDS 64u

/* Frame-list entries. */
#define ZEDA2_SEC_FLE_BYTES 32u
#define ZEDA2_SEC_FLE_FINAL 0x80000000u
#define ZEDA2_SEC_FLE_SG 0x20000000u /* the entry points at a list of entries */
#define ZEDA2_SEC_FLE_OFFSET_SHIFT 16u
#define ZEDA2_SEC_FLE_OFFSET_MASK 0xFFFu
#define ZEDA2_SEC_IVP 0x4000u        /* no pool: the hardware must not release the buffer */
#define ZEDA2_SEC_BPID_MAX 255u      /* above it the invalid-pool bit stands in */
#define ZEDA2_SEC_FD_LIST 0x10000000u /* format 1: a compound frame */
#define ZEDA2_SEC_FD_FORMAT_SHIFT 28u
#define ZEDA2_SEC_FD_FORMAT_MASK 0x3u
#define ZEDA2_SEC_FD_SINGLE 0u
#define ZEDA2_SEC_FD_COMPOUND 1u
/* The per-frame protocol override word (frc of entries 1, 2 and the descriptor). */
#define ZEDA2_SEC_PROTO_OVERRIDE 0x80000000u

/* Entry 0 of a block: where completion finds its operation and session context. */
#define ZEDA2_SEC_BLK_OP 0u
#define ZEDA2_SEC_BLK_CTX 20u
/* Blocks: pool elements for single-segment sources, heap blocks for chains. */
#define ZEDA2_SEC_FLE_POOL_ELT 512u
#define ZEDA2_SEC_SG_BLOCK 2048u
/* Where an HMAC verification keeps its copy of the received digest. */
#define ZEDA2_SEC_HMAC_DIGEST_COPY 192u

#endif /* ZEDA2_SEC_HW_H */
