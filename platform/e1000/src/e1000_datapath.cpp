/* The receive and transmit data path of the 1 GbE models (e1000_datapath.h). */
#include "e1000_datapath.h"
#include "e1000_model_regs.h"

#include <string>

#include "model_desc.h"
#include "model_offload.h"

namespace ovx::model {

namespace {

using namespace e1000_regs;

constexpr QueueField RX_LEGACY[] = {{Q_BAL, "RDBAL"}, {Q_BAH, "RDBAH"}, {Q_LEN, "RDLEN"}, {Q_HEAD, "RDH"},
				    {Q_TAIL, "RDT", true}, {Q_DCTL, "RXDCTL"}};
constexpr QueueField RX_ADVANCED[] = {{Q_BAL, "RDBAL"}, {Q_BAH, "RDBAH"},   {Q_LEN, "RDLEN"},
				      {Q_SRRCTL, "SRRCTL"}, {Q_HEAD, "RDH"}, {Q_TAIL, "RDT", true},
				      {Q_DCTL, "RXDCTL"}};
// Head, tail, length and base sit at the same offsets in receive and transmit blocks, so this one
// map is passed to the rings for both directions.
constexpr RingFields RING{Q_BAL, Q_BAH, Q_LEN, Q_HEAD, Q_TAIL};
constexpr QueueField TX_LEGACY[] = {{Q_BAL, "TDBAL"}, {Q_BAH, "TDBAH"}, {Q_LEN, "TDLEN"}, {Q_HEAD, "TDH"},
				    {Q_TAIL, "TDT", true}, {Q_DCTL, "TXDCTL"}};
constexpr QueueField TX_ADVANCED[] = {{Q_BAL, "TDBAL"}, {Q_BAH, "TDBAH"},   {Q_LEN, "TDLEN"},
				      {Q_HEAD, "TDH"},      {Q_TAIL, "TDT", true}, {Q_DCTL, "TXDCTL"},
				      {Q_WBAL, "TDWBAL"},   {Q_WBAH, "TDWBAH"}};
constexpr TrafficCounters RX_COUNTERS{0x4074, 0x40d0, 0x4088, 0x40c0, 0x405c, 0x4078, 0x407c};
constexpr TrafficCounters TX_COUNTERS{0x4080, 0x40d4, 0x4090, 0x40c8, 0x40d8, 0x40f4, 0x40f0};
// Largest frame the legacy parts take with long packets on, check sequence included: 16380 bytes
// of frame plus 4.
constexpr unsigned MAX_FRAME = 16384;

/* The descriptor fields (both formats are 16 bytes: a buffer address, then two words). */
using F8 = DescField<uint8_t>;
using F16 = DescField<uint16_t>;
using F32 = DescField<uint32_t>;
using F64 = DescField<uint64_t>;
// The numbers are byte offset, lowest bit and width: DTYP{8, 20, 4} is bits 20-23 of the word at
// byte 8. get() reads the field from a descriptor, of() picks it out of a word already loaded.
constexpr F64 ADDR{0, 0, 64};
constexpr F32 LOWER{8, 0, 32}, UPPER{12, 0, 32};
/* In the lower word of every transmit descriptor: extended, and its type. */
constexpr F32 DEXT{8, 29, 1}, DTYP{8, 20, 4}, DCMD_RS{8, 27, 1}, DCMD_EOP{8, 24, 1}, DCMD_VLE{8, 30, 1};
constexpr F32 POPTS_IXSM{12, 8, 1}, POPTS_TXSM{12, 9, 1}, SPECIAL{12, 16, 16};
/* Legacy transmit: the original data descriptor. */
constexpr F32 L_LEN{8, 0, 16}, L_CSO{8, 16, 8}, L_CMD{8, 24, 8}, L_CSS{12, 8, 8};
constexpr uint8_t L_CMD_EOP = 0x01, L_CMD_IC = 0x04, L_CMD_VLE = 0x40;
/* Legacy transmit: context (type 0) and data (type 1) descriptors. */
constexpr F8 C_IPCSS{0, 0, 8}, C_IPCSO{1, 0, 8}, C_TUCSS{4, 0, 8}, C_TUCSO{5, 0, 8};
constexpr F16 C_IPCSE{2, 0, 16}, C_TUCSE{6, 0, 16};
constexpr F32 C_TUCMD_IP{8, 25, 1}, C_HDRLEN{12, 8, 8}, C_MSS{12, 16, 16};
constexpr F32 D_LEN{8, 0, 20}, D_TSE{8, 26, 1};
/* Legacy receive write-back. */
constexpr F16 LR_LEN{8, 0, 16}, LR_CSUM{10, 0, 16}, LR_SPECIAL{14, 0, 16};
constexpr F8 LR_STATUS{12, 0, 8}, LR_ERRORS{13, 0, 8}, LT_STATUS{12, 0, 8};
constexpr uint8_t LR_ERR_TCPE = 0x20, LR_ERR_IPE = 0x40, LR_STA_IXSM = 0x04;
/* Advanced transmit: context (type 2) and data (type 3) descriptors. */
constexpr F32 A_IPLEN{0, 0, 9}, A_MACLEN{0, 9, 7}, A_VLAN{0, 16, 16};
constexpr F32 A_TUCMD_IPV4{8, 10, 1}, A_TUCMD_L4T{8, 11, 2}, A_IDX{12, 4, 3}, A_L4LEN{12, 8, 8},
	      A_MSS{12, 16, 16};
constexpr F32 A_LEN{8, 0, 16}, A_TSE{8, 31, 1}, A_STATUS{12, 0, 32};
constexpr unsigned L4T_UDP = 0, L4T_TCP = 1;
/* Advanced receive write-back. */
constexpr F16 AR_INFO{0, 0, 16}, AR_LEN{12, 0, 16}, AR_VLAN{14, 0, 16};
constexpr F32 AR_HASH{4, 0, 32}, AR_STATUS{8, 0, 32};
constexpr uint32_t AR_ERR_TCPE = 1u << 29, AR_ERR_IPE = 1u << 30;

/* Status bits both formats share in their low byte: done, end of packet,
 * tag, and which checksums were checked (UDP 4, TCP 5, IPv4 6). */
uint32_t common_status(const RxWriteback &wb)
{
	// A buffer that does not end its frame reports just "done", since tag and checksum results
	// belong to the whole frame. An untagged IPv4/TCP frame with both sums checked ends as 0x01 +
	// 0x02 + 0x20 + 0x40 = 0x63, a tagged one as 0x6b.
	uint32_t st = 0x01;
	if (wb.eop) {
		st |= 0x02;
		st |= wb.vlan ? 0x08 : 0;
		st |= wb.l4_checked && wb.udp ? 0x10 : 0;
		st |= wb.l4_checked && !wb.udp ? 0x20 : 0;
		st |= wb.ip_checked ? 0x40 : 0;
	}
	return st;
}

} // namespace

/*
 * Legacy format. Transmit: the original descriptor (length, checksum
 * offset and start, command byte) or, extended, a context (type 0) or
 * data (type 1) descriptor. Receive: address; then length, checksum,
 * status, errors, special (tag).
 */
class E1000DataPath::LegacyCodec : public PacketCodec {
public:
	size_t desc_size() const override { return 16; }
	void tx_decode(const void *d, TxSlot *s) const override
	{
		const uint32_t lower = LOWER.get(d), upper = UPPER.get(d);
		// This test has to come before the type is read: without DEXT, bits 20-23 are the upper
		// half of the checksum offset (L_CSO), not a type.
		if (!DEXT.of(lower)) {
			const uint8_t cmd = uint8_t(L_CMD.of(lower));
			s->kind = TxSlot::data;
			s->buf = ADDR.get(d);
			s->len = L_LEN.of(lower);
			s->eop = cmd & L_CMD_EOP;
			s->vlan = cmd & L_CMD_VLE;
			s->tci = uint16_t(SPECIAL.of(upper));
			/* Insert checksum: the whole sum from CSS to the end, at CSO. */
			if (cmd & L_CMD_IC) {
				s->l4_csum = true;
				// The checksum offsets arrive in this data descriptor itself, not in an earlier
				// context descriptor, so the slot carries its own context.
				s->inline_ctx = true;
				s->ctx.tucss = L_CSS.of(upper);
				s->ctx.tucso = L_CSO.of(lower);
				s->ctx.tucse = 0;
			}
			return;
		}
		const unsigned type = DTYP.of(lower);
		if (type == 0) {
			TxOffload &c = s->ctx;
			s->kind = TxSlot::context;
			// This format has no index field, so a new context replaces the one before it.
			s->ctx_index = 0;
			c.ipcss = C_IPCSS.get(d);
			c.ipcso = C_IPCSO.get(d);
			c.ipcse = C_IPCSE.get(d);
			c.tucss = C_TUCSS.get(d);
			c.tucso = C_TUCSO.get(d);
			c.tucse = C_TUCSE.get(d);
			c.ipv4 = C_TUCMD_IP.of(lower);
			c.hdr_len = C_HDRLEN.of(upper);
			c.mss = C_MSS.of(upper);
			return;
		}
		if (type != 1)
			return; /* not a descriptor this device knows: it waits */
		s->kind = TxSlot::data;
		s->buf = ADDR.get(d);
		// Extended data descriptors have a 20-bit length, against 16 bits in the original format;
		// reading it with L_LEN would cut buffers of 64 KiB and more.
		s->len = D_LEN.of(lower);
		s->eop = DCMD_EOP.of(lower);
		s->tso = D_TSE.of(lower);
		s->vlan = DCMD_VLE.of(lower);
		s->tci = uint16_t(SPECIAL.of(upper));
		s->ip_csum = POPTS_IXSM.of(upper);
		s->l4_csum = POPTS_TXSM.of(upper);
	}
	void tx_done(void *d) const override
	{
		// The RS bit serves original descriptors too, because their command byte starts at bit 24
		// and its 0x08 is bit 27. Without RS the descriptor stays as the driver wrote it.
		if (DCMD_RS.get(d))
			LT_STATUS.publish(d, uint8_t(LT_STATUS.get(d) | 1));
	}
	uint64_t rx_buffer(const void *d) const override { return ADDR.get(d); }
	void rx_write(void *d, const RxWriteback &wb) const override
	{
		// The buffer address in bytes 0-7 is left alone in this format. Length, errors and tag go
		// in first and the status byte last, since its done bit tells the driver that the other
		// fields can be read.
		LR_LEN.put(d, uint16_t(wb.len));
		LR_CSUM.put(d, 0);
		uint8_t err = 0;
		if (wb.eop && wb.l4_bad)
			err |= LR_ERR_TCPE;
		if (wb.eop && wb.ip_bad)
			err |= LR_ERR_IPE;
		LR_ERRORS.put(d, err);
		LR_SPECIAL.put(d, wb.tci);
		uint8_t st = uint8_t(common_status(wb));
		// Keeps a driver from taking clear error bits for a good checksum when neither sum was
		// looked at. Such an untagged frame ends with status 0x07.
		if (wb.eop && !wb.l4_checked && !wb.ip_checked)
			st |= LR_STA_IXSM; /* ignore checksum indication */
		LR_STATUS.publish(d, st);
	}
};

/*
 * Advanced format. Transmit: context (type 2: header lengths, tag, IPv4,
 * L4 type, index, L4 length, MSS) and data (type 3) descriptors.
 * Receive: packet information, RSS hash, status and errors, length, tag.
 */
class E1000DataPath::AdvancedCodec : public PacketCodec {
public:
	size_t desc_size() const override { return 16; }
	void tx_decode(const void *d, TxSlot *s) const override
	{
		const uint32_t lower = LOWER.get(d), upper = UPPER.get(d);
		if (!DEXT.of(lower))
			return;
		const unsigned type = DTYP.of(lower);
		if (type == 2) {
			const uint32_t w0 = A_IPLEN.word(d);
			const unsigned iplen = A_IPLEN.of(w0), maclen = A_MACLEN.of(w0);
			const unsigned l4t = A_TUCMD_L4T.of(lower);
			TxOffload &c = s->ctx;
			s->kind = TxSlot::context;
			s->ctx_index = A_IDX.of(upper);
			c.ipv4 = A_TUCMD_IPV4.of(lower);
			// Offsets are rebuilt from header lengths. With MAC 14, IP 20 and TCP 20 bytes: ipcss
			// 14, ipcso 24, ipcse 33 (the last byte, inclusive), tucss 34, tucso 50, hdr_len 54.
			// The 10, 16 and 6 are where the checksum field lies in an IPv4, TCP and UDP header.
			c.ipcss = maclen;
			c.ipcso = maclen + 10;
			c.ipcse = maclen + iplen - 1;
			c.tucss = maclen + iplen;
			/* SCTP's CRC is not a one's-complement sum: not inserted. */
			c.tucso = l4t == L4T_TCP ? c.tucss + 16 : l4t == L4T_UDP ? c.tucss + 6 : 0;
			c.tucse = 0;
			c.hdr_len = maclen + iplen + A_L4LEN.of(upper);
			c.mss = A_MSS.of(upper);
			c.tci = uint16_t(A_VLAN.of(w0));
			// Remembered for the data descriptors that name this context later: they may still ask
			// for an L4 checksum, and the data branch below then turns the request off.
			no_l4_[s->ctx_index] = l4t >= 2;
			return;
		}
		if (type != 3)
			return;
		s->kind = TxSlot::data;
		s->buf = ADDR.get(d);
		s->len = A_LEN.of(lower);
		s->eop = DCMD_EOP.of(lower);
		s->vlan = DCMD_VLE.of(lower);
		s->tso = A_TSE.of(lower);
		s->ctx_index = A_IDX.of(upper);
		s->ip_csum = POPTS_IXSM.of(upper);
		s->l4_csum = POPTS_TXSM.of(upper) && !no_l4_[s->ctx_index];
		// An advanced data descriptor has no room for a tag. VLE just asks for one, and its value
		// is the tci stored with the context.
		s->tci_from_ctx = true;
	}
	void tx_done(void *d) const override
	{
		// The status takes the whole word at byte 12, which held the context index and checksum
		// options until now. A descriptor must therefore be decoded before it is marked done.
		if (DCMD_RS.get(d))
			A_STATUS.publish(d, 1);
	}
	uint64_t rx_buffer(const void *d) const override { return ADDR.get(d); }
	void rx_write(void *d, const RxWriteback &wb) const override
	{
		// The write-back covers the buffer address, so a driver has to write the address again
		// before it gives the descriptor back.
		ADDR.put(d, 0);
		// The two values share one field: the queue stage has already shifted the packet type left
		// by 4, which leaves the low four bits to the RSS type.
		AR_INFO.put(d, uint16_t(wb.rss_type | wb.ptype));
		AR_HASH.put(d, wb.rss_hash);
		AR_LEN.put(d, uint16_t(wb.len));
		AR_VLAN.put(d, wb.tci);
		uint32_t st = common_status(wb);
		if (wb.eop) {
			st |= wb.l4_bad ? AR_ERR_TCPE : 0;
			st |= wb.ip_bad ? AR_ERR_IPE : 0;
		}
		AR_STATUS.publish(d, st);
	}
	unsigned contexts() const override { return 8; }

private:
	// Written by tx_decode() for a context and read by it for data, hence mutable in a const
	// method. The index field is 3 bits wide, so it stays within the eight entries.
	mutable bool no_l4_[8] = {};
};

/* Counts what the device sends, then hands it to the back end (or back in). */
void E1000DataPath::transmitted(const Frame &f)
{
	// A 60-byte frame is counted as 64 bytes in size; its octets are 64 or 60, depending on
	// tx_fcs_.
	const size_t wire = f.size() + 4; /* the frame check sequence the MAC appends */
	count_frame(regs_, TX_COUNTERS, wire, tx_fcs_ ? wire : f.size(), f.size() >= 6 && is_multicast(f),
		    is_broadcast(f));
	send_on(f, tx_queue_, false);
}

E1000DataPath::E1000DataPath(Function &fn, bool advanced, unsigned queues, std::function<void(uint32_t)> raise)
	: E1000DataPath(fn.regs(), fn.dma(), advanced, queues, std::move(raise))
{
}

// Takes registers and DMA directly, for models that have no Function. rings_ is given *codec_ and
// both queue blocks, so those members have to be declared ahead of it in the class.
E1000DataPath::E1000DataPath(RegFile &regs, Dma &dma, bool advanced, unsigned queues,
			     std::function<void(uint32_t)> raise)
	: DataPathBase(regs), dma_(dma), advanced_(advanced), raise_(std::move(raise)),
	  rxq_(regs, advanced ? QueueBlockSpec{"rx", 0xc000, 0x40, queues, RX_ADVANCED, 0x2800, 0x100, 4}
			      : QueueBlockSpec{"rx", 0x2800, 0x100, queues, RX_LEGACY}),
	  txq_(regs, advanced ? QueueBlockSpec{"tx", 0xe000, 0x40, queues, TX_ADVANCED, 0x3800, 0x100, 4}
			      : QueueBlockSpec{"tx", 0x3800, 0x100, queues, TX_LEGACY}),
	  codec_(advanced ? std::unique_ptr<PacketCodec>(new AdvancedCodec) : std::make_unique<LegacyCodec>()),
	  rings_(rxq_, txq_, RING, RING, dma, *codec_)
{
	pipeline();
}

E1000DataPath::~E1000DataPath()
{
	// The pipeline's callbacks capture this and use the queues and rings, so the stop comes while
	// those members still exist.
	stop();
}

void E1000DataPath::declare()
{
	RegFile &r = regs_;
	r.declare(named("VET", R_VET, RegKind::rw, 0x8100));
	// Acts on the change from off to on, so that frames which arrived earlier get their turn.
	// Rewriting RCTL with the enable bit already set starts nothing.
	r.declare(named("RCTL", R_RCTL), nullptr,
		  [this](RegFile &, uint32_t, uint32_t v, uint32_t old) {
			  if ((v & RCTL_EN) && !(old & RCTL_EN))
				  pipe_.run();
		  });
	r.declare(named("TCTL", R_TCTL), nullptr,
		  [this](RegFile &, uint32_t, uint32_t v, uint32_t old) {
			  // A tail written while TCTL was off had no effect, as transmit() returned early.
			  // Going through the queues here picks up that work.
			  if ((v & TCTL_EN) && !(old & TCTL_EN))
				  for (unsigned q = 0; q < txq_.count(); q++)
					  transmit(q);
		  });
	/* The packet buffer split survives the MAC's reset (a driver writes it
	 * and then resets, as on QEMU's models): left undeclared, so a reset
	 * does not touch it, with its power-on value. */
	if (!advanced_)
		r.set(R_PBA, 0x30);
	r.declare(named("RXCSUM", R_RXCSUM, RegKind::rw, RXCSUM_TUOFL));
	r.declare(named("RLPML", R_RLPML, RegKind::rw, 0x2600));
	r.declare(named("RFCTL", R_RFCTL));
	r.declare(named("VFTA", R_VFTA, RegKind::rw, 0, 128));
	r.declare(named("MRQC", R_MRQC));
	r.declare(named("RETA", R_RETA, RegKind::rw, 0, 32));
	r.declare(named("RSSRK", R_RSSRK, RegKind::rw, 0, 10));
	// A receive tail write runs the whole pipeline, because a waiting frame's queue is known only
	// once its stages have run. A transmit tail write concerns its own queue alone.
	rxq_.declare([this](unsigned) { pipe_.run(); });
	txq_.declare([this](unsigned q) { transmit(q); });
}

void E1000DataPath::reset()
{
	std::lock_guard<std::recursive_mutex> g(regs_.lock());
	/* The registers above the range the MAC's reset covers. */
	for (uint32_t off = R_RETA; off < R_RETA + 32 * 4; off += 4)
		regs_.set(off, 0);
	for (uint32_t off = R_RSSRK; off < R_RSSRK + 10 * 4; off += 4)
		regs_.set(off, 0);
	// The advanced queue blocks at 0xc000 and 0xe000 lie above that range as well; the legacy ones
	// at 0x2800 and 0x3800 are below it.
	if (advanced_) {
		rxq_.clear();
		txq_.clear();
	}
	rings_.forget();
	pipe_.reset();
}

void E1000DataPath::transmit(unsigned q)
{
	// Reached from a tail write and from the enabling of TCTL, so both enables are checked here
	// and not by the callers.
	if (q >= txq_.count() || !(regs_.get(R_TCTL) & TCTL_EN))
		return;
	if (advanced_ && !(txq_.get(q, Q_DCTL) & DCTL_ENABLE))
		return;
	TxPacketEngine &e = rings_.tx(q);
	e.set_vlan_tpid(uint16_t(regs_.get(R_VET)));
	e.set_pad_short(regs_.get(R_TCTL) & TCTL_PSP);
	// Set before the ring runs, because transmitted() passes it on with the frames sent.
	tx_queue_ = q;
	const QueueRings::Sent s = rings_.transmit(q, sender());
	if (!s.ran)
		return;
	if (s.traffic.tso_contexts != 0)
		regs_.count(S_TSCTC, s.traffic.tso_contexts);
	// Bit 0 of the low address word switches head write-back on and the mask drops the low two
	// bits: 0x1001 means enabled, at 0x1000. The release store makes earlier descriptor writes
	// visible to a driver that reads the new head with acquire order.
	if (advanced_ && (txq_.get(q, Q_WBAL) & 1)) {
		void *p = dma_.map(txq_.addr(q, Q_WBAL, Q_WBAH, ~uint64_t(3)), 4, "head write-back");
		if (p != nullptr)
			__atomic_store_n(static_cast<uint32_t *>(p), s.next, __ATOMIC_RELEASE);
	}
	// No interrupt without progress. With head 2 and tail 6, stopping at 5 raises TXDW alone,
	// while reaching 6 adds TXQE because the ring is empty.
	if (s.next != s.head)
		raise_(ICR_TXDW | (s.next == s.tail ? ICR_TXQE : 0));
	// Frames turned back to the receive side are handled here, after the ring run and its
	// write-back are finished.
	if (pipe_.looped())
		pipe_.run();
}

bool E1000DataPath::accept(const Frame &f)
{
	const uint32_t rctl = regs_.get(R_RCTL);
	AddressFilter a;
	a.unicast_all = rctl & RCTL_UPE;
	a.multicast_all = rctl & RCTL_MPE;
	a.broadcast = rctl & RCTL_BAM;
	a.mc_type = (rctl >> RCTL_MO_SHIFT) & 3;
	a.mta = R_MTA;
	a.ral0 = R_RAL0;
	a.ral0_count = 16;
	a.ral16 = R_RAL16;
	// The second bank, entries 16-31, exists on the advanced parts alone; a count of 0 leaves it
	// out.
	a.ral16_count = advanced_ ? 16 : 0;
	a.valid = RAH_AV;
	return address_accept(regs_, a, f);
}

unsigned E1000DataPath::rss_queue(const Frame &f, const FrameInfo &fi, RxWriteback *wb)
{
	if ((regs_.get(R_MRQC) & 7) != 2)
		return 0;
	const int entry = rss_entry(regs_, R_MRQC, R_RSSRK, R_RETA, f, fi, wb);
	if (entry < 0)
		return 0;
	// The table entry may name a queue this part lacks: entry 6 on a four-queue part falls back to
	// queue 0.
	const unsigned q = unsigned(entry) & 0x7;
	return q < rxq_.count() ? q : 0;
}

size_t E1000DataPath::buffer_size(unsigned q)
{
	if (advanced_) {
		// The per-queue size counts in KiB, so 2 means 2048 bytes. Zero leaves the choice to the
		// port-wide RCTL field below.
		const uint32_t srr = rxq_.get(q, Q_SRRCTL) & 0x7f;
		if (srr != 0)
			return size_t(srr) * 1024;
	}
	const uint32_t rctl = regs_.get(R_RCTL);
	const unsigned bsize = (rctl >> 16) & 3;
	// The extension bit makes the same code sixteen times larger: code 1 is 1024 bytes without it
	// and 16384 with it. Code 0 has no extended size and gives 0.
	if (rctl & RCTL_BSEX) {
		static const size_t ext[4] = {0, 16384, 8192, 4096};
		return ext[bsize];
	}
	static const size_t plain[4] = {2048, 1024, 512, 256};
	return plain[bsize];
}

void E1000DataPath::pipeline()
{
	// A stage that returns false ends the frame's way, so order matters. The VLAN filter must see
	// the tag before "strip" removes it, "checksum" and "queue" need the parsed headers, and the
	// check sequence is added last so that no earlier stage takes it for data.
	RxPipeline &p = pipe_;
	p.gate([this] { return (regs_.get(R_RCTL) & RCTL_EN) != 0; });
	p.stage("address", [this](RxJob &j) { return accept(j.frame); });
	p.stage("size", [this](RxJob &j) {
		/* The wire pads what it carries to the minimum frame. */
		pad_min(j.frame);
		const Frame &g = j.frame;
		const uint32_t rctl = regs_.get(R_RCTL);
		const bool tagged = frame_tagged(g, uint16_t(regs_.get(R_VET)));
		const size_t limit = (rctl & RCTL_LPE) ? (advanced_ ? (regs_.get(R_RLPML) & 0x3fff) : MAX_FRAME)
						       : 1518 + (tagged ? 4 : 0);
		// The limits include the 4-byte check sequence, which the frame does not hold yet.
		// Untagged and without long packets, 1514 bytes pass (1518) and 1515 are counted as
		// oversize and dropped.
		if (g.size() + 4 <= limit)
			return true;
		regs_.count(S_ROC, 1);
		return false;
	});
	p.stage("vlan", [this](RxJob &j) {
		const Frame &g = j.frame;
		// The padding in the "size" stage ensures that bytes 14 and 15 exist. The low 12 bits are
		// the VLAN id: 0x20 0x64 gives 0x064, id 100, one of the table's 4096 bits.
		return !frame_tagged(g, uint16_t(regs_.get(R_VET))) || !(regs_.get(R_RCTL) & RCTL_VFE) ||
		       table_bit(regs_, R_VFTA, (g[14] << 8 | g[15]) & 0xfff);
	});
	p.stage("strip", [this](RxJob &j) {
		strip_and_parse(j, uint16_t(regs_.get(R_VET)), regs_.get(R_CTRL) & CTRL_VME);
		return true;
	});
	p.stage("checksum", [this](RxJob &j) {
		const uint32_t rxcsum = regs_.get(R_RXCSUM);
		// A wrong sum does not drop the frame; it is delivered with the error bits set in the
		// write-back.
		check_sums(j, rxcsum & RXCSUM_IPOFL, rxcsum & RXCSUM_TUOFL);
		return true;
	});
	p.stage("queue", [this](RxJob &j) {
		if (!advanced_)
			return true;
		j.wb.ptype = uint16_t(packet_type_index(j.fi) << 4);
		// A pool hook replaces RSS altogether, so no hash is reported then. A negative pool, or a
		// queue that is not enabled, drops the frame.
		const int pool = hooks_.pool_select ? hooks_.pool_select(j.frame) : int(rss_queue(j.frame, j.fi, &j.wb));
		if (pool < 0 || unsigned(pool) >= rxq_.count())
			return false;
		j.queue = unsigned(pool);
		return (rxq_.get(j.queue, Q_DCTL) & DCTL_ENABLE) != 0;
	});
	p.stage("fcs", [this](RxJob &j) {
		if (!(regs_.get(R_RCTL) & RCTL_SECRC))
			append_fcs(j.frame);
		return true;
	});
	p.store([this](RxJob &j) { return store(j); });
	p.on_full([this](RxJob &) {
		regs_.count(S_RNBC, 1);
		raise_(ICR_RXDMT0);
	});
}

RxStore E1000DataPath::store(RxJob &j)
{
	const RxStore st = rings_.receive(j.queue, j.frame, j.wb, buffer_size(j.queue));
	if (st == RxStore::drop)
		regs_.count(S_MPC, 1); /* a faulted ring, or a frame no ring of this size can hold */
	if (st != RxStore::stored)
		return st;
	// By now j.frame may have lost its tag and gained a check sequence, so the counters use the
	// wire frame. Its length is raised to the minimum again: 42 bytes count as 60 + 4 = 64.
	const Frame &wire = *j.wire;
	const size_t len = wire.size() < 60 ? 60 : wire.size();
	count_frame(regs_, RX_COUNTERS, len + 4, len + 4, is_multicast(wire), is_broadcast(wire));
	last_queue_ = j.queue;
	// Raised after the descriptors are written, so a driver that answers the interrupt finds the
	// frame in its ring.
	raise_(ICR_RXT0);
	return st;
}

} // namespace ovx::model
