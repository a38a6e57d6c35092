/*
 * A second controller family built from the model kit alone: registers, a
 * clause-22 PHY behind an MDIO register, an NVM (word-read register and a
 * bit-banged SPI EEPROM over the same words), a queue block per direction
 * bound to the packet engines, a named-field descriptor codec and a
 * receive pipeline. The test plays
 * the driver: every register access goes through the runtime's register
 * seam (ovx_io_read32/ovx_io_write32 on the routed window), rings and
 * buffers live in ordinary memory behind a DMA window.
 */
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "model_desc.h"
#include "model_engine.h"
#include "model_nvm.h"
#include "model_phy.h"
#include "model_queues.h"
#include "model_rxpipe.h"
#include "model_script.h"
#include "model_variant.h"
#include "ovx_io.h"

namespace {

using namespace ovx::model;

/* The toy's registers. */
constexpr uint32_t CTRL = 0x00, STATUS = 0x04, MDIO = 0x10, NVM_READ = 0x14, NVM_SPI = 0x18, RXCTL = 0x20,
		   STA_LO = 0x28, STA_HI = 0x2c, RX_GOOD = 0x100, TX_GOOD = 0x104, RX_MISSED = 0x108;
constexpr uint32_t CTRL_RST = 1u << 0, STATUS_LINK = 1u << 0, STATUS_1000 = 1u << 1, RXCTL_EN = 1u << 0,
		   STA_VALID = 1u << 31;
// The low 16 bits carry the data and bits 16 to 20 the PHY register number, below these command
// and ready bits.
constexpr uint32_t MDIO_READ = 2u << 24, MDIO_WRITE = 1u << 24, MDIO_READY = 1u << 31;
constexpr uint32_t SPI_CS = 1u << 0, SPI_SCK = 1u << 1, SPI_SI = 1u << 2, SPI_SO = 1u << 3;
constexpr uint32_t Q_BASE_LO = 0x0, Q_BASE_HI = 0x4, Q_LEN = 0x8, Q_HEAD = 0xc, Q_TAIL = 0x10;
constexpr QueueField RXF[] = {{Q_BASE_LO, "RXQ_BASE_LO"}, {Q_BASE_HI, "RXQ_BASE_HI"}, {Q_LEN, "RXQ_LEN"},
			      {Q_HEAD, "RXQ_HEAD"}, {Q_TAIL, "RXQ_TAIL", true}};
constexpr QueueField TXF[] = {{Q_BASE_LO, "TXQ_BASE_LO"}, {Q_BASE_HI, "TXQ_BASE_HI"}, {Q_LEN, "TXQ_LEN"},
			      {Q_HEAD, "TXQ_HEAD"}, {Q_TAIL, "TXQ_TAIL", true}};
// The mask drops the low four bits of the ring base, which keeps it on a 16-byte boundary, the
// size of one descriptor.
constexpr RingFields RING{Q_BASE_LO, Q_BASE_HI, Q_LEN, Q_HEAD, Q_TAIL, ~uint64_t(0xf), 1}; /* LEN: descriptors */
constexpr CounterRow COUNTERS[] = {{"RX_GOOD", RX_GOOD}, {"TX_GOOD", TX_GOOD}, {"RX_MISSED", RX_MISSED}};

/* The toy's descriptor: buffer, length, end of frame; status written back. */
constexpr DescField<uint64_t> D_ADDR{0, 0, 64};
constexpr DescField<uint16_t> D_LEN{8, 0, 16};
// End of frame and status have bytes of their own, so writing status back leaves the driver's
// fields intact.
constexpr DescField<uint8_t> D_EOP{10, 0, 1}, D_STATUS{11, 0, 8};
constexpr uint8_t ST_DONE = 0x1, ST_EOP = 0x2;

// Translates between descriptor bytes and what the packet engines work with. It holds no state, so
// both directions and all queues share one instance.
class ToyCodec : public PacketCodec {
public:
	size_t desc_size() const override { return 16; }
	void tx_decode(const void *d, TxSlot *s) const override
	{
		s->kind = TxSlot::data;
		s->buf = D_ADDR.get(d);
		s->len = D_LEN.get(d);
		s->eop = D_EOP.test(d);
	}
	void tx_done(void *d) const override { D_STATUS.publish(d, ST_DONE); }
	uint64_t rx_buffer(const void *d) const override { return D_ADDR.get(d); }
	void rx_write(void *d, const RxWriteback &wb) const override
	{
		// The length goes in before the status is published, because a driver that sees the done
		// bit reads the length next. A 60-byte frame that fits one buffer ends with status 0x1 |
		// 0x2 = 0x3.
		D_LEN.put(d, uint16_t(wb.len));
		D_STATUS.publish(d, uint8_t(ST_DONE | (wb.eop ? ST_EOP : 0)));
	}
};

/* The toy's one variant: the library's row and its PHY. */
struct ToyRow : VariantRow {
	uint32_t phy_id;
};
constexpr ToyRow ROW{{"toy", 0x7079, 1, 0x4000, 4, 2, DescFormat::legacy}, 0x01234560};

/* The toy controller: two queues each way, steered by the destination's last bit. */
struct ToyNic {
	static constexpr unsigned QUEUES = ROW.queues;
	static constexpr size_t BUF = 256;
	// Members are built in declaration order and later ones refer to earlier ones: r to win, spi
	// to nvm, the queue blocks to r, rings to the blocks, dma and codec. The callbacks capture
	// this, so the object must also stay where it was built.
	RegWindow win{ROW.bar_len};
	RegFile &r = win.regs();
	std::vector<uint16_t> nvm{0x1b00, 0x0a21, 0x000b, 0xbeef};
	Clause22Phy phy{ROW.phy_id};
	SpiEeprom spi{nvm, 8};
	Dma dma;
	ToyCodec codec;
	QueueBlock rxq{r, {"rx", 0x1000, 0x20, QUEUES, RXF}}, txq{r, {"tx", 0x2000, 0x20, QUEUES, TXF}};
	QueueRings rings{rxq, txq, RING, RING, dma, codec};
	CaptureBackend wire;
	RxPipeline pipe;

	ToyNic()
	{
		dma.use_memsegs(false);
		// The data path test sends a 16-byte frame and compares it byte for byte, so short frames
		// must leave without padding.
		for (unsigned q = 0; q < QUEUES; q++)
			rings.tx(q).set_pad_short(false);
		r.declare(named("CTRL", CTRL, RegKind::sc, 0, 1, 4, CTRL_RST), nullptr,
			  [this](RegFile &f, uint32_t, uint32_t v, uint32_t) {
				  if (v & CTRL_RST)
					  reset(f);
			  });
		// The value is worked out at each read, so a carrier change shows up at the next read
		// without any register update.
		r.declare(named("STATUS", STATUS, RegKind::ro), [this](RegFile &, uint32_t, uint32_t) {
			return phy.link() ? STATUS_LINK | (phy.speed() == 1000 ? STATUS_1000 : 0) : 0;
		});
		r.declare(named("MDIO", MDIO), nullptr,
			  [this](RegFile &f, uint32_t off, uint32_t v, uint32_t) {
				  // The command finishes inside the write. Reading PHY register 2 writes
				  // 0x02020000 and leaves 0x82020123: data in the low half, ready bit on top. If
				  // both command bits are set, the read wins.
				  const unsigned reg = (v >> 16) & 0x1f;
				  if (v & MDIO_READ)
					  v = (v & ~0xffffu) | phy.read(reg);
				  else if (v & MDIO_WRITE)
					  phy.write(reg, uint16_t(v));
				  f.set(off, v | MDIO_READY);
			  });
		declare_word_read(r, NVM_READ, "NVM_READ", {2, 0xff, 0x2}, nvm);
		r.declare(named("NVM_SPI", NVM_SPI, RegKind::rw, 0, 1, 4, SPI_CS | SPI_SCK | SPI_SI), nullptr,
			  [this](RegFile &f, uint32_t off, uint32_t v, uint32_t) {
				  // Each write hands the three pin levels to the EEPROM, then copies its output
				  // pin into SPI_SO. That bit is outside the writable mask, so the driver cannot
				  // set it.
				  spi.pins(v & SPI_CS, v & SPI_SCK, v & SPI_SI);
				  f.set(off, (f.get(off) & ~SPI_SO) | (spi.so() ? SPI_SO : 0));
			  });
		r.declare(named("RXCTL", RXCTL), nullptr,
			  [this](RegFile &, uint32_t, uint32_t, uint32_t) { pipe.run(); });
		r.declare(named("STA_LO", STA_LO));
		r.declare(named("STA_HI", STA_HI));
		declare_counters(r, COUNTERS);
		// The queue number is ignored: a frame held for lack of descriptors may now fit, so any
		// receive tail write runs the whole pipeline.
		rxq.declare([this](unsigned) { pipe.run(); });
		txq.declare([this](unsigned q) { send(q); });
		pipe.set_source(&wire);
		// While the enable bit is clear, frames wait in the back end; the write that sets it runs
		// the pipeline and picks them up.
		pipe.gate([this] { return (r.get(RXCTL) & RXCTL_EN) != 0; });
		pipe.stage("address", [this](RxJob &j) {
			// This check comes before anything reads the destination address, and it also covers
			// the queue stage's access to byte 5.
			if (j.frame.size() < 14)
				return false;
			const uint32_t lo = r.get(STA_LO), hi = r.get(STA_HI);
			return is_broadcast(j.frame) || address_pair_match(lo, hi, STA_VALID, j.frame.data());
		});
		pipe.stage("queue", [](RxJob &j) {
			// The station address ends in 0x00 and goes to queue 0; broadcast ends in 0xff and
			// goes to queue 1.
			j.queue = j.frame[5] & 1;
			return true;
		});
		pipe.store([this](RxJob &j) {
			// The result goes back to the pipeline, which needs it to keep a frame that found no
			// descriptor. Only a stored frame counts as good, so a waiting one is not counted
			// early.
			const RxStore st = rings.receive(j.queue, j.frame, j.wb, BUF);
			if (st == RxStore::stored)
				r.count(RX_GOOD, 1);
			return st;
		});
		pipe.on_full([this](RxJob &) { r.count(RX_MISSED, 1); });
		// Runs last, after every register is declared, so the station address is loaded before the
		// driver's first access.
		reset(r);
	}
	void reset(RegFile &f)
	{
		// Registers are cleared first, since clearing them later would wipe the address loaded
		// below. The pipeline and the rings keep state outside the registers and are reset
		// separately.
		f.reset();
		/* The station address loads from NVM words 0..2. */
		f.set(STA_LO, uint32_t(nvm[0]) | uint32_t(nvm[1]) << 16);
		// Words 0x1b00, 0x0a21 and 0x000b give low 0x0a211b00 and high 0x8000000b. Read low byte
		// first, that is the address 00:1b:21:0a:0b:00.
		f.set(STA_HI, nvm[2] | STA_VALID);
		pipe.reset();
		rings.forget();
	}
	void send(unsigned q)
	{
		// Counts frames, not descriptors: a frame spread over two descriptors adds 1.
		r.count(TX_GOOD, rings.transmit(q, wire).traffic.frames);
	}
};

/* The driver's side: registers only through the seam. */
struct Driver {
	uint8_t *bar;
	uint32_t rd(uint32_t off) { return ovx_io_read32(OVX_PTR_ADD(bar, off)); }
	void wr(uint32_t off, uint32_t v) { ovx_io_write32(OVX_PTR_ADD(bar, off), v); }
	uint16_t phy_read(unsigned reg)
	{
		// No polling for the ready bit is needed, because the model completes the command within
		// the write. The cast keeps the 16 data bits.
		wr(MDIO, MDIO_READ | reg << 16);
		return uint16_t(rd(MDIO));
	}
	uint16_t nvm_word(unsigned a)
	{
		// The word address starts at bit 2 and bit 0 starts the read, so word 3 is written as 0xd.
		// The answer has the word in its upper half and is used only if the done bit 0x2 is set.
		wr(NVM_READ, a << 2 | 1);
		const uint32_t v = rd(NVM_READ);
		return (v & 0x2) ? uint16_t(v >> 16) : 0;
	}
	/* The SPI EEPROM read command: opcode, 8-bit byte address, two bytes out. */
	uint16_t spi_word(unsigned a)
	{
		uint32_t in = 0;
		// The 32 clocks carry 8 opcode bits, 8 address bits and 16 bits of data. The address
		// counts bytes, so word 3 is sent as 6.
		const uint32_t out = uint32_t(SpiEeprom::READ) << 24 | (2 * a) << 16;
		for (int bit = 31; bit >= 0; bit--) {
			const uint32_t si = (out >> bit) & 1 ? SPI_SI : 0;
			// The data bit is put out with the clock low and held while the next write raises it;
			// the output pin is sampled after that edge.
			wr(NVM_SPI, SPI_CS | si);
			wr(NVM_SPI, SPI_CS | si | SPI_SCK);
			in = in << 1 | ((rd(NVM_SPI) & SPI_SO) ? 1 : 0);
		}
		// Dropping chip select ends the command, so the next one starts again with its opcode.
		wr(NVM_SPI, 0);
		// The low byte of a word comes out first: 0xbeef arrives as 0xefbe and is swapped back.
		// The masks drop what was shifted in during opcode and address.
		return uint16_t((in & 0xff) << 8 | (in >> 8 & 0xff));
	}
};

struct Mem {
	std::vector<uint8_t> bytes = std::vector<uint8_t>(1 << 16);
	uint8_t *at(size_t off) { return bytes.data() + off; }
	// Bus addresses equal the process addresses, so the vector must not be resized once a
	// descriptor or the DMA window holds one.
	uint64_t iova(size_t off) { return uint64_t(uintptr_t(at(off))); }
};

TEST(ModelKitToy, ControlPathThroughTheSeam)
{
	ToyNic nic;
	ASSERT_TRUE(nic.win.ok());
	Driver d{nic.win.view()};
	d.wr(CTRL, CTRL_RST);
	EXPECT_EQ(d.nvm_word(0), 0x1b00);
	EXPECT_EQ(d.nvm_word(3), 0xbeef);
	// 200 fits the 8-bit address field but lies beyond the four words of the image, so all ones
	// come back.
	EXPECT_EQ(d.nvm_word(200), 0xffff) << "past the image";
	EXPECT_EQ(d.spi_word(3), 0xbeef) << "the same word, bit-banged";
	EXPECT_EQ(d.rd(STA_HI), 0x000b | STA_VALID);
	// The receive block starts at 0x1000 with 0x20 per queue, so queue 1's tail is 0x1000 + 0x20 +
	// 0x10 = 0x1030.
	EXPECT_EQ(nic.r.describe(0x1010 + 0x20), "0x01030 (RXQ_TAIL[1])");

	EXPECT_EQ(d.phy_read(2), 0x0123);
	EXPECT_EQ(d.phy_read(3), 0x4560);
	d.wr(MDIO, MDIO_WRITE | 0x1200); /* restart negotiation, now with the gigabit advertisement */
	EXPECT_EQ(d.rd(STATUS), STATUS_LINK | STATUS_1000) << "negotiated at once without a virtual clock";
	nic.phy.set_carrier(false);
	EXPECT_EQ(d.rd(STATUS), 0u);
	nic.phy.set_carrier(true);
	EXPECT_EQ(d.rd(STATUS) & STATUS_LINK, STATUS_LINK);
}

TEST(ModelKitToy, DataPathThroughTheSeam)
{
	ToyNic nic;
	ASSERT_TRUE(nic.win.ok());
	Driver d{nic.win.view()};
	Mem mem;
	nic.dma.add_window(mem.at(0), mem.bytes.size(), mem.iova(0));
	d.wr(CTRL, CTRL_RST);
	/* Transmit ring of queue 1 at 0, buffers from 0x1000; receive rings at 0x100 and 0x200. */
	const Frame out = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x00, 0x08, 0, 'h', 'i'};
	// The 16-byte frame is split into two 8-byte buffers and only the second descriptor carries
	// end of frame, so the engine has to join them.
	for (unsigned i = 0; i < 2; i++) {
		uint8_t *desc = mem.at(16 * i);
		memcpy(mem.at(0x1000 + 0x100 * i), out.data() + 8 * i, 8);
		D_ADDR.put(desc, mem.iova(0x1000 + 0x100 * i));
		D_LEN.put(desc, 8);
		D_EOP.put(desc, i == 1);
	}
	const uint32_t tx1 = 0x2000 + 0x20;
	d.wr(tx1 + Q_BASE_LO, uint32_t(mem.iova(0)));
	d.wr(tx1 + Q_BASE_HI, uint32_t(mem.iova(0) >> 32));
	d.wr(tx1 + Q_LEN, 8);
	// The tail write starts the transmission and finishes it before returning, so base and length
	// must be set before it.
	d.wr(tx1 + Q_TAIL, 2);
	ASSERT_EQ(nic.wire.captured.size(), 1u) << "one frame from two descriptors";
	EXPECT_EQ(nic.wire.captured[0], out);
	EXPECT_EQ(D_STATUS.get(mem.at(16)), ST_DONE);
	EXPECT_EQ(d.rd(tx1 + Q_HEAD), 2u);
	EXPECT_EQ(d.rd(TX_GOOD), 1u);

	for (unsigned q = 0; q < 2; q++) {
		const uint32_t rq = 0x1000 + 0x20 * q;
		for (unsigned i = 0; i < 4; i++)
			D_ADDR.put(mem.at(0x100 * (q + 1) + 16 * i), mem.iova(0x4000 + 0x1000 * q + 0x100 * i));
		d.wr(rq + Q_BASE_LO, uint32_t(mem.iova(0x100 * (q + 1))));
		d.wr(rq + Q_BASE_HI, uint32_t(mem.iova(0x100 * (q + 1)) >> 32));
		d.wr(rq + Q_LEN, 4);
		d.wr(rq + Q_TAIL, 1); /* one descriptor each */
	}
	Frame mine(60, 0x5a), other(60, 0x5a), bcast(60, 0x5a);
	memcpy(mine.data(), "\x00\x1b\x21\x0a\x0b\x00", 6);
	// The last byte 0x07 differs from the station's 0x00, so this frame is dropped at the address
	// stage before a queue is chosen.
	memcpy(other.data(), "\x00\x1b\x21\x0a\x0b\x07", 6);
	memset(bcast.data(), 0xff, 6);
	nic.wire.inject(mine);
	nic.wire.inject(other);
	nic.wire.inject(bcast);
	nic.wire.inject(mine);
	// Setting the enable bit handles the four frames in order: the first fills queue 0's only
	// descriptor, the second is dropped, the broadcast goes to queue 1, and the fourth finds queue
	// 0 full.
	d.wr(RXCTL, RXCTL_EN);
	EXPECT_EQ(D_STATUS.get(mem.at(0x100)), ST_DONE | ST_EOP) << "queue 0: the station's own address";
	EXPECT_EQ(memcmp(mem.at(0x4000), mine.data(), 60), 0);
	EXPECT_EQ(D_STATUS.get(mem.at(0x200)), ST_DONE | ST_EOP) << "queue 1: the broadcast";
	EXPECT_EQ(D_LEN.get(mem.at(0x200)), 60);
	EXPECT_EQ(nic.pipe.dropped(), 1u);
	EXPECT_STREQ(nic.pipe.last_drop(), "address");
	EXPECT_EQ(d.rd(RX_GOOD), 2u);
	EXPECT_EQ(d.rd(RX_MISSED), 1u) << "the second frame for queue 0 waits, counted once";
	// One more descriptor for queue 0 runs the pipeline again and the held frame lands in the
	// second slot, at 0x100 + 16.
	d.wr(0x1000 + Q_TAIL, 2);
	EXPECT_EQ(D_STATUS.get(mem.at(0x110)), ST_DONE | ST_EOP) << "held, not lost";
	EXPECT_EQ(d.rd(0x1000 + Q_HEAD), 2u);
}

} // namespace
