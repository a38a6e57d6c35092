/*
 * The model reads command words with tables of its own: each library
 * encoding of a command and operand must decode to the same name.
 */
#include <string>

#include <gtest/gtest.h>

#include "sec_desc_rta.h"
#include "sec_model.h"

using namespace ovx::sec_desc;

namespace {

// One row pairs the constant handed to a builder with the text the model must give back. The names
// are compared by content (STREQ), so a row has to spell the model's name letter for letter.
struct Named {
	uint32_t operand;
	const char *name;
};

// Builds one command in a fresh program, which puts it at word 0, and returns that word alone. fn
// is a plain function pointer, so the lambdas passed here cannot capture: whatever varies must
// come in through operand.
uint32_t emit(int (*fn)(rta_program *, uint32_t), uint32_t operand)
{
	static uint32_t w[8];
	rta_program p;
	rta_program_init(&p, w, 8);
	p.ptr64 = true;
	// EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot stand
	// in a function that returns one.
	EXPECT_GE(fn(&p, operand), 0);
	return w[0];
}

// Each table sends its constants through a library builder and the resulting command word through
// decode_command(), so a name that the two sides encode differently shows up as a string mismatch,
// with the word printed in hex.
TEST(SecModelTables, EveryBuilderOperandDecodesToItsName)
{
	const Named fifo_loads[] = {
		{SKIP, "SKIP"}, {MSG1, "MSG1"}, {MSG2, "MSG2"}, {MSG_IN_SNOOP, "MSG_IN_SNOOP"},
		{MSG_OUT_SNOOP, "MSG_OUT_SNOOP"}, {IV1, "IV1"}, {IV2, "IV2"}, {AAD1, "AAD1"},
		{ICV1, "ICV1"}, {ICV2, "ICV2"},
	};
	for (const Named &n : fifo_loads) {
		uint32_t w = emit([](rta_program *p, uint32_t o) { return rta_fifo_load(p, o, 0, 4, RTA_SEQ); }, n.operand);
		auto d = ovx::sec_model::decode_command(w);
		EXPECT_STREQ(d.command, "SEQ FIFO LOAD");
		EXPECT_STREQ(d.operand, n.name) << std::hex << w;
	}
	// SKIP stands in the load table as well: the one constant is checked under both commands.
	const Named fifo_stores[] = {{MSG, "MSG"}, {SKIP, "SKIP"}, {METADATA, "METADATA"}};
	for (const Named &n : fifo_stores) {
		uint32_t w = emit([](rta_program *p, uint32_t o) { return rta_fifo_store(p, o, RTA_SEQ | RTA_VLF); }, n.operand);
		EXPECT_STREQ(ovx::sec_model::decode_command(w).operand, n.name) << std::hex << w;
	}
	const Named regs[] = {
		{CTX1, "CTX1"}, {CTX2, "CTX2"}, {MATH0, "MATH0"}, {MATH1, "MATH1"}, {MATH2, "MATH2"},
		{MATH3, "MATH3"},
	};
	for (const Named &n : regs) {
		// The flags are 0 here, and the sequence form, SEQ STORE, is still the expected command.
		uint32_t w = emit([](rta_program *p, uint32_t o) { return rta_store(p, o, 0, 4, 0); }, n.operand);
		EXPECT_STREQ(ovx::sec_model::decode_command(w).command, "SEQ STORE");
		EXPECT_STREQ(ovx::sec_model::decode_command(w).operand, n.name) << std::hex << w;
		// The same register now serves as the destination: rta_load() takes it as its third
		// argument, after a source of 0, where rta_store() takes it as its second.
		w = emit([](rta_program *p, uint32_t o) { return rta_load(p, 0, o, 0, 4, RTA_SEQ); }, n.operand);
		EXPECT_STREQ(ovx::sec_model::decode_command(w).command, "SEQ LOAD");
		EXPECT_STREQ(ovx::sec_model::decode_command(w).operand, n.name) << std::hex << w;
	}
	const Named loads[] = {{KEY1, "KEY1"}, {KEY2, "KEY2"}, {PROTO_OVERRIDE, "PROTO_OVERRIDE"},
			       {DECO_CTRL, "DECO_CTRL"}};
	for (const Named &n : loads) {
		uint32_t w = emit([](rta_program *p, uint32_t o) { return rta_load(p, 0, o, 0, 4, RTA_IMM); }, n.operand);
		EXPECT_STREQ(ovx::sec_model::decode_command(w).operand, n.name) << std::hex << w;
	}
	const Named moves[] = {
		{CTX1, "CTX1"}, {CTX2, "CTX2"}, {DESC_BUF, "DESC_BUF"}, {MATH0, "MATH0"},
		{MATH1, "MATH1"}, {MATH2, "MATH2"}, {MATH3, "MATH3"}, {AB1, "AB1"}, {AB2, "AB2"},
		{ABD, "ABD"}, {IFIFO_AB1, "IFIFO_AB1"}, {IFIFO_AB2, "IFIFO_AB2"},
	};
	for (const Named &n : moves) {
		// The destination follows from the source, so that no row moves a place onto itself: CTX1
		// goes to DESC_BUF, DESC_BUF goes to MATH0, and AB1 goes to OUT_FIFO.
		uint32_t dst = (n.operand == AB1 || n.operand == AB2 || n.operand == ABD ||
				n.operand == IFIFO_AB1 || n.operand == IFIFO_AB2) ? (uint32_t)OUT_FIFO
				: n.operand == DESC_BUF ? (uint32_t)MATH0 : (uint32_t)DESC_BUF;
		// Built in place and not through emit(), since the destination changes with the row and a
		// lambda without captures could not carry it.
		uint32_t w[4];
		rta_program p;
		rta_program_init(&p, w, 4);
		ASSERT_GE(rta_move(&p, RTA_MOVE, n.operand, 0, dst, 0, 4, RTA_IMM), 0) << n.name;
		auto d = ovx::sec_model::decode_command(w[0]);
		EXPECT_STREQ(d.command, "MOVE");
		EXPECT_STREQ(d.operand, n.name) << std::hex << w[0];
	}
	const Named move_dsts[] = {
		{CTX1, "CTX1"}, {CTX2, "CTX2"}, {OUT_FIFO, "OUT_FIFO"}, {MATH0, "MATH0"},
		{MATH2, "MATH2"}, {IFIFO_AB1, "IFIFO_AB1"}, {KEY1, "KEY1"}, {KEY2, "KEY2"},
	};
	for (const Named &n : move_dsts) {
		uint32_t w[4];
		rta_program p;
		rta_program_init(&p, w, 4);
		// The source stays MATH2 while the destination varies, so the name to compare is in target
		// and not in operand. The MATH2 row has the same register on both sides.
		ASSERT_GE(rta_move(&p, RTA_MOVEB, MATH2, 0, n.operand, 0, 8, RTA_IMM), 0) << n.name;
		EXPECT_STREQ(ovx::sec_model::decode_command(w[0]).command, "MOVEB");
		EXPECT_STREQ(ovx::sec_model::decode_command(w[0]).target, n.name) << std::hex << w[0];
	}
	const Named math1[] = {
		{MATH0, "MATH0"}, {MATH3, "MATH3"}, {SEQ_IN_SZ, "SEQ_IN_SZ"}, {SEQ_OUT_SZ, "SEQ_OUT_SZ"},
		{VSEQ_IN_SZ, "VSEQ_IN_SZ"}, {VSEQ_OUT_SZ, "VSEQ_OUT_SZ"}, {ZERO, "ZERO"},
		{PROTO_OVERRIDE, "PROTO_OVERRIDE"}, {ONE, "ONE"},
	};
	for (const Named &n : math1) {
		// The destination is held at VSEQ_OUT_SZ and checked in every row too, so an operand whose
		// bits ran into the destination's would be noticed.
		uint32_t w = emit([](rta_program *p, uint32_t o) { return rta_math(p, o, MATH_FUN_ADD, ZERO, VSEQ_OUT_SZ, 4, 0); }, n.operand);
		auto d = ovx::sec_model::decode_command(w);
		EXPECT_STREQ(d.command, "MATH");
		EXPECT_STREQ(d.operand, n.name) << std::hex << w;
		EXPECT_STREQ(d.target, "VSEQ_OUT_SZ");
	}
	const Named results[] = {{MATH1, "MATH1"}, {VSEQ_IN_SZ, "VSEQ_IN_SZ"}, {NONE, "NONE"},
				 {PROTO_OVERRIDE, "PROTO_OVERRIDE"}};
	for (const Named &n : results) {
		// The roles are turned round: MATH0 stays the first operand and the result varies, first
		// through MATH and then through MATHI.
		uint32_t w = emit([](rta_program *p, uint32_t o) { return rta_math(p, MATH0, MATH_FUN_ADD, ZERO, o, 4, 0); }, n.operand);
		EXPECT_STREQ(ovx::sec_model::decode_command(w).target, n.name) << std::hex << w;
		w = emit([](rta_program *p, uint32_t o) { return rta_mathi(p, MATH0, MATH_FUN_ADD, 1, o, 4, 0); }, n.operand);
		EXPECT_STREQ(ovx::sec_model::decode_command(w).command, "MATHI");
		EXPECT_STREQ(ovx::sec_model::decode_command(w).target, n.name) << std::hex << w;
	}
	// Selector and mode are written as plain numbers, and the model must give one name for the
	// pair. The two SNOW rows differ in both values.
	struct Alg {
		uint32_t sel, aai;
		const char *name;
	} algs[] = {{0x00100000, 0x100, "AES"}, {0x00210000, 0x100, "3DES"}, {0x00400000, 0x10, "MD5"},
		    {0x00410000, 0x10, "SHA-1"}, {0x00430000, 0x10, "SHA-256"}, {0x00450000, 0x40, "SHA-512"},
		    {0x00600000, 0xC00, "SNOW f8"}, {0x00A00000, 0xC80, "SNOW f9"}, {0x00C00000, 0xC80, "ZUC-A"}};
	for (const Alg &a : algs) {
		uint32_t w[2];
		rta_program p;
		rta_program_init(&p, w, 2);
		ASSERT_GE(rta_operation(&p, a.sel, a.aai, OP_ALG_AS_INITFINAL, 0, DIR_ENC), 0);
		EXPECT_STREQ(ovx::sec_model::decode_command(w[0]).command, "OPERATION");
		EXPECT_STREQ(ovx::sec_model::decode_command(w[0]).operand, a.name);
	}
	uint32_t w[10];
	rta_program p;
	rta_program_init(&p, w, 10);
	p.ptr64 = true;
	// A braced list is evaluated from left to right, so the commands land in the program in the
	// order written. Each entry keeps the word index its command starts at, or a negative value
	// when the builder refused it.
	int at[] = {
		rta_shr_header(&p, SHARE_SERIAL, 1, RTA_HDR_SC),
		rta_key(&p, KEY2, 0, 0x1000, 16, 0),
		rta_proto_operation(&p, OP_TYPE_ENCAP_PROTOCOL, 0x11, 0x0C0C),
		rta_jump(&p, 0, RTA_JUMP_LOCAL, RTA_JUMP_TEST_ALL, RTA_JMP_SHRD),
		rta_mathi(&p, PROTO_OVERRIDE, MATH_FUN_RSHIFT, 16, VSEQ_OUT_SZ, 1, 0),
		rta_move(&p, RTA_MOVE, AB1, 0, OUT_FIFO, 0, MATH0, 0),
	};
	// In the order of at[]. The last move takes its length from MATH0 without RTA_IMM, so it must
	// read MOVE_LEN, where the moves above with a number and RTA_IMM read MOVE.
	const char *cmds[] = {"SHARED HEADER", "KEY", "PROTOCOL", "JUMP", "MATHI", "MOVE_LEN"};
	for (int i = 0; i < 6; i++) {
		// Checked before at[i] is used as an index into w.
		ASSERT_GE(at[i], 0) << i;
		EXPECT_STREQ(ovx::sec_model::decode_command(w[at[i]]).command, cmds[i]) << i;
	}
	EXPECT_STREQ(ovx::sec_model::decode_command(w[at[1]]).operand, "KEY2");
	EXPECT_STREQ(ovx::sec_model::decode_command(w[at[5]]).operand, "AB1");
}

} // namespace
