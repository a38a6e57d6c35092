/* The program record and the command encoders of the descriptor library. */
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "ovx_log.h"
#include "sec_desc_rta.h"
#include "sec_desc_tables.h"

namespace ovx::sec_desc {

// Builds a descriptor by appending command words to the caller's buffer. An encoder checks its
// arguments, mostly against tables picked by the current era, works out its size, asks no_room for
// that many words, and only then stores through put and inline_data, which do no checking and
// advance pc. A failed check ends in refuse, which leaves pc in place and makes
// rta_program_finalize fail, so a caller may emit a whole program and test just the final result.
// Returned positions serve the rta_patch functions, which rewrite one field in place. The era
// indexes the tables directly, so it must stay within 0 to 7.
uint32_t rta_sec_era = RTA_SEC_ERA_8;

namespace {

// Formats into a fixed buffer first, so a message longer than 255 characters is cut. The stdout
// form prints the text without func and adds no newline, which is why the message strings carry
// their own. A null p goes to the framework log.
void vlog(const rta_program *p, bool err, const char *func, const char *fmt, va_list ap)
{
	char body[256];
	vsnprintf(body, sizeof(body), fmt, ap);
	if (p && p->sink == rta_sink::stdout_lines) {
		fputs(err ? "ERR:" : "WARN:", stdout);
		fputs(body, stdout);
		fflush(stdout);
		return;
	}
	ovx_log(err ? OVX_LOG_ERR : OVX_LOG_WARNING, OVX_LOGTYPE_PMD, "PMD: %s(): %s\n", func,
		body);
}

uint32_t era() { return rta_sec_era; }
uint32_t era_shown() { return rta_sec_era + 1; }

uint32_t swab(uint32_t w) { return __builtin_bswap32(w); }

// Undoes the swap that store_word applied, so patching code can work on field values in host order
// whatever the program's byte order.
uint32_t load_word(const uint32_t *words, bool byte_swap, int pos)
{
	return byte_swap ? swab(words[pos]) : words[pos];
}
void store_word(uint32_t *words, bool byte_swap, int pos, uint32_t v)
{
	words[pos] = byte_swap ? swab(v) : v;
}

// Stores one word and advances pc without looking at capacity. Callers must have passed no_room
// for the whole command first.
void put(rta_program *p, uint32_t w) { store_word(p->words, p->byte_swap, (int)p->pc++, w); }

/* A 64-bit value whose eight bytes lie in the program's byte order. */
void put64(rta_program *p, uint64_t v)
{
	// The two halves swap places because put reverses bytes only within a word. On a little-endian
	// host with byte_swap, 0x1122334455667788 must lie in memory as 11 22 33 44 55 66 77 88, so
	// the high word goes first; without byte_swap the low word does.
	if (p->byte_swap) {
		put(p, (uint32_t)(v >> 32));
		put(p, (uint32_t)v);
	} else {
		put(p, (uint32_t)v);
		put(p, (uint32_t)(v >> 32));
	}
}

// Without ptr64 only the low 32 bits of the address are stored. The word count must agree with
// addr_words, which the encoders use when they ask for room.
void put_addr(rta_program *p, uint64_t a)
{
	if (p->ptr64)
		put64(p, a);
	else
		put(p, (uint32_t)a);
}

uint32_t addr_words(const rta_program *p) { return p->ptr64 ? 2 : 1; }

/* Words an immediate takes: by value one or two, copied or DMA'd (len + 3) / 4. */
uint32_t inline_words(uint32_t copy_flags, uint32_t length)
{
	// A copied 20-byte key takes 5 words and a copied length of 0 takes none. By value, a length
	// of 0 to 4 still takes one word and anything longer takes two. inline_data has to write the
	// same number.
	if (copy_flags & (RTA_COPY | RTA_DCOPY))
		return (length + 3) / 4;
	return length > 4 ? 2 : 1;
}

// The common exit for a refused command. Since pc does not move, the next accepted command lands
// at the position this one would have had. Pass counted as false where a refusal should leave
// instr_count alone, as rta_operation and __rta_inline_data do.
int refuse(rta_program *p, bool counted = true)
{
	p->error_pc = p->pc;
	// error_pc alone cannot show a refusal at position 0, as it would still read 0, so finalize
	// relies on this count.
	p->refusals++;
	if (counted)
		p->instr_count++;
	return -EINVAL;
}

/* Refuses a command of `n` words that would pass the buffer's end. */
bool no_room(rta_program *p, uint32_t n, const char *func)
{
	// Compares against the words left rather than adding n to pc, so a huge n cannot wrap around.
	// The first test keeps the subtraction from going below zero. With a capacity of 64 and pc at
	// 62, two words fit and three are refused.
	if (p->pc <= p->capacity && n <= p->capacity - p->pc)
		return false;
	rta_log_err(p, func,
		    "RTA: command does not fit in the descriptor buffer of %u words. "
		    "SEC PC: %d; Instr: %d\n",
		    p->capacity, p->pc, p->instr_count);
	return true;
}

int emitted(rta_program *p, uint32_t start)
{
	p->instr_count++;
	return (int)start;
}

/* The data of an immediate; the caller checked the room. */
void inline_data(rta_program *p, uint64_t v, uint32_t copy_flags, uint32_t length)
{
	// Nothing is fetched for a DMA immediate: its words are zeroed and pc moves past them, so the
	// commands that follow keep the positions they would have with a copied immediate.
	if (copy_flags & RTA_DCOPY) {
		rta_log_warn(p, "__rta_dma_data", "RTA: DCOPY not supported, DMA will be skipped\n");
		uint32_t n = (length + 3) / 4;
		memset(&p->words[p->pc], 0, n * 4);
		p->pc += n;
		return;
	}
	if (copy_flags & RTA_COPY) {
		uint32_t n = (length + 3) / 4;
		uint8_t *dst = reinterpret_cast<uint8_t *>(&p->words[p->pc]);
		// Clearing first leaves the unused tail of the last word zero: 5 bytes take 2 words, with
		// 3 zero bytes at the end. The bytes are copied as they stand in memory, so byte_swap does
		// not touch them.
		memset(dst, 0, n * 4);
		// A zero length skips the copy, so the address may then be null.
		if (length)
			memcpy(dst, reinterpret_cast<const void *>(static_cast<uintptr_t>(v)), length);
		p->pc += n;
		return;
	}
	if (length > 4)
		put64(p, v);
	else
		put(p, (uint32_t)v);
}

bool is_math(uint32_t r) { return r >= MATH0 && r <= MATH3; }
bool is_key(uint32_t r) { return r == KEY1 || r == KEY2; }
// Destinations handled as input FIFO targets, PK_A among them. A move to one from OUT_FIFO needs
// both offsets zero, one from a MATH register encodes the source offset, and one from the AB
// sources is refused.
bool is_ififo(uint32_t r) { return r == IN_FIFO || r == IFIFO_AB1 || r == IFIFO_AB2 || r == PK_A; }
bool is_ofifo_alt(uint32_t r) { return r == OUT_FIFO || r == ALT_SOURCE; }

/* The MOVE offset field and auxiliary bits, by source and destination; -1 after logging. */
int set_move_offset(const rta_program *p, uint32_t src, uint32_t src_offset, uint32_t dst,
		    uint32_t dst_offset, uint32_t *off, uint32_t *aux, bool *len16)
{
	// A MOVE word has a single 8-bit offset field for two possible offsets. Each source and
	// destination pair decides which of the two goes there; the other is either turned into
	// auxiliary bits, required to be zero, or left out of the command.
	static const char fn[] = "rta_move";
	*off = 0;
	*aux = 0;
	auto math_aux = [&](uint32_t o) {
		// Before era 6 the auxiliary bits are not used for MATH offsets, so the offset is accepted
		// and aux stays zero.
		if (era() < RTA_SEC_ERA_6)
			return 0;
		if (rta_math_offset_bits(o, aux)) {
			rta_log_err(p, fn,
				    "MOVE: Invalid offset in MATH register. SEC PC: %d; Instr: %d\n",
				    p->pc, p->instr_count);
			return -1;
		}
		return 0;
	};
	auto bad = [&](const char *what) {
		rta_log_err(p, fn, "MOVE: %s. SEC PC: %d; Instr: %d\n", what, p->pc, p->instr_count);
		return -1;
	};
	switch (src) {
	case CTX1:
	case CTX2:
		if (dst == DESC_BUF) {
			*off = dst_offset;
		} else if (is_key(dst)) {
			// Between a context and a key register only one side may have an offset, because both
			// would need the same field. A non-zero destination offset takes the field and sets an
			// auxiliary bit to tell it from a source offset.
			if (src_offset && dst_offset)
				return bad("Bad offset");
			if (dst_offset) {
				*off = dst_offset;
				*aux = 0x02000000;
			} else {
				*off = src_offset;
			}
		} else {
			*off = src_offset;
			// The source offset fills the field here, so an offset into the MATH register has to
			// travel in the auxiliary bits.
			if (is_math(dst) && math_aux(dst_offset))
				return -1;
			if (is_ofifo_alt(dst) && (src_offset & 3))
				return bad("Bad offset alignment");
		}
		break;
	case OUT_FIFO:
		if (dst == OUT_FIFO)
			return bad("Invalid DST");
		if (is_ififo(dst)) {
			if (src_offset || dst_offset)
				return bad("Offset should be zero");
		} else {
			*off = dst_offset;
		}
		break;
	case MATH0:
	case MATH1:
	case MATH2:
	case MATH3:
		// To an output FIFO or ALT_SOURCE the source offset is encoded and must be a multiple of
		// 4. To an input FIFO it is encoded with no alignment rule. For other destinations the
		// field holds the destination offset, and the source offset goes to the auxiliary bits
		// unless the target is a key register.
		if (is_ofifo_alt(dst)) {
			if (src_offset & 3)
				return bad("Bad offset alignment");
			*off = src_offset;
		} else if (is_ififo(dst)) {
			*off = src_offset;
		} else {
			*off = dst_offset;
			if (!is_key(dst) && math_aux(src_offset))
				return -1;
		}
		break;
	case DESC_BUF:
		// The field holds the offset in the descriptor, while the context offset is counted in
		// 16-byte units from bit 25 up: 32 gives 2 << 25, or 0x04000000. A remainder below 16 is
		// dropped.
		if (dst == CTX1 || dst == CTX2) {
			*off = src_offset;
			*aux = (dst_offset / 16) << 25;
		} else if (is_math(dst)) {
			*off = src_offset;
			if (math_aux(dst_offset))
				return -1;
		} else if (dst == DESC_BUF) {
			return bad("Invalid DST");
		} else if (is_ofifo_alt(dst) && (src_offset & 3)) {
			rta_log_err(p, fn,
				    "MOVE: Invalid offset alignment. SEC PC: %d; Instr %d\n", p->pc,
				    p->instr_count);
			return -1;
		} else {
			*off = src_offset;
		}
		break;
	case AB1:
	case AB2:
	case ABD:
	case IFIFO_ABD:
	case IFIFO_AB1:
	case IFIFO_AB2:
		if (is_ififo(dst) || dst == ALT_SOURCE)
			return bad("Bad DST");
		// This pair has no offset. Setting len16 lets rta_move use bits 8 to 15, normally the
		// offset field, as the upper half of a 16-bit length.
		if (dst == OUT_FIFO) {
			*off = 0;
			*len16 = true;
		} else {
			*off = dst_offset;
		}
		break;
	default:
		*off = 0;
		break;
	}
	return 0;
}

} // namespace

void rta_log_err(const rta_program *p, const char *func, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	vlog(p, true, func, fmt, ap);
	va_end(ap);
}

void rta_log_warn(const rta_program *p, const char *func, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	vlog(p, false, func, fmt, ap);
	va_end(ap);
}

// Resets the counters, header pointers and both format flags, so ptr64 and byte_swap must be set
// after this call and before the first encoder. Only the pointer to words is kept, so the buffer
// must outlive the program's use, and its old contents are not cleared.
void rta_program_init(rta_program *p, uint32_t *words, uint32_t capacity, rta_sink sink)
{
	*p = rta_program{};
	p->words = words;
	p->capacity = capacity;
	p->sink = sink;
}

uint32_t inline_flags(const rta_program *p, uint32_t key_location)
{
	switch (key_location) {
	case RTA_DATA_PTR:
		return 0;
	case RTA_DATA_IMMEDIATE:
		return RTA_IMM | RTA_COPY;
	case RTA_DATA_IMMEDIATE_DMA:
		return RTA_IMM | RTA_DCOPY;
	default:
		// An unknown location is treated as a pointer with a warning, not a refusal, so the
		// program can still finalize successfully.
		rta_log_warn(p, "inline_flags", "RTA: defaulting to RTA_DATA_PTR parameter type\n");
		return 0;
	}
}

int rta_shr_header(rta_program *p, uint32_t share, uint32_t start_index, uint32_t flags)
{
	static const char fn[] = "rta_shr_header";
	uint32_t start = p->pc;
	if (flags & ~shr_header_flags[era()]) {
		rta_log_err(p, fn, "SHR_DESC: Flag(s) not supported by SEC Era %d\n", era_shown());
		return refuse(p);
	}
	if (share > SHARE_ALWAYS) {
		rta_log_err(p, fn, "SHR_DESC: SHARE VALUE is not supported. SEC Program Line: %d\n",
			    p->pc);
		return refuse(p);
	}
	if (no_room(p, 1, fn))
		return refuse(p);
	// With a start index of 1, SHARE_SERIAL and RTA_HDR_SC the word is 0xB8811200. The low byte
	// stays zero because finalize adds the program's length there.
	uint32_t w = 0xB8800000u | (start_index & 0x3F) << 16 | share << 8;
	if (flags & RTA_HDR_SC)
		w |= 0x1000;
	put(p, w);
	// Only a header at position 0 is remembered. One emitted later is written like any other
	// command, but finalize does not put the length into it.
	if (start == 0)
		p->shared_hdr = &p->words[start];
	return emitted(p, start);
}

int rta_key(rta_program *p, uint32_t dst, uint32_t key_flags, uint64_t src, uint32_t length,
	    uint32_t flags)
{
	static const char fn[] = "rta_key";
	uint32_t start = p->pc;
	bool seq = flags & RTA_SEQ;
	if (key_flags & ~key_enc_flags[era()]) {
		rta_log_err(p, fn, "KEY: Flag(s) not supported by SEC Era %d\n", era_shown());
		return refuse(p);
	}
	// The sequence form carries no address or data, so flags that describe either are refused. VLF
	// and AIDF are in turn refused for the plain form, where their bits mean immediate and
	// scatter/gather.
	if (seq && (flags & (RTA_IMM | RTA_SGF))) {
		rta_log_err(p, fn, "SEQKEY: Invalid flag. SEC PC: %d; Instr: %d\n", p->pc,
			    p->instr_count);
		return refuse(p);
	}
	if (seq && (flags & (RTA_VLF | RTA_AIDF)) && era() < RTA_SEC_ERA_6) {
		rta_log_err(p, fn, "SEQKEY: Flag(s) not supported by SEC Era %d\n", era_shown());
		return refuse(p);
	}
	if (!seq && ((flags & (RTA_VLF | RTA_AIDF)) ||
		     ((flags & RTA_IMM) && (flags & RTA_SGF)))) {
		rta_log_err(p, fn, "KEY: Invalid flag. SEC PC: %d; Instr: %d\n", p->pc,
			    p->instr_count);
		return refuse(p);
	}
	if ((key_flags & RTA_KEY_PTS) && (key_flags & (RTA_KEY_ENC | RTA_KEY_NWB))) {
		rta_log_err(p, fn, "KEY: Invalid flag / destination. SEC PC: %d; Instr: %d\n",
			    p->pc, p->instr_count);
		return refuse(p);
	}
	uint32_t w = seq ? 0x08000000u : 0u;
	if (dst == KEY1)
		w |= 0x02000000;
	else if (dst == KEY2)
		w |= 0x04000000;
	else {
		rta_log_err(p, fn, "KEY: Invalid destination. SEC PC: %d; Instr: %d\n", p->pc,
			    p->instr_count);
		return refuse(p);
	}
	w |= length & 0x3FF;
	// EKT and TK have an effect only on an encrypted key; without RTA_KEY_ENC they pass the era
	// check but set no bits.
	if (key_flags & RTA_KEY_ENC) {
		w |= 0x00400000;
		if (key_flags & RTA_KEY_EKT)
			w |= 0x00100000;
		if (key_flags & RTA_KEY_TK)
			w |= 0x8000;
	}
	if (key_flags & RTA_KEY_NWB)
		w |= 0x00200000;
	if (key_flags & RTA_KEY_PTS)
		w |= 0x4000;
	// The same two bits have different meanings in the two forms: 0x00800000 is IMM for KEY and
	// AIDF for SEQ KEY, and 0x01000000 is SGF or VLF. The flag checks above keep the meanings from
	// mixing.
	if (!seq) {
		if (flags & RTA_IMM)
			w |= 0x00800000;
		if (flags & RTA_SGF)
			w |= 0x01000000;
	} else {
		if (flags & RTA_AIDF)
			w |= 0x00800000;
		if (flags & RTA_VLF)
			w |= 0x01000000;
	}
	// The command's length field holds the plain key length, but an encrypted key occupies more.
	// For 20 bytes, EKT rounds up to 24 and adds 12, giving 36 bytes or 9 words; without EKT it
	// rounds to 32 bytes or 8 words. Room must be reserved for the larger size.
	uint32_t data_len = length;
	if (key_flags & RTA_KEY_ENC)
		data_len = (key_flags & RTA_KEY_EKT) ? ((length + 7) & ~7u) + 12
						     : (length + 15) & ~15u;
	uint32_t copy = flags & (RTA_COPY | RTA_DCOPY);
	uint32_t n = 1;
	if (flags & RTA_IMM)
		n += copy ? (data_len + 3) / 4 : inline_words(0, data_len);
	else if (!seq)
		n += addr_words(p);
	if (no_room(p, n, fn))
		return refuse(p);
	put(p, w);
	if (flags & RTA_IMM) {
		if (copy) {
			/* the rounded-up tail of an encrypted key is padding */
			uint32_t words = (data_len + 3) / 4;
			// Only length bytes are read from the source. In the 20-byte EKT example that writes 5
			// words, and the loop below adds 4 zero words, so the command fills exactly the 9 it
			// reserved.
			inline_data(p, src, copy, length);
			uint32_t written = (length + 3) / 4;
			for (; written < words; written++)
				put(p, 0);
		} else {
			inline_data(p, src, 0, data_len);
		}
	} else if (!seq) {
		put_addr(p, src);
	}
	return emitted(p, start);
}

int rta_load(rta_program *p, uint64_t src, uint32_t dst, uint32_t offset, uint32_t length,
	     uint32_t flags)
{
	static const char fn[] = "rta_load";
	uint32_t start = p->pc;
	bool seq = flags & RTA_SEQ;
	bool imm = flags & RTA_IMM;
	if (length >= 256 || offset >= 256) {
		rta_log_err(p, fn, "LOAD: Bad length/offset passed. Should be 8 bits\n");
		return refuse(p);
	}
	// The search stops at the count of rows valid for this era, so a destination known only to
	// later eras is refused like an unknown one.
	const rta_load_row *row = nullptr;
	for (uint32_t i = 0; i < load_dst_sz[era()]; i++) {
		if (load_dst[i].operand == dst) {
			row = &load_dst[i];
			break;
		}
	}
	if (!row) {
		rta_log_err(p, fn, "LOAD: Invalid dst. SEC Program Line: %d\n", p->pc);
		return refuse(p);
	}
	if (imm && row->imm_rule == 2) {
		rta_log_err(p, fn, "LOAD: Invalid source type. SEC Program Line: %d\n", p->pc);
		return refuse(p);
	}
	if (!imm && row->imm_rule == 0) {
		rta_log_err(p, fn, "LOAD IMM: Invalid source type. SEC Program Line: %d\n", p->pc);
		return refuse(p);
	}
	bool len_ok = load_check_len_offset(*row, length, offset) == 0;
	// For DECO_CTRL the length and offset fields are themselves the control bits, so each is also
	// held against the mask of bits this era accepts.
	if (len_ok && dst == DECO_CTRL)
		len_ok = (length & ~load_len_mask_allowed[era()]) == 0 &&
			 (offset & ~load_off_mask_allowed[era()]) == 0;
	if (!len_ok) {
		rta_log_err(p, fn, "LOAD: Invalid length/offset. SEC Program Line: %d\n", p->pc);
		return refuse(p);
	}
	uint32_t copy = flags & (RTA_COPY | RTA_DCOPY);
	uint32_t n = 1;
	// DECO_CTRL has no trailing words, as its value is already in the command. The same exception
	// is repeated when writing below; the two must stay in step, or the space reserved and the
	// space used would differ.
	if (dst == DECO_CTRL)
		;
	else if (imm)
		n += inline_words(copy, length);
	else if (!seq)
		n += addr_words(p);
	if (no_room(p, n, fn))
		return refuse(p);
	uint32_t w = (seq ? 0x18000000u : 0x10000000u) | row->bits | (offset & 0xFF) << 8 |
		     (length & 0xFF);
	if (imm)
		w |= 0x00800000;
	put(p, w);
	if (dst == DECO_CTRL)
		;
	else if (imm)
		inline_data(p, src, copy, length);
	else if (!seq)
		put_addr(p, src);
	return emitted(p, start);
}

int rta_fifo_load(rta_program *p, uint32_t src, uint64_t address_or_value, uint32_t length,
		  uint32_t flags)
{
	static const char fn[] = "rta_fifo_load";
	uint32_t start = p->pc;
	bool seq = flags & RTA_SEQ;
	// A length that does not fit in 16 bits moves to a word of its own. Loading 70000 bytes
	// through a 64-bit address takes 4 words: the command, two for the address and one for the
	// length.
	bool ext = length >= 65536 || (flags & RTA_EXT);
	if (seq && (flags & (RTA_IMM | RTA_SGF))) {
		rta_log_err(p, fn, "SEQ FIFO LOAD: Invalid command\n");
		return refuse(p);
	}
	if (seq && (flags & RTA_VLF) && ext) {
		rta_log_err(p, fn, "SEQ FIFO LOAD: Invalid usage of VLF\n");
		return refuse(p);
	}
	// SKIP is accepted only in the sequence form.
	if (!seq && src == SKIP) {
		rta_log_err(p, fn, "FIFO LOAD: Invalid src\n");
		return refuse(p);
	}
	if (!seq && (flags & (RTA_VLF | RTA_AIDF))) {
		rta_log_err(p, fn, "FIFO LOAD: Invalid command\n");
		return refuse(p);
	}
	if (!seq && (flags & RTA_IMM) && ext) {
		rta_log_err(p, fn, "FIFO LOAD: Invalid usage of EXT and IMM\n");
		return refuse(p);
	}
	uint32_t bits;
	if (rta_map_lookup(fifo_load_table, fifo_load_table_sz[era()], src, &bits)) {
		rta_log_err(p, fn, "FIFO LOAD: Source value is not supported. SEC Program Line: %d\n",
			    p->pc);
		return refuse(p);
	}
	uint32_t n = 1 + (ext ? 1 : 0);
	if (!seq)
		n += (flags & RTA_IMM) ? inline_words(0, length) : addr_words(p);
	if (no_room(p, n, fn))
		return refuse(p);
	uint32_t w = (seq ? 0x28000000u : 0x20000000u) | bits;
	if (flags & RTA_CLASS1)
		w |= 0x02000000;
	if (flags & RTA_FLUSH1)
		w |= 0x10000;
	if (flags & RTA_LAST1)
		w |= 0x20000;
	if (flags & RTA_LAST2)
		w |= 0x40000;
	if (!seq && (flags & RTA_IMM))
		w |= 0x00800000;
	if (seq && (flags & RTA_VLF))
		w |= 0x01000000;
	if (ext)
		w |= 0x00400000;
	else
		w |= length & 0xFFFF;
	put(p, w);
	// The extended length comes after the address, not before it; the sequence form has no
	// address, so there the length follows the command directly.
	if (!seq) {
		if (flags & RTA_IMM)
			inline_data(p, address_or_value, 0, length);
		else
			put_addr(p, address_or_value);
	}
	if (ext)
		put(p, length);
	return emitted(p, start);
}

int rta_fifo_store(rta_program *p, uint32_t src, uint32_t flags)
{
	static const char fn[] = "rta_fifo_store";
	uint32_t start = p->pc;
	bool seq = flags & RTA_SEQ;
	// METADATA can be stored only in the sequence form, and then without EXT or CONT.
	if (src == METADATA && !seq) {
		rta_log_err(p, fn, "FIFO STORE: Invalid destination\n");
		return refuse(p);
	}
	if (src == METADATA && seq && (flags & (RTA_EXT | RTA_CONT))) {
		rta_log_err(p, fn, "SEQ FIFO STORE: Invalid flags\n");
		return refuse(p);
	}
	uint32_t bits;
	if (rta_map_lookup(fifo_store_table, fifo_store_table_sz[era()], src, &bits)) {
		rta_log_err(p, fn,
			    "FIFO STORE: Source type not supported. SEC Program Line: %d\n", p->pc);
		return refuse(p);
	}
	// The extended-length bit comes from the source's table row, not from a flag. Such a command
	// needs a length word after it, which is written as zero because this encoder takes no length
	// argument.
	uint32_t n = 1 + ((bits & 0x00400000) ? 1 : 0);
	if (no_room(p, n, fn))
		return refuse(p);
	uint32_t w = (seq ? 0x68000000u : 0x60000000u) | bits;
	if (flags & RTA_CONT)
		w |= 0x00800000;
	if (seq && (flags & RTA_VLF))
		w |= 0x01000000;
	if (flags & RTA_CLASS2)
		w |= 0x04000000;
	put(p, w);
	if (bits & 0x00400000)
		put(p, 0);
	return emitted(p, start);
}

int rta_store(rta_program *p, uint32_t src, uint32_t offset, uint32_t length, uint32_t)
{
	static const char fn[] = "rta_store";
	uint32_t start = p->pc;
	uint32_t bits;
	if (rta_map_lookup(store_src_table, store_src_table_sz[era()], src, &bits)) {
		rta_log_err(p, fn, "STORE: Invalid source. SEC PC: %d; Instr: %d\n", p->pc,
			    p->instr_count);
		return refuse(p);
	}
	/* offset and length are 8-bit fields: wider values would spill into the source bits */
	if (offset > 0xFF || length > 0xFF) {
		rta_log_err(p, fn, "STORE: Bad length/offset passed. Should be 8 bits\n");
		return refuse(p);
	}
	if (no_room(p, 1, fn))
		return refuse(p);
	// The opcode is fixed, with the bit that marks the sequence form in the other encoders, and no
	// address word follows. The flags argument is not read.
	put(p, 0x58000000u | bits | offset << 8 | length);
	return emitted(p, start);
}

int rta_move(rta_program *p, uint32_t type, uint32_t src, uint32_t src_offset, uint32_t dst,
	     uint32_t dst_offset, uint32_t length, uint32_t flags)
{
	static const char fn[] = "rta_move";
	uint32_t start = p->pc;
	uint32_t opcode;
	bool is_len = false;
	// Picks one of three opcodes. MOVEB needs era 7 and wins over RTA_IMM; MOVE, chosen by
	// RTA_IMM, takes length as a number; otherwise MOVE_LEN needs era 3 and takes length as the
	// code of a MATH register.
	if (type == RTA_MOVEB) {
		if (era() < RTA_SEC_ERA_7) {
			rta_log_err(p, fn,
				    "MOVE: MOVEB / MOVEDW not supported by SEC Era %d. SEC PC: %d; "
				    "Instr: %d\n",
				    era_shown(), p->pc, p->instr_count);
			return refuse(p);
		}
		opcode = 0x38000000;
	} else if (flags & RTA_IMM) {
		opcode = 0x78000000;
	} else {
		if (era() < RTA_SEC_ERA_3) {
			rta_log_err(p, fn,
				    "MOVE: MOVE_LEN not supported by SEC Era %d. SEC PC: %d; "
				    "Instr: %d\n",
				    era_shown(), p->pc, p->instr_count);
			return refuse(p);
		}
		if (length != MATH0 && length != MATH1 && length != MATH2 && length != MATH3) {
			rta_log_err(p, fn,
				    "MOVE: MOVE_LEN length must be MATH[0-3]. SEC PC: %d; Instr: %d\n",
				    p->pc, p->instr_count);
			return refuse(p);
		}
		opcode = 0x70000000;
		is_len = true;
	}
	uint32_t sbits, dbits;
	if (rta_map_lookup(move_src_table, move_src_table_sz[era()], src, &sbits)) {
		rta_log_err(p, fn, "MOVE: Invalid SRC. SEC PC: %d; Instr: %d\n", p->pc,
			    p->instr_count);
		return refuse(p);
	}
	if (rta_map_lookup(move_dst_table, move_dst_table_sz[era()], dst, &dbits)) {
		rta_log_err(p, fn, "MOVE: Invalid DST. SEC PC: %d; Instr: %d\n", p->pc,
			    p->instr_count);
		return refuse(p);
	}

	uint32_t off = 0, aux = 0;
	bool len16 = false;
	// set_move_offset has already logged the reason when it fails, so the command is only counted
	// here.
	if (set_move_offset(p, src, src_offset, dst, dst_offset, &off, &aux, &len16))
		return refuse(p);
	if (no_room(p, 1, fn))
		return refuse(p);
	uint32_t w = opcode | (off & 0xFF) << 8 | aux | sbits | dbits;
	// The flags of both classes share one bit, so giving either or both encodes the same word;
	// LAST works the same way.
	if (flags & (RTA_FLUSH1 | RTA_FLUSH2))
		w |= 0x04000000;
	if (flags & (RTA_LAST1 | RTA_LAST2))
		w |= 0x02000000;
	if (flags & RTA_WAITCOMP)
		w |= 0x01000000;
	if (is_len) {
		/* the selector of the length register; MATH2 and MATH3 take the next two */
		w |= (length - MATH0) & 3;
	} else {
		// Outside the 16-bit case only the low eight bits of the length are encoded, so callers
		// must keep it below 256.
		w |= len16 ? (length & 0xFFFF) : (length & 0xFF);
	}
	put(p, w);
	return emitted(p, start);
}

int rta_math(rta_program *p, uint32_t operand1, uint32_t function, uint64_t operand2,
	     uint32_t result, uint32_t length, uint32_t options)
{
	static const char fn[] = "rta_math";
	uint32_t start = p->pc;
	bool imm2 = options & RTA_IMM2;
	// With an immediate, operand2 is a plain number that may happen to equal an operand code, so
	// this test and the table lookup below both skip it. As a register, SEQ_IN_SZ is accepted only
	// with MATH_FUN_SHLD.
	if (!imm2 && operand2 == SEQ_IN_SZ && function != MATH_FUN_SHLD) {
		rta_log_err(p, fn, "MATH: Invalid operand. SEC PC: %d; Instr: %d\n", p->pc,
			    p->instr_count);
		return refuse(p);
	}
	// 0x4000 is the second-operand code for an immediate; a lookup replaces it when operand2 names
	// a register.
	uint32_t b1, b2 = 0x4000, br;
	if (rta_map_lookup(math_op1, math_op1_sz[era()], operand1, &b1)) {
		rta_log_err(p, fn, "MATH: operand1 not supported. SEC PC: %d; Instr: %d\n", p->pc,
			    p->instr_count);
		return refuse(p);
	}
	if (!imm2 && rta_map_lookup(math_op2, math_op2_sz[era()], (uint32_t)operand2, &b2)) {
		rta_log_err(p, fn, "MATH: operand2 not supported. SEC PC: %d; Instr: %d\n", p->pc,
			    p->instr_count);
		return refuse(p);
	}
	if (rta_map_lookup(math_result, math_result_sz[era()], result, &br)) {
		rta_log_err(p, fn, "MATH: result not supported. SEC PC: %d; Instr: %d\n", p->pc,
			    p->instr_count);
		return refuse(p);
	}
	if (function > MATH_FUN_SHLD) {
		rta_log_err(p, fn, "MATH: operator is not supported. SEC PC: %d; Instr: %d\n", p->pc,
			    p->instr_count);
		return refuse(p);
	}
	// Only 4 and 8 are accepted, as the length is ORed into the low bits of the command unmasked.
	if (length != 4 && length != 8) {
		rta_log_err(p, fn, "MATH: length is not supported. SEC PC: %d; Instr: %d\n", p->pc,
			    p->instr_count);
		return refuse(p);
	}
	// An 8-byte operation normally has a two-word immediate; option bit 26 shortens it to one, and
	// then only the low 32 bits of operand2 are stored.
	bool one_word = length == 4 || (options & (1u << 26));
	uint32_t n = 1 + (imm2 ? (one_word ? 1 : 2) : 0);
	if (no_room(p, n, fn))
		return refuse(p);
	// The remaining options go into the word as they are. RTA_IMM must be removed because its bit
	// is 8 and would turn a length of 4 into 12.
	put(p, 0xA8000000u | function << 20 | b1 | b2 | br | (options & ~(RTA_IMM | RTA_IMM2)) |
		       length);
	if (imm2) {
		if (one_word)
			put(p, (uint32_t)operand2);
		else
			put64(p, operand2);
	}
	return emitted(p, start);
}

int rta_mathi(rta_program *p, uint32_t operand, uint32_t function, uint32_t immediate,
	      uint32_t result, uint32_t length, uint32_t options)
{
	static const char fn[] = "rta_mathi";
	uint32_t start = p->pc;
	if (era() < RTA_SEC_ERA_6) {
		rta_log_err(p, fn,
			    "MATHI: Command not supported by SEC Era %d. SEC PC: %d; Instr: %d\n",
			    era_shown(), p->pc, p->instr_count);
		return refuse(p);
	}
	uint32_t bo, br;
	if (rta_map_lookup(math_op1, math_op1_sz[era()], operand, &bo)) {
		rta_log_err(p, fn, "MATHI: operand not supported. SEC PC: %d; Instr: %d\n", p->pc,
			    p->instr_count);
		return refuse(p);
	}
	if (rta_map_lookup(math_result, math_result_sz[era()], result, &br)) {
		rta_log_err(p, fn, "MATHI: result not supported. SEC PC: %d; Instr: %d\n", p->pc,
			    p->instr_count);
		return refuse(p);
	}
	if (function > MATH_FUN_SHLD) {
		rta_log_err(p, fn, "MATHI: operator is not supported. SEC PC: %d; Instr: %d\n",
			    p->pc, p->instr_count);
		return refuse(p);
	}
	if (no_room(p, 1, fn))
		return refuse(p);
	// The immediate is part of the command, in bits 4 to 11, so no word follows and only its low
	// eight bits count.
	put(p, 0xE8000000u | function << 20 | bo | br << 4 | (immediate & 0xFF) << 4 |
		       (options & 0x07000000) | (length & 0xF));
	return emitted(p, start);
}

int rta_jump(rta_program *p, uint32_t offset, uint32_t type, uint32_t test, uint32_t conditions)
{
	static const char fn[] = "rta_jump";
	uint32_t start = p->pc;
	uint32_t w = 0xA0000000u | (type & 3) << 22 | (test & 3) << 16 | (offset & 0xFF);
	// Each matched condition is removed from the set, so whatever is left has no encoding and
	// causes the refusal. The table is walked in full, with no limit by era.
	for (const rta_map_row &r : jump_test_cond) {
		if (conditions & r.operand) {
			w |= r.bits;
			conditions &= ~r.operand;
		}
	}
	if (conditions) {
		rta_log_err(p, fn, "JUMP: Invalid test condition. SEC PC: %d; Instr: %d\n", p->pc,
			    p->instr_count);
		return refuse(p);
	}
	if (no_room(p, 1, fn))
		return refuse(p);
	put(p, w);
	return emitted(p, start);
}

int rta_operation(rta_program *p, uint32_t selector, uint32_t aai, uint32_t state, uint32_t icv,
		  uint32_t direction)
{
	static const char fn[] = "rta_operation";
	uint32_t start = p->pc;
	const rta_alg_row *row = nullptr;
	for (uint32_t i = 0; i < alg_table_sz[era()]; i++) {
		if (alg_table[i].selector == selector) {
			row = &alg_table[i];
			break;
		}
	}
	// Refusals in this encoder do not raise instr_count, but they still count towards the failure
	// in finalize.
	if (!row) {
		rta_log_err(p, fn, "OPERATION: Invalid Command. SEC Program Line: %d\n", p->pc);
		return refuse(p, false);
	}
	if (row->aai_check && row->aai_check((uint16_t)(aai & 0x3FF0))) {
		rta_log_err(p, fn, "OPERATION: Bad AAI Type. SEC Program Line: %d\n", p->pc);
		return refuse(p, false);
	}
	// Direction is ORed into bit 0, so a larger value would spill into the ICV bit and the state
	// bits above it.
	if (direction != DIR_DEC && direction != DIR_ENC) {
		rta_log_err(p, fn, "Invalid Operation Command\n");
		return refuse(p, false);
	}
	if (no_room(p, 1, fn))
		return refuse(p, false);
	// The low four bits combine state, ICV check and direction: OP_ALG_AS_INITFINAL with
	// ICV_CHECK_ENABLE and DIR_ENC gives 0xC | 2 | 1, or 0xF.
	put(p, 0x80000000u | row->class_bits | selector | (aai & 0xFFF0) | (state & 0xC) |
		       (icv ? 2u : 0u) | direction);
	return emitted(p, start);
}

namespace {

const rta_proto_row *proto_row(uint32_t type, uint32_t id)
{
	for (uint32_t i = 0; i < proto_table_sz[era()]; i++) {
		const rta_proto_row &r = proto_table[i];
		// Bit 24 is what separates encapsulation from decapsulation, 0x07000000 against
		// 0x06000000. Clearing it lets one row, stored under the decapsulation type, serve both.
		if (r.type == (type & ~0x01000000u) && r.protocol_id == id)
			return &r;
	}
	return nullptr;
}

/* The protocol word's checks; logs and returns non-zero on a refusal. */
int proto_check(rta_program *p, const char *fn, uint32_t type, uint32_t id, uint32_t info)
{
	const rta_proto_row *row = proto_row(type, id);
	if (!row) {
		rta_log_err(p, fn, "PROTO_DESC: Operation Type Mismatch. SEC Program Line: %d\n",
			    p->pc);
		return -1;
	}
	// A row without a check accepts whatever protocol information is given. A DKP failure logs a
	// more exact message before the general one.
	if (row->check && row->check((uint16_t)info)) {
		if (row->check == __rta_dkp_proto)
			rta_log_err(p, "__rta_dkp_proto", "PROTO_DESC: Invalid DKP key (SRC,DST)\n");
		rta_log_err(p, fn, "PROTO_DESC: Bad PROTO Type. SEC Program Line: %d\n", p->pc);
		return -1;
	}
	return 0;
}

} // namespace

int rta_proto_operation(rta_program *p, uint32_t operation_type, uint32_t protocol_id,
			uint32_t protocol_info)
{
	static const char fn[] = "rta_proto_operation";
	uint32_t start = p->pc;
	if (proto_check(p, fn, operation_type, protocol_id & 0xFF, protocol_info & 0xFFFF))
		return refuse(p);
	if (no_room(p, 1, fn))
		return refuse(p);
	put(p, 0x80000000u | (operation_type & 0x07000000) | (protocol_id & 0xFF) << 16 |
		       (protocol_info & 0xFFFF));
	return emitted(p, start);
}

int rta_dkp_proto(rta_program *p, uint32_t protocol_id, uint32_t key_source,
		  uint32_t key_destination, uint32_t key_length, uint64_t key,
		  uint32_t key_location)
{
	static const char fn[] = "rta_dkp_proto";
	uint32_t start = p->pc;
	uint32_t id = protocol_id & 0xFF;
	// Source goes in bits 14 and 15, destination in 12 and 13, key length in the low 12. A 32-byte
	// key read through a pointer with an immediate destination gives 0x8020.
	uint32_t info = (key_source & 3) << 14 | (key_destination & 3) << 12 | (key_length & 0xFFF);
	// Besides rejecting other protocols, this keeps id & 7 within 0 to 5, the valid indexes of
	// mdpadlen.
	if (id < 0x20 || id > 0x25) {
		rta_log_err(p, fn, "PROTO_DESC: Operation Type Mismatch. SEC Program Line: %d\n",
			    p->pc);
		return refuse(p);
	}
	if (proto_check(p, fn, OP_TYPE_UNI_PROTOCOL, id, info))
		return refuse(p);
	uint32_t n = 1;
	uint32_t copy = 0;
	if (key_source == OP_PCL_DKP_SRC_PTR) {
		n += addr_words(p);
	} else if (key_source == OP_PCL_DKP_SRC_IMM) {
		copy = inline_flags(p, key_location) & (RTA_COPY | RTA_DCOPY);
		// An immediate source must have its key bytes in the descriptor, so a location that yields
		// no copy flag, such as RTA_DATA_PTR, is treated as a copy from the key's address.
		if (!copy)
			copy = RTA_COPY;
		n += (key_length + 3) / 4;
	}
	if (key_destination == OP_PCL_DKP_DST_IMM) {
		// A split key is two pads long. With a pad length of 20 bytes it needs 10 words; an
		// immediate 20-byte key already supplies 5, so 5 more are reserved and later zero-filled.
		// A key with more words than the split key is refused.
		uint32_t split_words = 2 * mdpadlen[id & 7] / 4;
		uint32_t key_words = key_source == OP_PCL_DKP_SRC_IMM ? (key_length + 3) / 4 : 0;
		if (key_words > split_words) {
			rta_log_err(p, fn, "PROTO_DESC: DKP doesn't currently support a smaller "
					   "descriptor\n");
			return refuse(p);
		}
		n += split_words - key_words;
	}
	if (no_room(p, n, fn))
		return refuse(p);
	put(p, 0x80000000u | id << 16 | info);
	if (key_source == OP_PCL_DKP_SRC_PTR)
		put_addr(p, key);
	else if (key_source == OP_PCL_DKP_SRC_IMM)
		inline_data(p, key, copy, key_length);
	/* the engine writes the split key over the area the immediate key began */
	while (p->pc < start + n)
		put(p, 0);
	return emitted(p, start);
}

int rta_seq_in_ptr(rta_program *p, uint32_t length, uint32_t flags)
{
	static const char fn[] = "rta_seq_in_ptr";
	uint32_t start = p->pc;
	if (flags & ~seq_in_ptr_flags[era()]) {
		rta_log_err(p, fn, "SEQ IN PTR: Flag(s) not supported by SEC Era %d\n", era_shown());
		return refuse(p);
	}
	if (no_room(p, 1, fn))
		return refuse(p);
	// The command is one word in each case, with no address after it, and holds only the low 16
	// bits of the length.
	uint32_t w = 0xF0000000u | (length & 0xFFFF);
	if (flags & RTA_RTO)
		w |= 0x00200000;
	if (flags & RTA_SOP)
		w |= 0x00080000;
	put(p, w);
	return emitted(p, start);
}

int rta_nfifo_load(rta_program *p, uint32_t src, uint32_t data, uint32_t length, uint32_t flags)
{
	static const char fn[] = "rta_nfifo_load";
	uint32_t start = p->pc;
	uint32_t sbits, dbits;
	if (rta_map_lookup(nfifo_src, nfifo_src_sz[era()], src, &sbits)) {
		rta_log_err(p, fn, "NFIFO: Invalid SRC. SEC PC: %d; Instr: %d\n", p->pc,
			    p->instr_count);
		return refuse(p);
	}
	if (rta_map_lookup(nfifo_data, sizeof(nfifo_data) / sizeof(nfifo_data[0]), data, &dbits)) {
		rta_log_err(p, fn, "NFIFO: Invalid data. SEC PC: %d; Instr: %d\n", p->pc,
			    p->instr_count);
		return refuse(p);
	}
	uint32_t fbits = 0;
	// Flags with no row in this era add no bits and cause no refusal, unlike unknown conditions in
	// rta_jump.
	for (uint32_t i = 0; i < nfifo_flags_sz[era()]; i++)
		if (flags & nfifo_flags[i].operand)
			fbits |= nfifo_flags[i].bits;
	if (no_room(p, 2, fn))
		return refuse(p);
	// This is a LOAD command with the immediate bit set and a length of 4; the word after it is
	// its data, the entry to be loaded. The two must stay adjacent, so room for both is checked at
	// once.
	put(p, 0x10FA0004u);
	put(p, dbits | sbits | fbits | (length & 0xFFF));
	return emitted(p, start);
}

int __rta_inline_data(rta_program *p, uint64_t value_or_address, uint32_t copy_flags,
		      uint32_t length)
{
	uint32_t start = p->pc;
	// Other flags are dropped, so a caller may pass the whole result of inline_flags. What is
	// written is raw data rather than a command, which is why instr_count does not change whether
	// it succeeds or is refused.
	copy_flags &= RTA_COPY | RTA_DCOPY;
	if (no_room(p, inline_words(copy_flags, length), "__rta_inline_data"))
		return refuse(p, false);
	inline_data(p, value_or_address, copy_flags, length);
	return (int)start;
}

int rta_patch_jmp(uint32_t *words, bool byte_swap, int jump_position, int target)
{
	// A refused encoder returns a negative value, so its result may be passed on unchecked and
	// nothing is touched. There is no upper limit here: the position must lie inside the buffer,
	// on a jump already emitted.
	if (jump_position < 0 || target < 0)
		return -EINVAL;
	uint32_t w = load_word(words, byte_swap, jump_position);
	// The jump distance is counted in words from the jump itself and kept in eight bits. From 5 to
	// 12 it is 7; from 10 back to 4 it is -6, stored as 0xFA.
	w = (w & ~0xFFu) | ((uint32_t)(target - jump_position) & 0xFF);
	store_word(words, byte_swap, jump_position, w);
	return 0;
}

int rta_patch_move(uint32_t *words, bool byte_swap, int move_position, int target)
{
	if (move_position < 0 || target < 0)
		return -EINVAL;
	uint32_t w = load_word(words, byte_swap, move_position);
	// The target is a word position, but the MOVE offset field counts bytes: word 10 becomes 40,
	// stored as 0x28 in bits 8 to 15. The 6-bit mask keeps the result at 252 or less, so it fits.
	w = (w & ~0xFF00u) | (((uint32_t)target & 0x3F) * 4) << 8;
	store_word(words, byte_swap, move_position, w);
	return 0;
}

int rta_patch_header(uint32_t *words, bool byte_swap, int header_position, int target)
{
	if (header_position < 0 || target < 0)
		return -EINVAL;
	uint32_t w = load_word(words, byte_swap, header_position);
	// Replaces the start index that rta_shr_header wrote. These bits lie apart from the length
	// added by finalize, so the two can happen in either order.
	w = (w & ~0x003F0000u) | ((uint32_t)target & 0x3F) << 16;
	store_word(words, byte_swap, header_position, w);
	return 0;
}

int rta_program_finalize(rta_program *p)
{
	static const char fn[] = "rta_program_finalize";
	// Exceeding the engine's limit is only a warning. With a buffer of more than 64 words the
	// length is still returned, so a caller that cares must compare it itself.
	if (p->pc > SEC_DESC_MAX_WORDS)
		rta_log_warn(p, fn, "Descriptor Size exceeded max limit of 64 words\n");
	if (p->refusals || p->error_pc) {
		rta_log_err(p, fn, "Descriptor creation error\n");
		return -EINVAL;
	}
	uint32_t *hdr = p->shared_hdr ? p->shared_hdr : p->job_hdr;
	if (hdr) {
		uint32_t w = p->byte_swap ? swab(*hdr) : *hdr;
		// The length is added, not replaced, so finalize must run once per program; a second call
		// would add it again. A 20-word program turns a header of 0xB8811200 into 0xB8811214.
		w += p->pc;
		*hdr = p->byte_swap ? swab(w) : w;
	}
	return (int)p->pc;
}

int desc_inline_query(int room, uint32_t *mask, const uint32_t *key_lens, uint32_t count)
{
	*mask = 0;
	for (uint32_t i = 0; i < count; i++) {
		// Eight bytes are held back for each later key, enough for its address, so an early long
		// key cannot use up the space the others need at the least.
		int later = (int)(count - i - 1) * 8;
		// Keys are taken in order and never reconsidered. With 50 bytes and keys of 40 and 20, the
		// first fits (50 - 40 - 8 = 2) and leaves 10, the second becomes an address, and the
		// result is mask 1 with 2 bytes left. With 60 bytes both fit exactly, giving mask 3. The
		// mask has 32 bits, so count must not exceed 32.
		if (room - (int)key_lens[i] - later >= 0) {
			*mask |= 1u << i;
			room -= (int)key_lens[i];
		} else {
			room -= 8;
		}
	}
	return room;
}

int rta_keys_inline_mask(int remaining, const uint32_t *key_lens, uint32_t count,
			 uint32_t *mask)
{
	// The mask is written even when this fails, so it is meaningful only after a return of 0.
	return desc_inline_query(remaining, mask, key_lens, count) < 0 ? -EINVAL : 0;
}

} // namespace ovx::sec_desc
