/* The security-engine model's own reading of the command words: names for the trace, and their decoding. */
#include <stdio.h>
#include <string.h>

#include "sec_model.h"
#include "sec_run.h"

namespace ovx::sec_model {

using namespace exec;

namespace {

// A row pairs a field value, shifted and masked as the comment over each table says, with its
// trace name. Rows need no order, but a code must not appear twice in one table, because lookup
// stops at the first match.
struct name_row {
	uint32_t code;
	const char *name;
};

// Scans from the first row and gives null for a code without a row. decode_command turns that null
// into "?", and algorithm_known turns it into false.
const char *lookup(const name_row *rows, size_t n, uint32_t code)
{
	for (size_t i = 0; i < n; i++)
		if (rows[i].code == code)
			return rows[i].name;
	return nullptr;
}
// The argument must be the array itself: with a pointer, sizeof would give the wrong row count.
#define LOOKUP(t, c) lookup(t, sizeof(t) / sizeof(t[0]), c)

// A command without a row here leaves decode_command before its switch, so a new case there also
// needs a row.
const name_row command_names[] = {
	{C_KEY, "KEY"}, {C_SEQ_KEY, "SEQ KEY"}, {C_LOAD, "LOAD"}, {C_SEQ_LOAD, "SEQ LOAD"},
	{C_FIFO_LOAD, "FIFO LOAD"}, {C_SEQ_FIFO_LOAD, "SEQ FIFO LOAD"}, {C_MOVEB, "MOVEB"},
	{C_STORE, "STORE"}, {C_SEQ_STORE, "SEQ STORE"}, {C_FIFO_STORE, "FIFO STORE"},
	{C_SEQ_FIFO_STORE, "SEQ FIFO STORE"}, {C_MOVE_LEN, "MOVE_LEN"}, {C_MOVE, "MOVE"},
	{C_OPERATION, "OPERATION"}, {C_JUMP, "JUMP"}, {C_MATH, "MATH"}, {C_JOB_HDR, "JOB HEADER"},
	{C_SHR_HDR, "SHARED HEADER"}, {C_MATHI, "MATHI"}, {C_SEQ_IN_PTR, "SEQ IN PTR"},
	{C_SEQ_OUT_PTR, "SEQ OUT PTR"},
};

/* LOAD destinations and STORE sources: (class << 8) | register field (bits 16..22). */
const name_row class_regs[] = {
	{0x120, "CTX1"}, {0x220, "CTX2"}, {0x140, "KEY1"}, {0x240, "KEY2"},
	{0x308, "MATH0"}, {0x309, "MATH1"}, {0x30A, "MATH2"}, {0x30B, "MATH3"},
	{0x307, "PROTO_OVERRIDE"}, {0x306, "DECO_CTRL"}, {0x340, "DESC_BUF"},
	{0x101, "KEY1_SZ"}, {0x201, "KEY2_SZ"}, {0x102, "DATA1_SZ"}, {0x202, "DATA2_SZ"},
	{0x103, "ICV1_SZ"}, {0x203, "ICV2_SZ"}, {0x10B, "AAD1_SZ"}, {0x10C, "IV1_SZ"},
	{0x07A, "INFO_FIFO"}, {0x07C, "IN_FIFO"}, {0x07E, "OUT_FIFO"}, {0x006, "CLASS_CTRL"},
};

/* FIFO LOAD input types: (class << 4) | type (bits 19..21). */
const name_row fifo_load_types[] = {
	{0x00, "SKIP"}, {0x12, "MSG1"}, {0x22, "MSG2"}, {0x32, "MSG_IN_SNOOP"},
	{0x33, "MSG_OUT_SNOOP"}, {0x14, "IV1"}, {0x24, "IV2"}, {0x16, "AAD1"}, {0x17, "ICV1"},
	{0x27, "ICV2"}, {0x05, "BIT_DATA"},
};

/* FIFO STORE output types (bits 16..21). */
const name_row fifo_store_types[] = {
	{0x30, "MSG"}, {0x3F, "SKIP"}, {0x3E, "METADATA"}, {0x31, "MSG_CKSUM"},
	{0x28, "OUT_FIFO"}, {0x24, "KEY"}, {0x26, "MDHA_SPLIT_KEY"}, {0x34, "RNG"},
};

/* MOVE sources (bits 20..23, with the class bits for the input FIFO paths). */
const name_row move_srcs[] = {
	{0x00, "CTX1"}, {0x01, "CTX2"}, {0x02, "OUT_FIFO"}, {0x03, "DESC_BUF"}, {0x04, "MATH0"},
	{0x05, "MATH1"}, {0x06, "MATH2"}, {0x07, "MATH3"}, {0x08, "IFIFO_ABD"},
	{0x19, "IFIFO_AB1"}, {0x09, "IFIFO_AB2"}, {0x0A, "ABD"}, {0x1A, "AB1"}, {0x2A, "AB2"},
};
// The destination field has its own numbering: 0x8 is IFIFO_AB1 here but IFIFO_ABD among the
// sources, so the two tables cannot be merged.
const name_row move_dsts[] = {
	{0x0, "CTX1"}, {0x1, "CTX2"}, {0x2, "OUT_FIFO"}, {0x3, "DESC_BUF"}, {0x4, "MATH0"},
	{0x5, "MATH1"}, {0x6, "MATH2"}, {0x7, "MATH3"}, {0x8, "IFIFO_AB1"}, {0x9, "IFIFO_AB2"},
	{0xA, "IN_FIFO"}, {0xC, "PK_A"}, {0xD, "KEY1"}, {0xE, "KEY2"}, {0xF, "ALT_SOURCE"},
};

/* MATH operand 1 and result fields. */
const name_row math_src1[] = {
	{0x0, "MATH0"}, {0x1, "MATH1"}, {0x2, "MATH2"}, {0x3, "MATH3"}, {0x7, "PROTO_OVERRIDE"},
	{0x8, "SEQ_IN_SZ"}, {0x9, "SEQ_OUT_SZ"}, {0xA, "VSEQ_IN_SZ"}, {0xB, "VSEQ_OUT_SZ"},
	{0xC, "ZERO"}, {0xF, "ONE"},
};
// Unlike operand 1, the result field has no ZERO, and 0xF means that the value is dropped and just
// the flags remain.
const name_row math_dest[] = {
	{0x0, "MATH0"}, {0x1, "MATH1"}, {0x2, "MATH2"}, {0x3, "MATH3"}, {0x7, "PROTO_OVERRIDE"},
	{0x8, "SEQ_IN_SZ"}, {0x9, "SEQ_OUT_SZ"}, {0xA, "VSEQ_IN_SZ"}, {0xB, "VSEQ_OUT_SZ"},
	{0xF, "NONE"},
};

/* OPERATION algorithms (bits 16..23). */
const name_row algorithms[] = {
	{0x10, "AES"}, {0x20, "DES"}, {0x21, "3DES"}, {0x40, "MD5"}, {0x41, "SHA-1"},
	{0x42, "SHA-224"}, {0x43, "SHA-256"}, {0x44, "SHA-384"}, {0x45, "SHA-512"},
	{0x50, "RNG"}, {0x60, "SNOW f8"}, {0x70, "KASUMI"}, {0xA0, "SNOW f9"},
	{0xB0, "ZUC-E"}, {0xC0, "ZUC-A"}, {0x90, "CRC"}, {0x30, "ARC4"},
};

} // namespace

// Execution depends on this trace table too: do_operation refuses an algorithm without a row as
// not supported. One with a row but no implementation, such as KASUMI in class 1, gets further and
// ends as not modelled.
bool exec::algorithm_known(uint32_t alg)
{
	return LOOKUP(algorithms, alg) != nullptr;
}

// In the result "?" marks a field whose value has no name, while an empty string means there is
// nothing to name for that command.
decoded decode_command(uint32_t w)
{
	decoded d{"?", "", ""};
	const char *c = LOOKUP(command_names, cmd_of(w));
	if (!c)
		return d;
	d.command = c;
	const char *n = nullptr;
	switch (cmd_of(w)) {
	case C_KEY:
	case C_SEQ_KEY:
		n = cls_of(w) == 1 ? "KEY1" : cls_of(w) == 2 ? "KEY2" : nullptr;
		break;
	case C_LOAD:
	case C_SEQ_LOAD:
	case C_STORE:
	case C_SEQ_STORE:
		// Class 1 with register field 0x20 gives 0x120, CTX1. do_load and do_seq_store build the
		// same number.
		n = LOOKUP(class_regs, cls_of(w) << 8 | ((w >> 16) & 0x7F));
		break;
	case C_FIFO_LOAD:
	case C_SEQ_FIFO_LOAD:
		// Class 1 with type 2 gives 0x12, MSG1; class 2 with the same type gives 0x22, MSG2.
		n = LOOKUP(fifo_load_types, cls_of(w) << 4 | ((w >> 19) & 7));
		break;
	case C_FIFO_STORE:
	case C_SEQ_FIFO_STORE:
		n = LOOKUP(fifo_store_types, (w >> 16) & 0x3F);
		break;
	case C_MOVE:
	case C_MOVEB:
	case C_MOVE_LEN: {
		uint32_t s = (w >> 20) & 0xF;
		// Just these two sources change meaning with the class: 0xA with class 1 becomes 0x1A,
		// AB1. For the others the class bits are left out, since a row would no longer match with
		// them.
		if (s == 0x9 || s == 0xA)
			s |= cls_of(w) << 4;
		n = LOOKUP(move_srcs, s);
		const char *t = LOOKUP(move_dsts, (w >> 16) & 0xF);
		d.target = t ? t : "?";
		break;
	}
	case C_MATH: {
		n = LOOKUP(math_src1, (w >> 16) & 0xF);
		const char *t = LOOKUP(math_dest, (w >> 8) & 0xF);
		d.target = t ? t : "?";
		break;
	}
	case C_MATHI: {
		n = LOOKUP(math_src1, (w >> 16) & 0xF);
		// MATHI has its result four bits higher than MATH, because bits 4 to 11 hold its
		// immediate.
		const char *t = LOOKUP(math_dest, (w >> 12) & 0xF);
		d.target = t ? t : "?";
		break;
	}
	case C_OPERATION:
		// This must be tested before the algorithm table: protocol identifiers use the same bits,
		// and the PDCP identifier 0x42 would otherwise be shown as SHA-224.
		if (is_protocol(w)) {
			d.command = "PROTOCOL";
			n = "";
		} else {
			n = LOOKUP(algorithms, (w >> 16) & 0xFF);
		}
		break;
	default:
		n = "";
		break;
	}
	d.operand = n ? n : "?";
	return d;
}

const char *outcome_name(outcome o)
{
	// There is no default case, so a compiler that checks enum switches can point out a missing
	// enumerator. The return at the end covers values outside the enum.
	switch (o) {
	case outcome::ok: return "ok";
	case outcome::icv_mismatch: return "ICV mismatch";
	case outcome::malformed: return "malformed descriptor or frame";
	case outcome::bad_length: return "bad length";
	case outcome::not_supported: return "command or era not supported";
	case outcome::not_modelled: return "algorithm not modelled";
	case outcome::dma_fault: return "DMA fault";
	case outcome::halted: return "halted with user status";
	}
	return "?";
}

// Zero is returned for success alone. A halt carries the JUMP's own status byte in the word, so
// the submitter can tell one halt from another.
uint32_t status::of(const result &r)
{
	switch (r.status) {
	case outcome::ok: return 0;
	case outcome::icv_mismatch: return ICV;
	case outcome::malformed: return MALFORMED;
	case outcome::bad_length: return BAD_LENGTH;
	case outcome::not_supported: return NOT_SUPPORTED;
	case outcome::not_modelled: return NOT_MODELLED;
	case outcome::dma_fault: return DMA_FAULT;
	case outcome::halted: return USER_HALT | r.user_status;
	}
	// A value outside the enum is reported as an error, not as success.
	return MALFORMED;
}

} // namespace ovx::sec_model
