/*
 * Pre-filled 40 GbE queue rings in ordinary memory, for burst code run
 * without a controller or model: a receive ring of 32-byte descriptors
 * armed with fresh buffers (read format: buffer address = IO address +
 * headroom) and its software ring, a transmit ring of 16-byte descriptors
 * as a queue reset leaves it (every descriptor done), its software-ring
 * memory, and the two tail words. The fixture plays the device from its
 * own table of descriptor fields: it writes receive descriptors back as
 * the controller leaves them (done and end-of-packet, length, packet
 * type; the done bit with the last store) and marks transmit descriptors
 * that ask for status done.
 *
 *   test_i40e_rings rings(pool, 512, 512, sizeof(i40e_tx_entry));
 *   rxq.rx_ring = rings.rx_ring<i40e_32byte_rx_desc>(); rxq.sw_ring = rings.rx_sw();
 *   rxq.tail_reg = rings.rx_tail(); ...
 *   rings.complete_rx(32, {.len = 64, .ptype = 24});   // 32 frames arrived
 *   rings.complete_tx();                                // the device sent up to the tail
 *
 * Every ring is one heap block of exactly its size, so AddressSanitizer
 * sees any access past a ring; release() gives every buffer the software
 * ring still holds back to the pool.
 */
#ifndef TEST_I40E_RINGS_H
#define TEST_I40E_RINGS_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ovx_mbuf.h"
#include "ovx_mempool.h"

/* What the device reports of one received frame. */
struct test_i40e_rx_wb {
	unsigned len = 64;
	uint8_t ptype = 24;
	bool eop = true;
	bool ipe = false, l4e = false;
};

class test_i40e_rings {
public:
	/* The fixture's own reading of the descriptor fields it writes: byte
	 * of the little-endian quadword, first bit, width. */
	struct field {
		unsigned byte, shift, width;
		uint64_t put(uint64_t v) const { return (v & ((uint64_t(1) << width) - 1)) << shift; }
		uint64_t get(uint64_t q) const { return (q >> shift) & ((uint64_t(1) << width) - 1); }
	};
	static constexpr field rx_addr{0, 0, 64}, rx_dd{8, 0, 1}, rx_eop{8, 1, 1}, rx_ipe{8, 22, 1},
		rx_l4e{8, 23, 1}, rx_ptype{8, 30, 8}, rx_len{8, 38, 14};
	static constexpr field tx_dtype{8, 0, 4}, tx_cmd{8, 4, 10}, tx_size{8, 34, 14};
	static constexpr uint64_t tx_cmd_rs = 0x2, tx_done = 15;
	static constexpr unsigned rx_desc_size = 32, tx_desc_size = 16, rx_spare = 32, headroom = 128;

	using rx_wb = test_i40e_rx_wb;

	test_i40e_rings(ovx_mempool *pool, uint16_t nb_rx, uint16_t nb_tx, size_t tx_entry_size)
		: pool_(pool), nb_rx_(nb_rx), nb_tx_(nb_tx)
	{
		rx_ = static_cast<uint8_t *>(aligned_alloc(128, size_t(nb_rx + rx_spare) * rx_desc_size));
		rx_sw_ = static_cast<ovx_mbuf **>(calloc(nb_rx + rx_spare, sizeof(ovx_mbuf *)));
		tx_ = static_cast<uint8_t *>(aligned_alloc(128, size_t(nb_tx) * tx_desc_size));
		tx_sw_ = calloc(nb_tx, tx_entry_size);
		if (rx_ == nullptr || rx_sw_ == nullptr || tx_ == nullptr || tx_sw_ == nullptr)
			abort();
		memset(rx_, 0, size_t(nb_rx + rx_spare) * rx_desc_size);
		for (uint16_t i = 0; i < nb_rx; i++) {
			ovx_mbuf *m = ovx_pktmbuf_alloc(pool);
			if (m == nullptr)
				abort();
			rx_sw_[i] = m;
			q(rx_, rx_desc_size, i, 0) = m->buf_iova + headroom;
		}
		memset(tx_, 0, size_t(nb_tx) * tx_desc_size);
		for (uint16_t i = 0; i < nb_tx; i++)
			q(tx_, tx_desc_size, i, 1) = tx_dtype.put(tx_done);
		rx_tail_ = uint32_t(nb_rx - 1);
		tx_tail_ = 0;
	}
	~test_i40e_rings()
	{
		free(rx_);
		free(rx_sw_);
		free(tx_);
		free(tx_sw_);
	}
	test_i40e_rings(const test_i40e_rings &) = delete;
	test_i40e_rings &operator=(const test_i40e_rings &) = delete;

	template <typename D> D *rx_ring() { return reinterpret_cast<D *>(rx_); }
	template <typename D> D *tx_ring() { return reinterpret_cast<D *>(tx_); }
	ovx_mbuf **rx_sw() { return rx_sw_; }
	template <typename E> E *tx_sw() { return static_cast<E *>(tx_sw_); }
	uint32_t *rx_tail() { return &rx_tail_; }
	uint32_t *tx_tail() { return &tx_tail_; }
	uint16_t nb_rx() const { return nb_rx_; }
	uint16_t nb_tx() const { return nb_tx_; }

	/* Writes back up to n descriptors from the device's receive head, as
	 * far as the driver has handed them over (the tail): the frame's
	 * fields first, the done bit with the last store. Returns how many. */
	unsigned complete_rx(unsigned n, const rx_wb &wb = rx_wb())
	{
		const uint64_t q1 = rx_dd.put(1) | rx_eop.put(wb.eop) | rx_ipe.put(wb.ipe) | rx_l4e.put(wb.l4e) |
				    rx_ptype.put(wb.ptype) | rx_len.put(wb.len);
		unsigned done = 0;
		while (done < n && rx_head_ != rx_tail_) {
			q(rx_, rx_desc_size, rx_head_, 0) = 0;
			q(rx_, rx_desc_size, rx_head_, 2) = 0;
			q(rx_, rx_desc_size, rx_head_, 3) = 0;
			__atomic_store_n(&q(rx_, rx_desc_size, rx_head_, 1), q1, __ATOMIC_RELEASE);
			rx_head_ = uint16_t(rx_head_ + 1 == nb_rx_ ? 0 : rx_head_ + 1);
			done++;
		}
		return done;
	}
	/* Writes one receive descriptor back with the raw second quadword `q1`
	 * (whatever a faulty device might leave), at the device's head. */
	bool complete_rx_raw(uint64_t q1, uint64_t q0 = 0, uint64_t q2 = 0, uint64_t q3 = 0)
	{
		if (rx_head_ == rx_tail_)
			return false;
		q(rx_, rx_desc_size, rx_head_, 0) = q0;
		q(rx_, rx_desc_size, rx_head_, 2) = q2;
		q(rx_, rx_desc_size, rx_head_, 3) = q3;
		__atomic_store_n(&q(rx_, rx_desc_size, rx_head_, 1), q1 | rx_dd.put(1), __ATOMIC_RELEASE);
		rx_head_ = uint16_t(rx_head_ + 1 == nb_rx_ ? 0 : rx_head_ + 1);
		return true;
	}
	/* The device sends what the driver queued up to the tail: descriptors
	 * that ask for status read done. Returns how many it read. */
	unsigned complete_tx()
	{
		unsigned sent = 0;
		while (tx_head_ != tx_tail_) {
			uint64_t &w = q(tx_, tx_desc_size, tx_head_, 1);
			if (tx_cmd.get(w) & tx_cmd_rs)
				__atomic_store_n(&w, (w & ~tx_dtype.put(~0ull)) | tx_dtype.put(tx_done), __ATOMIC_RELEASE);
			tx_head_ = uint16_t(tx_head_ + 1 == nb_tx_ ? 0 : tx_head_ + 1);
			sent++;
		}
		return sent;
	}
	/* The buffer address of receive descriptor i as the driver armed it. */
	uint64_t rx_armed(unsigned i) const { return q(rx_, rx_desc_size, i, 0); }

	/* Gives the receive buffers the software ring holds back, and those
	 * of the transmit entries whose first member is the buffer pointer. */
	void release(size_t tx_entry_size)
	{
		for (unsigned i = 0; i < nb_rx_; i++) {
			if (rx_sw_[i] != nullptr)
				ovx_pktmbuf_free_seg(rx_sw_[i]);
			rx_sw_[i] = nullptr;
		}
		for (unsigned i = 0; i < nb_tx_; i++) {
			auto **m = reinterpret_cast<ovx_mbuf **>(static_cast<uint8_t *>(tx_sw_) + i * tx_entry_size);
			if (*m != nullptr)
				ovx_pktmbuf_free_seg(*m);
			*m = nullptr;
		}
	}

private:
	static uint64_t &q(uint8_t *ring, unsigned size, unsigned i, unsigned word)
	{
		return *reinterpret_cast<uint64_t *>(ring + size_t(i) * size + 8 * word);
	}
	static uint64_t q(const uint8_t *ring, unsigned size, unsigned i, unsigned word)
	{
		uint64_t v;
		memcpy(&v, ring + size_t(i) * size + 8 * word, sizeof(v));
		return v;
	}
	ovx_mempool *pool_;
	uint16_t nb_rx_, nb_tx_;
	uint8_t *rx_ = nullptr, *tx_ = nullptr;
	ovx_mbuf **rx_sw_ = nullptr;
	void *tx_sw_ = nullptr;
	uint32_t rx_tail_ = 0, tx_tail_ = 0;
	uint16_t rx_head_ = 0, tx_head_ = 0;
};

#endif /* TEST_I40E_RINGS_H */
