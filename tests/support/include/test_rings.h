/*
 * Pre-filled queue rings in ordinary memory, for burst code run without a
 * controller or model: a receive ring armed with fresh buffers (read
 * format: buffer address = IO address + headroom, in the descriptor's
 * first quadword) followed by 32 zeroed spare descriptors, its software
 * ring (with 32 spare entries), a transmit ring as a queue reset leaves it
 * (every descriptor done), its software-ring memory, and the two tail
 * registers. A family's fixture (test_i40e_rings, test_ixgbe_rings) plays
 * the device from its own table of descriptor fields on top of this: it
 * writes receive descriptors back as the controller leaves them (the
 * status quadword with the last store) and marks transmit descriptors
 * that ask for status done.
 *
 * The tails are plain words by default (nothing behind them, as a
 * benchmark wants); a family fixture may put them behind registers of its
 * own (set_tails()) and tell the device side how to read them.
 *
 * Every ring is one heap block of exactly its size, so AddressSanitizer
 * sees any access past a ring; release() gives every buffer the software
 * ring still holds back to the pool.
 */
#ifndef TEST_RINGS_H
#define TEST_RINGS_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <functional>

#include "ovx_mbuf.h"
#include "ovx_mempool.h"

class test_rings {
public:
	/* A descriptor field in the fixture's own reading: quadword, first
	 * bit, width. */
	struct field {
		unsigned byte, shift, width;
		uint64_t put(uint64_t v) const { return (v & mask()) << shift; }
		uint64_t get(uint64_t q) const { return (q >> shift) & mask(); }
		uint64_t mask() const { return width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1; }
	};
	static constexpr unsigned rx_spare = 32, headroom = 128;

	/* `tx_done_word` is the transmit descriptor word (index) and value a
	 * reset leaves: every descriptor reads as done. */
	test_rings(ovx_mempool *pool, uint16_t nb_rx, uint16_t nb_tx, size_t tx_entry_size, unsigned rx_desc_size,
		   unsigned tx_desc_size, unsigned tx_done_word, uint64_t tx_done_value)
		: pool_(pool), nb_rx_(nb_rx), nb_tx_(nb_tx), rx_desc_size_(rx_desc_size), tx_desc_size_(tx_desc_size)
	{
		rx_ = static_cast<uint8_t *>(aligned_alloc(128, rx_bytes()));
		rx_sw_ = static_cast<ovx_mbuf **>(calloc(nb_rx + rx_spare, sizeof(ovx_mbuf *)));
		tx_ = static_cast<uint8_t *>(aligned_alloc(128, tx_bytes()));
		tx_sw_ = calloc(nb_tx, tx_entry_size);
		if (rx_ == nullptr || rx_sw_ == nullptr || tx_ == nullptr || tx_sw_ == nullptr)
			abort();
		memset(rx_, 0, rx_bytes());
		for (uint16_t i = 0; i < nb_rx; i++)
			arm(i);
		memset(tx_, 0, tx_bytes());
		for (uint16_t i = 0; i < nb_tx; i++)
			word(tx_, tx_desc_size_, i, tx_done_word) = tx_done_value;
		rx_tail_word_ = uint32_t(nb_rx - 1);
		tx_tail_word_ = 0;
		rx_tail_ = &rx_tail_word_;
		tx_tail_ = &tx_tail_word_;
	}
	virtual ~test_rings()
	{
		free(rx_);
		free(rx_sw_);
		free(tx_);
		free(tx_sw_);
	}
	test_rings(const test_rings &) = delete;
	test_rings &operator=(const test_rings &) = delete;

	template <typename D> D *rx_ring() { return reinterpret_cast<D *>(rx_); }
	template <typename D> D *tx_ring() { return reinterpret_cast<D *>(tx_); }
	ovx_mbuf **rx_sw() { return rx_sw_; }
	template <typename E> E *tx_sw() { return static_cast<E *>(tx_sw_); }
	/* The tail registers as the driver's queue record holds them. */
	uint32_t *rx_tail() { return const_cast<uint32_t *>(rx_tail_); }
	uint32_t *tx_tail() { return const_cast<uint32_t *>(tx_tail_); }
	uint16_t nb_rx() const { return nb_rx_; }
	uint16_t nb_tx() const { return nb_tx_; }
	size_t rx_bytes() const { return size_t(nb_rx_ + rx_spare) * rx_desc_size_; }
	size_t tx_bytes() const { return size_t(nb_tx_) * tx_desc_size_; }

	/* The buffer address of receive descriptor i as the driver armed it. */
	uint64_t rx_armed(unsigned i) const { return cword(rx_, rx_desc_size_, i, 0); }
	/* Where the device's receive writes go next. */
	uint16_t rx_head() const { return rx_head_; }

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

protected:
	/* Puts the tails where a family fixture keeps them: the driver's
	 * pointers, and how the device side reads each. */
	void set_tails(volatile uint32_t *rx, volatile uint32_t *tx, std::function<uint32_t()> rx_read,
		       std::function<uint32_t()> tx_read)
	{
		rx_tail_ = rx;
		tx_tail_ = tx;
		rx_read_ = std::move(rx_read);
		tx_read_ = std::move(tx_read);
	}
	uint32_t device_rx_tail() const { return rx_read_ ? rx_read_() : *rx_tail_; }
	uint32_t device_tx_tail() const { return tx_read_ ? tx_read_() : *tx_tail_; }

	/* Writes descriptor i's words: every word but `last` first, then
	 * `last` with a release store (the status the driver polls). */
	void write_rx(unsigned i, const uint64_t *words, unsigned last)
	{
		for (unsigned w = 0; w < rx_desc_size_ / 8; w++)
			if (w != last)
				word(rx_, rx_desc_size_, i, w) = words[w];
		__atomic_store_n(&word(rx_, rx_desc_size_, i, last), words[last], __ATOMIC_RELEASE);
	}
	/* Writes the next descriptor from the head back, as far as the driver
	 * handed descriptors over (the tail). False when none is free. */
	bool write_rx_at_head(const uint64_t *words, unsigned last)
	{
		if (rx_head_ == device_rx_tail())
			return false;
		write_rx(rx_head_, words, last);
		rx_head_ = uint16_t(rx_head_ + 1 == nb_rx_ ? 0 : rx_head_ + 1);
		return true;
	}
	/* The device reads what the driver queued up to the tail; `done`
	 * marks one descriptor's words as sent (or leaves them). */
	unsigned walk_tx(const std::function<void(uint64_t *desc)> &done)
	{
		unsigned sent = 0;
		const uint32_t tail = device_tx_tail();
		while (tx_head_ != tail) {
			done(&word(tx_, tx_desc_size_, tx_head_, 0));
			tx_head_ = uint16_t(tx_head_ + 1 == nb_tx_ ? 0 : tx_head_ + 1);
			sent++;
		}
		return sent;
	}
	uint64_t rx_word(unsigned i, unsigned w) const { return cword(rx_, rx_desc_size_, i, w); }
	uint64_t tx_word(unsigned i, unsigned w) const { return cword(tx_, tx_desc_size_, i, w); }

private:
	void arm(uint16_t i)
	{
		ovx_mbuf *m = ovx_pktmbuf_alloc(pool_);
		if (m == nullptr)
			abort();
		rx_sw_[i] = m;
		word(rx_, rx_desc_size_, i, 0) = m->buf_iova + headroom;
	}
	static uint64_t &word(uint8_t *ring, unsigned size, unsigned i, unsigned w)
	{
		return *reinterpret_cast<uint64_t *>(ring + size_t(i) * size + 8 * w);
	}
	static uint64_t cword(const uint8_t *ring, unsigned size, unsigned i, unsigned w)
	{
		uint64_t v;
		memcpy(&v, ring + size_t(i) * size + 8 * w, sizeof(v));
		return v;
	}
	ovx_mempool *pool_;
	uint16_t nb_rx_, nb_tx_;
	unsigned rx_desc_size_, tx_desc_size_;
	uint8_t *rx_ = nullptr, *tx_ = nullptr;
	ovx_mbuf **rx_sw_ = nullptr;
	void *tx_sw_ = nullptr;
	uint32_t rx_tail_word_ = 0, tx_tail_word_ = 0;
	volatile uint32_t *rx_tail_ = nullptr, *tx_tail_ = nullptr;
	std::function<uint32_t()> rx_read_, tx_read_;
	uint16_t rx_head_ = 0, tx_head_ = 0;
};

#endif /* TEST_RINGS_H */
