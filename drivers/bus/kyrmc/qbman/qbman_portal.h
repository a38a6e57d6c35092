/*
 * The queue and buffer manager's software portal, as the driver reads the
 * hardware: the two areas' offsets, the ring and command formats with
 * every verb and bit named, and the calls the zeda2 drivers use to
 * enqueue, dequeue, release and acquire buffers and command the manager.
 * A portal is used by one thread at a time; nothing here locks.
 */
#ifndef QBMAN_PORTAL_H
#define QBMAN_PORTAL_H

#include "qbman_sys.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Cache-enabled area, direct access. */
#define QBMAN_CENA_SWP_EQCR(n) (0x000 + ((uint32_t)(n) << 6))
/* Entries are 64 bytes apart, hence the shift by 6: entry 3 lies at 0x200 + 0xC0 = 0x2C0. Eight
   entries end at 0x400, where the release ring begins. */
#define QBMAN_CENA_SWP_DQRR(n) (0x200 + ((uint32_t)(n) << 6))
#define QBMAN_CENA_SWP_RCR(n) (0x400 + ((uint32_t)(n) << 6))
#define QBMAN_CENA_SWP_CR 0x600
/* The valid bit picks one of two response slots: vb 0 gives 0x700, and vb 0x80 gives 0x700 + 0x40
   = 0x740. Pass the bit as 0 or QBMAN_SWP-style 0x80, not as 0 or 1, since 1 >> 1 would select the
   first slot again. */
#define QBMAN_CENA_SWP_RR(vb) (0x700 + ((uint32_t)(vb) >> 1))
#define QBMAN_CENA_SWP_VDQCR 0x780
#define QBMAN_CENA_SWP_EQCR_CI 0x840
/* Cache-enabled area, memory-backed access. */
#define QBMAN_CENA_SWP_DQRR_MEM(n) (0x800 + ((uint32_t)(n) << 6))
#define QBMAN_CENA_SWP_RCR_MEM(n) (0x1400 + ((uint32_t)(n) << 6))
#define QBMAN_CENA_SWP_CR_MEM 0x1600
/* Takes no valid bit, unlike QBMAN_CENA_SWP_RR: memory-backed access has one response slot, so the
   valid bit can't be used to choose the address. */
#define QBMAN_CENA_SWP_RR_MEM 0x1680
#define QBMAN_CENA_SWP_VDQCR_MEM 0x1780
#define QBMAN_CENA_SWP_EQCR_CI_MEMBACK 0x1840
#define QBMAN_CENA_DIRECT_SIZE 0x1000
/* The memory-backed offsets run past 0x1000, so a mapping of QBMAN_CENA_DIRECT_SIZE would not
   reach the release ring at 0x1400 or anything after it. */
#define QBMAN_CENA_MEMBACK_SIZE 0x10000

/* Cache-inhibited area. */
#define QBMAN_CINH_SWP_EQCR_PI 0x800
#define QBMAN_CINH_SWP_EQCR_CI 0x840
#define QBMAN_CINH_SWP_EQAR 0x8C0
#define QBMAN_CINH_SWP_CR_RT 0x900
#define QBMAN_CINH_SWP_VDQCR_RT 0x940
#define QBMAN_CINH_SWP_EQCR_AM_RT 0x980
#define QBMAN_CINH_SWP_EQCR_AM_RT2 0xB40
#define QBMAN_CINH_SWP_RCR_AM_RT 0x9C0
#define QBMAN_CINH_SWP_DQPI 0xA00
#define QBMAN_CINH_SWP_DQRR_ITR 0xA80
#define QBMAN_CINH_SWP_DCAP 0xAC0
#define QBMAN_CINH_SWP_SDQCR 0xB00
#define QBMAN_CINH_SWP_RCR_PI 0xC00
#define QBMAN_CINH_SWP_RAR 0xCC0
#define QBMAN_CINH_SWP_CFG 0xD00
#define QBMAN_CINH_SWP_ISR 0xE00
#define QBMAN_CINH_SWP_IER 0xE40
#define QBMAN_CINH_SWP_ISDR 0xE80
#define QBMAN_CINH_SWP_IIR 0xEC0
#define QBMAN_CINH_SWP_ITPR 0xF40
#define QBMAN_CINH_SIZE 0x1000

/* Doorbell value of memory-backed access, allocation register bits. */
#define QBMAN_RT_MODE 0x100
/* An allocation register packs three things: the index in the low bits, the valid bit at 0x80 and
   the grant at 0x100. A read of 0x183 from EQAR is a grant of entry 3 with the valid bit set.
   Without the grant bit the index means nothing. */
#define QBMAN_ALLOC_GRANTED 0x100
#define QBMAN_ALLOC_VB 0x80
#define QBMAN_EQAR_IDX_MASK 0x1F
/* Three bits, matching the eight 64-byte release entries between 0x400 and 0x600. The enqueue mask
   above is wider, so an index taken with it still has to be compared with the ring size. */
#define QBMAN_RAR_IDX_MASK 0x07
#define QBMAN_DQPI_MASK 0xF

/* Shares the verb byte with the command or result code, so codes must stay below 0x80 and are
   compared only after this bit is masked off. */
#define QB_VALID_BIT 0x80

/* Revisions. */
#define QMAN_REV_4000 0x04000000
#define QMAN_REV_4100 0x04010000
#define QMAN_REV_5000 0x05000000
/* Keeps the upper half of the version word, so that 0x04010003 compares equal to QMAN_REV_4100. */
#define QMAN_REV_MASK 0xFFFF0000

/* Portal configuration words. */
#define QBMAN_CFG_FILL_REV4000 0x400000
#define QBMAN_CFG_FILL 0x800000
#define QBMAN_CFG_RING 0x13A3F
#define QBMAN_CFG_RING_MEMBACK 0x1B8FF
#define QBMAN_CFG_ARRAY 0x3B3F
#define QBMAN_CFG_ARRAY_MEMBACK 0x80C0

#define QBMAN_SDQCR_INIT 0x21BB0000
/* One bit per channel, in the half of the word that QBMAN_SDQCR_INIT leaves clear. With no bit set
   here, no channel is selected. */
#define QBMAN_SDQCR_CHANNELS 0xFFFF

#define QBMAN_EQCR_MODE_RING 2
#define QBMAN_EQCR_MODE_ARRAY 3
/* Zero is also what a cleared qbman_swp_desc holds in cena_access_mode, so a caller that wants
   direct access has to set that field explicitly. */
#define QBMAN_CENA_ACCESS_MEMBACK 0

/* Enqueue descriptor verb and DCA byte. */
#define QBMAN_EQ_RESP_NONE 0
#define QBMAN_EQ_RESP_ALWAYS 1
#define QBMAN_EQ_RESP_REJECTS 2
/* The response kind is a two-bit number, not a set of flags. Clear it with this mask before
   setting a new one: REJECTS or-ed onto ALWAYS gives 3, which is none of the three kinds. */
#define QBMAN_EQ_RESP_MASK 0x03
#define QBMAN_EQ_VERB_ORP 0x04
#define QBMAN_EQ_VERB_EQDI 0x08
#define QBMAN_EQ_VERB_QD 0x10
#define QBMAN_EQ_DCA_ENABLE 0x80
#define QBMAN_EQ_DCA_PARK 0x40
/* The sequence number has 14 bits and shares its 16-bit word with the two flags below: number 5
   with NLIS is 0x4005. A number above 0x3FFF would spill into the flags. */
#define QBMAN_EQ_SEQ_MASK 0x3FFF
#define QBMAN_EQ_SEQ_NLIS 0x4000
#define QBMAN_EQ_SEQ_NESN 0x8000
#define QBMAN_ENQUEUE_FLAG_DCA 0x80000000u
/* The low four bits of a frame's flags word carry the DQRR index next to the DCA flag in bit 31:
   0x80000005 names entry 5. */
#define QBMAN_ENQUEUE_FLAG_DCA_IDX 0xF

/* Volatile dequeue verb. */
#define QBMAN_VDQ_DCT_FQ 0x01
#define QBMAN_VDQ_SRC_WQ 0x04
/* The source bits sit above the DCT value in the low bits, so a frame queue source with
   QBMAN_VDQ_DCT_FQ makes 0x08 | 0x01 = 0x09. */
#define QBMAN_VDQ_SRC_FQ 0x08
#define QBMAN_VDQ_RLS 0x10
#define QBMAN_VDQ_WAE 0x20
#define QBMAN_VDQ_RAD 0x40

/* Result verbs and dequeue status flags. */
#define QBMAN_RESULT_MASK 0x7F
/* Compare after applying QBMAN_RESULT_MASK: a verb byte of 0xE0 is this code with the valid bit
   set, 0xE0 & 0x7F = 0x60. */
#define QBMAN_RESULT_DQ 0x60
#define QBMAN_RESULT_FQRN 0x21
#define QBMAN_RESULT_FQRNI 0x22
#define QBMAN_RESULT_FQPN 0x24
#define QBMAN_RESULT_FQDAN 0x25
#define QBMAN_RESULT_CDAN 0x26
#define QBMAN_RESULT_CSCN_MEM 0x27
#define QBMAN_RESULT_CGCU 0x28
#define QBMAN_RESULT_BPSCN 0x29
/* CSCN has two codes, this one and QBMAN_RESULT_CSCN_MEM, so a test against one of them misses the
   other kind. */
#define QBMAN_RESULT_CSCN_WQ 0x2A
#define QBMAN_DQ_STAT_EXPIRED 0x01
#define QBMAN_DQ_STAT_VOLATILE 0x02
/* Test this before using the frame descriptor. Flags of 0x03 mean an expired volatile dequeue that
   brought no frame, while 0x13 is the same with a frame. */
#define QBMAN_DQ_STAT_VALIDFRAME 0x10
/* Success is not zero, so a response area that was merely cleared does not read as an accepted
   enqueue. */
#define QBMAN_EQRESP_RC_OK 0x0E
#define QBMAN_BPSCN_NO_FREE 0x01
#define QBMAN_BPSCN_DEPLETED 0x02
#define QBMAN_BPSCN_SURPLUS 0x04

/* Release command. */
#define QBMAN_RELEASE_VERB 0x20
#define QBMAN_RELEASE_RCDI 0x40
#define QBMAN_RELEASE_NUM_MASK 0x07
/* Bounded twice: by the three count bits in the verb (seven buffers give 0x20 | 7 = 0x27) and by
   the seven slots of qbman_release_desc. */
#define QBMAN_RELEASE_MAX 7

/* Management commands. */
#define QBMAN_MC_ACQUIRE 0x30
#define QBMAN_FQ_QUERY_NP 0x45
#define QBMAN_WQCHAN_CONFIGURE 0x46
#define QBMAN_FQ_SCHEDULE 0x48
#define QBMAN_FQ_FORCE 0x49
#define QBMAN_FQ_XON 0x4D
#define QBMAN_FQ_XOFF 0x4E
#define QBMAN_MC_RSLT_OK 0xF0
#define QBMAN_MC_POLLS 1001
#define QBMAN_CDAN_WE_EN 0x1
/* Selects the context field as QBMAN_CDAN_WE_EN selects the enable field; or-ed together they make
   0x5, which writes both in one command. */
#define QBMAN_CDAN_WE_CTX 0x4
/* Frame queue ids are 24 bits wide; the top byte of a 32-bit word is not part of the id. */
#define QBMAN_FQID_MASK 0xFFFFFF

/* Interrupt sources. */
#define QBMAN_SWP_INTERRUPT_DQRI 0x04

struct qbman_swp_desc {
	void *block;
	uint8_t *cena_area;
	uint8_t *cinh_area;
	int irq;
	/* Index into portal_idx_map, so it must be 0 to 63. */
	int idx;
	uint32_t qman_version;
	uint32_t eqcr_mode;
	uint32_t cena_access_mode;
};

/* Frame descriptor: bytes 32-63 of ring entries and results. */
struct qbman_fd {
	/* The fields add up to 8 + 4 * 4 + 8 = 32 bytes without padding, exactly the second half of a
	   64-byte entry. Changing a field's size or order breaks the hardware format. */
	uint64_t addr;
	uint32_t len;
	uint32_t bpid_offset;
	uint32_t frc;
	uint32_t ctrl;
	uint64_t flc;
};

/* 32 bytes in the hardware's layout; a frame descriptor after it completes the 64-byte ring entry.
   The reserved fields hold the later ones at their offsets and must stay. */
struct qbman_eq_desc {
	uint8_t verb;
	uint8_t dca;
	uint16_t seqnum;
	uint16_t orpid;
	uint16_t reserved1;
	/* Holds either a frame queue id or a queuing destination id. QBMAN_EQ_VERB_QD in the verb
	   tells which, so target and verb have to be set together. */
	uint32_t tgtid;
	uint32_t reserved2;
	uint16_t qdbin;
	uint8_t qpri;
	uint8_t reserved3[3];
	uint8_t wae;
	uint8_t rspid;
	uint64_t rsp_addr;
};

struct qbman_pull_desc {
	uint8_t verb;
	uint8_t numf;
	uint8_t tok;
	uint8_t reserved;
	uint32_t dq_src;
	uint64_t rsp_addr;
	/* The same storage as rsp_addr, but as the CPU addresses it: the hardware writes through the
	   one, software reads through the other. */
	uint64_t rsp_addr_virt;
	/* Fills the command up to 64 bytes: 24 bytes of fields and 40 of padding. */
	uint8_t padding[40];
};

struct qbman_release_desc {
	uint8_t verb;
	uint8_t reserved;
	uint16_t bpid;
	uint32_t reserved2;
	/* Seven addresses after an 8-byte header make 64 bytes, which is why one command releases no
	   more than QBMAN_RELEASE_MAX buffers. */
	uint64_t buf[7];
};

/* A 64-byte result: DQRR entry, pull result, enqueue response, notice. */
struct qbman_result {
	/* A byte array has an alignment of one, yet qbman_result_DQ_fd reads 8-byte fields at offset
	   32, so whoever allocates storage must align it. */
	uint8_t b[64];
};

struct qbman_swp {
	struct qbman_swp_desc desc;
	uint8_t *shadow;
	uint8_t *cena;
	uint8_t *cinh;
	int idx;
	uint32_t eqcr_mode;
	uint32_t mc_valid_bit;
	uint32_t mr_valid_bit;
	uint32_t sdq;
	struct {
		uint32_t available;
		uint32_t valid_bit;
		/* A single pointer, so the record can follow only one volatile dequeue into storage at a
		   time. */
		struct qbman_result *storage;
	} vdq;
	struct {
		uint32_t next_idx;
		uint32_t valid_bit;
		uint8_t dqrr_size;
		int reset_bug;
	} dqrr;
	struct {
		uint32_t pi;
		uint32_t pi_vb;
		uint32_t pi_ring_size;
		uint32_t pi_ci_mask;
		/* The last consumer index accepted from the manager; a newly read one is taken only if it
		   lies between this and the producer index. */
		uint32_t ci;
		int available;
	} eqcr;
	int memback;
	uint32_t shadow_size;
	/* Ring indexes of the manager the portal did not take: an enqueue
	 * consumer index not between the last one and the producer, an
	 * enqueue entry granted outside the ring, a DQRR producer index
	 * outside the ring. The first of each kind is printed. */
	struct {
		uint32_t eqcr_ci;
		uint32_t eqcr_grant;
		uint32_t dqrr_pi;
	} refused;
};

/* One table for the process, shared by all portals, whereas a portal record belongs to one thread
   at a time. */
extern struct qbman_swp *portal_idx_map[64];
extern uint32_t qman_version;

/* Set-up and teardown. */
struct qbman_swp *qbman_swp_init(const struct qbman_swp_desc *d);
void qbman_swp_finish(struct qbman_swp *p);
const struct qbman_swp_desc *qbman_swp_get_desc(struct qbman_swp *p);

/* Enqueue. */
void qbman_eq_desc_clear(struct qbman_eq_desc *d);
void qbman_eq_desc_set_no_orp(struct qbman_eq_desc *d, int respond_success);
void qbman_eq_desc_set_orp(struct qbman_eq_desc *d, int respond_success, uint16_t opr_id, uint16_t seqnum,
			   int incomplete);
void qbman_eq_desc_set_orp_hole(struct qbman_eq_desc *d, uint16_t opr_id, uint16_t seqnum);
void qbman_eq_desc_set_orp_nesn(struct qbman_eq_desc *d, uint16_t opr_id, uint16_t seqnum);
void qbman_eq_desc_set_response(struct qbman_eq_desc *d, uint64_t storage_phys, int stash);
void qbman_eq_desc_set_token(struct qbman_eq_desc *d, uint8_t token);
void qbman_eq_desc_set_fq(struct qbman_eq_desc *d, uint32_t fqid);
void qbman_eq_desc_set_qd(struct qbman_eq_desc *d, uint32_t qdid, uint16_t qd_bin, uint8_t qd_prio);
void qbman_eq_desc_set_eqdi(struct qbman_eq_desc *d, int enable);
void qbman_eq_desc_set_dca(struct qbman_eq_desc *d, int enable, uint8_t dqrr_idx, int park);
int qbman_swp_enqueue(struct qbman_swp *s, const struct qbman_eq_desc *d, const struct qbman_fd *fd);
int qbman_swp_enqueue_multiple(struct qbman_swp *s, const struct qbman_eq_desc *d, const struct qbman_fd *fd,
			       uint32_t *flags, int num_frames);
/* Takes an array of pointers, so the frame descriptors may lie scattered;
   qbman_swp_enqueue_multiple reads them from one contiguous array. */
int qbman_swp_enqueue_multiple_fd(struct qbman_swp *s, const struct qbman_eq_desc *d, struct qbman_fd **fd,
				  uint32_t *flags, int num_frames);
/* Has no flags array, so any DCA request has to be in the enqueue descriptors themselves. */
int qbman_swp_enqueue_multiple_desc(struct qbman_swp *s, const struct qbman_eq_desc *d, const struct qbman_fd *fd,
				    int num_frames);

/* Dequeue. */
void qbman_pull_desc_clear(struct qbman_pull_desc *d);
void qbman_pull_desc_set_storage(struct qbman_pull_desc *d, struct qbman_result *storage, uint64_t storage_phys,
				 int stash);
void qbman_pull_desc_set_numframes(struct qbman_pull_desc *d, uint8_t numframes);
void qbman_pull_desc_set_token(struct qbman_pull_desc *d, uint8_t token);
void qbman_pull_desc_set_fq(struct qbman_pull_desc *d, uint32_t fqid);
void qbman_pull_desc_set_wq(struct qbman_pull_desc *d, uint32_t wqid, uint32_t dct);
void qbman_pull_desc_set_channel(struct qbman_pull_desc *d, uint32_t chid, uint32_t dct);
void qbman_pull_desc_set_rad(struct qbman_pull_desc *d, int rad);
int qbman_swp_pull(struct qbman_swp *s, struct qbman_pull_desc *d);
int qbman_result_has_new_result(struct qbman_swp *s, struct qbman_result *dq);
/* Per result of a drain: inline, so a burst's loop holds no call. */
static inline int qbman_check_new_result(struct qbman_result *dq)
{
	/* Zero in byte 7 means the result has not arrived, so storage must hold zero there before it
	   is handed to a pull. The acquire load keeps reads of the other bytes from running ahead of
	   this test. */
	if (qbman_cena_load8(&dq->b[7]) == 0)
		return 0;
	/* Marks the result as taken: a second call on the same entry returns 0 until a new result is
	   written, so the caller must act on the first 1 it gets. */
	dq->b[7] = 0;
	return 1;
}
int qbman_check_command_complete(struct qbman_result *dq);
const struct qbman_result *qbman_swp_dqrr_next(struct qbman_swp *s);
void qbman_swp_prefetch_dqrr_next(struct qbman_swp *s);
void qbman_swp_dqrr_consume(struct qbman_swp *s, const struct qbman_result *dq);
void qbman_swp_dqrr_idx_consume(struct qbman_swp *s, uint8_t dqrr_index);
uint8_t qbman_get_dqrr_idx(const struct qbman_result *dqrr);
struct qbman_result *qbman_get_dqrr_from_idx(struct qbman_swp *s, uint8_t idx);

int qbman_result_is_DQ(const struct qbman_result *dq);
int qbman_result_is_FQDAN(const struct qbman_result *dq);
int qbman_result_is_CDAN(const struct qbman_result *dq);
int qbman_result_is_CSCN(const struct qbman_result *dq);
int qbman_result_is_BPSCN(const struct qbman_result *dq);
int qbman_result_is_CGCU(const struct qbman_result *dq);
int qbman_result_is_FQRN(const struct qbman_result *dq);
int qbman_result_is_FQRNI(const struct qbman_result *dq);
int qbman_result_is_FQPN(const struct qbman_result *dq);
static inline uint8_t qbman_result_DQ_flags(const struct qbman_result *dq)
{
	return dq->b[1];
}
uint16_t qbman_result_DQ_seqnum(const struct qbman_result *dq);
uint16_t qbman_result_DQ_odpid(const struct qbman_result *dq);
uint32_t qbman_result_DQ_fqid(const struct qbman_result *dq);
uint32_t qbman_result_DQ_byte_count(const struct qbman_result *dq);
uint32_t qbman_result_DQ_frame_count(const struct qbman_result *dq);
uint64_t qbman_result_DQ_fqd_ctx(const struct qbman_result *dq);
static inline const struct qbman_fd *qbman_result_DQ_fd(const struct qbman_result *dq)
{
	/* Points into the result and copies nothing, so the frame descriptor has to be read before the
	   entry is consumed or its storage is reused. */
	return (const struct qbman_fd *)(dq->b + 32);
}
uint8_t qbman_result_SCN_state(const struct qbman_result *scn);
uint32_t qbman_result_SCN_rid(const struct qbman_result *scn);
uint64_t qbman_result_SCN_ctx(const struct qbman_result *scn);
uint16_t qbman_result_bpscn_bpid(const struct qbman_result *scn);
int qbman_result_bpscn_has_free_bufs(const struct qbman_result *scn);
int qbman_result_bpscn_is_depleted(const struct qbman_result *scn);
int qbman_result_bpscn_is_surplus(const struct qbman_result *scn);
uint64_t qbman_result_bpscn_ctx(const struct qbman_result *scn);
uint16_t qbman_result_cgcu_cgid(const struct qbman_result *scn);
uint64_t qbman_result_cgcu_icnt(const struct qbman_result *scn);
struct qbman_fd *qbman_result_eqresp_fd(struct qbman_result *eqresp);
void qbman_result_eqresp_set_rspid(struct qbman_result *eqresp, uint8_t val);
uint8_t qbman_result_eqresp_rspid(struct qbman_result *eqresp);
int qbman_result_eqresp_rc(struct qbman_result *eqresp);

/* Buffers. */
void qbman_release_desc_clear(struct qbman_release_desc *d);
void qbman_release_desc_set_bpid(struct qbman_release_desc *d, uint16_t bpid);
void qbman_release_desc_set_rcdi(struct qbman_release_desc *d, int enable);
int qbman_swp_release(struct qbman_swp *s, const struct qbman_release_desc *d, const uint64_t *buffers,
		      unsigned int num_buffers);

/* Management commands. */
void *qbman_swp_mc_start(struct qbman_swp *p);
/* The middle of three steps: cmd is the buffer from qbman_swp_mc_start, filled in by the caller,
   and the answer comes through qbman_swp_mc_result. Direct access has one command slot, so finish
   one command before starting the next. */
void qbman_swp_mc_submit(struct qbman_swp *p, void *cmd, uint8_t cmd_verb);
void *qbman_swp_mc_result(struct qbman_swp *p);
int qbman_swp_acquire(struct qbman_swp *s, uint16_t bpid, uint64_t *buffers, unsigned int num_buffers);
int qbman_swp_alt_fq_state(struct qbman_swp *s, uint32_t fqid, uint8_t alt_fq_verb);
int qbman_swp_fq_schedule(struct qbman_swp *s, uint32_t fqid);
int qbman_swp_fq_force(struct qbman_swp *s, uint32_t fqid);
int qbman_swp_fq_xon(struct qbman_swp *s, uint32_t fqid);
int qbman_swp_fq_xoff(struct qbman_swp *s, uint32_t fqid);
int qbman_swp_CDAN_set(struct qbman_swp *s, uint16_t channelid, uint8_t we_mask, uint8_t cdan_en, uint64_t ctx);
int qbman_swp_CDAN_set_context(struct qbman_swp *s, uint16_t channelid, uint64_t ctx);
int qbman_swp_CDAN_enable(struct qbman_swp *s, uint16_t channelid);
int qbman_swp_CDAN_disable(struct qbman_swp *s, uint16_t channelid);
int qbman_swp_CDAN_set_context_enable(struct qbman_swp *s, uint16_t channelid, uint64_t ctx);
int qbman_fq_query_state(struct qbman_swp *s, uint32_t fqid, struct qbman_result *state);
/* Reads from the result that qbman_fq_query_state filled in, so it is meaningful only after that
   query succeeded. */
uint32_t qbman_fq_state_frame_count(const struct qbman_result *state);
uint32_t qbman_fq_state_byte_count(const struct qbman_result *state);
/* The channel index is a bit position within QBMAN_SDQCR_CHANNELS, so it runs from 0 to 15;
   channel 3 is bit 0x0008. */
void qbman_swp_push_set(struct qbman_swp *s, uint8_t channel_idx, int enable);
void qbman_swp_push_get(struct qbman_swp *s, uint8_t channel_idx, int *enabled);

/* Interrupt registers. */
uint32_t qbman_swp_interrupt_get_vanish(struct qbman_swp *p);
void qbman_swp_interrupt_set_vanish(struct qbman_swp *p, uint32_t mask);
uint32_t qbman_swp_interrupt_read_status(struct qbman_swp *p);
void qbman_swp_interrupt_clear_status(struct qbman_swp *p, uint32_t mask);
uint32_t qbman_swp_dqrr_thrshld_read_status(struct qbman_swp *p);
void qbman_swp_dqrr_thrshld_write(struct qbman_swp *p, uint32_t mask);
uint32_t qbman_swp_intr_timeout_read_status(struct qbman_swp *p);
void qbman_swp_intr_timeout_write(struct qbman_swp *p, uint32_t mask);
uint32_t qbman_swp_interrupt_get_trigger(struct qbman_swp *p);
void qbman_swp_interrupt_set_trigger(struct qbman_swp *p, uint32_t mask);
int qbman_swp_interrupt_get_inhibit(struct qbman_swp *p);
void qbman_swp_interrupt_set_inhibit(struct qbman_swp *p, int inhibit);

/* The access method's variants, switched by the first memory-backed set-up. */
extern int (*qbman_swp_enqueue_array_mode_ptr)(struct qbman_swp *, const struct qbman_eq_desc *,
						const struct qbman_fd *);
/* These pointers belong to the process and not to a portal: once switched, they apply to every
   portal, so direct and memory-backed portals can't be mixed in one process. */
extern int (*qbman_swp_enqueue_ring_mode_ptr)(struct qbman_swp *, const struct qbman_eq_desc *,
					       const struct qbman_fd *);
extern int (*qbman_swp_enqueue_multiple_ptr)(struct qbman_swp *, const struct qbman_eq_desc *,
					      const struct qbman_fd *, uint32_t *, int);
extern int (*qbman_swp_enqueue_multiple_fd_ptr)(struct qbman_swp *, const struct qbman_eq_desc *,
						 struct qbman_fd **, uint32_t *, int);
extern int (*qbman_swp_enqueue_multiple_desc_ptr)(struct qbman_swp *, const struct qbman_eq_desc *,
						   const struct qbman_fd *, int);
extern int (*qbman_swp_pull_ptr)(struct qbman_swp *, struct qbman_pull_desc *);
extern const struct qbman_result *(*qbman_swp_dqrr_next_ptr)(struct qbman_swp *);
extern int (*qbman_swp_release_ptr)(struct qbman_swp *, const struct qbman_release_desc *, const uint64_t *,
				     unsigned int);

#ifdef __cplusplus
}
#endif

#endif /* QBMAN_PORTAL_H */
