/* The 1 GbE models as their variant rows say, and the advanced path of the
 * i210 and 82576 on their own queue blocks. */
#include <string.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "e1000_model.h"
#include "fake_pci_tree.h"

namespace {

using ovx::model::E1000Card;
using ovx::model::E1000Variant;
using ovx::model::Frame;

// The row test walks this list, so a new variant is covered only once it is added here.
constexpr E1000Variant ALL[] = {E1000Variant::i82540em, E1000Variant::i82574l, E1000Variant::i350,
				E1000Variant::i210, E1000Variant::i82576};

TEST(E1000Rows, EveryVariantIsWhatItsRowSays)
{
	for (E1000Variant v : ALL) {
		const ovx::model::E1000VariantRow &row = ovx::model::e1000_variant(v);
		SCOPED_TRACE(row.name);
		ovx_platform::FakePciTree tree;
		// The -1 leaves the functions without a UIO number; the registers are reached through the
		// model itself.
		E1000Card card(tree, v, "0000:06:00.0", -1);
		ASSERT_TRUE(card.ok());
		EXPECT_EQ(card.ports(), row.functions);
		EXPECT_EQ(card.port(0).fn().desc().device, row.device_id);
		EXPECT_EQ(card.port(0).fn().desc().bars[0].len, row.bar_len);
		EXPECT_EQ(card.nvm().size(), row.nvm_words);
		// PHY registers 2 and 3 hold the high and low halves of the id: 0x0141 and 0x0c20 make
		// 0x01410c20.
		EXPECT_EQ(uint32_t(card.port(0).phy().read(2)) << 16 | card.port(0).phy().read(3), row.phy_id);
		EXPECT_EQ(card.port(0).data().queues(), row.queues);
		EXPECT_EQ(card.port(0).data().advanced(), row.desc == ovx::model::DescFormat::advanced);
		EXPECT_EQ(card.port(0).regs().name(0x0014), "EERD");
		EXPECT_EQ(card.mailbox() != nullptr, row.vf_mailbox);
	}
}

// Backing for rings and buffers, where the device address is simply the host pointer. `mem` must
// not be resized once an address has been handed out.
struct Memory {
	std::vector<uint8_t> mem = std::vector<uint8_t>(1 << 18);
	uint8_t *at(size_t off) { return mem.data() + off; }
	uint64_t iova(size_t off) { return uint64_t(uintptr_t(at(off))); }
};

// Transmit runs on the last queue and receive on queue 0, first through direct register writes and
// then through the low alias.
TEST(E1000Rows, I210And82576RunTheAdvancedPathOnEveryQueue)
{
	for (E1000Variant v : {E1000Variant::i210, E1000Variant::i82576}) {
		SCOPED_TRACE(ovx::model::e1000_variant(v).name);
		ovx_platform::FakePciTree tree;
		E1000Card card(tree, v, "0000:08:00.0", -1);
		ASSERT_TRUE(card.ok());
		ovx::model::E1000Port &p = card.port(0);
		ovx::model::E1000DataPath &dp = p.data();
		Memory m;
		p.fn().dma().use_memsegs(false);
		p.fn().dma().add_window(m.at(0), m.mem.size(), m.iova(0));
		auto wr = [&](uint32_t off, uint32_t val) { p.regs().write(off, val, 4); };
		auto rd = [&](uint32_t off) { return uint32_t(p.regs().read(off, 4)); };

		/* The last transmit queue: one advanced data descriptor, end of packet, report status. */
		const unsigned q = dp.queues() - 1;
		const uint32_t tq = dp.tx_reg(q, 0);
		// Queue blocks are 0x40 apart: the i210's queue 3 is at 0xe0c0, the 82576's queue 15 at
		// 0xe3c0.
		EXPECT_EQ(tq, 0xe000u + 0x40 * q);
		wr(tq + 0x00, uint32_t(m.iova(0)));
		wr(tq + 0x04, uint32_t(m.iova(0) >> 32));
		// The ring length is in bytes: eight descriptors of 16 bytes.
		wr(tq + 0x08, 8 * 16);
		wr(tq + 0x28, 1u << 25);
		wr(0x0400, 0x2);
		const Frame f(64, 0xab);
		memcpy(m.at(0x1000), f.data(), f.size());
		const uint64_t a = m.iova(0x1000);
		// Length 64, data descriptor type, end of packet, report status and the advanced format
		// bit together make 0x29300040.
		const uint32_t lower = uint32_t(f.size()) | 3u << 20 | 1u << 24 | 1u << 27 | 1u << 29, upper = 0;
		memcpy(m.at(0), &a, 8);
		memcpy(m.at(8), &lower, 4);
		memcpy(m.at(12), &upper, 4);
		// Moving the tail hands over descriptor 0, so the frame and the descriptor must already be
		// in memory.
		wr(tq + 0x18, 1);
		ASSERT_EQ(dp.capture().captured.size(), 1u);
		EXPECT_EQ(dp.capture().captured[0], f);
		EXPECT_EQ(rd(tq + 0x10), 1u);
		EXPECT_EQ(m.at(12)[0], 1) << "done written back";

		/* Receive queue 0 set up through its low-queue alias. */
		const uint32_t rq = dp.rx_reg(0, 0);
		wr(0x2800, uint32_t(m.iova(0x2000)));
		// Written at the low offset and read at the queue's own one, which shows that both reach a
		// single register.
		EXPECT_EQ(rd(rq), uint32_t(m.iova(0x2000))) << "the alias is the queue's register";
		wr(0x2804, uint32_t(m.iova(0x2000) >> 32));
		wr(0x2808, 8 * 16);
		wr(rq + 0x28, 1u << 25);
		const uint64_t b = m.iova(0x3000);
		memcpy(m.at(0x2000), &b, 8);
		wr(0x2818, 1);
		Frame bcast(60, 0x11);
		memset(bcast.data(), 0xff, 6);
		// The frame waits while receive is still disabled, so the write to 0x0100 below has to
		// deliver it.
		dp.capture().inject(bcast);
		wr(0x0100, 0x2 | 1u << 15 | 1u << 26); /* enable, broadcast accept, strip CRC */
		EXPECT_EQ(m.at(0x2000 + 8)[0] & 0x3, 0x3) << "done, end of packet";
		EXPECT_EQ(memcmp(m.at(0x3000), bcast.data(), bcast.size()), 0);
		// The head has moved past the one descriptor that was used.
		EXPECT_EQ(rd(rq + 0x10), 1u);

		/* A ring outside memory: the fault names the queue's register. */
		wr(tq + 0x00, 0x10000000);
		wr(tq + 0x04, 0);
		// The head stood at 1 after the first frame, so tail 2 leaves one descriptor to fetch, now
		// from an address outside the window.
		wr(tq + 0x18, 2);
		EXPECT_NE(p.fn().dma().last_fault().find("TDBAL[" + std::to_string(q) + "]"), std::string::npos)
			<< p.fn().dma().last_fault();
	}
}

} // namespace
