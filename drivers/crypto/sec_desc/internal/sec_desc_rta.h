/*
 * The run-time assembler of security-engine descriptors: one program record
 * over a caller-owned word buffer, and one encoder per command.
 *
 *   uint32_t words[SEC_DESC_MAX_WORDS];
 *   rta_program p;
 *   rta_program_init(&p, words, SEC_DESC_MAX_WORDS, rta_sink::pmd_log);
 *   p.ptr64 = true;
 *   rta_shr_header(&p, SHARE_SERIAL, 1, RTA_HDR_SC);
 *   ...
 *   int len = rta_program_finalize(&p);   // words, or -EINVAL
 *
 * Every encoder writes its command at pc (with its trailing words), checks
 * it against the era in rta_sec_era (read at every call), and refuses what
 * the era cannot run or what would not fit in the buffer: a refused command
 * writes nothing, is logged and is counted, and finalize then fails. The
 * library allocates nothing and holds no locks.
 */
#ifndef SEC_DESC_RTA_H
#define SEC_DESC_RTA_H

#include <stdint.h>

namespace ovx::sec_desc {

/* The engine reads at most this many words of a descriptor. */
constexpr uint32_t SEC_DESC_MAX_WORDS = 64;

/* Era minus one, 0 to 7; the whole program shares it. Starts at era 8. */
extern uint32_t rta_sec_era;
constexpr uint32_t RTA_SEC_ERA_1 = 0, RTA_SEC_ERA_2 = 1, RTA_SEC_ERA_3 = 2, RTA_SEC_ERA_4 = 3,
		   RTA_SEC_ERA_5 = 4, RTA_SEC_ERA_6 = 5, RTA_SEC_ERA_7 = 6, RTA_SEC_ERA_8 = 7;

/*
 * Where a program's messages go: the framework log (type "pmd", with the
 * encoder's name), or standard output as "ERR:" / "WARN:" lines, flushed
 * at once.
 */
enum class rta_sink : uint8_t { pmd_log, stdout_lines };

struct rta_program {
	uint32_t pc;          /* next word; after finalize the length */
	uint32_t instr_count; /* commands emitted or refused */
	uint32_t error_pc;    /* position of the latest refused command */
	uint32_t start_pc;
	uint32_t *words;
	uint32_t *shared_hdr; /* null until a header is the first command */
	uint32_t *job_hdr;
	bool ptr64;     /* addresses take two words */
	bool byte_swap; /* every word stored with its bytes reversed */
	rta_sink sink;
	uint32_t capacity; /* words the buffer holds: nothing is written past it */
	uint32_t refusals; /* refused commands, position 0 included */
};

void rta_program_init(rta_program *p, uint32_t *words, uint32_t capacity,
		      rta_sink sink = rta_sink::pmd_log);

/* Command flags. */
constexpr uint32_t RTA_FLUSH1 = 1u << 0, RTA_LAST1 = 1u << 1, RTA_LAST2 = 1u << 2,
		   RTA_IMM = 1u << 3, RTA_SGF = 1u << 4, RTA_VLF = 1u << 5, RTA_EXT = 1u << 6,
		   RTA_CONT = 1u << 7, RTA_SEQ = 1u << 8, RTA_AIDF = 1u << 9,
		   RTA_FLUSH2 = 1u << 10, RTA_CLASS1 = 1u << 11, RTA_CLASS2 = 1u << 12,
		   RTA_BOTH = 1u << 13, RTA_WAITCOMP = 1u << 16, RTA_DCOPY = 1u << 30,
		   RTA_COPY = 1u << 31, RTA_IMM2 = 1u << 31;
/* Sequence-pointer flags. */
constexpr uint32_t RTA_RBS = 1u << 16, RTA_INL = 1u << 17, RTA_PRE = 1u << 18,
		   RTA_RTO = 1u << 19, RTA_RJD = 1u << 20, RTA_SOP = 1u << 21;
/* Key flags. */
constexpr uint32_t RTA_KEY_ENC = 1u << 14, RTA_KEY_EKT = 1u << 15, RTA_KEY_TK = 1u << 16,
		   RTA_KEY_NWB = 1u << 17, RTA_KEY_PTS = 1u << 18;
/* Shared-header flags. */
constexpr uint32_t RTA_HDR_RIF = 1u << 16, RTA_HDR_DNR = 1u << 17, RTA_HDR_CIF = 1u << 18,
		   RTA_HDR_PD = 1u << 19, RTA_HDR_SC = 1u << 25;
/* Jump conditions (with RTA_CLASS1/2/BOTH for the class to wait for). */
constexpr uint32_t RTA_JMP_SELF = 1u << 0, RTA_JMP_SHRD = 1u << 1, RTA_JMP_JQP = 1u << 2,
		   RTA_JMP_NIFP = 1u << 20, RTA_JMP_NIP = 1u << 21, RTA_JMP_NOP = 1u << 22,
		   RTA_JMP_NCP = 1u << 23, RTA_JMP_CALM = 1u << 24, RTA_JMP_MATH_Z = 1u << 25,
		   RTA_JMP_MATH_N = 1u << 26, RTA_JMP_MATH_NV = 1u << 27,
		   RTA_JMP_MATH_C = 1u << 28, RTA_JMP_PK_0 = 1u << 29,
		   RTA_JMP_PK_GCD_1 = 1u << 30, RTA_JMP_PK_PRIME = 1u << 31;
/* Jump types and tests. */
constexpr uint32_t RTA_JUMP_LOCAL = 0, RTA_JUMP_HALT_USER = 3;
constexpr uint32_t RTA_JUMP_TEST_ALL = 0, RTA_JUMP_TEST_NOT_ALL = 1;

/* Where a key or other data of a command lives. */
constexpr uint32_t RTA_DATA_PTR = 1, RTA_DATA_IMMEDIATE = 2, RTA_DATA_IMMEDIATE_DMA = 3;

enum rta_share : uint32_t { SHARE_NEVER = 0, SHARE_WAIT = 1, SHARE_SERIAL = 2, SHARE_ALWAYS = 3 };

/* MATH functions. */
enum rta_math_fn : uint32_t {
	MATH_FUN_ADD = 0, MATH_FUN_ADDC, MATH_FUN_SUB, MATH_FUN_SUBB, MATH_FUN_OR, MATH_FUN_AND,
	MATH_FUN_XOR, MATH_FUN_LSHIFT, MATH_FUN_RSHIFT, MATH_FUN_SHLD,
};

/* OPERATION and PROTOCOL fields. */
constexpr uint32_t OP_ALG_AS_INITFINAL = 0x0C;
constexpr uint32_t ICV_CHECK_DISABLE = 0, ICV_CHECK_ENABLE = 1;
constexpr uint32_t DIR_DEC = 0, DIR_ENC = 1;
constexpr uint32_t OP_TYPE_UNI_PROTOCOL = 0, OP_TYPE_DECAP_PROTOCOL = 0x06000000,
		   OP_TYPE_ENCAP_PROTOCOL = 0x07000000;
/* Key source and destination of the derived-key protocol. */
constexpr uint32_t OP_PCL_DKP_SRC_IMM = 0, OP_PCL_DKP_SRC_SEQ = 1, OP_PCL_DKP_SRC_PTR = 2,
		   OP_PCL_DKP_SRC_SGF = 3;
constexpr uint32_t OP_PCL_DKP_DST_IMM = 0, OP_PCL_DKP_DST_SEQ = 1, OP_PCL_DKP_DST_PTR = 2,
		   OP_PCL_DKP_DST_SGF = 3;

/* Operand codes: registers, FIFOs, data types and MATH sources. */
enum rta_operand : uint32_t {
	OPND_NONE_ = 0,
	CTX1 = 1, CTX2, KEY1, KEY2, KEY1_SZ, KEY2_SZ, ICV1_SZ, ICV2_SZ, DATA1_SZ, DATA2_SZ,
	ALT_DATA1_SZ, IV1_SZ, AAD1_SZ, MODE1, MODE2, PKA_SZ, PKB_SZ, PKN_SZ, PKE_SZ,
	CLASS_CTRL, DECO_CTRL, IRQ_CTRL, CLEAR_WRITTEN, CLASS_STATUS, DECO_STATUS, DECO_PID,
	JOB_QUEUE_ADDR, JOB_QUEUE_CTRL, ALT_SOURCE, IN_DFNS, OUT_DFNS, GTR, STR,
	IN_FIFO, INFO_FIFO, OUT_FIFO, NFIFO_SZL, NFIFO_SZM, NFIFO_L, NFIFO_M, SZL, SZM,
	MATH0, MATH1, MATH2, MATH3,
	DESC_BUF, JOB_DESC_BUF, SHARED_DESC_BUF, JOB_DESC_BUF_EFF, SHARED_DESC_BUF_EFF,
	SEQ_IN_SZ, SEQ_OUT_SZ, VSEQ_IN_SZ, VSEQ_OUT_SZ, PROTO_OVERRIDE,
	ZERO, ONE, NONE, JOB_SRC,
	PK_A, PK_A0, PK_A1, PK_A2, PK_A3, PK_B, PK_B0, PK_B1, PK_B2, PK_B3, PK_N, PK_E,
	AB1, AB2, ABD, IFIFO_AB1, IFIFO_AB2, IFIFO_ABD,
	MSG, MSG1, MSG2, MSG_CKSUM, MSG_IN_SNOOP, MSG_OUT_SNOOP, IV1, IV2, AAD1, AAD2, SAD1,
	ICV1, ICV2, SKIP, BIT_DATA, AFHA_SBOX, MDHA_SPLIT_KEY, RNG, RNG_OFIFO, METADATA,
	/* NFIFO sources */
	IFIFO, OFIFO, PAD, MSGOUTSNOOP, MSGINSNOOP, ICV1_NFIFO_SRC, ICV2_NFIFO_SRC,
	RTA_OPERAND_COUNT_
};

/* One algorithm and its key, as the builders take it. */
struct rta_alg_info {
	uint32_t alg_type;     /* OPERATION selector, or a protocol's algorithm code */
	uint32_t key_len;      /* bytes */
	uint64_t key;          /* the key's address */
	uint32_t key_flags;
	uint32_t key_location; /* RTA_DATA_PTR, RTA_DATA_IMMEDIATE, RTA_DATA_IMMEDIATE_DMA */
	uint16_t alg_mode;     /* AAI */
};

/* Command flags for data at key_location (RTA_IMM with RTA_COPY or RTA_DCOPY, or none). */
uint32_t inline_flags(const rta_program *p, uint32_t key_location);

/* Encoders: each returns the command's word position, or -EINVAL when refused. */
int rta_shr_header(rta_program *p, uint32_t share, uint32_t start_index, uint32_t flags);
int rta_key(rta_program *p, uint32_t dst, uint32_t key_flags, uint64_t src, uint32_t length,
	    uint32_t flags);
int rta_load(rta_program *p, uint64_t src, uint32_t dst, uint32_t offset, uint32_t length,
	     uint32_t flags);
int rta_fifo_load(rta_program *p, uint32_t src, uint64_t address_or_value, uint32_t length,
		  uint32_t flags);
int rta_fifo_store(rta_program *p, uint32_t src, uint32_t flags);
int rta_store(rta_program *p, uint32_t src, uint32_t offset, uint32_t length, uint32_t flags);
/* type 1 MOVE (MOVE_LEN without RTA_IMM: length is MATH0..MATH3), type 2 MOVEB. */
constexpr uint32_t RTA_MOVE = 1, RTA_MOVEB = 2;
int rta_move(rta_program *p, uint32_t type, uint32_t src, uint32_t src_offset, uint32_t dst,
	     uint32_t dst_offset, uint32_t length, uint32_t flags);
/* With RTA_IMM2 in options, operand2 is the immediate value. */
int rta_math(rta_program *p, uint32_t operand1, uint32_t function, uint64_t operand2,
	     uint32_t result, uint32_t length, uint32_t options);
int rta_mathi(rta_program *p, uint32_t operand, uint32_t function, uint32_t immediate,
	      uint32_t result, uint32_t length, uint32_t options);
int rta_jump(rta_program *p, uint32_t offset, uint32_t type, uint32_t test, uint32_t conditions);
int rta_operation(rta_program *p, uint32_t selector, uint32_t aai, uint32_t state, uint32_t icv,
		  uint32_t direction);
/* protocol_id is the 8-bit identifier (0x11 IPsec new mode, 0x20..0x25 DKP, ...). */
int rta_proto_operation(rta_program *p, uint32_t operation_type, uint32_t protocol_id,
			uint32_t protocol_info);
int rta_dkp_proto(rta_program *p, uint32_t protocol_id, uint32_t key_source,
		  uint32_t key_destination, uint32_t key_length, uint64_t key,
		  uint32_t key_location);
int rta_seq_in_ptr(rta_program *p, uint32_t length, uint32_t flags);
int rta_nfifo_load(rta_program *p, uint32_t src, uint32_t data, uint32_t length, uint32_t flags);
int __rta_inline_data(rta_program *p, uint64_t value_or_address, uint32_t copy_flags,
		      uint32_t length);

/* Patching of emitted commands (positions from the encoders). */
int rta_patch_jmp(uint32_t *words, bool byte_swap, int jump_position, int target);
int rta_patch_move(uint32_t *words, bool byte_swap, int move_position, int target);
int rta_patch_header(uint32_t *words, bool byte_swap, int header_position, int target);

/* The length in words, or -EINVAL when any command was refused. */
int rta_program_finalize(rta_program *p);

/*
 * Which keys fit inline in `remaining` bytes: bit i of *mask for key i.
 * 0, or -EINVAL when even their addresses do not fit.
 */
int rta_keys_inline_mask(int remaining, const uint32_t *key_lens, uint32_t count,
			 uint32_t *mask);
/* The same walk; returns the bytes left (negative when even addresses do not fit). */
int desc_inline_query(int room, uint32_t *mask, const uint32_t *key_lens, uint32_t count);

/* A program's messages (errors at level 4, warnings at level 5). */
void rta_log_err(const rta_program *p, const char *func, const char *fmt, ...)
	__attribute__((format(printf, 3, 4)));
void rta_log_warn(const rta_program *p, const char *func, const char *fmt, ...)
	__attribute__((format(printf, 3, 4)));

} // namespace ovx::sec_desc

#endif
