/*
 * The 40 GbE controller's side of the pre-filled rings (test_rings.h):
 * 32-byte receive descriptors, 16-byte transmit descriptors, and the
 * fixture's own table of the fields the device writes.
 *
 *   test_i40e_rings rings(pool, 512, 512, sizeof(i40e_tx_entry));
 *   rxq.rx_ring = rings.rx_ring<i40e_32byte_rx_desc>(); rxq.sw_ring = rings.rx_sw();
 *   rxq.tail_reg = rings.rx_tail(); ...
 *   rings.complete_rx(32, {.len = 64, .ptype = 24});   // 32 frames arrived
 *   rings.complete_tx();                                // the device sent up to the tail
 */
#ifndef TEST_I40E_RINGS_H
#define TEST_I40E_RINGS_H

#include "test_rings.h"

/* What the device reports of one received frame. */
struct test_i40e_rx_wb {
	unsigned len = 64;
	uint8_t ptype = 24;
	bool eop = true;
	bool ipe = false, l4e = false;
};

class test_i40e_rings : public test_rings {
public:
	static constexpr field rx_addr{0, 0, 64}, rx_dd{8, 0, 1}, rx_eop{8, 1, 1}, rx_ipe{8, 22, 1},
		rx_l4e{8, 23, 1}, rx_ptype{8, 30, 8}, rx_len{8, 38, 14};
	static constexpr field tx_dtype{8, 0, 4}, tx_cmd{8, 4, 10}, tx_size{8, 34, 14};
	static constexpr uint64_t tx_cmd_rs = 0x2, tx_done = 15;
	static constexpr unsigned rx_desc_size = 32, tx_desc_size = 16;

	using rx_wb = test_i40e_rx_wb;

	test_i40e_rings(ovx_mempool *pool, uint16_t nb_rx, uint16_t nb_tx, size_t tx_entry_size)
		: test_rings(pool, nb_rx, nb_tx, tx_entry_size, rx_desc_size, tx_desc_size, 1, tx_dtype.put(tx_done))
	{
	}

	/* Writes back up to n descriptors from the device's receive head, as
	 * far as the driver has handed them over (the tail). Returns how many. */
	unsigned complete_rx(unsigned n, const rx_wb &wb = rx_wb())
	{
		const uint64_t q1 = rx_dd.put(1) | rx_eop.put(wb.eop) | rx_ipe.put(wb.ipe) | rx_l4e.put(wb.l4e) |
				    rx_ptype.put(wb.ptype) | rx_len.put(wb.len);
		unsigned done = 0;
		while (done < n && complete_rx_raw(q1))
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
};

#endif /* TEST_I40E_RINGS_H */
