/* The receive and transmit data path of the 1 GbE models (e1000_datapath.h). */
#include "e1000_datapath.h"

#include <string.h>
#include <unistd.h>

#include "model_offload.h"

namespace ovx::model {

namespace {

/* The model's reading of the data-path registers. */
constexpr uint32_t R_CTRL = 0x0000, R_VET = 0x0038, R_RCTL = 0x0100, R_TCTL = 0x0400, R_PBA = 0x1000,
		   R_RXCSUM = 0x5000, R_RLPML = 0x5004, R_RFCTL = 0x5008, R_MTA = 0x5200, R_RAL = 0x5400,
		   R_RAL16 = 0x54e0, R_VFTA = 0x5600, R_MRQC = 0x5818, R_RETA = 0x5c00,
		   R_RSSRK = 0x5c80;
/* Offsets inside a queue's register block. */
constexpr uint32_t Q_BAL = 0x00, Q_BAH = 0x04, Q_LEN = 0x08, Q_SRRCTL = 0x0c, Q_HEAD = 0x10, Q_TAIL = 0x18,
		   Q_DCTL = 0x28, Q_WBAL = 0x38, Q_WBAH = 0x3c;
/* Statistics (each a 32-bit register cleared by reading). */
constexpr uint32_t S_MPC = 0x4010, S_PRC64 = 0x405c, S_GPRC = 0x4074, S_BPRC = 0x4078, S_MPRC = 0x407c,
		   S_GPTC = 0x4080, S_GORCL = 0x4088, S_GOTCL = 0x4090, S_RNBC = 0x40a0, S_ROC = 0x40ac,
		   S_TORL = 0x40c0, S_TOTL = 0x40c8, S_TPR = 0x40d0, S_TPT = 0x40d4, S_PTC64 = 0x40d8,
		   S_MPTC = 0x40f0, S_BPTC = 0x40f4, S_TSCTC = 0x40f8;
constexpr uint32_t CTRL_VME = 1u << 30;
constexpr uint32_t RCTL_EN = 1u << 1, RCTL_UPE = 1u << 3, RCTL_MPE = 1u << 4, RCTL_LPE = 1u << 5,
		   RCTL_MO_SHIFT = 12, RCTL_BAM = 1u << 15, RCTL_VFE = 1u << 18, RCTL_BSEX = 1u << 25,
		   RCTL_SECRC = 1u << 26;
constexpr uint32_t TCTL_EN = 1u << 1, TCTL_PSP = 1u << 3;
constexpr uint32_t DCTL_ENABLE = 1u << 25;
constexpr uint32_t RXCSUM_IPOFL = 1u << 8, RXCSUM_TUOFL = 1u << 9;
constexpr uint32_t ICR_TXDW = 1u << 0, ICR_TXQE = 1u << 1, ICR_RXDMT0 = 1u << 4, ICR_RXT0 = 1u << 7;
constexpr unsigned MAX_FRAME = 16384;

uint64_t le64(const uint8_t *p)
{
	uint64_t v;
	memcpy(&v, p, 8);
	return v;
}

uint32_t le32(const uint8_t *p)
{
	uint32_t v;
	memcpy(&v, p, 4);
	return v;
}

uint16_t le16(const uint8_t *p)
{
	return uint16_t(p[0] | p[1] << 8);
}

/* The status is what the driver polls: it goes last, after the rest of the write-back. */
void publish32(void *p, uint32_t v)
{
	__atomic_store_n(static_cast<uint32_t *>(p), v, __ATOMIC_RELEASE);
}

void publish8(void *p, uint8_t v)
{
	__atomic_store_n(static_cast<uint8_t *>(p), v, __ATOMIC_RELEASE);
}

/* Status bits both formats share in their low byte: done, end of packet,
 * tag, and which checksums were checked (UDP 4, TCP 5, IPv4 6). */
uint32_t common_status(const RxWriteback &wb)
{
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

uint32_t desc_word(const void *d, unsigned byte)
{
	return __atomic_load_n(reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(d) + byte),
			       __ATOMIC_ACQUIRE);
}

} // namespace

/*
 * Legacy format. Transmit: the original descriptor (length, checksum
 * offset and start, command byte) or, with the extended bit (29), a context
 * (type 0) or data (type 1) descriptor. Receive: address; then length,
 * checksum, status, errors, special (tag).
 */
class E1000DataPath::LegacyCodec : public PacketCodec {
public:
	size_t desc_size() const override { return 16; }
	void tx_decode(const void *desc, TxSlot *s) const override
	{
		const uint8_t *d = static_cast<const uint8_t *>(desc);
		const uint32_t lower = desc_word(desc, 8), upper = desc_word(desc, 12);
		if (!(lower & (1u << 29))) {
			const uint8_t cmd = uint8_t(lower >> 24);
			s->kind = TxSlot::data;
			s->buf = le64(d);
			s->len = lower & 0xffff;
			s->eop = cmd & 0x01;
			s->vlan = cmd & 0x40;
			s->tci = uint16_t(upper >> 16);
			/* Insert checksum: the whole sum from CSS to the end, at CSO. */
			if (cmd & 0x04) {
				s->l4_csum = true;
				s->inline_ctx = true;
				s->ctx.tucss = (upper >> 8) & 0xff;
				s->ctx.tucso = (lower >> 16) & 0xff;
				s->ctx.tucse = 0;
			}
			return;
		}
		const unsigned type = (lower >> 20) & 0xf;
		if (type == 0) {
			TxOffload &c = s->ctx;
			s->kind = TxSlot::context;
			s->ctx_index = 0;
			c.ipcss = d[0];
			c.ipcso = d[1];
			c.ipcse = le16(d + 2);
			c.tucss = d[4];
			c.tucso = d[5];
			c.tucse = le16(d + 6);
			c.ipv4 = lower & (1u << 25);
			c.hdr_len = (upper >> 8) & 0xff;
			c.mss = upper >> 16;
			return;
		}
		if (type != 1)
			return; /* not a descriptor this device knows: it waits */
		s->kind = TxSlot::data;
		s->buf = le64(d);
		s->len = lower & 0xfffff;
		s->eop = lower & (1u << 24);
		s->tso = lower & (1u << 26);
		s->vlan = lower & (1u << 30);
		s->tci = uint16_t(upper >> 16);
		s->ip_csum = upper & 0x100;
		s->l4_csum = upper & 0x200;
	}
	void tx_done(void *desc) const override
	{
		const uint32_t lower = desc_word(desc, 8);
		if (lower & (1u << 27)) /* report status */
			publish8(static_cast<uint8_t *>(desc) + 12, uint8_t(static_cast<uint8_t *>(desc)[12] | 1));
	}
	uint64_t rx_buffer(const void *desc) const override { return le64(static_cast<const uint8_t *>(desc)); }
	void rx_write(void *desc, const RxWriteback &wb) const override
	{
		uint8_t *d = static_cast<uint8_t *>(desc);
		d[8] = uint8_t(wb.len);
		d[9] = uint8_t(wb.len >> 8);
		d[10] = d[11] = 0;
		uint8_t err = 0;
		if (wb.eop && wb.l4_bad)
			err |= 0x20;
		if (wb.eop && wb.ip_bad)
			err |= 0x40;
		d[13] = err;
		d[14] = uint8_t(wb.tci);
		d[15] = uint8_t(wb.tci >> 8);
		uint8_t st = uint8_t(common_status(wb));
		if (wb.eop && !wb.l4_checked && !wb.ip_checked)
			st |= 0x04; /* ignore checksum indication */
		publish8(d + 12, st);
	}
};

/*
 * Advanced format. Transmit: context (type 2: header lengths, tag, IPv4,
 * L4 type, index, L4 length, MSS) and data (type 3) descriptors.
 * Receive: packet and header buffer addresses; then packet information,
 * RSS hash, status and errors, length, tag.
 */
class E1000DataPath::AdvancedCodec : public PacketCodec {
public:
	size_t desc_size() const override { return 16; }
	void tx_decode(const void *desc, TxSlot *s) const override
	{
		const uint8_t *d = static_cast<const uint8_t *>(desc);
		const uint32_t lower = desc_word(desc, 8), upper = desc_word(desc, 12);
		if (!(lower & (1u << 29)))
			return;
		const unsigned type = (lower >> 20) & 0xf;
		if (type == 2) {
			const uint32_t w0 = le32(d);
			const unsigned iplen = w0 & 0x1ff, maclen = (w0 >> 9) & 0x7f;
			const unsigned l4t = (lower >> 11) & 3, l4len = (upper >> 8) & 0xff;
			TxOffload &c = s->ctx;
			s->kind = TxSlot::context;
			s->ctx_index = (upper >> 4) & 7;
			c.ipv4 = lower & (1u << 10);
			c.ipcss = maclen;
			c.ipcso = maclen + 10;
			c.ipcse = maclen + iplen - 1;
			c.tucss = maclen + iplen;
			/* SCTP's CRC is not a one's-complement sum: not inserted. */
			c.tucso = l4t == 1 ? c.tucss + 16 : l4t == 0 ? c.tucss + 6 : 0;
			c.tucse = 0;
			c.hdr_len = maclen + iplen + l4len;
			c.mss = upper >> 16;
			c.tci = uint16_t(w0 >> 16);
			no_l4_[s->ctx_index] = l4t >= 2;
			return;
		}
		if (type != 3)
			return;
		s->kind = TxSlot::data;
		s->buf = le64(d);
		s->len = lower & 0xffff;
		s->eop = lower & (1u << 24);
		s->vlan = lower & (1u << 30);
		s->tso = lower & (1u << 31);
		s->ctx_index = (upper >> 4) & 7;
		s->ip_csum = upper & 0x100;
		s->l4_csum = (upper & 0x200) && !no_l4_[s->ctx_index];
		s->tci_from_ctx = true;
	}
	void tx_done(void *desc) const override
	{
		if (desc_word(desc, 8) & (1u << 27))
			publish32(static_cast<uint8_t *>(desc) + 12, 1);
	}
	uint64_t rx_buffer(const void *desc) const override { return le64(static_cast<const uint8_t *>(desc)); }
	void rx_write(void *desc, const RxWriteback &wb) const override
	{
		uint8_t *d = static_cast<uint8_t *>(desc);
		const uint16_t info = uint16_t(wb.rss_type | wb.ptype);
		memset(d, 0, 8);
		d[0] = uint8_t(info);
		d[1] = uint8_t(info >> 8);
		memcpy(d + 4, &wb.rss_hash, 4);
		d[12] = uint8_t(wb.len);
		d[13] = uint8_t(wb.len >> 8);
		d[14] = uint8_t(wb.tci);
		d[15] = uint8_t(wb.tci >> 8);
		uint32_t st = common_status(wb);
		if (wb.eop) {
			st |= wb.l4_bad ? 1u << 29 : 0;
			st |= wb.ip_bad ? 1u << 30 : 0;
		}
		publish32(d + 8, st);
	}
	unsigned contexts() const override { return 8; }

private:
	mutable bool no_l4_[8] = {};
};

/* Counts what the device sends, then hands it to the back end. */
struct E1000DataPath::Counting : Backend {
	E1000DataPath *dp;
	void transmit(const Frame &f) override
	{
		dp->count_tx(f);
		if (dp->local_switch_ && dp->local_switch_(f, dp->tx_queue_))
			dp->looped_.push_back(f);
		else
			dp->backend_->transmit(f);
	}
	bool receive(Frame *) override { return false; }
};

E1000DataPath::E1000DataPath(Function &fn, bool advanced, unsigned queues, std::function<void(uint32_t)> raise)
	: E1000DataPath(fn.regs(), fn.dma(), advanced, queues, std::move(raise))
{
}

E1000DataPath::E1000DataPath(RegFile &regs, Dma &dma, bool advanced, unsigned queues,
			     std::function<void(uint32_t)> raise)
	: regs_(regs), dma_(dma), advanced_(advanced), raise_(std::move(raise)), backend_(&capture_)
{
	if (advanced)
		codec_ = std::make_unique<AdvancedCodec>();
	else
		codec_ = std::make_unique<LegacyCodec>();
	for (unsigned q = 0; q < queues; q++) {
		rx_.push_back(std::make_unique<RxPacketEngine>(dma, *codec_));
		tx_.push_back(std::make_unique<TxPacketEngine>(dma, *codec_));
	}
	rx_ring_.assign(queues, {0, 0});
	tx_ring_.assign(queues, {0, 0});
	counting_ = std::make_unique<Counting>();
	counting_->dp = this;
}

E1000DataPath::~E1000DataPath()
{
	stop();
}

uint32_t E1000DataPath::rx_reg(unsigned n, uint32_t base) const
{
	return advanced_ ? 0xc000 + 0x40 * n + base : 0x2800 + 0x100 * n + base;
}

uint32_t E1000DataPath::tx_reg(unsigned n, uint32_t base) const
{
	return advanced_ ? 0xe000 + 0x40 * n + base : 0x3800 + 0x100 * n + base;
}

void E1000DataPath::declare()
{
	RegFile &r = regs_;
	r.declare({R_VET, 0x8100, RegKind::rw});
	r.declare({R_RCTL, 0, RegKind::rw}, nullptr, [this](RegFile &, uint32_t, uint32_t v, uint32_t old) {
		if ((v & RCTL_EN) && !(old & RCTL_EN))
			receive_locked();
	});
	r.declare({R_TCTL, 0, RegKind::rw}, nullptr, [this](RegFile &, uint32_t, uint32_t v, uint32_t old) {
		if ((v & TCTL_EN) && !(old & TCTL_EN))
			for (unsigned q = 0; q < tx_.size(); q++)
				transmit(q);
	});
	/* The packet buffer split survives the MAC's reset (a driver writes it
	 * and then resets, as on QEMU's models): left undeclared, so a reset
	 * does not touch it, with its power-on value. */
	if (!advanced_)
		r.set(R_PBA, 0x30);
	r.declare({R_RXCSUM, RXCSUM_TUOFL, RegKind::rw});
	r.declare({R_RLPML, 0x2600, RegKind::rw});
	r.declare({R_RFCTL, 0, RegKind::rw});
	r.declare({R_VFTA, 0, RegKind::rw, 128});
	r.declare({R_MRQC, 0, RegKind::rw});
	r.declare({R_RETA, 0, RegKind::rw, 32});
	r.declare({R_RSSRK, 0, RegKind::rw, 10});
	const uint32_t fields[] = {Q_BAL, Q_BAH, Q_LEN, Q_SRRCTL, Q_HEAD, Q_TAIL, Q_DCTL, Q_WBAL, Q_WBAH};
	for (unsigned q = 0; q < rx_.size(); q++) {
		for (uint32_t f : fields) {
			if (f == Q_WBAL || f == Q_WBAH || (f == Q_SRRCTL && !advanced_))
				continue;
			if (f == Q_TAIL)
				r.declare({rx_reg(q, f), 0, RegKind::rw}, nullptr,
					  [this](RegFile &, uint32_t, uint32_t, uint32_t) { receive_locked(); });
			else
				r.declare({rx_reg(q, f), 0, RegKind::rw});
			if (advanced_ && q < 4)
				r.declare({0x2800 + 0x100 * q + f, 0, RegKind::alias, 1, 4, ~0u, rx_reg(q, f)});
		}
		for (uint32_t f : fields) {
			if (f == Q_SRRCTL || ((f == Q_WBAL || f == Q_WBAH) && !advanced_))
				continue;
			if (f == Q_TAIL)
				r.declare({tx_reg(q, f), 0, RegKind::rw}, nullptr,
					  [this, q](RegFile &, uint32_t, uint32_t, uint32_t) { transmit(q); });
			else
				r.declare({tx_reg(q, f), 0, RegKind::rw});
			if (advanced_ && q < 4)
				r.declare({0x3800 + 0x100 * q + f, 0, RegKind::alias, 1, 4, ~0u, tx_reg(q, f)});
		}
	}
}

void E1000DataPath::reset()
{
	std::lock_guard<std::recursive_mutex> g(regs_.lock());
	/* The registers above the range the MAC's reset covers. */
	for (uint32_t off = R_RETA; off < R_RETA + 32 * 4; off += 4)
		regs_.set(off, 0);
	for (uint32_t off = R_RSSRK; off < R_RSSRK + 10 * 4; off += 4)
		regs_.set(off, 0);
	for (unsigned q = 0; q < rx_.size(); q++)
		for (uint32_t f = 0; f < 0x40; f += 4) {
			if (advanced_) {
				regs_.set(rx_reg(q, f), 0);
				regs_.set(tx_reg(q, f), 0);
			}
		}
	for (unsigned q = 0; q < rx_.size(); q++) {
		rx_[q]->set_ring(0, 0);
		tx_[q]->set_ring(0, 0);
		rx_ring_[q] = {0, 0};
		tx_ring_[q] = {0, 0};
	}
	looped_.clear();
	stalled_ = false;
}

void E1000DataPath::set_backend(Backend *b)
{
	std::lock_guard<std::recursive_mutex> g(regs_.lock());
	backend_ = b != nullptr ? b : &capture_;
}

void E1000DataPath::set_pool_select(PoolSelect fn)
{
	std::lock_guard<std::recursive_mutex> g(regs_.lock());
	pool_select_ = std::move(fn);
}

void E1000DataPath::set_local_switch(LocalSwitch fn)
{
	std::lock_guard<std::recursive_mutex> g(regs_.lock());
	local_switch_ = std::move(fn);
}

void E1000DataPath::pump()
{
	std::lock_guard<std::recursive_mutex> g(regs_.lock());
	receive_locked();
}

void E1000DataPath::start(unsigned period_us)
{
	if (run_.exchange(true))
		return;
	thread_ = std::thread([this, period_us] {
		while (run_.load(std::memory_order_acquire)) {
			pump();
			usleep(period_us);
		}
	});
}

void E1000DataPath::stop()
{
	if (!run_.exchange(false))
		return;
	if (thread_.joinable())
		thread_.join();
}

void E1000DataPath::count64(uint32_t lo, uint64_t n)
{
	const uint64_t v = uint64_t(regs_.get(lo)) + n;
	regs_.set(lo, uint32_t(v));
	if (v >> 32)
		regs_.set(lo + 4, uint32_t(regs_.get(lo + 4) + (v >> 32)));
}

namespace {

unsigned size_bucket(size_t wire)
{
	return wire <= 64 ? 0 : wire <= 127 ? 1 : wire <= 255 ? 2 : wire <= 511 ? 3 : wire <= 1023 ? 4 : 5;
}

bool is_broadcast(const Frame &f)
{
	for (unsigned i = 0; i < 6; i++)
		if (f[i] != 0xff)
			return false;
	return true;
}

} // namespace

void E1000DataPath::count_tx(const Frame &f)
{
	const size_t wire = f.size() + 4; /* the frame check sequence the MAC appends */
	const size_t octets = tx_fcs_ ? wire : f.size();
	regs_.count(S_GPTC, 1);
	regs_.count(S_TPT, 1);
	count64(S_GOTCL, octets);
	count64(S_TOTL, octets);
	regs_.count(S_PTC64 + 4 * size_bucket(wire), 1);
	if (f.size() >= 6 && (f[0] & 1))
		regs_.count(is_broadcast(f) ? S_BPTC : S_MPTC, 1);
}

void E1000DataPath::count_rx(const Frame &f)
{
	const size_t wire = f.size() + 4;
	regs_.count(S_GPRC, 1);
	regs_.count(S_TPR, 1);
	count64(S_GORCL, wire);
	count64(S_TORL, wire);
	regs_.count(S_PRC64 + 4 * size_bucket(wire), 1);
	if (f[0] & 1)
		regs_.count(is_broadcast(f) ? S_BPRC : S_MPRC, 1);
}

void E1000DataPath::transmit(unsigned q)
{
	if (q >= tx_.size() || !(regs_.get(R_TCTL) & TCTL_EN))
		return;
	if (advanced_ && !(regs_.get(tx_reg(q, Q_DCTL)) & DCTL_ENABLE))
		return;
	const uint64_t iova = uint64_t(regs_.get(tx_reg(q, Q_BAH))) << 32 | (regs_.get(tx_reg(q, Q_BAL)) & ~0xfu);
	const unsigned count = regs_.get(tx_reg(q, Q_LEN)) / 16;
	if (tx_ring_[q] != std::make_pair(iova, count)) {
		tx_[q]->set_ring(iova, count);
		tx_ring_[q] = {iova, count};
	}
	const unsigned head = regs_.get(tx_reg(q, Q_HEAD)), tail = regs_.get(tx_reg(q, Q_TAIL));
	if (count == 0 || head >= count || tail >= count)
		return;
	TxPacketEngine &e = *tx_[q];
	e.set_vlan_tpid(uint16_t(regs_.get(R_VET)));
	e.set_pad_short(regs_.get(R_TCTL) & TCTL_PSP);
	QueueTraffic t;
	tx_queue_ = q;
	const unsigned h = e.transmit(head, tail, *counting_, &t);
	regs_.set(tx_reg(q, Q_HEAD), h);
	if (t.tso_contexts != 0)
		regs_.count(S_TSCTC, t.tso_contexts);
	if (advanced_ && (regs_.get(tx_reg(q, Q_WBAL)) & 1)) {
		const uint64_t wb = uint64_t(regs_.get(tx_reg(q, Q_WBAH))) << 32 | (regs_.get(tx_reg(q, Q_WBAL)) & ~3u);
		void *p = dma_.map(wb, 4, "head write-back");
		if (p != nullptr)
			publish32(p, h);
	}
	if (h != head)
		raise_(ICR_TXDW | (h == tail ? ICR_TXQE : 0));
	if (!looped_.empty())
		receive_locked();
}

bool E1000DataPath::accept(const Frame &f)
{
	if (f.size() < 14)
		return false;
	const uint32_t rctl = regs_.get(R_RCTL);
	if (is_broadcast(f))
		return (rctl & (RCTL_BAM | RCTL_MPE)) != 0;
	if (f[0] & 1) {
		if (rctl & RCTL_MPE)
			return true;
		const unsigned mo = (rctl >> RCTL_MO_SHIFT) & 3;
		const unsigned shift = mo == 3 ? 0 : 4 - mo;
		const unsigned hash = ((f[4] >> shift) | (unsigned(f[5]) << (8 - shift))) & 0xfff;
		return (regs_.get(R_MTA + 4 * (hash >> 5)) >> (hash & 31)) & 1;
	}
	if (rctl & RCTL_UPE)
		return true;
	const unsigned entries = advanced_ ? 32 : 16;
	for (unsigned i = 0; i < entries; i++) {
		const uint32_t base = i < 16 ? R_RAL + 8 * i : R_RAL16 + 8 * (i - 16);
		const uint32_t ral = regs_.get(base), rah = regs_.get(base + 4);
		if (!(rah & 0x80000000u))
			continue;
		const uint8_t a[6] = {uint8_t(ral), uint8_t(ral >> 8), uint8_t(ral >> 16), uint8_t(ral >> 24),
				      uint8_t(rah), uint8_t(rah >> 8)};
		if (memcmp(a, f.data(), 6) == 0)
			return true;
	}
	return false;
}

unsigned E1000DataPath::rss_queue(const Frame &f, const FrameInfo &fi, RxWriteback *wb)
{
	const uint32_t mrqc = regs_.get(R_MRQC);
	if ((mrqc & 7) != 2 || (!fi.ipv4 && !fi.ipv6))
		return 0;
	uint8_t key[40];
	for (unsigned i = 0; i < 10; i++) {
		const uint32_t w = regs_.get(R_RSSRK + 4 * i);
		for (unsigned b = 0; b < 4; b++)
			key[4 * i + b] = uint8_t(w >> (8 * b));
	}
	uint8_t in[36];
	size_t n = 0;
	uint8_t type = 0;
	const bool ext = fi.ipv6 && fi.ip_options;
	if (fi.ipv4) {
		memcpy(in, &f[fi.l3 + 12], 8);
		n = 8;
		if (fi.tcp && (mrqc & (1u << 16)))
			type = 1;
		else if (fi.udp && (mrqc & (1u << 22)))
			type = 7;
		else if (mrqc & (1u << 17))
			type = 2;
	} else {
		memcpy(in, &f[fi.l3 + 8], 32);
		n = 32;
		if (fi.tcp && (mrqc & (ext ? 1u << 18 : 1u << 21)))
			type = ext ? 6 : 3;
		else if (fi.udp && (mrqc & (ext ? 1u << 24 : 1u << 23)))
			type = ext ? 9 : 8;
		else if (mrqc & (ext ? 1u << 19 : 1u << 20))
			type = ext ? 4 : 5;
	}
	if (type == 0)
		return 0;
	if (type == 1 || type == 3 || type == 6 || type == 7 || type == 8 || type == 9) {
		memcpy(in + n, &f[fi.l4], 4);
		n += 4;
	}
	wb->rss_type = type;
	wb->rss_hash = toeplitz(key, in, n);
	const unsigned idx = wb->rss_hash & 0x7f;
	const unsigned q = (regs_.get(R_RETA + 4 * (idx / 4)) >> (8 * (idx % 4))) & 0x7;
	return q < rx_.size() ? q : 0;
}

size_t E1000DataPath::buffer_size(unsigned q)
{
	if (advanced_) {
		const uint32_t srr = regs_.get(rx_reg(q, Q_SRRCTL)) & 0x7f;
		if (srr != 0)
			return size_t(srr) * 1024;
	}
	const uint32_t rctl = regs_.get(R_RCTL);
	const unsigned bsize = (rctl >> 16) & 3;
	if (rctl & RCTL_BSEX) {
		static const size_t ext[4] = {0, 16384, 8192, 4096};
		return ext[bsize];
	}
	static const size_t plain[4] = {2048, 1024, 512, 256};
	return plain[bsize];
}

void E1000DataPath::receive_locked()
{
	for (;;) {
		const uint32_t rctl = regs_.get(R_RCTL);
		if (!(rctl & RCTL_EN))
			return;
		if (!have_pending_) {
			if (!looped_.empty()) {
				pending_ = std::move(looped_.front());
				looped_.pop_front();
			} else if (!backend_->receive(&pending_)) {
				return;
			}
			have_pending_ = true;
			stalled_ = false;
		}
		if (!accept(pending_)) {
			dropped_++;
			have_pending_ = false;
			continue;
		}
		const uint16_t vet = uint16_t(regs_.get(R_VET));
		Frame g = pending_;
		/* The wire pads what it carries to the minimum frame. */
		if (g.size() < 60)
			g.resize(60, 0);
		const bool tagged = g.size() >= 18 && (g[12] << 8 | g[13]) == vet;
		const size_t limit = (rctl & RCTL_LPE) ? (advanced_ ? (regs_.get(R_RLPML) & 0x3fff) : MAX_FRAME)
						       : 1518 + (tagged ? 4 : 0);
		if (g.size() + 4 > limit) {
			regs_.count(S_ROC, 1);
			dropped_++;
			have_pending_ = false;
			continue;
		}
		if (tagged && (rctl & RCTL_VFE)) {
			const unsigned vid = (g[14] << 8 | g[15]) & 0xfff;
			if (!((regs_.get(R_VFTA + 4 * (vid >> 5)) >> (vid & 31)) & 1)) {
				dropped_++;
				have_pending_ = false;
				continue;
			}
		}
		RxWriteback wb;
		if (regs_.get(R_CTRL) & CTRL_VME)
			wb.vlan = vlan_strip(g, vet, &wb.tci);
		const FrameInfo fi = parse_frame(g, vet);
		const uint32_t rxcsum = regs_.get(R_RXCSUM);
		if ((rxcsum & RXCSUM_IPOFL) && fi.ipv4) {
			wb.ip_checked = true;
			wb.ip_bad = !ipv4_checksum_ok(g, fi);
		}
		if ((rxcsum & RXCSUM_TUOFL) && (fi.tcp || fi.udp)) {
			wb.l4_checked = true;
			wb.udp = fi.udp;
			wb.l4_bad = !l4_checksum_ok(g, fi);
		}
		unsigned q = 0;
		if (advanced_) {
			unsigned idx = 0;
			if (fi.ipv4)
				idx = 0x01 | (fi.ip_options ? 0x02 : 0);
			else if (fi.ipv6)
				idx = 0x04 | (fi.ip_options ? 0x08 : 0);
			idx |= fi.tcp ? 0x10 : fi.udp ? 0x20 : fi.sctp ? 0x40 : 0;
			wb.ptype = uint16_t(idx << 4);
			const int pool = pool_select_ ? pool_select_(g) : int(rss_queue(g, fi, &wb));
			if (pool < 0 || unsigned(pool) >= rx_.size()) {
				dropped_++;
				have_pending_ = false;
				continue;
			}
			q = unsigned(pool);
			if (!(regs_.get(rx_reg(q, Q_DCTL)) & DCTL_ENABLE)) {
				dropped_++;
				have_pending_ = false;
				continue;
			}
		}
		if (!(rctl & RCTL_SECRC))
			append_fcs(g);
		const uint64_t iova = uint64_t(regs_.get(rx_reg(q, Q_BAH))) << 32 | (regs_.get(rx_reg(q, Q_BAL)) & ~0xfu);
		const unsigned count = regs_.get(rx_reg(q, Q_LEN)) / 16;
		if (rx_ring_[q] != std::make_pair(iova, count)) {
			rx_[q]->set_ring(iova, count);
			rx_ring_[q] = {iova, count};
		}
		unsigned head = regs_.get(rx_reg(q, Q_HEAD));
		const unsigned tail = regs_.get(rx_reg(q, Q_TAIL));
		if (!rx_[q]->receive(g, wb, &head, tail, buffer_size(q))) {
			if (rx_[q]->stopped() || RxPacketEngine::needed(g.size(), buffer_size(q)) >= count) {
				/* A faulted ring, or a frame no ring of this size can hold. */
				dropped_++;
				regs_.count(S_MPC, 1);
				have_pending_ = false;
				continue;
			}
			if (!stalled_) {
				stalled_ = true;
				regs_.count(S_RNBC, 1);
				raise_(ICR_RXDMT0);
			}
			return;
		}
		regs_.set(rx_reg(q, Q_HEAD), head);
		Frame wire = pending_;
		if (wire.size() < 60)
			wire.resize(60, 0);
		count_rx(wire);
		last_queue_ = q;
		have_pending_ = false;
		raise_(ICR_RXT0);
	}
}

} // namespace ovx::model
