/* The receive and transmit data path of the 82599 model (ixgbe_model_datapath.h). */
#include "ixgbe_model_datapath.h"
#include "ixgbe_model_queue_regs.h"
#include "ixgbe_model_regs.h"

#include <algorithm>
#include <mutex>
#include <random>

#include "model_desc.h"
#include "model_offload.h"

namespace ovx::model {

using namespace x82599;

namespace {

constexpr QueueField RX_FIELDS[] = {
	{Q_RDBAL, "RDBAL"}, {Q_RDBAH, "RDBAH"},     {Q_RDLEN, "RDLEN"},     {Q_DCA_RXCTRL, "DCA_RXCTRL"},
	{Q_RDH, "RDH"},     {Q_SRRCTL, "SRRCTL"},   {Q_RDT, "RDT", true},   {Q_RSC_CTL, "RSC_CTL"},
};
constexpr QueueField TX_FIELDS[] = {
	{Q_TDBAL, "TDBAL"}, {Q_TDBAH, "TDBAH"}, {Q_TDLEN, "TDLEN"},   {Q_DCA_TXCTRL, "DCA_TXCTRL"},
	{Q_TDH, "TDH"},     {Q_TDT, "TDT", true}, {Q_TDWBAL, "TDWBAL"}, {Q_TDWBAH, "TDWBAH"},
};
/* Ring bases count from bit 7 (128-byte aligned rings). */
constexpr RingFields RX_RING{Q_RDBAL, Q_RDBAH, Q_RDLEN, Q_RDH, Q_RDT, ~uint64_t(0x7f)};
constexpr RingFields TX_RING{Q_TDBAL, Q_TDBAH, Q_TDLEN, Q_TDH, Q_TDT, ~uint64_t(0x7f)};

/* Good frames, the size buckets, broadcast and multicast; octets apart (36-bit pairs). */
constexpr TrafficCounters RX_COUNTERS{0x04074, 0, 0, 0, 0x0405C, 0x04078, 0x0407C};
constexpr TrafficCounters TX_COUNTERS{0x04080, 0x040D4, 0, 0, 0x040D8, 0x040F4, 0x040F0};

// A standard frame of 1518 bytes includes the 4 check bytes, so the size stage below adds 4 to the
// stored length before comparing.
constexpr size_t DEFAULT_BUFFER = 2048, STANDARD_FRAME = 1518;

/* The advanced descriptors, as the controller's data sheet lays them out. */
using F16 = DescField<uint16_t>;
using F32 = DescField<uint32_t>;
using F64 = DescField<uint64_t>;
// The numbers are the byte offset of the word, the first bit and the width: D_IDX{12, 4, 3} is
// bits 4 to 6 of the word at byte 12. Below, get() reads the descriptor, while of() picks bits
// from a word already read.
constexpr F64 ADDR{0, 0, 64};
constexpr F32 LOWER{8, 0, 32}, UPPER{12, 0, 32};
/* Transmit, every descriptor: type, extended; data: commands and options. */
constexpr F32 DEXT{8, 29, 1}, DTYP{8, 20, 4};
constexpr F32 D_LEN{8, 0, 16}, D_EOP{8, 24, 1}, D_RS{8, 27, 1}, D_VLE{8, 30, 1}, D_TSE{8, 31, 1};
constexpr F32 D_IDX{12, 4, 3}, D_IXSM{12, 8, 1}, D_TXSM{12, 9, 1}, D_STATUS{12, 0, 32};
/* Transmit context. */
constexpr F32 C_IPLEN{0, 0, 9}, C_MACLEN{0, 9, 7}, C_VLAN{0, 16, 16};
constexpr F32 C_IPV4{8, 10, 1}, C_L4T{8, 11, 2}, C_IDX{12, 4, 3}, C_L4LEN{12, 8, 8}, C_MSS{12, 16, 16};
constexpr unsigned DTYP_CONTEXT = 2, DTYP_DATA = 3, L4T_UDP = 0, L4T_TCP = 1;
/* Receive write-back. */
constexpr F32 W_INFO{0, 0, 32}, W_HASH{4, 0, 32}, W_STATUS{8, 0, 32}, W_LENTAG{12, 0, 32};
constexpr F32 W_RSS_TYPE{0, 0, 4}, W_PTYPE{0, 4, 13}, W_RSC_COUNT{0, 17, 4};
constexpr F32 W_NEXTP{8, 4, 16};
constexpr uint32_t ST_DD = 1u << 0, ST_EOP = 1u << 1, ST_VP = 1u << 3, ST_UDPCS = 1u << 4, ST_L4CS = 1u << 5,
		   ST_IPCS = 1u << 6, ERR_L4E = 1u << 30, ERR_IPE = 1u << 31;

} // namespace

/*
 * Transmit: context (type 2) and data (type 3) descriptors, two context
 * slots. Receive: buffer address in; RSS type, packet type, hash,
 * status and errors, length and tag out, the status word last.
 */
class Ixgbe82599DataPath::Codec : public PacketCodec {
public:
	size_t desc_size() const override { return 16; }
	unsigned contexts() const override { return 2; }
	// Turns one descriptor into a slot. A descriptor of another format or type leaves the slot as
	// it came in. The offsets for checksums and segmentation come from a context descriptor; the
	// data descriptors that follow name its slot.
	void tx_decode(const void *d, TxSlot *s) const override
	{
		const uint32_t lower = LOWER.get(d), upper = UPPER.get(d);
		if (!DEXT.of(lower))
			return; /* a legacy descriptor: not a format this queue reads, it waits */
		const unsigned type = DTYP.of(lower);
		if (type == DTYP_CONTEXT) {
			const uint32_t w0 = C_IPLEN.word(d);
			const unsigned iplen = C_IPLEN.of(w0), maclen = C_MACLEN.of(w0);
			const unsigned l4t = C_L4T.of(lower);
			// The index field has three bits but there are two slots, so 2 to 7 fold onto 0 and 1.
			const unsigned slot = C_IDX.of(upper) % 2;
			TxOffload &c = s->ctx;
			s->kind = TxSlot::context;
			s->ctx_index = slot;
			c.ipv4 = C_IPV4.of(lower);
			// With a 14-byte MAC header and a 20-byte IP header, the IP sum covers bytes 14 to 33
			// and is stored at 24, and the transport header starts at 34. The TCP checksum is then
			// at 50, the UDP one at 40, and a 20-byte TCP header gives a header length of 54.
			c.ipcss = maclen;
			c.ipcso = maclen + 10;
			c.ipcse = maclen + iplen - 1;
			c.tucss = maclen + iplen;
			/* SCTP's CRC is no one's-complement sum: not inserted. */
			c.tucso = l4t == L4T_TCP ? c.tucss + 16 : l4t == L4T_UDP ? c.tucss + 6 : 0;
			c.tucse = 0;
			c.hdr_len = maclen + iplen + C_L4LEN.of(upper);
			c.mss = C_MSS.of(upper);
			c.tci = uint16_t(C_VLAN.of(w0));
			// Remembered for the data descriptors, which can ask for a transport checksum without
			// naming the protocol. Without it they would insert one at offset 0.
			no_l4_[slot] = l4t > L4T_TCP;
			return;
		}
		if (type != DTYP_DATA)
			return;
		s->kind = TxSlot::data;
		s->buf = ADDR.get(d);
		s->len = D_LEN.of(lower);
		s->eop = D_EOP.of(lower);
		s->vlan = D_VLE.of(lower);
		s->tso = D_TSE.of(lower);
		s->ctx_index = D_IDX.of(upper) % 2;
		s->ip_csum = D_IXSM.of(upper);
		s->l4_csum = D_TXSM.of(upper) && !no_l4_[s->ctx_index];
		s->tci_from_ctx = true;
	}
	// Writes the done bit back when the driver asked for a report on this descriptor; the others
	// keep their contents. The store replaces the whole status word.
	void tx_done(void *d) const override
	{
		if (D_RS.get(d))
			D_STATUS.publish(d, ST_DD);
	}
	uint64_t rx_buffer(const void *d) const override { return ADDR.get(d); }
	void rx_write(void *d, const RxWriteback &wb) const override
	{
		// The queue stage stores the packet type shifted up by 4, and the shift here undoes that.
		uint32_t info = W_RSS_TYPE.in(wb.rss_type) | W_PTYPE.in(wb.ptype >> 4);
		uint32_t hash = wb.rss_hash;
		size_t len = wb.len;
		bool eop = wb.eop;
		uint32_t next = 0;
		switch (fault_) {
		case chaos_short:
			// Gives length 0, or 0 to 3 when the check sequence is kept, so less than the check
			// sequence itself.
			len = rng_() % (crc_kept_ ? 4 : 1);
			break;
		case chaos_long:
			// One to 1024 bytes more than the buffer holds, capped at what the 16-bit length field
			// can carry.
			len = buf_size_ + 1 + rng_() % 1024;
			if (len > 0xffff)
				len = 0xffff;
			break;
		case chaos_next:
			// Applies to the frame's first descriptor. The next index is drawn from outside the
			// ring: with 512 descriptors it lies between 512 and 65535.
			if (nth_ == 0) {
				eop = false;
				info |= W_RSC_COUNT.in(1 + rng_() % 15);
				next = ring_count_ + rng_() % (0x10000 - ring_count_);
			}
			break;
		case chaos_no_eop:
			eop = false;
			break;
		case chaos_type:
			// The count of coalesced frames is masked out, so random type bits do not make the
			// packet look like a merged one.
			info = uint32_t(rng_()) & ~W_RSC_COUNT.mask();
			hash = uint32_t(rng_());
			break;
		default:
			break;
		}
		if (rsc_ != 0) {
			/* A coalesced packet: every descriptor carries the count, each
			 * but the last the index of the next one. */
			info |= W_RSC_COUNT.in(rsc_ > 15 ? 15 : rsc_);
			// The index wraps at the end of the ring: with 512 descriptors and head 510, the
			// second write-back points to 0.
			next = (head_ + nth_ + 1) % ring_count_;
		}
		nth_++;
		W_INFO.put(d, info);
		W_HASH.put(d, hash);
		W_LENTAG.put(d, uint32_t(len & 0xffff) | uint32_t(wb.tci) << 16);
		uint32_t st = ST_DD | (wb.vlan ? ST_VP : 0);
		// The next index occupies bits 4 to 19 of the status word, over the checksum flags in bits
		// 4 to 6, so a descriptor carries one or the other. Checksum results therefore appear on
		// the last descriptor alone.
		if (eop) {
			st |= ST_EOP;
			st |= wb.l4_checked ? (wb.udp ? ST_UDPCS : ST_L4CS) : 0;
			st |= wb.ip_checked ? ST_IPCS : 0;
			st |= wb.l4_bad ? ERR_L4E : 0;
			st |= wb.ip_bad ? ERR_IPE : 0;
		} else {
			st |= W_NEXTP.in(next);
		}
		W_STATUS.publish(d, st);
	}

	/* The fault the next frame's write-backs carry (0: none). */
	void arm(unsigned fault, unsigned ring_count, size_t buf_size, bool crc_kept, std::mt19937_64 *rng)
	{
		// Must be called before each frame is stored: nth_ counts the write-backs of one frame,
		// and the faults and next links depend on it. Faults and coalescing exclude each other, so
		// arming one clears the other.
		rsc_ = 0;
		fault_ = fault;
		nth_ = 0;
		ring_count_ = ring_count;
		buf_size_ = buf_size;
		crc_kept_ = crc_kept;
		rng_p_ = rng;
	}
	void disarm() { fault_ = rsc_ = 0; }
	/* The next packet is `frames` frames coalesced, stored from descriptor `head` on. */
	void arm_coalesced(unsigned frames, unsigned head, unsigned ring_count)
	{
		fault_ = 0;
		rsc_ = frames;
		head_ = head;
		nth_ = 0;
		ring_count_ = ring_count;
	}

private:
	uint64_t rng_() const { return (*rng_p_)(); }
	mutable bool no_l4_[2] = {};
	unsigned fault_ = 0, rsc_ = 0, head_ = 0;
	mutable unsigned nth_ = 0;
	unsigned ring_count_ = 0;
	size_t buf_size_ = 0;
	bool crc_kept_ = false;
	std::mt19937_64 *rng_p_ = nullptr;
};

/* Counts what the controller sends, then hands it on: back into the
 * receive side (loop-back, local switch) or to the back end. */
void Ixgbe82599DataPath::set_tx_pool(TxPool fn)
{
	std::lock_guard<std::recursive_mutex> g(regs_.lock());
	tx_pool_ = std::move(fn);
}

void Ixgbe82599DataPath::transmitted(const Frame &f)
{
	// With a pool hook set, the hook gets a copy it may change, and a false result drops the frame
	// before it is counted.
	if (!tx_pool_) {
		count_and_send(f);
		return;
	}
	Frame g = f;
	if (tx_pool_(g, tx_queue_))
		count_and_send(g);
}

void Ixgbe82599DataPath::count_and_send(const Frame &f)
{
	RegFile &r = regs_;
	const size_t wire = f.size() + 4; /* the check sequence the MAC appends */
	count_frame(r, TX_COUNTERS, wire, 0, f.size() >= 6 && is_multicast(f), is_broadcast(f));
	r.count(GOTCL, wire, RegKind::counter36);
	const unsigned idx = stat_index(false, tx_queue_);
	r.count(QPTC0 + QRX_STRIDE * idx, 1);
	// The per-queue octets leave out the check sequence, while the total above includes it.
	r.count(QBTC0 + QBTC_STRIDE * idx, f.size(), RegKind::counter36);
	send_on(f, tx_queue_, r.get(HLREG0) & HLREG0_LPBK);
}

struct Ixgbe82599DataPath::Chaos {
	std::mt19937_64 rng;
	unsigned percent = 0, kinds = 0;
	std::array<uint64_t, chaos_kinds> counts{};
};

/* Receive coalescing: per queue, the TCP packet being merged, which the
 * end of a burst, another flow or a full packet closes. */
struct Ixgbe82599DataPath::Coalescing {
	// One merged packet in the making: the first frame's headers with the payloads that followed,
	// and the sequence number the next frame must have.
	struct Open {
		bool open = false;
		Frame pkt;
		RxWriteback wb;
		FrameInfo fi;
		uint32_t next_seq = 0;
		unsigned frames = 0;
	};
	std::array<Open, rx_queues> q;
	// How many queues have a packet open. It must match the flags in q, because closing all queues
	// stops as soon as it reaches zero.
	unsigned open = 0;
};

namespace {

// Reads in network byte order, high byte first.
uint16_t get16(const Frame &f, size_t off) { return uint16_t(f[off] << 8 | f[off + 1]); }
uint32_t get32(const Frame &f, size_t off) { return uint32_t(get16(f, off)) << 16 | get16(f, off + 2); }
void set16(Frame &f, size_t off, uint16_t v)
{
	f[off] = uint8_t(v >> 8);
	f[off + 1] = uint8_t(v);
}
constexpr uint8_t TCP_FIN = 0x01, TCP_SYN = 0x02, TCP_RST = 0x04, TCP_PSH = 0x08, TCP_URG = 0x20;

} // namespace

// The codec must exist before the rings, which take it by reference. The receive stages are set up
// here, while the registers wait for declare().
Ixgbe82599DataPath::Ixgbe82599DataPath(RegFile &regs, Dma &dma)
	: DataPathBase(regs), dma_(dma), rxq_(regs, {"rx", RX_BANK0, QUEUE_STRIDE, rx_queues, RX_FIELDS}),
	  txq_(regs, {"tx", TX_BANK, QUEUE_STRIDE, tx_queues, TX_FIELDS}), codec_(std::make_unique<Codec>()),
	  rings_(rxq_, txq_, RX_RING, TX_RING, dma, *codec_), chaos_(std::make_unique<Chaos>()),
	  rsc_(std::make_unique<Coalescing>())
{
	pipeline();
}

Ixgbe82599DataPath::~Ixgbe82599DataPath()
{
	// Stops the work here, because the codec and the rings are already gone by the time the base
	// destructor runs.
	stop();
}

void Ixgbe82599DataPath::declare()
{
	RegFile &r = regs_;
	// A new receive tail runs the whole pipeline rather than one queue, so frames held back can
	// move on.
	rxq_.declare([this](unsigned) { pipe_.run(); });
	txq_.declare([this](unsigned q) { transmit(q); });
	r.declare(named("RQSMR", RQSMR0, RegKind::rw, 0, STAT_MAP_WORDS));
	r.declare(named("TQSM", TQSM0, RegKind::rw, 0, STAT_MAP_WORDS));
	r.declare(named("RXCTRL", RXCTRL), nullptr, [this](RegFile &, uint32_t, uint32_t v, uint32_t old) {
		if ((v & RXCTRL_RXEN) && !(old & RXCTRL_RXEN))
			pipe_.run();
	});
	r.declare(named("DMATXCTL", DMATXCTL), nullptr, [this](RegFile &, uint32_t, uint32_t v, uint32_t old) {
		// transmit() returns early while the engine is off, so tails written before that moment
		// had no effect. Enabling it goes through all the queues to catch up.
		if ((v & DMATXCTL_TE) && !(old & DMATXCTL_TE))
			for (unsigned q = 0; q < tx_queues; q++)
				transmit(q);
	});
}

void Ixgbe82599DataPath::reset()
{
	std::lock_guard<std::recursive_mutex> g(regs_.lock());
	// Packets still being merged are thrown away, not stored. The fault settings and their counts
	// survive the reset.
	rings_.forget();
	pipe_.reset();
	*rsc_ = Coalescing();
}

void Ixgbe82599DataPath::set_chaos(uint64_t seed, unsigned percent, unsigned kinds)
{
	std::lock_guard<std::recursive_mutex> g(regs_.lock());
	// Seeding again makes a run repeatable. The percentage is capped at 100, unknown kinds are
	// masked off and the counts start from zero.
	chaos_->rng.seed(seed);
	chaos_->percent = percent > 100 ? 100 : percent;
	chaos_->kinds = kinds & ((1u << chaos_kinds) - 1);
	chaos_->counts = {};
}

std::array<uint64_t, Ixgbe82599DataPath::chaos_kinds> Ixgbe82599DataPath::chaos_counts() const
{
	std::lock_guard<std::recursive_mutex> g(regs_.lock());
	return chaos_->counts;
}

void Ixgbe82599DataPath::send_pause(bool xoff, unsigned n)
{
	std::lock_guard<std::recursive_mutex> g(regs_.lock());
	// Builds a 60-byte pause frame from the address in receive address 0. The pause time stays 0
	// for XON and becomes 0xffff for XOFF. The frame goes straight to the back end, past the pool
	// hook, the loop-back and the per-queue counters.
	Frame f(60, 0);
	static const uint8_t dst[6] = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x01};
	const uint32_t lo = regs_.get(RAL0), hi = regs_.get(RAL0 + 4);
	const uint8_t src[6] = {uint8_t(lo), uint8_t(lo >> 8), uint8_t(lo >> 16), uint8_t(lo >> 24), uint8_t(hi),
				uint8_t(hi >> 8)};
	for (unsigned i = 0; i < 6; i++) {
		f[i] = dst[i];
		f[6 + i] = src[i];
	}
	f[12] = 0x88;
	f[13] = 0x08;
	f[15] = 0x01; /* opcode: pause */
	if (xoff)
		f[16] = f[17] = 0xff;
	for (unsigned i = 0; i < n; i++) {
		regs_.count(xoff ? LXOFFTXC : LXONTXC, 1);
		// The 60 bytes plus the 4 check bytes.
		count_frame(regs_, TX_COUNTERS, 64, 0, true, false);
		regs_.count(GOTCL, 64, RegKind::counter36);
		backend_->transmit(f);
	}
}

uint32_t Ixgbe82599DataPath::rxdctl(unsigned q) const
{
	return regs_.get(RX_BANK0 + QUEUE_STRIDE * q + Q_RXDCTL);
}

uint16_t Ixgbe82599DataPath::rx_tpid() const
{
	// A zero field means the driver has set no tag type, so the usual 0x8100 is used.
	const uint16_t t = uint16_t(regs_.get(VLNCTRL));
	return t != 0 ? t : 0x8100;
}

unsigned Ixgbe82599DataPath::stat_index(bool rx, unsigned q) const
{
	// A register maps four queues, one byte each, of which the low four bits count: queue 6 is in
	// the second register at bits 16 to 19.
	const uint32_t w = regs_.get((rx ? RQSMR0 : TQSM0) + 4 * (q / 4));
	return (w >> (8 * (q % 4))) & 0xf;
}

size_t Ixgbe82599DataPath::buffer_size(unsigned q) const
{
	// The field counts in KB: 4 gives 4096 bytes, and 0 falls back to 2048.
	const uint32_t kb = rxq_.get(q, Q_SRRCTL) & SRRCTL_BSIZEPKT_MASK;
	return kb != 0 ? size_t(kb) * 1024 : DEFAULT_BUFFER;
}

// Runs queue q as far as its ring allows. Nothing happens unless the queue exists and both the
// engine and the queue are enabled.
void Ixgbe82599DataPath::transmit(unsigned q)
{
	if (q >= tx_queues || !(regs_.get(DMATXCTL) & DMATXCTL_TE) || !(txq_.get(q, Q_TXDCTL) & XDCTL_ENABLE))
		return;
	TxPacketEngine &e = rings_.tx(q);
	const uint16_t vt = uint16_t(regs_.get(DMATXCTL) >> DMATXCTL_VT_SHIFT);
	e.set_vlan_tpid(vt != 0 ? vt : 0x8100);
	e.set_pad_short(regs_.get(HLREG0) & HLREG0_TXPADEN);
	// Set before the ring runs, because the send callbacks read it to pick the per-queue counters.
	tx_queue_ = q;
	const QueueRings::Sent s = rings_.transmit(q, sender());
	if (!s.ran)
		return;
	if (txq_.get(q, Q_TDWBAL) & TDWBAL_HEAD_WB) {
		// The low two bits of the register are not part of the address. The release store lets a
		// driver that sees the new head also see the descriptors written before it. An address
		// that cannot be mapped skips the write-back.
		void *p = dma_.map(txq_.addr(q, Q_TDWBAL, Q_TDWBAH, ~uint64_t(3)), 4, "head write-back");
		if (p != nullptr)
			__atomic_store_n(static_cast<uint32_t *>(p), s.next, __ATOMIC_RELEASE);
	}
	// Looped frames are received after the transmit ring has finished, not in the middle of it.
	if (pipe_.looped())
		pipe_.run();
}

void Ixgbe82599DataPath::pipeline()
{
	// Sets up the stages a frame passes in order; a stage that returns false drops it. The order
	// matters: the totals count frames that are filtered out later, the queue must be known before
	// its strip setting is read, and the check sequence is added after the headers have been
	// parsed and summed.
	RxPipeline &p = pipe_;
	p.gate([this] { return (regs_.get(RXCTRL) & RXCTRL_RXEN) != 0; });
	p.stage("total", [this](RxJob &j) {
		/* The wire pads what it carries to the minimum frame. */
		pad_min(j.frame);
		regs_.count(TPR, 1);
		regs_.count(TORL, j.frame.size() + 4, RegKind::counter36);
		return true;
	});
	p.stage("address", [this](RxJob &j) {
		const uint32_t fctrl = regs_.get(FCTRL), mc = regs_.get(MCSTCTRL);
		AddressFilter a;
		a.unicast_all = fctrl & FCTRL_UPE;
		a.multicast_all = fctrl & FCTRL_MPE;
		a.broadcast = fctrl & FCTRL_BAM;
		a.mc_table = a.uc_table = mc & MCSTCTRL_MFE;
		a.mc_type = mc & MCSTCTRL_MO_MASK;
		a.mta = MTA0;
		a.uta = UTA0;
		a.ral0 = RAL0;
		a.ral0_count = 16;
		a.ral16 = RAL16;
		a.ral16_count = 112;
		a.valid = RAH_AV;
		return address_accept(regs_, a, j.frame);
	});
	p.stage("size", [this](RxJob &j) {
		const bool tagged = frame_tagged(j.frame, rx_tpid());
		// An untagged frame of 1514 bytes just passes the standard limit of 1518 and one of 1515
		// is counted and dropped. A tag allows 4 bytes more, and in jumbo mode the upper half of
		// MHADD sets the limit.
		const size_t limit =
			((regs_.get(HLREG0) & HLREG0_JUMBOEN) ? regs_.get(MHADD) >> 16 : STANDARD_FRAME) + (tagged ? 4 : 0);
		if (j.frame.size() + 4 <= limit)
			return true;
		regs_.count(ROC, 1);
		return false;
	});
	p.stage("vlan", [this](RxJob &j) {
		const Frame &g = j.frame;
		// Untagged frames pass, as do all frames while the filter is off; otherwise the low 12
		// bits of the tag select a bit in the table.
		return !frame_tagged(g, rx_tpid()) || !(regs_.get(VLNCTRL) & VLNCTRL_VFE) ||
		       table_bit(regs_, VFTA0, (g[14] << 8 | g[15]) & 0xfff);
	});
	p.stage("queue", [this](RxJob &j) {
		strip_and_parse(j, rx_tpid(), false);
		j.wb.ptype = uint16_t(packet_type_index(j.fi) << 4);
		// A pool hook decides before RSS does. When it reports no pool, the frame goes to the
		// queue in the low four bits of its RSS table entry, or to queue 0 when RSS is off or
		// gives no entry.
		int q = hooks_.pool_select ? hooks_.pool_select(j.frame) : no_pool;
		if (q == no_pool) {
			q = 0;
			if ((regs_.get(MRQC) & 0xf) == MRQC_RSSEN) {
				const int entry = rss_entry(regs_, MRQC, RSSRK0, RETA0, j.frame, j.fi, &j.wb);
				q = entry < 0 ? 0 : entry & 0xf;
			}
		}
		// Any other negative answer, or a queue out of range, drops the frame.
		if (q < 0 || unsigned(q) >= rx_queues)
			return false;
		j.queue = unsigned(q);
		return (rxdctl(j.queue) & XDCTL_ENABLE) != 0;
	});
	p.stage("strip", [this](RxJob &j) {
		/* Tag present is reported whether or not the queue strips it. */
		const uint16_t tpid = rx_tpid();
		if (!frame_tagged(j.frame, tpid))
			return true;
		j.wb.vlan = true;
		// The tag is saved before the strip below, which takes it out of the frame and parses the
		// headers again at their new offsets.
		j.wb.tci = uint16_t(j.frame[14] << 8 | j.frame[15]);
		if (rxdctl(j.queue) & RXDCTL_VME)
			strip_and_parse(j, tpid, true);
		return true;
	});
	p.stage("checksum", [](RxJob &j) {
		check_sums(j, true, true);
		return true;
	});
	p.stage("fcs", [this](RxJob &j) {
		// When stripping is off the check sequence becomes part of the stored frame, and so of its
		// length.
		if (!(regs_.get(HLREG0) & HLREG0_RXCRCSTRP))
			append_fcs(j.frame);
		return true;
	});
	p.store([this](RxJob &j) { return store(j); });
	/* The end of a burst, or a frame held for a full ring, closes every open packet. */
	auto close_all = [this] {
		for (unsigned q = 0; rsc_->open != 0 && q < rx_queues; q++)
			close_coalesced(q);
	};
	p.on_idle(close_all);
	p.on_full([close_all](RxJob &) { close_all(); });
}

unsigned Ixgbe82599DataPath::free_descriptors(unsigned q) const
{
	// With 512 descriptors, head 500 and tail 10 there are 22 free; equal head and tail mean none.
	// A ring with no length, or with an index outside it, counts as having none.
	const unsigned count = rxq_.get(q, Q_RDLEN) / 16, head = rxq_.get(q, Q_RDH), tail = rxq_.get(q, Q_RDT);
	return count == 0 || head >= count || tail >= count ? 0 : (tail + count - head) % count;
}

/*
 * A TCP/IPv4 frame (no IP options, no fragment, good checksums, payload,
 * no SYN/FIN/RST/URG) on a queue with coalescing on (RSC_CTL bit 0, RFCTL
 * not disabling it, the check sequence stripped) joins the packet open on
 * its queue when it is the same flow at the next sequence number and the
 * result fits the descriptors free and RSC_CTL's maximum (1, 4, 8 or 16
 * descriptors); else that packet is closed and the frame opens a new one.
 * True when the frame is held (and counted).
 */
bool Ixgbe82599DataPath::coalesce(RxJob &j)
{
	const unsigned q = j.queue;
	Coalescing::Open &c = rsc_->q[q];
	const uint32_t rsc_ctl = rxq_.get(q, Q_RSC_CTL);
	const FrameInfo &fi = j.fi;
	const Frame &f = j.frame;
	// The last test, for 20 bytes of TCP header, makes the reads of the header length and the
	// flags below stay within the frame.
	bool fit = (rsc_ctl & RSC_CTL_RSCEN) && !(regs_.get(RFCTL) & RFCTL_RSC_DIS) &&
		   (regs_.get(HLREG0) & HLREG0_RXCRCSTRP) && fi.ipv4 && !fi.ip_options && !fi.fragment && fi.tcp &&
		   !j.wb.ip_bad && !j.wb.l4_bad && fi.l4 + 20 <= f.size();
	size_t hdr = 0, end = 0;
	if (fit) {
		// The upper half of the byte counts 4-byte words, so 5 means a 20-byte header.
		hdr = fi.l4 + (f[fi.l4 + 12] >> 4) * 4u;
		// The end comes from the IP length, not the frame size, so the padding of a short frame is
		// not merged: an IP length of 45 after a 14-byte header ends at 59, though the frame has
		// 60 bytes.
		end = fi.l3 + get16(f, fi.l3 + 2);
		fit = hdr < end && end <= f.size() && !(f[fi.l4 + 13] & (TCP_FIN | TCP_SYN | TCP_RST | TCP_URG));
	}
	const size_t bsize = buffer_size(q);
	static const unsigned max_desc[4] = {1, 4, 8, 16};
	// Bits 2 and 3 of RSC_CTL choose the maximum. The held packet takes no descriptors until it is
	// closed, so the free ones are checked as it grows.
	const unsigned limit = std::min(max_desc[(rsc_ctl >> 2) & 3], free_descriptors(q));
	if (c.open) {
		const size_t grown = c.pkt.size() + (end - hdr);
		// The sequence test turns away gaps and repeats. The two ranges compare the IP addresses
		// and then the ports, and the total must stay within the 16-bit length.
		const bool joins = fit && get32(f, fi.l4 + 4) == c.next_seq && j.wb.vlan == c.wb.vlan &&
				   j.wb.tci == c.wb.tci && fi.l3 == c.fi.l3 && fi.l4 == c.fi.l4 &&
				   std::equal(f.begin() + fi.l3 + 12, f.begin() + fi.l3 + 20, c.pkt.begin() + fi.l3 + 12) &&
				   std::equal(f.begin() + fi.l4, f.begin() + fi.l4 + 4, c.pkt.begin() + fi.l4) &&
				   grown <= 0xffff && RxPacketEngine::needed(grown, bsize) <= limit;
		if (joins) {
			c.pkt.insert(c.pkt.end(), f.begin() + long(hdr), f.begin() + long(end));
			// The merged packet keeps the first frame's header, so a push flag seen on a later
			// frame has to be carried over.
			c.pkt[fi.l4 + 13] |= f[fi.l4 + 13] & TCP_PSH;
			c.next_seq += uint32_t(end - hdr);
			c.frames++;
			// Frames are counted as they join, which is why closing the packet does not count them
			// again.
			count_received(j);
			return true;
		}
		// The older packet is stored before this frame is handled, which keeps the frames of a
		// queue in order.
		close_coalesced(q);
	}
	// A frame that cannot be merged returns to store(), which writes it as an ordinary one.
	if (!fit || RxPacketEngine::needed(end, bsize) > limit)
		return false;
	c.pkt.assign(f.begin(), f.begin() + long(end));
	c.wb = j.wb;
	c.fi = fi;
	// The sum wraps at 32 bits, as TCP sequence numbers do.
	c.next_seq = get32(f, fi.l4 + 4) + uint32_t(end - hdr);
	c.frames = 1;
	c.open = true;
	rsc_->open++;
	count_received(j);
	return true;
}

/* The open packet of queue q stored: the IPv4 length and header checksum
 * of the merged packet, every descriptor linked to the next. */
void Ixgbe82599DataPath::close_coalesced(unsigned q)
{
	Coalescing::Open &c = rsc_->q[q];
	if (!c.open)
		return;
	c.open = false;
	rsc_->open--;
	Frame &p = c.pkt;
	const size_t l3 = c.fi.l3;
	set16(p, l3 + 2, uint16_t(p.size() - l3));
	// The checksum field must be zero while the header is summed, since it is part of that header.
	set16(p, l3 + 10, 0);
	set16(p, l3 + 10, uint16_t(~csum_fold(csum_add(&p[l3], (p[l3] & 0xf) * 4u))));
	const unsigned count = rxq_.get(q, Q_RDLEN) / 16;
	// The codec writes the descriptors during receive(), so it needs the frame count and the first
	// index beforehand, and it is disarmed afterwards to leave the next frame unmarked.
	codec_->arm_coalesced(c.frames, rxq_.get(q, Q_RDH), count);
	const RxStore st = rings_.receive(q, p, c.wb, buffer_size(q));
	codec_->disarm();
	if (st != RxStore::stored)
		regs_.count(MPC0, 1); /* a faulted ring: what it held is lost */
	last_queue_ = q;
}

// Tries coalescing first; a frame held there reports as stored, although its descriptors are
// written later. Other frames go to the ring at once, perhaps with a fault in their write-backs.
RxStore Ixgbe82599DataPath::store(RxJob &j)
{
	const unsigned q = j.queue;
	if (coalesce(j))
		return RxStore::stored;
	const size_t bsize = buffer_size(q);
	Chaos &c = *chaos_;
	unsigned fault = 0;
	// Without a percentage or a kind the generator is not used at all.
	if (c.percent != 0 && c.kinds != 0 && c.rng() % 100 < c.percent) {
		// Picks evenly among the kinds that are on: with kinds 0b1010 and pick 1, bit 1 is passed
		// over and bit 3 gives fault 8.
		unsigned pick = unsigned(c.rng() % __builtin_popcount(c.kinds));
		for (unsigned k = 0; k < chaos_kinds; k++)
			if ((c.kinds >> k) & 1) {
				if (pick-- == 0) {
					fault = 1u << k;
					break;
				}
			}
	}
	const unsigned count = rxq_.get(q, Q_RDLEN) / 16;
	codec_->arm(fault, count, bsize, !(regs_.get(HLREG0) & HLREG0_RXCRCSTRP), &c.rng);
	RxStore st = rings_.receive(q, j.frame, j.wb, bsize);
	codec_->disarm();
	const unsigned idx = stat_index(true, q);
	// With the drop bit set, a full ring loses the frame and counts it for the queue. Otherwise
	// the full result goes back to the pipeline, which holds the frame.
	if (st == RxStore::full && (rxq_.get(q, Q_SRRCTL) & SRRCTL_DROP_EN)) {
		regs_.count(QPRDC0 + QRX_STRIDE * idx, 1);
		return RxStore::drop;
	}
	if (st == RxStore::drop)
		regs_.count(MPC0, 1); /* a faulted ring, or a frame no ring of this size can hold */
	if (st != RxStore::stored)
		return st;
	// Counted after the frame has reached the ring, so dropped and held frames do not appear. The
	// fault is a single bit, and its position is the index.
	if (fault != 0)
		c.counts[__builtin_ctz(fault)]++;
	count_received(j);
	last_queue_ = q;
	return st;
}

void Ixgbe82599DataPath::count_received(const RxJob &j)
{
	// Counts the frame as it came from the wire, not the stripped copy. A 50-byte frame counts as
	// 60, and as 64 in the size buckets; the octet counters add the 4 check bytes when those are
	// kept.
	const Frame &wire = *j.wire;
	const size_t len = wire.size() < 60 ? 60 : wire.size();
	const size_t octets = len + (regs_.get(HLREG0) & HLREG0_RXCRCSTRP ? 0 : 4);
	const unsigned idx = stat_index(true, j.queue);
	count_frame(regs_, RX_COUNTERS, len + 4, 0, is_multicast(wire), is_broadcast(wire));
	regs_.count(GORCL, octets, RegKind::counter36);
	regs_.count(QPRC0 + QRX_STRIDE * idx, 1);
	regs_.count(QBRC0 + QRX_STRIDE * idx, octets, RegKind::counter36);
}

} // namespace ovx::model
