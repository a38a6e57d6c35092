/*
 * First-generation formats: the software portals of the queue manager and
 * the buffer manager as the model reads them. Everything the blocks carry
 * is big-endian (rings, commands, registers), except a frame queue's
 * context B, which the software stores in its own byte order and the
 * block hands back untouched.
 *
 * The decoders take a 64-byte line as the driver left it and never fail:
 * what makes no sense is reported in the decoded record (a verb the block
 * does not know, a count out of range), so the portal model counts it.
 */
#ifndef QM_GEN1_H
#define QM_GEN1_H

#include <stdint.h>
#include <string.h>

#include <array>

#include "qm_engine.h"

namespace ovx::qm::gen1 {

/* Big-endian fields. */
inline uint16_t be16(const uint8_t *p)
{
	return uint16_t(p[0] << 8 | p[1]);
}
inline uint32_t be32(const uint8_t *p)
{
	return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint64_t be64(const uint8_t *p)
{
	return uint64_t(be32(p)) << 32 | be32(p + 4);
}
inline void put_be16(uint8_t *p, uint16_t v)
{
	p[0] = uint8_t(v >> 8);
	p[1] = uint8_t(v);
}
inline void put_be32(uint8_t *p, uint32_t v)
{
	p[0] = uint8_t(v >> 24);
	p[1] = uint8_t(v >> 16);
	p[2] = uint8_t(v >> 8);
	p[3] = uint8_t(v);
}
inline void put_be64(uint8_t *p, uint64_t v)
{
	put_be32(p, uint32_t(v >> 32));
	put_be32(p + 4, uint32_t(v));
}

constexpr uint32_t LINE = 64;
constexpr uint8_t VB = 0x80; /* the valid bit of every verb */
constexpr uint32_t PORTAL_LEN = 0x4000; /* each window of a portal */

/* ---- QMan portal: cache-enabled window ---- */
constexpr uint32_t QCE_EQCR = 0x0000;
constexpr uint32_t QCE_DQRR = 0x1000;
constexpr uint32_t QCE_MR = 0x2000;
constexpr uint32_t QCE_EQCR_CI = 0x3040; /* the stashed consumer index, bits 0-2 of a BE word */
constexpr uint32_t QCE_CR = 0x3800;
constexpr uint32_t QCE_RR0 = 0x3900;
constexpr uint32_t QCE_RR1 = 0x3940;
constexpr unsigned EQCR_SIZE = 8, DQRR_SIZE = 16, MR_SIZE = 8;

/* ---- QMan portal: cache-inhibited registers ---- */
constexpr uint32_t QCI_EQCR_PI = 0x3000; /* bits 0-2 index, bit 3 phase */
constexpr uint32_t QCI_EQCR_CI = 0x3040;
constexpr uint32_t QCI_EQCR_ITR = 0x3080;
constexpr uint32_t QCI_DQRR_PI = 0x3100; /* bits 0-3 index, bit 4 phase */
constexpr uint32_t QCI_DQRR_CI = 0x3140;
constexpr uint32_t QCI_DQRR_ITR = 0x3180;
constexpr uint32_t QCI_DQRR_DCAP = 0x31C0;
constexpr uint32_t QCI_DQRR_SDQCR = 0x3200;
constexpr uint32_t QCI_DQRR_VDQCR = 0x3240;
constexpr uint32_t QCI_DQRR_PDQCR = 0x3280;
constexpr uint32_t QCI_MR_PI = 0x3300; /* bits 0-2 index, bit 3 phase */
constexpr uint32_t QCI_MR_CI = 0x3340;
constexpr uint32_t QCI_MR_ITR = 0x3380;
constexpr uint32_t QCI_CFG = 0x3500;
constexpr uint32_t QCI_ISR = 0x3600;
constexpr uint32_t QCI_IER = 0x3640;
constexpr uint32_t QCI_ISDR = 0x3680;
constexpr uint32_t QCI_IIR = 0x36C0;
constexpr uint32_t QCI_ITPR = 0x3740;

/* CFG */
constexpr unsigned CFG_EQCR_CI_STHRESH_SHIFT = 28;
constexpr unsigned CFG_DQRR_MF_SHIFT = 20;
constexpr uint32_t CFG_DQRR_MF_MASK = 0xF;

/* Interrupt sources (ISR, IER, ISDR). */
constexpr uint32_t QIRQ_MRI = 0x00010000;
constexpr uint32_t QIRQ_DQRI = 0x00020000;
constexpr uint32_t QIRQ_EQRI = 0x00040000;
constexpr uint32_t QIRQ_EQCI = 0x00080000;
constexpr uint32_t QIRQ_CSCI = 0x00100000;
constexpr uint32_t QIRQ_VISIBLE = 0x003F0000;

/* EQCR entry. */
constexpr uint8_t EQCR_CMD_MASK = 0x03;
constexpr uint8_t EQCR_ENQUEUE = 0x01;
constexpr uint8_t EQCR_ORP = 0x02;
constexpr uint8_t EQCR_ORP_ENQUEUE = 0x03;
constexpr uint8_t EQCR_DCA_ENABLE = 0x80;
constexpr uint8_t EQCR_DCA_PARK = 0x40;
constexpr uint8_t EQCR_DCA_IDX = 0x0F;
constexpr uint16_t EQCR_SEQ_NUM = 0x3FFF;
constexpr uint16_t EQCR_SEQ_NLIS = 0x4000; /* not the last of its sequence */
constexpr uint16_t EQCR_SEQ_NESN = 0x8000; /* asks for the next expected number */

/* DQRR entry. */
constexpr uint8_t DQRR_VERB_DEQUEUE = 0x60; /* the code beside the valid bit */
constexpr uint8_t DQRR_STAT_EXPIRED = 0x01;
constexpr uint8_t DQRR_STAT_UNSCHEDULED = 0x02;
constexpr uint8_t DQRR_STAT_FD_VALID = 0x10;
constexpr uint8_t DQRR_STAT_FQ_EMPTY = 0x80;
constexpr uint32_t DQRR_OFF_STAT = 1, DQRR_OFF_SEQNUM = 2, DQRR_OFF_TOK = 4, DQRR_OFF_FQID = 8,
		   DQRR_OFF_CONTEXTB = 12, DQRR_OFF_FD = 16;

/* DCAP. */
constexpr uint32_t DCAP_IDX = 0x0F;
constexpr uint32_t DCAP_PARK = 0x40;
constexpr uint32_t DCAP_MASK_FORM = 0x100; /* bits 16-31: bit 31 - i acknowledges entry i */

/* SDQCR and VDQCR. */
constexpr uint32_t SDQCR_TOKEN_SHIFT = 16;
constexpr uint32_t SDQCR_DEDICATED = 0x00008000;
constexpr uint32_t SDQCR_POOLS = 0x00007FFF; /* pool channel c: 0x8000 >> (c - pool1 + 1) */
constexpr uint32_t VDQCR_FQID = 0x00FFFFFF;
constexpr unsigned VDQCR_NUM_SHIFT = 24;
constexpr uint32_t VDQCR_NUM_MASK = 0x3F;
constexpr uint32_t VDQCR_EXACT = 0x40000000;

/* MR entry. */
constexpr uint8_t MR_VERB_ERN = 0x00;       /* bit 5 clear: an enqueue rejection */
constexpr uint8_t MR_VERB_FQS = 0x20;       /* bit 5 set: a state change */
constexpr uint8_t MR_VERB_TYPE = 0x27;
constexpr uint8_t MR_VERB_DC_ERN = 0x20;
constexpr uint8_t MR_VERB_FQRN = 0x21;      /* retirement complete */
constexpr uint8_t MR_VERB_FQRNI = 0x22;     /* immediate retirement */
constexpr uint8_t MR_VERB_FQRL = 0x23;      /* order-restoration list drained */
constexpr uint8_t MR_VERB_FQPN = 0x24;      /* parked */
constexpr uint32_t MR_OFF_SEQNUM = 2, MR_OFF_RC = 4, MR_OFF_FQID = 8, MR_OFF_TAG = 12, MR_OFF_FD = 16;
constexpr uint8_t MR_FQS_NOTEMPTY = 0x01, MR_FQS_ORLPRESENT = 0x02;
/* Rejection codes (byte 4 of a rejection). */
constexpr uint8_t ERN_RC_NO_FQ = 0x01;
constexpr uint8_t ERN_RC_CGR_TAILDROP = 0x02;
constexpr uint8_t ERN_RC_OOS = 0x03;
constexpr uint8_t ERN_RC_FQ_TAILDROP = 0x04;

/* Management command verbs and result codes. */
constexpr uint8_t MCC_INITFQ_PARKED = 0x40;
constexpr uint8_t MCC_INITFQ_SCHED = 0x41;
constexpr uint8_t MCC_QUERYFQ = 0x44;
constexpr uint8_t MCC_QUERYFQ_NP = 0x45;
constexpr uint8_t MCC_QUERYWQ = 0x46;
constexpr uint8_t MCC_QUERYWQ_DEDICATED = 0x47;
constexpr uint8_t MCC_ALTER_SCHED = 0x48;
constexpr uint8_t MCC_ALTER_RETIRE = 0x4A;
constexpr uint8_t MCC_ALTER_OOS = 0x4B;
constexpr uint8_t MCC_ALTER_FQXON = 0x4D;
constexpr uint8_t MCC_ALTER_FQXOFF = 0x4E;
constexpr uint8_t MCC_INITCGR = 0x50;
constexpr uint8_t MCC_MODIFYCGR = 0x51;
constexpr uint8_t MCC_CGRTESTWRITE = 0x52;
constexpr uint8_t MCC_QUERYCGR = 0x58;
constexpr uint8_t MCC_QUERYCONGESTION = 0x59;
constexpr uint8_t MCR_OK = 0xF0;
constexpr uint8_t MCR_ERR_FQID = 0xF1;
constexpr uint8_t MCR_ERR_FQSTATE = 0xF2;
constexpr uint8_t MCR_ERR_NOTEMPTY = 0xF3;
constexpr uint8_t MCR_PENDING = 0xF8;
constexpr uint8_t MCR_ERR_BADCOMMAND = 0xFF;

/* Command and result positions (bytes of the 64-byte line). */
constexpr uint32_t MC_OFF_ALTER_FQID = 4;
constexpr uint32_t MC_OFF_INIT_WE_MASK = 2; /* within the line: verb at 0, reserved 1 */
constexpr uint32_t MC_OFF_INIT_FQID = 4;
constexpr uint32_t MC_OFF_FQD = 10;         /* the 24-byte descriptor in an initialise command */
constexpr uint32_t MR_OFF_QUERYFQ_FQD = 10; /* and at the same place in a query result */
constexpr uint32_t MR_OFF_RESULT = 1;
constexpr uint32_t MR_OFF_RETIRE_FQS = 2;
constexpr uint32_t MR_OFF_NP_STATE = 3;     /* bits 0-2 state, bit 3 retirement pending */
constexpr uint32_t MR_OFF_NP_FRM_CNT = 45;  /* 24 bits */
constexpr uint32_t MC_OFF_WQ_CHANNEL = 2;
constexpr uint32_t MR_OFF_WQ_LEN = 32;      /* eight 32-bit lengths */
constexpr uint32_t MR_OFF_CONGESTION = 32;  /* 256 bits, group g at bit 31 - g % 32 of word g / 32 */
constexpr uint8_t NP_STATE_MASK = 0x07, NP_RETIRE_PENDING = 0x08;

/* Frame-queue descriptor positions (within the 24 bytes). */
constexpr uint32_t FQD_ORPC = 0, FQD_CGID = 1, FQD_FQ_CTRL = 2, FQD_DEST_WQ = 4, FQD_ICS_CRED = 6, FQD_TD = 8,
		   FQD_CONTEXT_B = 10, FQD_CONTEXT_A = 14, FQD_LEN = 24;
constexpr uint16_t FQ_CTRL_CGE = 0x0400;
constexpr uint16_t WE_CONTEXTA = 0x0001, WE_CONTEXTB = 0x0002, WE_TDTHRESH = 0x0004, WE_DESTWQ = 0x0010,
		   WE_FQCTRL = 0x0020, WE_CGID = 0x0040, WE_OAC = 0x0100;

/* Hardware frame-queue states (non-programmable fields). */
enum FqState : uint8_t {
	FQ_OOS = 0,
	FQ_RETIRED = 1,
	FQ_TEN_SCHED = 2,
	FQ_TRU_SCHED = 3,
	FQ_PARKED = 4,
	FQ_ACTIVE = 5,
};

/* Congestion-group command positions (within the line). */
constexpr uint32_t CGR_OFF_WE_MASK = 2, CGR_OFF_WR_G = 4, CGR_OFF_WR_Y = 8, CGR_OFF_WR_R = 12,
		   CGR_OFF_WR_EN = 16, CGR_OFF_CSCN_EN = 19, CGR_OFF_CSCN_TARG = 20, CGR_OFF_CSTD_EN = 24,
		   CGR_OFF_CS = 25, CGR_OFF_CS_THRES = 26, CGR_OFF_MODE = 28, CGR_OFF_CGID = 31,
		   CGR_OFF_TW_IBCNT = 3, CGR_OFF_CSCN_WORDS = 48;
constexpr uint16_t CGR_WE_WR_G = 0x0001, CGR_WE_CSCN_EN = 0x0004, CGR_WE_CSCN_TARG = 0x0008,
		   CGR_WE_CSTD_EN = 0x0010, CGR_WE_CS_THRES = 0x0020, CGR_WE_MODE = 0x0040,
		   CGR_WE_WR_Y = 0x0002, CGR_WE_WR_EN = 0x0100;
constexpr uint32_t CSCN_TARG_UPD_ADD = 0x8000; /* upper 16 bits of the update word, from revision 3.0 */
constexpr uint32_t CSCN_TARG_UPD_DCP = 0x4000;
constexpr uint32_t CSCN_TARG_UPD_ID = 0x3FFF;

/* A congestion threshold: mantissa in bits 5-12, exponent in bits 0-4. */
inline uint64_t cs_thres_bytes(uint16_t t)
{
	return uint64_t((t >> 5) & 0xFF) << (t & 0x1F);
}

/* ---- BMan portal ---- */
constexpr uint32_t BCE_CR = 0x0000;
constexpr uint32_t BCE_RR0 = 0x0100;
constexpr uint32_t BCE_RR1 = 0x0140;
constexpr uint32_t BCE_RCR = 0x1000;
constexpr uint32_t BCE_RCR_CI = 0x3100;
constexpr unsigned RCR_SIZE = 8;
constexpr uint32_t BCI_RCR_PI = 0x3000;
constexpr uint32_t BCI_RCR_CI = 0x3100;
constexpr uint32_t BCI_RCR_ITR = 0x3200;
constexpr uint32_t BCI_CFG = 0x3300;
constexpr uint32_t BCI_SCN0 = 0x3400;
constexpr uint32_t BCI_SCN1 = 0x3440;
constexpr uint32_t BCI_ISR = 0x3E00;
constexpr uint32_t BCI_IER = 0x3E40;
constexpr uint32_t BCI_ISDR = 0x3E80;
constexpr uint32_t BCI_IIR = 0x3EC0;
constexpr uint8_t RCR_VERB_RELEASE = 0x20; /* | count, 1 to 8 */
constexpr uint8_t MCC_ACQUIRE = 0x10;      /* | count, 1 to 8 */
constexpr uint8_t MCC_QUERY = 0x40;
constexpr uint8_t BM_VERB_CMD_MASK = 0x70, BM_VERB_COUNT = 0x0F;
constexpr uint32_t BMR_OFF_AVAIL = 40, BMR_OFF_DEPLETION = 56; /* two 32-bit words each */
constexpr unsigned BM_MAX_BUFS = 8;
constexpr uint64_t BM_ADDR_MASK = 0xFFFFFFFFFFFFULL;

/* BMan register block. */
constexpr uint32_t BCCSR_SWDET = 0x000, BCCSR_HWDET = 0x100, BCCSR_SWDXT = 0x200, BCCSR_HWDXT = 0x300,
		   BCCSR_CONTENT = 0x600;

/* A pool threshold register: an 8-bit mantissa and an exponent in bits 8 up. */
inline uint64_t bm_thresh_count(uint32_t reg)
{
	return uint64_t(reg & 0xFF) << ((reg >> 8) & 0x1F);
}

/* ---- Decoded lines ---- */

/* A frame descriptor as the ring carries it. */
struct Fd {
	uint8_t b0 = 0, bpid = 0, b2 = 0;
	uint64_t addr = 0;    /* 40 bits */
	uint8_t format = 0;   /* bits 29-31 of the format word */
	uint16_t offset = 0;  /* 9 bits */
	uint32_t length = 0;  /* 20 bits */
	uint32_t cmd = 0;
};

inline Fd decode_fd(const uint8_t *p)
{
	Fd f;
	f.b0 = p[0];
	f.bpid = p[1];
	f.b2 = p[2];
	f.addr = uint64_t(p[3]) << 32 | be32(p + 4);
	const uint32_t w = be32(p + 8);
	f.format = uint8_t(w >> 29);
	f.offset = uint16_t((w >> 20) & 0x1FF);
	f.length = w & 0xFFFFF;
	f.cmd = be32(p + 12);
	return f;
}

inline void encode_fd(uint8_t *p, const Fd &f)
{
	p[0] = f.b0;
	p[1] = f.bpid;
	p[2] = f.b2;
	p[3] = uint8_t(f.addr >> 32);
	put_be32(p + 4, uint32_t(f.addr));
	put_be32(p + 8, uint32_t(f.format) << 29 | uint32_t(f.offset & 0x1FF) << 20 | (f.length & 0xFFFFF));
	put_be32(p + 12, f.cmd);
}

/* The engine's frame for a descriptor. Pool b of this generation is the
 * engine's pool b + 1 (the engine keeps pool 0 for frames with no pool). */
inline Frame frame_from_fd(const uint8_t *p)
{
	Frame fr;
	memcpy(fr.fd.data(), p, 16);
	const Fd f = decode_fd(p);
	fr.buf = f.addr;
	fr.bytes = f.length;
	fr.bpid = uint16_t(f.bpid + 1);
	return fr;
}

struct EqcrEntry {
	uint8_t verb = 0;
	uint8_t cmd = 0;          /* verb bits 0-1 */
	bool dca = false, dca_park = false;
	uint8_t dca_idx = 0;
	uint16_t seqnum = 0;      /* the whole field */
	uint32_t orp = 0;
	uint32_t fqid = 0;
	uint32_t tag = 0;
	const uint8_t *fd = nullptr; /* the 16 bytes in the ring */
	bool known = false;       /* command 1, 2 or 3 */
};

inline EqcrEntry decode_eqcr(const uint8_t *e)
{
	EqcrEntry d;
	d.verb = e[0];
	d.cmd = e[0] & EQCR_CMD_MASK;
	d.dca = (e[1] & EQCR_DCA_ENABLE) != 0;
	d.dca_park = (e[1] & EQCR_DCA_PARK) != 0;
	d.dca_idx = e[1] & EQCR_DCA_IDX;
	d.seqnum = be16(e + 2);
	d.orp = be32(e + 4) & 0xFFFFFF;
	d.fqid = be32(e + 8);
	d.tag = be32(e + 12);
	d.fd = e + 16;
	d.known = d.cmd != 0;
	return d;
}

struct RcrEntry {
	uint8_t verb = 0;
	uint8_t bpid = 0;
	unsigned count = 0;
	std::array<uint64_t, BM_MAX_BUFS> addr{};
	bool known = false; /* release verb with 1 to 8 buffers */
};

inline RcrEntry decode_rcr(const uint8_t *e)
{
	RcrEntry d;
	d.verb = e[0];
	d.bpid = e[1];
	d.count = e[0] & BM_VERB_COUNT;
	d.known = (e[0] & BM_VERB_CMD_MASK) == RCR_VERB_RELEASE && d.count >= 1 && d.count <= BM_MAX_BUFS;
	for (unsigned i = 0; i < BM_MAX_BUFS; i++)
		d.addr[i] = be64(e + 8 * i) & BM_ADDR_MASK;
	return d;
}

/* A QMan management command line. */
struct QmCommand {
	uint8_t verb = 0;          /* without the valid bit */
	uint32_t fqid = 0;         /* alter, query and initialise commands: 24 bits */
	uint16_t we_mask = 0;      /* initialise FQ or CGR */
	const uint8_t *fqd = nullptr;
	uint16_t wq_channel = 0;   /* query work queues: bits 3-15 */
	uint8_t cgid = 0;
	uint64_t i_bcnt = 0;       /* CGR test write: 40 bits */
	bool known = false;
};

inline bool qm_verb_known(uint8_t v)
{
	switch (v) {
	case MCC_INITFQ_PARKED: case MCC_INITFQ_SCHED: case MCC_QUERYFQ: case MCC_QUERYFQ_NP:
	case MCC_QUERYWQ: case MCC_QUERYWQ_DEDICATED: case MCC_ALTER_SCHED: case MCC_ALTER_RETIRE:
	case MCC_ALTER_OOS: case MCC_ALTER_FQXON: case MCC_ALTER_FQXOFF: case MCC_INITCGR:
	case MCC_MODIFYCGR: case MCC_CGRTESTWRITE: case MCC_QUERYCGR: case MCC_QUERYCONGESTION:
		return true;
	default:
		return false;
	}
}

inline QmCommand decode_qm_command(const uint8_t *c)
{
	QmCommand d;
	d.verb = c[0] & 0x7F;
	d.known = qm_verb_known(d.verb);
	d.fqid = be32(c + 4) & 0xFFFFFF;
	d.we_mask = be16(c + 2);
	d.fqd = c + MC_OFF_FQD;
	d.wq_channel = uint16_t(be16(c + MC_OFF_WQ_CHANNEL) >> 3);
	d.cgid = c[CGR_OFF_CGID];
	d.i_bcnt = uint64_t(c[CGR_OFF_TW_IBCNT]) << 32 | be32(c + 4);
	return d;
}

/* A BMan management command line. */
struct BmCommand {
	uint8_t verb = 0;
	uint8_t bpid = 0;
	unsigned count = 0;   /* acquire */
	bool acquire = false, query = false, known = false;
};

inline BmCommand decode_bm_command(const uint8_t *c)
{
	BmCommand d;
	d.verb = c[0] & 0x7F;
	d.bpid = c[1];
	d.count = c[0] & BM_VERB_COUNT;
	d.acquire = (d.verb & BM_VERB_CMD_MASK) == MCC_ACQUIRE && d.count >= 1 && d.count <= BM_MAX_BUFS;
	d.query = d.verb == MCC_QUERY;
	d.known = d.acquire || d.query;
	return d;
}

} // namespace ovx::qm::gen1

#endif /* QM_GEN1_H */
