/* Command encoders: golden words, trailing words, refusals, capacity and sinks. */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "sec_desc_rta.h"
#include "sec_desc_test_util.h"

using namespace ovx::sec_desc;

namespace {

// Emits commands into small programs and compares the stored words, the write position and the
// refusal count with fixed values. An encoder returns the position of the command it wrote, so 0
// means success for a first command, or a negative error. A refusal leaves the position alone but
// is remembered, and rta_program_finalize then fails; otherwise finalize adds the length to word 0
// and returns it. Prog supplies a zero-filled buffer, so an untouched word reads as 0, and its 80
// words exceed the default capacity of 64. Tests about overruns use vectors of exactly the
// capacity instead.
struct Prog {
	uint32_t words[80] = {};
	rta_program p;
	explicit Prog(uint32_t capacity = SEC_DESC_MAX_WORDS, bool ps = true, bool swap = false)
	{
		rta_program_init(&p, words, capacity);
		p.ptr64 = ps;
		p.byte_swap = swap;
	}
};

// Every command is emitted first in a fresh program, so word 0 is its whole encoding. The two
// header rows show the fields: start 1 contributes 0x10000 and RTA_HDR_SC 0x1000, which together
// make the difference between 0xB8800200 and 0xB8811200.
TEST(SecDescEncoders, GoldenWords)
{
	struct Case {
		const char *what;
		int (*emit)(rta_program *);
		uint32_t word;
	} cases[] = {
		{"shared header, start 1, SC", [](rta_program *p) { return rta_shr_header(p, SHARE_SERIAL, 1, RTA_HDR_SC); }, 0xB8811200},
		{"shared header, start 0", [](rta_program *p) { return rta_shr_header(p, SHARE_SERIAL, 0, 0); }, 0xB8800200},
		{"GCM decrypt OPERATION", [](rta_program *p) { return rta_operation(p, 0x00100000, 0x900, OP_ALG_AS_INITFINAL, ICV_CHECK_ENABLE, DIR_DEC); }, 0x8210090E},
		{"MATHI RSHIFT 16", [](rta_program *p) { return rta_mathi(p, PROTO_OVERRIDE, MATH_FUN_RSHIFT, 16, VSEQ_OUT_SZ, 1, 0); }, 0xE887B101},
		{"halt 0xF1 unless N", [](rta_program *p) { return rta_jump(p, 0xF1, RTA_JUMP_HALT_USER, RTA_JUMP_TEST_NOT_ALL, RTA_JMP_MATH_N); }, 0xA0C108F1},
		{"halt 0x0A unless Z", [](rta_program *p) { return rta_jump(p, 0x0A, RTA_JUMP_HALT_USER, RTA_JUMP_TEST_NOT_ALL, RTA_JMP_MATH_Z); }, 0xA0C1040A},
		{"SEQ FIFO LOAD MSG1", [](rta_program *p) { return rta_fifo_load(p, MSG1, 0, 0, RTA_SEQ | RTA_VLF | RTA_FLUSH1 | RTA_LAST1); }, 0x2B130000},
		{"MOVE_LEN AB1 to OUT_FIFO", [](rta_program *p) { return rta_move(p, RTA_MOVE, AB1, 0, OUT_FIFO, 0, MATH0, 0); }, 0x72A20000},
		{"SEQ FIFO STORE MSG", [](rta_program *p) { return rta_fifo_store(p, MSG, RTA_SEQ | RTA_VLF); }, 0x69300000},
		{"SEQ FIFO STORE SKIP", [](rta_program *p) { return rta_fifo_store(p, SKIP, RTA_SEQ | RTA_VLF); }, 0x693F0000},
		{"SEQ FIFO STORE METADATA", [](rta_program *p) { return rta_fifo_store(p, METADATA, RTA_SEQ | RTA_VLF | RTA_CLASS2); }, 0x6D3E0000},
		{"info FIFO entry load", [](rta_program *p) { return rta_nfifo_load(p, IFIFO, MSG1, 0, 0); }, 0x10FA0004},
		{"IPsec encap PROTOCOL", [](rta_program *p) { return rta_proto_operation(p, OP_TYPE_ENCAP_PROTOCOL, 0x11, 0x0C0C); }, 0x87110C0C},
	};
	for (const Case &c : cases) {
		Prog t;
		// The 0 is the position of the command, not a bare success code.
		EXPECT_EQ(c.emit(&t.p), 0) << c.what;
		EXPECT_EQ(t.words[0], c.word) << c.what << std::hex << ": 0x" << t.words[0];
		EXPECT_EQ(t.p.refusals, 0u) << c.what;
	}
}

TEST(SecDescEncoders, ByteSwapStoresEveryWordReversedAndFinalizeAddsInThatForm)
{
	Prog t(SEC_DESC_MAX_WORDS, true, true);
	rta_shr_header(&t.p, SHARE_SERIAL, 1, RTA_HDR_SC);
	EXPECT_EQ(t.words[0], 0x001281B8u);
	// KEY goes to word 1 and its 64-bit address to words 2 and 3, which makes the program four
	// words long.
	rta_key(&t.p, KEY1, 0, 0x1122334455667788ull, 16, 0);
	/* 64-bit address: its eight bytes in big-endian order */
	const uint8_t *b = reinterpret_cast<const uint8_t *>(&t.words[2]);
	const uint8_t want[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
	EXPECT_EQ(0, memcmp(b, want, 8));
	EXPECT_EQ(rta_program_finalize(&t.p), 4);
	// The length has to be added to the header's value and not to the stored word: 0xB8811204 is
	// stored as 0x041281B8, while adding 4 to the stored 0x001281B8 would change the wrong byte.
	EXPECT_EQ(t.words[0], __builtin_bswap32(0xB8811200u + 4));

	Prog u;
	rta_key(&u.p, KEY1, 0, 0x1122334455667788ull, 16, 0);
	EXPECT_EQ(u.words[1], 0x55667788u); /* low word first without swap */
	EXPECT_EQ(u.words[2], 0x11223344u);
}

// The command has 16 bits for the length. 65535 still fits there, while 65536 moves to a trailing
// word of its own and sets 0x00400000 in the command.
TEST(SecDescEncoders, ExtendedFifoLoadLengthAndImmediate)
{
	Prog t;
	EXPECT_EQ(rta_fifo_load(&t.p, MSG1, 0xAABBCCDD00112233ull, 65536, 0), 0);
	// One command word, two address words and the length word.
	EXPECT_EQ(t.p.pc, 4u);
	EXPECT_EQ(t.words[0], 0x20000000u | 0x02100000u | 0x00400000u);
	EXPECT_EQ(t.words[1], 0x00112233u);
	EXPECT_EQ(t.words[2], 0xAABBCCDDu);
	EXPECT_EQ(t.words[3], 65536u);

	Prog r;
	// Immediate data cannot be combined with an extended length; the refusal must leave both the
	// position and the buffer untouched.
	EXPECT_EQ(rta_fifo_load(&r.p, MSG1, 0, 65536, RTA_IMM), -EINVAL);
	EXPECT_EQ(r.p.pc, 0u);
	EXPECT_EQ(r.words[0], 0u);
	EXPECT_EQ(rta_program_finalize(&r.p), -EINVAL);

	Prog s;
	// The sequence form carries no address, so the largest short length gives a one-word command.
	EXPECT_EQ(rta_fifo_load(&s.p, MSG1, 0, 65535, RTA_SEQ), 0);
	EXPECT_EQ(s.words[0], 0x28000000u | 0x02100000u | 0xFFFFu);
	EXPECT_EQ(s.p.pc, 1u);
}

// The number of trailing words depends on the operand length and on bit 26: an 8-byte operation
// takes a two-word immediate, or a one-word immediate when that bit is set.
TEST(SecDescEncoders, MathImmediateWords)
{
	struct Case {
		uint32_t length, options, words;
	} cases[] = {
		{8, RTA_IMM2, 3},
		{8, RTA_IMM2 | 1u << 26, 2},
		{4, RTA_IMM2, 2},
		{4, 0, 1},
	};
	for (const Case &c : cases) {
		Prog t;
		// With RTA_IMM2 the operand is a literal value; without it the same argument names a
		// register.
		uint64_t op2 = (c.options & RTA_IMM2) ? 0x0000000400000005ull : (uint64_t)MATH1;
		ASSERT_EQ(rta_math(&t.p, MATH0, MATH_FUN_AND, op2, MATH2, c.length, c.options), 0);
		EXPECT_EQ(t.p.pc, c.words) << c.length << " " << std::hex << c.options;
		if (c.options & RTA_IMM2) {
			EXPECT_TRUE(t.words[0] & 0x4000);
		}
		// The low four bits keep the operation length, so they still read 8 when bit 26 shortens
		// the immediate to one word.
		EXPECT_EQ(t.words[0] & 0x0F, c.length);
		EXPECT_EQ(t.words[0] & (1u << 26), c.options & (1u << 26));
	}
	Prog two;
	rta_math(&two.p, MATH0, MATH_FUN_AND, 0x0000000400000005ull, MATH2, 8, RTA_IMM2);
	// Without byte swap a 64-bit immediate is stored low word first, like an address.
	EXPECT_EQ(two.words[1], 5u);
	EXPECT_EQ(two.words[2], 4u);
}

// Each row breaks one rule of one encoder. For example, loading 16 bytes at offset 120 of CTX1
// would end at 136, past its 128 bytes.
TEST(SecDescEncoders, RefusedCommandsWriteNothingAndFailFinalize)
{
	struct Case {
		const char *what;
		int (*emit)(rta_program *);
		// All the rows return -EINVAL, so the logged text is what tells which check refused the
		// command.
		const char *message;
	} cases[] = {
		{"bad share", [](rta_program *p) { return rta_shr_header(p, 4, 0, 0); }, "SHR_DESC: SHARE VALUE is not supported"},
		{"SEQ KEY with IMM", [](rta_program *p) { return rta_key(p, KEY1, 0, 0, 16, RTA_SEQ | RTA_IMM); }, "SEQKEY: Invalid flag"},
		{"LOAD of 256", [](rta_program *p) { return rta_load(p, 0, CTX1, 0, 256, RTA_IMM); }, "LOAD: Bad length/offset passed"},
		{"LOAD CTX1 past 128", [](rta_program *p) { return rta_load(p, 0, CTX1, 120, 16, RTA_SEQ); }, "LOAD: Invalid length/offset"},
		{"SEQ FIFO LOAD VLF ext", [](rta_program *p) { return rta_fifo_load(p, MSG1, 0, 70000, RTA_SEQ | RTA_VLF); }, "SEQ FIFO LOAD: Invalid usage of VLF"},
		{"FIFO LOAD SKIP", [](rta_program *p) { return rta_fifo_load(p, SKIP, 0, 4, 0); }, "FIFO LOAD: Invalid src"},
		{"FIFO STORE METADATA", [](rta_program *p) { return rta_fifo_store(p, METADATA, 0); }, "FIFO STORE: Invalid destination"},
		{"MOVE_LEN by a constant", [](rta_program *p) { return rta_move(p, RTA_MOVE, AB1, 0, OUT_FIFO, 0, 4, 0); }, "MOVE_LEN length must be MATH[0-3]"},
		{"MOVE into MATH at 3", [](rta_program *p) { return rta_move(p, RTA_MOVE, DESC_BUF, 0, MATH1, 3, 4, RTA_IMM); }, "Invalid offset in MATH register"},
		{"MOVE DESC_BUF to DESC_BUF", [](rta_program *p) { return rta_move(p, RTA_MOVE, DESC_BUF, 0, DESC_BUF, 0, 4, RTA_IMM); }, "MOVE: Invalid DST"},
		{"MATH SEQ_IN_SZ operand 2", [](rta_program *p) { return rta_math(p, MATH0, MATH_FUN_ADD, SEQ_IN_SZ, MATH1, 4, 0); }, "MATH: Invalid operand"},
		{"MATH length 2", [](rta_program *p) { return rta_math(p, MATH0, MATH_FUN_ADD, MATH1, MATH1, 2, 0); }, "MATH: length is not supported"},
		{"OPERATION unknown", [](rta_program *p) { return rta_operation(p, 0x00F00000, 0, 0xC, 0, 1); }, "OPERATION: Invalid Command"},
		{"OPERATION AES 0xF00", [](rta_program *p) { return rta_operation(p, 0x00100000, 0xF00, 0xC, 0, 1); }, "OPERATION: Bad AAI Type"},
		{"DKP SEQ to IMM key", [](rta_program *p) { return rta_dkp_proto(p, 0x23, OP_PCL_DKP_SRC_IMM, OP_PCL_DKP_DST_PTR, 16, 0, RTA_DATA_IMMEDIATE); }, "Invalid DKP key (SRC,DST)"},
	};
	for (const Case &c : cases) {
		LogCapture log;
		Prog t;
		EXPECT_EQ(c.emit(&t.p), -EINVAL) << c.what;
		EXPECT_EQ(t.p.pc, 0u) << c.what;
		EXPECT_EQ(t.words[0], 0u) << c.what;
		/* position 0: error_pc alone would read as "none" */
		EXPECT_EQ(t.p.error_pc, 0u) << c.what;
		EXPECT_EQ(t.p.refusals, 1u) << c.what;
		// Finalize has to fail too, because builders may emit a run of commands and look just at
		// the final result.
		EXPECT_EQ(rta_program_finalize(&t.p), -EINVAL) << c.what;
		EXPECT_TRUE(log.has(c.message)) << c.what << ": " << log.text();
		EXPECT_TRUE(log.has("PMD: rta_program_finalize(): Descriptor creation error\n\n"))
			<< log.text();
	}
}

// The header and the JUMP occupy words 0 and 1, so the refused OPERATION is recorded at 2. It
// leaves that slot free: the STORE that follows lands at 2, yet finalize still reports the earlier
// failure.
TEST(SecDescEncoders, RefusedLaterCommandKeepsItsPlace)
{
	Prog t;
	rta_shr_header(&t.p, SHARE_SERIAL, 1, RTA_HDR_SC);
	rta_jump(&t.p, 0, 0, 0, RTA_JMP_SHRD);
	EXPECT_EQ(rta_operation(&t.p, 0x00F00000, 0, 0xC, 0, 1), -EINVAL);
	EXPECT_EQ(t.p.error_pc, 2u);
	EXPECT_EQ(t.p.instr_count, 2u); /* OPERATION refusals are not counted */
	EXPECT_EQ(rta_store(&t.p, CTX2, 0, 20, 0), 2);
	EXPECT_EQ(t.words[2], 0x58000000u | 0x04200000u | 20u);
	EXPECT_EQ(rta_program_finalize(&t.p), -EINVAL);
}

TEST(SecDescEncoders, CapacityBoundsEveryWrite)
{
	/* A 65-word program in a 65-word buffer: a warning, and its length. */
	{
		LogCapture log;
		// One word more than a shared descriptor may hold: the capacity permits the writes, and
		// the 64-word limit is a separate check in finalize that warns without failing.
		std::vector<uint32_t> buf(65);
		rta_program p;
		rta_program_init(&p, buf.data(), 65);
		rta_shr_header(&p, SHARE_SERIAL, 1, RTA_HDR_SC);
		for (int i = 0; i < 64; i++)
			ASSERT_GE(rta_seq_in_ptr(&p, 1, RTA_RTO), 0);
		EXPECT_EQ(rta_program_finalize(&p), 65);
		EXPECT_TRUE(log.has("PMD: rta_program_finalize(): Descriptor Size exceeded max "
				    "limit of 64 words\n\n"));
		// The length is added to the header even though it is over the limit.
		EXPECT_EQ(buf[0], 0xB8811200u + 65);
	}
	/* One word left: a command with trailing words does not fit and is refused. */
	struct Case {
		const char *what;
		int (*emit)(rta_program *);
	} cases[] = {
		{"KEY by address", [](rta_program *p) { return rta_key(p, KEY1, 0, 0x1000, 16, 0); }},
		{"KEY immediate", [](rta_program *p) {
			// 32 key bytes need eight words after the command, nine in all, where one is left.
			static const uint8_t k[32] = {};
			return rta_key(p, KEY1, 0, (uintptr_t)k, 32, RTA_IMM | RTA_COPY); }},
		{"MATH with two-word immediate", [](rta_program *p) { return rta_math(p, MATH0, MATH_FUN_ADD, 1, MATH0, 8, RTA_IMM2); }},
		{"FIFO LOAD extended", [](rta_program *p) { return rta_fifo_load(p, MSG1, 0, 1 << 20, RTA_SEQ); }},
		{"DKP with split-key area", [](rta_program *p) {
			// This needs 17 words: the command and a 16-word split-key area, although the key
			// itself fills just five.
			static const uint8_t k[20] = {};
			return rta_dkp_proto(p, 0x23, OP_PCL_DKP_SRC_IMM, OP_PCL_DKP_DST_IMM, 20, (uintptr_t)k, RTA_DATA_IMMEDIATE); }},
	};
	for (const Case &c : cases) {
		LogCapture log;
		/* the buffer is exactly the capacity, so ASan sees any write past it */
		std::vector<uint32_t> buf(4);
		rta_program p;
		rta_program_init(&p, buf.data(), 4);
		p.ptr64 = true;
		// The header and two one-word commands fill words 0 to 2, leaving buf[3] as the last free
		// word.
		rta_shr_header(&p, SHARE_SERIAL, 1, RTA_HDR_SC);
		rta_seq_in_ptr(&p, 1, 0);
		rta_seq_in_ptr(&p, 1, 0);
		EXPECT_EQ(c.emit(&p), -EINVAL) << c.what;
		EXPECT_EQ(p.pc, 3u) << c.what;
		// Even the command word, which would have fitted, must not be written; the room for the
		// whole command is checked first.
		EXPECT_EQ(buf[3], 0u) << c.what;
		EXPECT_EQ(rta_program_finalize(&p), -EINVAL) << c.what;
		EXPECT_TRUE(log.has("does not fit")) << c.what << log.text();
	}
}

// With immediate source and destination the area after the command is sized for the split key, not
// for the key passed in. Identifier 0x23 with a 20-byte key reserves 16 words, or 64 bytes, so the
// next command starts at 17.
TEST(SecDescEncoders, DkpReservesTheSplitKeyArea)
{
	struct Case {
		uint32_t id, key_len, words; /* words after the command */
	} cases[] = {
		{0x20, 16, 8}, {0x21, 20, 10}, {0x23, 20, 16}, {0x24, 48, 32}, {0x25, 128, 32},
	};
	static const uint8_t key[128] = {1, 2, 3, 4};
	for (const Case &c : cases) {
		Prog t;
		ASSERT_EQ(rta_dkp_proto(&t.p, c.id, OP_PCL_DKP_SRC_IMM, OP_PCL_DKP_DST_IMM, c.key_len,
					(uintptr_t)key, RTA_DATA_IMMEDIATE), 0);
		EXPECT_EQ(t.p.pc, 1 + c.words) << std::hex << c.id;
		// The low bits hold the length of the given key, not the size of the reserved area.
		EXPECT_EQ(t.words[0], 0x80000000u | c.id << 16 | c.key_len) << std::hex << c.id;
		EXPECT_EQ(0, memcmp(&t.words[1], key, 4));
	}
	Prog big;
	// 68 bytes exceed the 64-byte area of identifier 0x23, so the key would run into the next
	// command.
	EXPECT_EQ(rta_dkp_proto(&big.p, 0x23, OP_PCL_DKP_SRC_IMM, OP_PCL_DKP_DST_IMM, 68,
				(uintptr_t)key, RTA_DATA_IMMEDIATE), -EINVAL);
	Prog ref;
	// With both sides by pointer no key area is reserved: the command and one 64-bit address make
	// three words.
	EXPECT_EQ(rta_dkp_proto(&ref.p, 0x23, OP_PCL_DKP_SRC_PTR, OP_PCL_DKP_DST_PTR, 20, 0x1234,
				RTA_DATA_PTR), 0);
	EXPECT_EQ(ref.words[0], 0x8023A014u);
	EXPECT_EQ(ref.p.pc, 3u);
}

// The return values serve as indexes into words. Offsets within the descriptor are in bytes and
// sit in bits 8 to 15, which is the field rta_patch_move fills in once the position of the target
// is known.
TEST(SecDescEncoders, MoveOffsetsAndPatching)
{
	Prog t;
	int rd = rta_move(&t.p, RTA_MOVE, DESC_BUF, 0, MATH1, 0, 6, RTA_WAITCOMP | RTA_IMM);
	int wr = rta_move(&t.p, RTA_MOVE, MATH1, 0, DESC_BUF, 0, 8, RTA_WAITCOMP | RTA_IMM);
	int mb = rta_move(&t.p, RTA_MOVEB, DESC_BUF, 8, MATH2, 0, 8, RTA_WAITCOMP | RTA_IMM);
	int aux = rta_move(&t.p, RTA_MOVE, MATH0, 0, DESC_BUF, 8, 4, RTA_IMM);
	int ctx = rta_move(&t.p, RTA_MOVE, DESC_BUF, 4, CTX1, 32, 16, RTA_IMM);
	EXPECT_EQ(t.words[rd], 0x78000000u | 0x01000000u | 0x00300000u | 0x00050000u | 6);
	EXPECT_EQ(t.words[wr], 0x78000000u | 0x01000000u | 0x00500000u | 0x00030000u | 8);
	EXPECT_EQ(t.words[mb], 0x38000000u | 0x01000000u | 0x00300000u | 0x00060000u | 8u << 8 | 8);
	EXPECT_EQ(t.words[aux], 0x78000000u | 0x00400000u | 0x00030000u | 8u << 8 | 4);
	// Two non-zero offsets need two fields: the descriptor offset 4 stays at bit 8, and offset 32
	// in CTX1 appears as 2 at bit 25.
	EXPECT_EQ(t.words[ctx], 0x78000000u | 0x00300000u | 2u << 25 | 4u << 8 | 16);
	EXPECT_EQ(rta_patch_move(t.words, false, rd, 21), 0);
	// Word 21 becomes byte offset 21 * 4 = 84.
	EXPECT_EQ(t.words[rd] & 0xFF00, 84u << 8);
	// A refused encoder returns a negative error in place of a position. Passing that on to a
	// patch function must fail and not index before the buffer.
	EXPECT_EQ(rta_patch_jmp(t.words, false, -22, 3), -EINVAL);
	{
		EraScope era(RTA_SEC_ERA_6);
		Prog old;
		EXPECT_EQ(rta_move(&old.p, RTA_MOVEB, DESC_BUF, 8, MATH2, 0, 8, RTA_IMM), -EINVAL);
	}
}

TEST(SecDescEncoders, MessagesGoToTheProgramSink)
{
	/* the zeda engine's form: "ERR:" / "WARN:" lines on standard output */
	char path[] = "/tmp/sec_desc_sinkXXXXXX";
	int fd = mkstemp(path);
	ASSERT_GE(fd, 0);
	// Flush first, so that text buffered earlier does not end up in the temporary file.
	fflush(stdout);
	int saved = dup(STDOUT_FILENO);
	dup2(fd, STDOUT_FILENO);
	{
		std::vector<uint32_t> buf(65);
		rta_program p;
		rta_program_init(&p, buf.data(), 65, rta_sink::stdout_lines);
		for (int i = 0; i < 65; i++)
			rta_seq_in_ptr(&p, 1, 0);
		rta_program_finalize(&p);
		rta_shr_header(&p, 7, 0, 0);
		rta_program_finalize(&p);
	}
	// Standard output is restored before the checks, so that their failure messages reach the real
	// output.
	dup2(saved, STDOUT_FILENO);
	close(saved);
	char out[512] = {};
	// pread starts at offset 0 whatever the file position is after the writes, and leaving out the
	// last byte keeps the text terminated.
	ASSERT_GT(pread(fd, out, sizeof(out) - 1, 0), 0);
	close(fd);
	unlink(path);
	std::string s(out);
	EXPECT_NE(s.find("WARN:Descriptor Size exceeded max limit of 64 words\n"), std::string::npos) << s;
	EXPECT_NE(s.find("ERR:SHR_DESC: SHARE VALUE is not supported. SEC Program Line: 65\n"),
		  std::string::npos) << s;
	EXPECT_NE(s.find("ERR:Descriptor creation error\n"), std::string::npos) << s;
	EXPECT_EQ(s.find("PMD:"), std::string::npos) << s;
}

TEST(SecDescEncoders, InlineFlagsAndKeyPlacementQuery)
{
	LogCapture log;
	Prog t;
	EXPECT_EQ(inline_flags(&t.p, RTA_DATA_IMMEDIATE), RTA_IMM | RTA_COPY);
	EXPECT_EQ(inline_flags(&t.p, RTA_DATA_IMMEDIATE_DMA), RTA_IMM | RTA_DCOPY);
	EXPECT_EQ(inline_flags(&t.p, RTA_DATA_PTR), 0u);
	// An unknown placement value is treated as a pointer, with a message, and not refused.
	EXPECT_EQ(inline_flags(&t.p, 9), 0u);
	EXPECT_TRUE(log.has("PMD: inline_flags(): RTA: defaulting to RTA_DATA_PTR parameter type\n\n"));

	// Lengths are in bytes and bit i of mask means that item i goes inline; any other item costs
	// an 8-byte address. With 132 bytes of room and lengths 128 and 32, inlining the first would
	// leave 4 bytes, too few even for the second's address. So the first goes by address and the
	// second inline: 132 - 8 - 32 = 92.
	struct Case {
		int room;
		uint32_t lens[2];
		uint32_t mask;
		int left;
	} cases[] = {
		{132, {32, 64}, 3, 36},
		{132, {32, 128}, 1, 92},
		{132, {128, 32}, 2, 92},
		{132, {200, 200}, 0, 116},
		{10, {200, 200}, 0, -6},
	};
	for (const Case &c : cases) {
		uint32_t mask;
		EXPECT_EQ(desc_inline_query(c.room, &mask, c.lens, 2), c.left);
		EXPECT_EQ(mask, c.mask);
		// Makes the same choice, but turns a negative remainder into -EINVAL: two addresses need
		// 16 bytes and the last row has 10.
		EXPECT_EQ(rta_keys_inline_mask(c.room, c.lens, 2, &mask), c.left < 0 ? -EINVAL : 0);
	}
}

} // namespace
