/*
 * The 40 GbE controller model's host memory cache: what the hardware
 * learns from the SD registers and the object registers, and the queue
 * contexts it reads through them. The walker keeps its own transcription
 * of the two context field tables and its own bit extractor, so a packer
 * error in the driver cannot hide behind the same error here.
 *
 *   I40eHmc &h = card.function(0).hmc();
 *   auto sds = h.sds();                       // SD index -> direct block or PD page
 *   auto tx = h.object(I40eHmc::lan_tx);      // base, count, size, maximum
 *   auto rx = h.rx_context(3);                // FPM -> SD -> page -> IO address -> DMA
 *   if (rx) EXPECT_EQ(rx->ring_iova, ring_iova);
 *
 * A context read follows the hardware: the object's FPM byte from the base
 * and count registers, its SD (valid, as last written through
 * PFHMC_SDCMD), for a paged SD the page descriptor read from the PD page
 * in host memory, and the bytes through the function's DMA translation.
 */
#ifndef I40E_MODEL_HMC_H
#define I40E_MODEL_HMC_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace ovx::model {

class Function;
class RegFile;

/* One field of a queue context as the model reads it. */
struct I40eCtxRow {
	const char *member; /* the host record's member, null where it has no role */
	unsigned member_bits;
	unsigned width;
	unsigned lsb;
};

/* The model's transcriptions: transmit (18 rows) and receive (21 rows). */
extern const I40eCtxRow i40e_model_txq_rows[18];
extern const I40eCtxRow i40e_model_rxq_rows[21];

/* Bits [lsb, lsb + width) of a little-endian record of `len` bytes. */
uint64_t i40e_ctx_extract(const uint8_t *ctx, size_t len, unsigned lsb, unsigned width);

struct I40eTxContext {
	uint64_t ring_iova; /* base x 128 */
	uint32_t queue_length;
	bool new_context, head_wb_enable, fdir_enable;
	uint64_t head_wb_addr;
	uint32_t queue_set;
	std::vector<uint64_t> fields; /* every row, in table order */
};

struct I40eRxContext {
	uint64_t ring_iova; /* base x 128 */
	uint32_t queue_length;
	uint32_t data_buf_bytes; /* field x 128 */
	uint32_t hdr_buf_bytes;  /* field x 64 */
	bool desc_32byte, crc_strip;
	uint32_t max_frame;
	std::vector<uint64_t> fields;
};

class I40eHmc {
public:
	enum Type : unsigned { lan_tx = 1, lan_rx = 2, fcoe_ctx = 3, fcoe_filter = 4 };
	struct Sd {
		bool direct;
		uint32_t bp_count;
		uint64_t addr; /* the block (direct) or the PD page (paged) */
	};
	struct Object {
		uint64_t base; /* FPM bytes */
		uint32_t count, max;
		uint64_t size; /* bytes per object */
	};

	explicit I40eHmc(Function &fn);
	/* The registers of the cache in the function's register file. */
	void declare();

	/* The valid SDs, by index. */
	std::map<uint32_t, Sd> sds() const;
	/* SD commits seen (valid or clearing) and PD invalidations, in order. */
	unsigned sd_writes() const;
	std::vector<uint32_t> pd_invalidations() const;

	Object object(Type t) const;
	/* The IO address that holds FPM byte `fpm`, or none when no valid SD
	 * (or page descriptor) backs it. */
	std::optional<uint64_t> iova(uint64_t fpm) const;
	/* `len` FPM bytes from `fpm`, within one page of backing. */
	bool read(uint64_t fpm, void *out, size_t len) const;
	/* The context of a configured queue, or none. */
	std::optional<I40eTxContext> tx_context(unsigned queue) const;
	std::optional<I40eRxContext> rx_context(unsigned queue) const;

private:
	bool read_object(Type t, unsigned idx, std::vector<uint8_t> &bytes) const;
	Function &fn_;
	mutable std::mutex lock_;
	std::map<uint32_t, Sd> sds_;
	unsigned sd_writes_ = 0;
	std::vector<uint32_t> pdinv_;
};

} // namespace ovx::model

#endif /* I40E_MODEL_HMC_H */
