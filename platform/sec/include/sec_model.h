/*
 * A security-engine model that executes shared descriptors: it decodes the
 * command words with its own tables (never the descriptor library's),
 * checks them, and runs what the shared-descriptor builders emit on
 * OpenSSL's ciphers and MACs, so that every result is judged by a library
 * nobody here wrote.
 *
 *   model::Dma dma;                 // every address goes through it
 *   sec_model::Engine sec(dma);
 *   auto r = sec.run_shared({desc_iova, len, {true, false}}, in, out, 0);
 *   if (r.status == sec_model::outcome::ok) ... r.out_len bytes written
 *
 * Modelled: KEY, (SEQ) LOAD, (SEQ) FIFO LOAD and STORE, SEQ STORE, MOVE,
 * MOVEB, MOVE_LEN, MATH, MATHI, JUMP (local, halt with user status),
 * OPERATION for AES-CBC/CTR/GCM, AES-CMAC (the MAC in the class-1 context,
 * checked against an ICV1), 3DES-CBC and HMAC-MD5/SHA-1/SHA-2, and
 * class-1 input moved on untouched (the PDCP NULL and copy-frame paths). Keys
 * that a shared descriptor loaded stay with it for its later frames (its
 * SHRD condition then reads true), keyed by its address and words.
 * HMACs run from split keys (the inner and outer states, on nettle): an
 * OPERATION with a raw key (AAI 0x10) turns the key register into its split
 * key, one with precomputed keys (0x40) resumes from the register.
 * PROTOCOL: the derived-key protocol (the split key; with an immediate
 * key the command and its key in the descriptor become a KEY of the split
 * key) and IPsec ESP tunnel encapsulation and decapsulation (RFC 4303:
 * NULL, 3DES-CBC, AES-CBC, AES-CTR with HMAC-MD5/SHA-1-96, HMAC-SHA-2 half
 * digests, AES-CMAC-96; IVs from a seeded generator; the sequence number
 * written back into the descriptor).
 * LTE PDCP user plane and control plane (one algorithm or a mixed pair):
 * NULL and AES on OpenSSL, SNOW 3G and ZUC on libipsec-mb where it is
 * built ("algorithm not modelled" elsewhere). Other protocols answer
 * "command or era not supported".
 * The control plane's integrity-only descriptors run as commands: a SEQ IN
 * PTR that returns the input sequence to its start, MOVEs into the class-1
 * input FIFO, a MOVE_LEN out of an input FIFO that waits for the loads
 * after it, and class-2 SNOW 3G f9 and ZUC authentication from the
 * context the descriptor built (on libipsec-mb, as above).
 */
#ifndef SEC_MODEL_H
#define SEC_MODEL_H

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model_dma.h"

struct evp_cipher_st;
struct evp_cipher_ctx_st;

namespace ovx::sec_model {

enum class outcome {
	ok,
	icv_mismatch,
	malformed,     /* descriptor or frame that cannot be run */
	bad_length,    /* data shorter or longer than the commands need */
	not_supported, /* command or era not supported */
	not_modelled,  /* algorithm not modelled */
	dma_fault,
	halted,        /* halted with user status */
};
const char *outcome_name(outcome o);
/* The DECO condition code of a frame that completed with its HFN at the threshold. */
constexpr uint8_t hfn_threshold_code = 0xF1;

struct result {
	outcome status = outcome::ok;
	uint8_t user_status = 0; /* for outcome::halted */
	uint32_t out_len = 0;    /* bytes written to the output sequence */
	/* ok, but the PDCP HFN matches or exceeds the PDB's HFN threshold: the
	 * output is whole; front-ends report it as the engine's DECO warning
	 * (condition code hfn_threshold_code) */
	bool hfn_threshold = false;
	std::string why;         /* what the model objected to */
};

/* The status word a queue-manager front-end returns a frame with (0: success). */
namespace status {
constexpr uint32_t SRC_CCB = 0x20000000u;
constexpr uint32_t ICV = SRC_CCB | 0x0A,      /* the ICV did not verify */
	MALFORMED = SRC_CCB | 0x01,            /* descriptor that cannot be run */
	BAD_LENGTH = SRC_CCB | 0x02,           /* data shorter or longer than the commands need */
	NOT_SUPPORTED = SRC_CCB | 0x03,        /* command or era not supported */
	NOT_MODELLED = SRC_CCB | 0x04,         /* algorithm not modelled */
	DMA_FAULT = SRC_CCB | 0x05,            /* an address outside memory */
	BAD_FRAME = SRC_CCB | 0x06;            /* frame or context the engine cannot read */
constexpr uint32_t USER_HALT = 0x30000000u;   /* | the user status */
uint32_t of(const result &r);
} // namespace status

struct segment {
	uint64_t iova;
	uint32_t len;
};

/* How the descriptor's words lie in memory. */
struct word_form {
	bool ptr64 = true;
	bool byte_swap = false;
};

struct descriptor {
	uint64_t iova;
	uint32_t words; /* the length the front-end gives */
	word_form form;
};

/* The command and its main operand as this model reads a word. */
struct decoded {
	const char *command;
	const char *operand; /* data type, register, source; "" when none */
	const char *target;  /* MOVE destination, MATH result; "" when none */
};
decoded decode_command(uint32_t word);

/*
 * A job descriptor as this model reads it (each field a word of the job's
 * own word order):
 *   header    0xB0800000 | 0x1000 when a shared descriptor follows | length
 *   pointer   the shared descriptor's address (when 0x1000)
 *   SEQ OUT PTR, SEQ IN PTR: 0xF8000000 / 0xF0000000 | 0x01000000 when the
 *             address is a scatter-gather table | 0x00400000 when the length
 *             is in a word after the address | length (bits 0..15); the address
 *   LOAD      0x16870004 (PROTO_OVERRIDE, immediate, 4 bytes) and the value
 */
struct job {
	uint64_t iova;
	word_form form;
	word_form shared_form; /* the shared descriptor's own word order */
};
/* Resolves a scatter-gather table of `len` bytes of data at `table`; false: malformed. */
using sg_resolver = std::function<bool(uint64_t table, uint32_t len, std::vector<segment> *out)>;

/*
 * The provider's implementation of each cipher, fetched once per engine,
 * and contexts already keyed: a frame with a key seen lately only sets its
 * IV (the key schedule, and GCM's hash table, are the set-up that costs).
 */
class cipher_cache {
public:
	struct keyed_ctx {
		const evp_cipher_st *cipher = nullptr;
		int enc = 0;
		std::vector<uint8_t> key;
		evp_cipher_ctx_st *ctx = nullptr;
		size_t iv_len = 0; /* the IV length the context was last given */
		uint64_t used = 0;
	};
	cipher_cache() = default;
	~cipher_cache();
	cipher_cache(const cipher_cache &) = delete;
	cipher_cache &operator=(const cipher_cache &) = delete;
	const evp_cipher_st *get(const evp_cipher_st *legacy);
	/* A context keyed with key for cipher in direction enc; null: OpenSSL refused it. */
	keyed_ctx *keyed(const evp_cipher_st *cipher, int enc, const uint8_t *key, size_t key_len);

private:
	static constexpr size_t max_contexts = 8;
	std::vector<std::pair<const evp_cipher_st *, evp_cipher_st *>> fetched_;
	std::vector<keyed_ctx> contexts_;
	uint64_t clock_ = 0;
};

class Engine {
public:
	explicit Engine(model::Dma &dma);
	~Engine();
	Engine(const Engine &) = delete;
	Engine &operator=(const Engine &) = delete;
	/* Runs one frame of the shared descriptor at d over in, writing out. */
	result run_shared(const descriptor &d, const std::vector<segment> &in,
			  const std::vector<segment> &out, uint32_t override_word);
	/* Runs a job descriptor and the shared descriptor it points at. */
	result run_job(const job &j, const sg_resolver &sg);
	/* Forgets every descriptor run so far (their keys and SHRD state). */
	void forget();
	/* Seeds the generator of ESP IVs (a run is then repeatable). */
	void seed_iv(uint64_t seed) { iv_state_ = seed ? seed : 1; }

	struct retained {
		std::vector<uint8_t> key1, key2;
	};
	/* the frame's working buffers and the descriptors read lately, kept across frames */
	struct frame_state;

private:
	model::Dma &dma_;
	uint64_t iv_state_ = 0x9E3779B97F4A7C15ull;
	cipher_cache ciphers_;
	std::map<std::pair<uint64_t, std::vector<uint32_t>>, retained> shared_;
	std::unique_ptr<frame_state> frame_;
};

} // namespace ovx::sec_model

#endif
