/*
 * The 40 GbE controller's side of the pre-filled rings (test_rings.h):
 * 32-byte receive descriptors, 16-byte transmit descriptors, and the
 * fixture's own table of the fields the device writes:
 *
 *   receive   Q0: bits 16-31 first tag, 32-63 RSS hash
 *             Q1: bit 0 done, 1 end of packet, 2 first tag present,
 *                 11 flow-director match, 12-13 filter status (3 hash),
 *                 19-24 errors (22 IP, 23 L4, 24 outer IP checksum),
 *                 30-37 packet type, 38-51 length
 *             Q2: bit 0 second tag present, 2-3 flex-low and 4-5
 *                 flex-high status, 48-63 second tag
 *             Q3: bits 0-31 flex bytes low, 32-63 flow-director id or
 *                 flex bytes high
 *   transmit  Q1: bits 0-3 type (15 done), 4-13 command, 34-47 size
 *
 * With `recorded` the tails are registers of a model::RegWindow that keep
 * every value the driver writes (rx_tail_writes(), tx_tail_writes()).
 *
 *   test_i40e_rings rings(pool, 512, 512, sizeof(i40e_tx_entry));
 *   rxq.rx_ring = rings.rx_ring<i40e_32byte_rx_desc>(); rxq.sw_ring = rings.rx_sw();
 *   rxq.tail_reg = rings.rx_tail(); ...
 *   rings.complete_rx(32, {.len = 64, .ptype = 24});   // 32 frames arrived
 *   rings.complete_tx();                                // the device sent up to the tail
 */
#ifndef TEST_I40E_RINGS_H
#define TEST_I40E_RINGS_H

#include <memory>
#include <vector>

#include "test_recorded_tails.h"
#include "test_rings.h"

/* What the device reports of one received frame. */
struct test_i40e_rx_wb {
	unsigned len = 64;
	uint8_t ptype = 24;
	bool eop = true;
	bool ipe = false, l4e = false, eipe = false;
	bool l2tag1p = false;
	uint16_t l2tag1 = 0;
	bool flm = false;
	uint8_t fltstat = 0; /* 3: RSS hash in Q0 */
	uint32_t hash = 0;
	bool l2tag2p = false;
	uint16_t l2tag2 = 0;
	uint8_t flexbl = 0, flexbh = 0; /* flex-bytes statuses (Q2 bits 2-3, 4-5) */
	uint32_t flex_lo = 0, flex_hi = 0; /* Q3 */
	uint64_t status = 0; /* further Q1 bits (split status, other errors), as they stand */
};

class test_i40e_rings : public test_rings {
public:
	static constexpr field rx_addr{0, 0, 64}, rx_dd{8, 0, 1}, rx_eop{8, 1, 1}, rx_ipe{8, 22, 1},
		rx_l4e{8, 23, 1}, rx_ptype{8, 30, 8}, rx_len{8, 38, 14};
	static constexpr field rx_l2tag1{0, 16, 16}, rx_hash{0, 32, 32}, rx_l2tag1p{8, 2, 1}, rx_flm{8, 11, 1},
		rx_fltstat{8, 12, 2}, rx_eipe{8, 24, 1}, rx_l2tag2p{16, 0, 1}, rx_flexbl{16, 2, 2}, rx_flexbh{16, 4, 2},
		rx_l2tag2{16, 48, 16}, rx_flex_lo{24, 0, 32}, rx_flex_hi{24, 32, 32};
	static constexpr field tx_dtype{8, 0, 4}, tx_cmd{8, 4, 10}, tx_size{8, 34, 14};
	static constexpr uint64_t tx_cmd_rs = 0x2, tx_done = 15;
	static constexpr unsigned rx_desc_size = 32, tx_desc_size = 16;

	using rx_wb = test_i40e_rx_wb;
	struct Recorded {};
	static constexpr Recorded recorded{};

	test_i40e_rings(ovx_mempool *pool, uint16_t nb_rx, uint16_t nb_tx, size_t tx_entry_size)
		: test_rings(pool, nb_rx, nb_tx, tx_entry_size, rx_desc_size, tx_desc_size, 1, tx_dtype.put(tx_done))
	{
	}
	test_i40e_rings(ovx_mempool *pool, uint16_t nb_rx, uint16_t nb_tx, size_t tx_entry_size, Recorded)
		: test_i40e_rings(pool, nb_rx, nb_tx, tx_entry_size)
	{
		tails_ = std::make_unique<test_recorded_tails>("QRX_TAIL", "QTX_TAIL", uint32_t(nb_rx - 1));
		set_tails(tails_->rx(), tails_->tx(), tails_->rx_reader(), tails_->tx_reader());
	}

	/* Every value written to a recorded tail, in order. */
	std::vector<uint32_t> rx_tail_writes() const { return tails_ ? tails_->rx_writes() : std::vector<uint32_t>(); }
	std::vector<uint32_t> tx_tail_writes() const { return tails_ ? tails_->tx_writes() : std::vector<uint32_t>(); }

	/* The four quadwords the device leaves for `wb` (done set). */
	static void encode(const rx_wb &wb, uint64_t w[4])
	{
		w[0] = rx_l2tag1.put(wb.l2tag1) | rx_hash.put(wb.hash);
		w[1] = rx_dd.put(1) | rx_eop.put(wb.eop) | rx_l2tag1p.put(wb.l2tag1p) | rx_flm.put(wb.flm) |
		       rx_fltstat.put(wb.fltstat) | rx_ipe.put(wb.ipe) | rx_l4e.put(wb.l4e) | rx_eipe.put(wb.eipe) |
		       rx_ptype.put(wb.ptype) | rx_len.put(wb.len) | wb.status;
		w[2] = rx_l2tag2p.put(wb.l2tag2p) | rx_flexbl.put(wb.flexbl) | rx_flexbh.put(wb.flexbh) |
		       rx_l2tag2.put(wb.l2tag2);
		w[3] = rx_flex_lo.put(wb.flex_lo) | rx_flex_hi.put(wb.flex_hi);
	}
	/* Writes back up to n descriptors from the device's receive head, as
	 * far as the driver has handed them over (the tail). Returns how many. */
	unsigned complete_rx(unsigned n, const rx_wb &wb = rx_wb())
	{
		uint64_t w[4];
		encode(wb, w);
		unsigned done = 0;
		while (done < n && write_rx_at_head(w, 1))
			done++;
		return done;
	}
	/* Writes one receive descriptor back with the raw second quadword `q1`
	 * (whatever a faulty device might leave), at the device's head. */
	bool complete_rx_raw(uint64_t q1, uint64_t q0 = 0, uint64_t q2 = 0, uint64_t q3 = 0)
	{
		const uint64_t w[4] = {q0, q1 | rx_dd.put(1), q2, q3};
		return write_rx_at_head(w, 1);
	}
	/* The device sends what the driver queued up to the tail: descriptors
	 * that ask for status read done. Returns how many it read. */
	unsigned complete_tx()
	{
		return walk_tx([](uint64_t *d) {
			uint64_t &w = d[1];
			if (tx_cmd.get(w) & tx_cmd_rs)
				__atomic_store_n(&w, (w & ~tx_dtype.put(~0ull)) | tx_dtype.put(tx_done), __ATOMIC_RELEASE);
		});
	}
	/* Descriptor i's words, as the driver left them. */
	uint64_t rx_q(unsigned i, unsigned w) const { return rx_word(i, w); }
	uint64_t tx_q(unsigned i, unsigned w) const { return tx_word(i, w); }

private:
	std::unique_ptr<test_recorded_tails> tails_;
};

#endif /* TEST_I40E_RINGS_H */
