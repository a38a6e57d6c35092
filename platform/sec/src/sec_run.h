/*
 * What the engine's execution and its protocols share: the command codes
 * and fields they act on, and one job's run over its descriptor.
 */
#ifndef SEC_RUN_H
#define SEC_RUN_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <openssl/evp.h>

#include "sec_model.h"
#include "sec_split_key.h"

namespace ovx::sec_model {

namespace exec {

constexpr unsigned MAX_WORDS = 64;
constexpr unsigned MAX_STEPS = 4096; /* a jump loop ends as a malformed descriptor */

enum cmd : uint8_t {
	C_KEY = 0x00, C_SEQ_KEY = 0x01, C_LOAD = 0x02, C_SEQ_LOAD = 0x03, C_FIFO_LOAD = 0x04,
	C_SEQ_FIFO_LOAD = 0x05, C_MOVEB = 0x07, C_STORE = 0x0A, C_SEQ_STORE = 0x0B,
	C_FIFO_STORE = 0x0C, C_SEQ_FIFO_STORE = 0x0D, C_MOVE_LEN = 0x0E, C_MOVE = 0x0F,
	C_OPERATION = 0x10, C_JUMP = 0x14, C_MATH = 0x15, C_JOB_HDR = 0x16, C_SHR_HDR = 0x17,
	C_MATHI = 0x1D, C_SEQ_IN_PTR = 0x1E, C_SEQ_OUT_PTR = 0x1F,
};

inline uint32_t cmd_of(uint32_t w) { return w >> 27; }
inline uint32_t cls_of(uint32_t w) { return (w >> 25) & 3; }

/* Whether this reading of the words names an OPERATION's algorithm. */
bool algorithm_known(uint32_t alg);

/* An OPERATION that runs a protocol rather than a class's algorithm. */
inline bool is_protocol(uint32_t w)
{
	uint32_t t = (w >> 24) & 7;
	return cmd_of(w) == C_OPERATION && (t == 0 || t == 6 || t == 7);
}

/* memcpy that accepts empty ranges (an empty vector's data() may be null). */
inline void copy_bytes(void *to, const void *from, size_t n)
{
	if (n)
		memcpy(to, from, n);
}

struct failure {
	outcome status;
	std::string why;
};

struct class1_state {
	bool set = false;
	uint32_t alg = 0, aai = 0, dir = 0, icv = 0;
	EVP_CIPHER_CTX *ctx = nullptr; /* the engine's, keyed for this frame's key */
	bool started = false, done = false;
	bool tag_given = false; /* a GCM check's expected tag, given this frame */
};

/* Class 1's CMAC: the MAC runs on OpenSSL and ends in the context register. */
struct cmac_owner {
	EVP_MAC_CTX *ctx = nullptr;
	cmac_owner() = default;
	cmac_owner(const cmac_owner &) = delete;
	cmac_owner &operator=(const cmac_owner &) = delete;
	~cmac_owner() { reset(); }
	void reset()
	{
		EVP_MAC_CTX_free(ctx);
		ctx = nullptr;
	}
};

struct class2_state {
	bool set = false;
	uint32_t alg = 0, aai = 0, icv = 0;
	split_hmac mac;
	bool started = false, done = false;
};

/* SNOW 3G f9 and ZUC authentication: the PDCP integrity of class 2, from its context. */
inline bool is_pdcp_auth(const class2_state &c) { return c.alg == 0xA0 || c.alg == 0xC0; }

/*
 * A MOVE or MOVE_LEN out of an input FIFO path to the output FIFO passes
 * on what class 1 or 2 is given: what the path does not hold yet it takes
 * from the loads that follow.
 */
struct pending_move {
	uint32_t cls = 0; /* 0: none */
	uint32_t left = 0;
};

/* A FIFO of bytes, taken from the front in runs. */
class byte_fifo {
public:
	explicit byte_fifo(std::vector<uint8_t> &buf) : buf_(buf) { buf_.clear(); }
	void push(const uint8_t *p, size_t n) { buf_.insert(buf_.end(), p, p + n); }
	size_t size() const { return buf_.size() - head_; }
	bool empty() const { return size() == 0; }
	void pop(uint8_t *to, size_t n)
	{
		copy_bytes(to, buf_.data() + head_, n);
		head_ += n;
		if (head_ == buf_.size()) {
			buf_.clear();
			head_ = 0;
		}
	}

private:
	std::vector<uint8_t> &buf_;
	size_t head_ = 0;
};

} // namespace exec

struct store_region {
	uint32_t pos, len, filled;
};

/* A descriptor as it lay in memory and as it decodes, for its later frames. */
struct seen_descriptor {
	bool valid = false;
	uint64_t iova = 0;
	word_form form;
	uint32_t words = 0;
	uint32_t raw[64];
	uint32_t values[64];
	bool kept_known = false;         /* kept below was looked up */
	Engine::retained *kept = nullptr; /* its keys from earlier frames */
	uint64_t used = 0;
};

/*
 * Frames reuse these buffers (each cleared when a frame starts), so a
 * frame allocates nothing once the buffers have grown to its sizes.
 */
struct Engine::frame_state {
	std::vector<uint32_t> values;
	std::vector<uint8_t> input, output, key1, key2, gcm_iv, data, cipher_out, out_fifo, ififo1,
		ififo2, mac_data;
	std::vector<store_region> stores;
	/* a few descriptors, so that sessions taking turns stay decoded */
	seen_descriptor recent[4];
	uint64_t clock = 0;
};

namespace exec {

class Run {
public:
	Run(model::Dma &dma, const descriptor &d, uint32_t override_word, Engine::frame_state &fs)
		: values(fs.values), input(fs.input), output(fs.output), key1(fs.key1), key2(fs.key2),
		  fs_(fs), dma_(dma), d_(d), override_(override_word), gcm_iv_(fs.gcm_iv),
		  out_fifo_(fs.out_fifo), ififo1_(fs.ififo1), ififo2_(fs.ififo2), stores_(fs.stores)
	{
		values.clear();
		input.clear();
		output.clear();
		key1.clear();
		key2.clear();
		gcm_iv_.clear();
		stores_.clear();
	}

	std::vector<uint32_t> &values;   /* the local copy, as word values */
	std::vector<uint8_t> &input, &output;
	uint32_t in_pos = 0, out_alloc = 0;
	bool hfn_threshold = false; /* a PDCP frame's HFN reached the PDB's threshold */
	std::vector<uint8_t> &key1, &key2;
	bool shrd = false;
	uint32_t share = 0;

	failure load_descriptor(seen_descriptor **seen);
	failure gather(const std::vector<segment> &in, const std::vector<segment> &out);
	failure check();
	failure execute(uint8_t *user_status);
	failure scatter(const std::vector<segment> &out);

private:
	Engine::frame_state &fs_;
	model::Dma &dma_;
	const descriptor &d_;
	uint32_t override_;
	uint32_t len_ = 0;
	uint64_t math_[4] = {};
	uint64_t vseq_in_ = 0, vseq_out_ = 0;
	bool z_ = false, n_ = false, c_ = false, nv_ = false;
	uint8_t ctx1_[128] = {}, ctx2_[128] = {};
	class1_state c1_;
	cmac_owner cmac_;
	std::vector<uint8_t> &gcm_iv_;
	class2_state c2_;
	byte_fifo out_fifo_;
	byte_fifo ififo1_; /* class-1 input with no OPERATION to take it */
	byte_fifo ififo2_; /* the same for class 2 */
	pending_move pending_;
	std::vector<store_region> &stores_;

	/* big-endian byte views */
	uint8_t desc_byte(uint32_t i) const { return (uint8_t)(values[i / 4] >> (24 - 8 * (i % 4))); }
	void set_desc_byte(uint32_t i, uint8_t b)
	{
		uint32_t sh = 24 - 8 * (i % 4);
		values[i / 4] = (values[i / 4] & ~(0xFFu << sh)) | (uint32_t)b << sh;
	}
	uint8_t math_byte(uint32_t i) const { return (uint8_t)(math_[i / 8] >> (56 - 8 * (i % 8))); }
	void set_math_byte(uint32_t i, uint8_t b)
	{
		uint32_t sh = 56 - 8 * (i % 8);
		math_[i / 8] = (math_[i / 8] & ~(0xFFull << sh)) | (uint64_t)b << sh;
	}

	/*
	 * MOVE reads and writes a MATH register as the big-endian bytes of its
	 * 64-bit value, as it does the descriptor's words. Data bytes (a LOAD
	 * from the input sequence, MOVEB) lie in it as two 32-bit words, the
	 * high one first, each least significant byte first: the order in
	 * which a little-endian host lays the words it gave. This view's byte i
	 * is the big-endian view's byte math_data_pos(i).
	 */
	static uint32_t math_data_pos(uint32_t i) { return (i & ~3u) | (3 - (i & 3)); }

	uint64_t addr_at(uint32_t i) const
	{
		if (!d_.form.ptr64)
			return values[i];
		if (d_.form.byte_swap)
			return (uint64_t)values[i] << 32 | values[i + 1];
		return (uint64_t)values[i + 1] << 32 | values[i];
	}
	uint32_t addr_words() const { return d_.form.ptr64 ? 2 : 1; }
	/* Raw bytes of words as they lie in memory. */
	std::vector<uint8_t> raw_bytes(uint32_t word, uint32_t len) const;
	failure read_mem(uint64_t iova, uint32_t len, std::vector<uint8_t> *to, const char *what);

	failure take_input(uint32_t len, std::vector<uint8_t> *to);
	failure take_input(uint32_t len, const uint8_t **at);
	void drain();
	failure class_input(uint32_t cls, const uint8_t *p, size_t n);
	void service_pending();
	failure class1_setup();
	failure class1_data(const uint8_t *p, size_t n, bool to_class2);
	failure class1_start();
	failure class1_final();
	failure class2_start();
	failure class2_data(const uint8_t *p, size_t n);
	failure class2_final();

	failure do_key(uint32_t pc, uint32_t w, uint32_t *next);
	failure do_load(uint32_t pc, uint32_t w, uint32_t *next);
	failure do_fifo_load(uint32_t pc, uint32_t w, uint32_t *next);
	failure fifo_load_data(uint32_t pc, uint32_t w, const uint8_t **p, size_t *n, uint32_t *next);
	failure fifo_load_give(uint32_t type, const uint8_t *p, size_t n);
	failure do_fifo_store(uint32_t w, uint32_t *next);
	failure do_seq_store(uint32_t w);
	failure do_move(uint32_t w);
	failure do_math(uint32_t pc, uint32_t w, uint32_t *next);
	failure do_mathi(uint32_t w);
	failure do_operation(uint32_t pc, uint32_t w, uint32_t *next);
	failure do_jump(uint32_t pc, uint32_t w, uint32_t *next, uint8_t *user_status);
	failure do_dkp(uint32_t pc, uint32_t w, uint32_t *next);
	failure do_esp(uint32_t w);
	failure do_pdcp(uint32_t w);
	failure esp_encap(uint32_t info);
	failure esp_decap(uint32_t info);
	failure write_back_word(uint32_t index);
	uint32_t start_ = 0;
	uint64_t *iv_state_ = nullptr;

	cipher_cache *ciphers_ = nullptr;

public:
	void set_iv_state(uint64_t *s) { iv_state_ = s; }
	void set_ciphers(cipher_cache *c) { ciphers_ = c; }

private:
	uint64_t math_src(uint32_t code, bool *ok);
	bool math_set(uint32_t code, uint64_t v);
	bool reg_bytes(uint32_t reg, uint8_t **p, uint32_t *cap);
};


inline const failure OK{outcome::ok, ""};
inline failure fail(outcome o, std::string why) { return failure{o, std::move(why)}; }

} // namespace exec

} // namespace ovx::sec_model

#endif /* SEC_RUN_H */
