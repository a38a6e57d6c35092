/*
 * The 82599's side of the pre-filled rings (test_rings.h): 16-byte
 * advanced receive and transmit descriptors, from the fixture's own table
 * of the fields the controller writes back:
 *
 *   receive   quadword 0: bits 0-3 RSS type, 4-11 and 16 packet type,
 *                         15 ethertype match, 17-20 coalescing count,
 *                         32-63 RSS hash (or filter id and hash)
 *             quadword 1: status bit 0 done, 1 end of packet, 3 VLAN,
 *                         4-19 next descriptor, 30 L4 and 31 IP checksum
 *                         error; bits 32-47 length, 48-63 VLAN tag
 *   transmit  quadword 1: bits 0-15 length, 20-23 type, 24 end of packet,
 *                         27 report status; bit 32 done (write-back)
 *
 * With `recorded` the tails are registers of a model::RegWindow that keep
 * every value the driver writes (rx_tail_writes(), tx_tail_writes()).
 *
 *   test_ixgbe_rings rings(pool, 128, 128, sizeof(ixgbe_tx_entry), test_ixgbe_rings::recorded);
 *   rings.complete_rx(40, {.len = 64});
 *   ... ixgbe_recv_pkts_bulk_alloc(&rxq, pkts, 100) ...
 *   rings.rx_tail_writes()   // {31, ...}
 */
#ifndef TEST_IXGBE_RINGS_H
#define TEST_IXGBE_RINGS_H

#include <memory>
#include <vector>

#include "test_recorded_tails.h"
#include "test_rings.h"

/* What the controller reports of one descriptor. */
struct test_ixgbe_rx_wb {
	unsigned len = 64;
	uint32_t ptype = 0;     /* the packet-type field: bits 4-11 and 16 of the first word, shifted down */
	uint8_t rss_type = 0;
	uint32_t hash = 0;
	bool eop = true;
	bool ipe = false, l4e = false;
	bool vp = false;
	uint16_t vlan = 0;
	uint8_t rsc_count = 0;  /* nonzero: the next descriptor is `nextp` */
	uint16_t nextp = 0;
	uint32_t status = 0;    /* further status and error bits, as they stand */
	uint32_t info = 0;      /* further first-word bits, as they stand */
};

class test_ixgbe_rings : public test_rings {
public:
	static constexpr field rx_rss_type{0, 0, 4}, rx_ptype{0, 4, 13}, rx_etqf{0, 15, 1}, rx_rsc{0, 17, 4},
		rx_hash{0, 32, 32};
	static constexpr field rx_dd{8, 0, 1}, rx_eop{8, 1, 1}, rx_vp{8, 3, 1}, rx_nextp{8, 4, 16}, rx_l4e{8, 30, 1},
		rx_ipe{8, 31, 1}, rx_len{8, 32, 16}, rx_vlan{8, 48, 16};
	static constexpr field tx_len{8, 0, 16}, tx_dtype{8, 20, 4}, tx_eop{8, 24, 1}, tx_rs{8, 27, 1}, tx_dd{8, 32, 1};
	static constexpr unsigned desc_size = 16;

	using rx_wb = test_ixgbe_rx_wb;
	struct Recorded {};
	static constexpr Recorded recorded{};

	test_ixgbe_rings(ovx_mempool *pool, uint16_t nb_rx, uint16_t nb_tx, size_t tx_entry_size)
		: test_rings(pool, nb_rx, nb_tx, tx_entry_size, desc_size, desc_size, 1, tx_dd.put(1))
	{
	}
	test_ixgbe_rings(ovx_mempool *pool, uint16_t nb_rx, uint16_t nb_tx, size_t tx_entry_size, Recorded)
		: test_ixgbe_rings(pool, nb_rx, nb_tx, tx_entry_size)
	{
		tails_ = std::make_unique<test_recorded_tails>("RDT", "TDT", uint32_t(nb_rx - 1));
		set_tails(tails_->rx(), tails_->tx(), tails_->rx_reader(), tails_->tx_reader());
	}

	/* Every value written to a recorded tail, in order. */
	std::vector<uint32_t> rx_tail_writes() const { return tails_ ? tails_->rx_writes() : std::vector<uint32_t>(); }
	std::vector<uint32_t> tx_tail_writes() const { return tails_ ? tails_->tx_writes() : std::vector<uint32_t>(); }

	/* The two quadwords the controller leaves for `wb` (done set). */
	static void encode(const rx_wb &wb, uint64_t w[2])
	{
		w[0] = rx_rss_type.put(wb.rss_type) | rx_ptype.put(wb.ptype) | rx_rsc.put(wb.rsc_count) |
		       rx_hash.put(wb.hash) | wb.info;
		w[1] = rx_dd.put(1) | rx_eop.put(wb.eop) | rx_vp.put(wb.vp) | rx_nextp.put(wb.nextp) |
		       rx_l4e.put(wb.l4e) | rx_ipe.put(wb.ipe) | rx_len.put(wb.len) | rx_vlan.put(wb.vlan) | wb.status;
	}
	/* Writes back up to n descriptors from the device's receive head, as
	 * far as the driver has handed them over (the tail). Returns how many. */
	unsigned complete_rx(unsigned n, const rx_wb &wb = rx_wb())
	{
		uint64_t w[2];
		encode(wb, w);
		unsigned done = 0;
		while (done < n && write_rx_at_head(w, 1))
			done++;
		return done;
	}
	/* Writes descriptor i back, wherever the head is (a coalesced packet's
	 * descriptors, linked by next index). */
	void complete_rx_at(unsigned i, const rx_wb &wb)
	{
		uint64_t w[2];
		encode(wb, w);
		write_rx(i, w, 1);
	}
	/* Writes one descriptor back with raw words at the head. */
	bool complete_rx_raw(uint64_t q1, uint64_t q0 = 0)
	{
		const uint64_t w[2] = {q0, q1 | rx_dd.put(1)};
		return write_rx_at_head(w, 1);
	}
	/* The device sends what the driver queued up to the tail: descriptors
	 * that ask for status read done. Returns how many it read. */
	unsigned complete_tx()
	{
		return walk_tx([](uint64_t *d) {
			if (tx_rs.get(d[1]))
				__atomic_store_n(&d[1], d[1] | tx_dd.put(1), __ATOMIC_RELEASE);
		});
	}
	/* Receive descriptor i's words, as the driver left them. */
	uint64_t rx_q(unsigned i, unsigned w) const { return rx_word(i, w); }
	uint64_t tx_q(unsigned i, unsigned w) const { return tx_word(i, w); }

private:
	std::unique_ptr<test_recorded_tails> tails_;
};

#endif /* TEST_IXGBE_RINGS_H */
