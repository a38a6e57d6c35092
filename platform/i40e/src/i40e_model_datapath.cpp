/* The 40 GbE model's queues and switch (i40e_model_datapath.h). */
#include "i40e_model_datapath.h"

#include <string.h>

#include <algorithm>

#include "i40e_model.h"
#include "i40e_model_hmc.h"
#include "i40e_model_regs.h"
#include "model_offload.h"

namespace ovx::model {

namespace R = i40e_regs;

namespace {

/* The VSI properties: queue mapping (16-bit words from 28) and TC0's
 * mapping word at 60 (offset bits 0-8, count 2^bits 9-11). */
constexpr unsigned VSI_QUEUE_MAP = 28, VSI_TC_MAP = 60;
/* Classifier types of the default input sets. */
constexpr unsigned PCTYPE_IPV4_UDP = 31, PCTYPE_IPV4_TCP = 33, PCTYPE_IPV4_OTHER = 35, PCTYPE_IPV6_UDP = 41,
		   PCTYPE_IPV6_TCP = 43, PCTYPE_IPV6_OTHER = 45;

/* Symmetric hashing: the source and destination fields of the hash input
 * in one order whichever way the flow goes (the smaller address first,
 * the ports with their addresses). */
void symmetric_order(uint8_t *in, size_t n, bool ipv6, bool ports)
{
	const size_t a = ipv6 ? 16 : 4;
	// An input without room for both addresses, such as one cut down by the input set, is left in
	// the order it came.
	if (n < 2 * a)
		return;
	const bool swap = memcmp(in, in + a, a) > 0 ||
			  (memcmp(in, in + a, a) == 0 && ports && n >= 2 * a + 4 && memcmp(in + 2 * a, in + 2 * a + 2, 2) > 0);
	if (!swap)
		return;
	for (size_t i = 0; i < a; i++)
		std::swap(in[i], in[a + i]);
	if (ports && n >= 2 * a + 4) {
		std::swap(in[2 * a], in[2 * a + 2]);
		std::swap(in[2 * a + 1], in[2 * a + 3]);
	}
}

/* The hash input as the pctype's input set selects it, from the full
 * input (addresses, then ports): an image of 0 (never programmed) takes
 * every field. */
size_t select_input(uint64_t image, const FrameInfo &fi, bool ports, uint8_t *in, size_t n)
{
	if (image == 0)
		return n;
	const size_t a = fi.ipv6 ? 16 : 4;
	const uint64_t src = fi.ipv6 ? R::INSET_IPV6_SRC : R::INSET_IPV4_SRC | R::INSET_IPV4_SRC_X722;
	const uint64_t dst = fi.ipv6 ? R::INSET_IPV6_DST : R::INSET_IPV4_DST | R::INSET_IPV4_DST_X722;
	// Either of the two IPv4 bit groups selects an address; port bits count only for a frame that
	// has ports.
	const bool take[4] = {(image & src) != 0, (image & dst) != 0, ports && (image & R::INSET_SRC_PORT),
			      ports && (image & R::INSET_DST_PORT)};
	const size_t at[4] = {0, a, 2 * a, 2 * a + 2}, len[4] = {a, a, 2, 2};
	// The longest input is IPv6 with ports: 16 + 16 + 2 + 2 = 36 bytes.
	uint8_t out[36];
	size_t m = 0;
	for (unsigned i = 0; i < 4; i++)
		if (take[i] && at[i] + len[i] <= n) {
			// Offsets refer to the full input, while m counts what was kept, so a field left out
			// closes the gap instead of leaving zeros.
			memcpy(out + m, in + at[i], len[i]);
			m += len[i];
		}
	memcpy(in, out, m);
	return m;
}

/* The simple-XOR hash: the input's 32-bit words XORed together. */
uint32_t simple_xor(const uint8_t *in, size_t n)
{
	uint32_t h = 0;
	// The first byte of each word is its top byte, and a short last word counts as zero-filled: 01
	// 02 03 04 05 gives 0x01020304 ^ 0x05000000 = 0x04020304.
	for (size_t i = 0; i < n; i++)
		h ^= uint32_t(in[i]) << (8 * (3 - i % 4));
	return h;
}

uint16_t le16(const uint8_t *p)
{
	return uint16_t(p[0] | p[1] << 8);
}

} // namespace

// One ring with its engine. Entries of rxq_ fill only the receive members and entries of txq_ only
// the transmit ones. tx_codec stands before tx_engine so that it is destroyed after the engine
// built on it.
struct I40eDataPath::Queue {
	RxRing rx;
	TxRing tx;
	std::unique_ptr<RxPacketEngine> rx_engine;
	std::unique_ptr<i40e_desc::I40eTxCodec> tx_codec;
	std::unique_ptr<TxPacketEngine> tx_engine;
};

/* Counts what leaves on the wire before the back end takes it. */
void I40eDataPath::transmitted(const Frame &f)
{
	tx_frames_++;
	// Short frames count as 60 bytes, the minimum without the FCS. tx_stat_ is set by transmit()
	// for the queue being sent, before the engine runs.
	fn_.count_tx(f.data(), std::max<size_t>(f.size(), 60), tx_stat_);
	backend_->transmit(f);
}

I40eDataPath::I40eDataPath(I40eFunction &fn, unsigned queues)
	: DataPathBase(fn.regs()), fn_(fn), fd_(std::make_unique<I40eFlowDirector>(fn.regs()))
{
	Dma &dma = fn.fn().dma();
	for (unsigned q = 0; q < queues; q++) {
		auto rq = std::make_unique<Queue>();
		// The receive engines share one codec, whereas each transmit queue gets its own.
		rq->rx_engine = std::make_unique<RxPacketEngine>(dma, rx_codec_);
		rq->rx_engine->set_name("QRX_ENA[" + std::to_string(q) + "]");
		rxq_.push_back(std::move(rq));
		auto tq = std::make_unique<Queue>();
		tq->tx_codec = std::make_unique<i40e_desc::I40eTxCodec>();
		tq->tx_engine = std::make_unique<TxPacketEngine>(dma, *tq->tx_codec);
		tq->tx_engine->set_name("QTX_ENA[" + std::to_string(q) + "]");
		txq_.push_back(std::move(tq));
	}
	pipeline();
}

I40eDataPath::~I40eDataPath()
{
	// Done in the destructor body, while the queues and the flow director that the pipeline's
	// callbacks use still exist.
	stop();
}

void I40eDataPath::declare()
{
	RegFile &r = fn_.regs();
	const unsigned n = unsigned(rxq_.size());
	r.declare(named("QRX_ENA", R::QRX_ENA, RegKind::rw, 0, n), nullptr,
		  [this](RegFile &f, uint32_t off, uint32_t v, uint32_t) {
			  (void)f;
			  enable(true, (off - R::QRX_ENA) / 4, v);
		  });
	r.declare(named("QTX_ENA", R::QTX_ENA, RegKind::rw, 0, n), nullptr,
		  [this](RegFile &, uint32_t off, uint32_t v, uint32_t) { enable(false, (off - R::QTX_ENA) / 4, v); });
	r.declare(named("QTX_HEAD", R::QTX_HEAD, RegKind::rw, 0, n));
	r.declare(named("QTX_CTL", R::QTX_CTL, RegKind::rw, 0, n));
	// The handler passes on only the queue number; transmit() reads the tail back from the
	// register.
	r.declare(named("QTX_TAIL", R::QTX_TAIL, RegKind::rw, 0, n), nullptr,
		  [this](RegFile &, uint32_t off, uint32_t, uint32_t) { transmit((off - R::QTX_TAIL) / 4); });
	// A new tail means more free descriptors, so the pipeline is run again; its store step reads
	// the tail itself.
	r.declare(named("QRX_TAIL", R::QRX_TAIL, RegKind::rw, 0, n), nullptr,
		  [this](RegFile &, uint32_t, uint32_t, uint32_t) { pipe_.run(); });
	r.declare(named("PFQF_HENA", R::PFQF_HENA, RegKind::rw, 0, 2, R::HASH_STRIDE));
	r.declare(named("PFQF_HLUT", R::PFQF_HLUT, RegKind::rw, 0, R::HLUT_WORDS, R::HASH_STRIDE));
	r.declare(named("PFQF_HKEY", R::PFQF_HKEY, RegKind::rw, 0, R::HKEY_WORDS, R::HASH_STRIDE));
	fd_->declare();
}

void I40eDataPath::never_enable(bool rx, unsigned q)
{
	fn_.regs().never((rx ? R::QRX_ENA : R::QTX_ENA) + 4 * q, R::QENA_STAT);
}

I40eDataPath::RxRing I40eDataPath::rx_ring(unsigned q) const
{
	// The ring is copied out under the register lock, so the caller gets a consistent snapshot
	// that later register writes don't change. An index out of range throws.
	std::lock_guard<std::recursive_mutex> g(fn_.regs().lock());
	return rxq_.at(q)->rx;
}

I40eDataPath::TxRing I40eDataPath::tx_ring(unsigned q) const
{
	std::lock_guard<std::recursive_mutex> g(fn_.regs().lock());
	return txq_.at(q)->tx;
}

void I40eDataPath::enable(bool rx, unsigned q, uint32_t v)
{
	RegFile &r = fn_.regs();
	const uint32_t reg = (rx ? R::QRX_ENA : R::QTX_ENA) + 4 * q;
	// Clearing the request turns the queue off at once and drops the status bit in the same step.
	// The rest of the ring state stays until the next enable replaces it.
	if (!(v & R::QENA_REQ)) {
		if (rx)
			rxq_[q]->rx.on = false;
		else
			txq_[q]->tx.on = false;
		r.set(reg, v & ~R::QENA_STAT);
		return;
	}
	if (rx) {
		const auto ctx = fn_.hmc().rx_context(q);
		if (!ctx || ctx->queue_length == 0)
			return; /* no context: the queue stays off */
		RxRing &ring = rxq_[q]->rx;
		// Starting from a fresh ring keeps the head and settings of an earlier run from leaking
		// into this one.
		ring = RxRing{};
		ring.on = true;
		ring.iova = ctx->ring_iova;
		ring.count = ctx->queue_length;
		ring.buf = ctx->data_buf_bytes;
		ring.crc_strip = ctx->crc_strip;
		ring.max_frame = ctx->max_frame;
		rxq_[q]->rx_engine->set_ring(ring.iova, ring.count);
		rxq_[q]->rx_engine->restart();
	} else {
		const auto ctx = fn_.hmc().tx_context(q);
		if (!ctx || ctx->queue_length == 0)
			return;
		TxRing &ring = txq_[q]->tx;
		ring = TxRing{};
		ring.on = true;
		ring.iova = ctx->ring_iova;
		ring.count = ctx->queue_length;
		ring.queue_set = ctx->queue_set;
		ring.head_wb = ctx->head_wb_enable;
		ring.head_wb_addr = ctx->head_wb_addr;
		ring.fdir = ctx->fdir_enable;
		// Transmission resumes from the head register, wrapped into the ring: 600 in a ring of 512
		// becomes 88. The length was checked above, so this never divides by zero.
		ring.head = r.get(R::QTX_HEAD + 4 * q) % ring.count;
		txq_[q]->tx_engine->set_ring(ring.iova, ring.count);
		txq_[q]->tx_engine->reset();
	}
	// The status bit is set last, once the ring and its engine are ready, and only on the path
	// where a usable context was found.
	r.set(reg, v | R::QENA_STAT);
}

void I40eDataPath::transmit(unsigned q)
{
	if (q >= txq_.size())
		return;
	Queue &t = *txq_[q];
	if (!t.tx.on)
		return;
	const unsigned tail = fn_.regs().get(R::QTX_TAIL + 4 * q);
	if (tail >= t.tx.count)
		return;
	// On a flow-director queue the descriptors carry filter programming, so their packets are not
	// sent.
	if (t.tx.fdir) {
		program_fdir(q, tail);
		return;
	}
	QueueTraffic traffic;
	// Must precede the engine call, because transmitted() counts each frame against this index.
	tx_stat_ = tx_stat(q);
	t.tx.head = t.tx_engine->transmit(t.tx.head, tail, sender(), &traffic);
	fn_.regs().set(R::QTX_HEAD + 4 * q, t.tx.head);
	if (t.tx.head_wb) {
		// The release store makes earlier writes, such as descriptor completions, visible before
		// the new head. If the address can't be mapped, only the head register tells the progress.
		void *p = fn_.fn().dma().map(t.tx.head_wb_addr, 4, "head write-back");
		if (p != nullptr)
			__atomic_store_n(static_cast<uint32_t *>(p), t.tx.head, __ATOMIC_RELEASE);
	}
}

void I40eDataPath::program_fdir(unsigned q, unsigned tail)
{
	namespace D = i40e_desc;
	Queue &t = *txq_[q];
	Dma &dma = fn_.fn().dma();
	// A filter is programmed by a pair: a programming descriptor, then a data descriptor with a
	// sample packet. This state lasts for one call, so both must lie before the same tail.
	bool pending = false;
	D::I40eFdProgram prog;
	while (t.tx.head != tail) {
		void *d = dma.map(t.tx.iova + 16ull * t.tx.head, 16, "flow director programming");
		// The head stays on the descriptor that couldn't be mapped, and the register below reports
		// that position.
		if (d == nullptr)
			break;
		const unsigned dtype = unsigned(D::TX_DTYPE.get(d));
		if (dtype == D::DTYPE_FILTER_PROG) {
			prog = D::decode_fd_program(d);
			pending = true;
		} else if (dtype == D::DTYPE_DATA) {
			const D::I40eTxData data = D::decode_tx_data(d);
			// A data descriptor with no programming descriptor before it programs nothing, but is
			// still completed.
			const void *pkt = pending ? dma.map(data.addr, data.size, "programming packet") : nullptr;
			if (pkt != nullptr)
				post_fdir_status(q, prog, fd_->program(prog, static_cast<const uint8_t *>(pkt), data.size));
			pending = false;
			t.tx_codec->tx_done(d);
		}
		t.tx.head = (t.tx.head + 1) % t.tx.count;
	}
	fn_.regs().set(R::QTX_HEAD + 4 * q, t.tx.head);
}

void I40eDataPath::post_fdir_status(unsigned q, const i40e_desc::I40eFdProgram &p, unsigned err)
{
	namespace D = i40e_desc;
	// The status goes to the receive queue with the same number as the programming queue, and is
	// skipped if that queue is off.
	if (fd_->no_status || q >= rxq_.size() || !rxq_[q]->rx.on)
		return;
	RxRing &r = rxq_[q]->rx;
	if (r.head == fn_.regs().get(R::QRX_TAIL + 4 * q))
		return; /* no descriptor to write */
	void *d = fn_.fn().dma().map(r.iova + 32ull * r.head, 32, "programming status");
	if (d == nullptr)
		return;
	D::PS_FD_ID.put(d, p.fd_id);
	// The word with the done bit is published after the filter id, so whoever sees the bit finds
	// the id in place.
	D::PS_DD.publish(d, D::PS_DD.in(1) | D::PS_PROG_ID.in(D::PS_ID_FD) | D::PS_ERROR.in(err) |
				    D::PS_LENGTH.in(D::PS_LENGTH_VALUE));
	r.head = (r.head + 1) % r.count;
}

unsigned I40eDataPath::vsi_first_queue(const std::array<uint8_t, 128> &info)
{
	// With a mapping word of 64 and a TC0 offset of 4, the VSI's first queue is 68.
	return le16(info.data() + VSI_QUEUE_MAP) + (le16(info.data() + VSI_TC_MAP) & 0x1FF);
}

int I40eDataPath::pick_queue(RxJob &j)
{
	const Frame &f = j.frame;
	if (f.size() < 14)
		return -1;
	std::array<uint8_t, 6> dst;
	std::copy(f.begin(), f.begin() + 6, dst.begin());
	const bool bcast = is_broadcast(f), mcast = !bcast && is_multicast(f);
	// An untagged frame is looked up as VLAN 0.
	const uint16_t vid = j.fi.vlan ? uint16_t(j.fi.tci & 0xFFF) : 0;
	const I40eFunction::Vsi *vsi = nullptr;
	rx_stat_ = -1;
	// The first VSI that accepts the frame gets it; there is no replication to others.
	for (auto &[seid, v] : fn_.vsis) {
		bool take = false;
		if (bcast)
			take = (v.promisc & R::PROMISC_BROADCAST) != 0;
		else if (mcast)
			take = (v.promisc & R::PROMISC_MULTICAST) != 0;
		else
			take = (v.promisc & R::PROMISC_UNICAST) != 0;
		/* A tagged frame needs its VLAN in the VSI's filter, if it has one. */
		if (take && j.fi.vlan && !v.vlans.empty() && !v.vlans.count(vid) && !(v.promisc & R::PROMISC_VLAN))
			take = false;
		// The address filters are tried whenever the promiscuous flags didn't take the frame, also
		// after the VLAN check above refused it.
		if (!take)
			for (auto &[key, match] : v.macvlan)
				if (key.first == dst && ((match & R::MACVLAN_ANY_VLAN) || key.second == vid)) {
					take = true;
					break;
				}
		if (take) {
			vsi = &v;
			rx_stat_ = fn_.stat_index(seid);
			break;
		}
	}
	if (vsi == nullptr)
		return -1;
	/* A flow-director rule for this VSI decides first. */
	if (const auto rule = fd_->match(f.data(), f.size(), j.fi); rule && rule->vsi == vsi->number) {
		// The match is reported in the write-back whatever the destination. Drop returns -1, which
		// the switch stage counts as a discard; a queue is relative to the VSI's first; other
		// destinations go on to the hash.
		j.wb.fd_match = true;
		j.wb.fd_id_valid = rule->fd_status == 1;
		j.wb.fd_id = rule->fd_id;
		if (rule->dest == i40e_desc::FD_DEST_DROP)
			return -1;
		if (rule->dest == i40e_desc::FD_DEST_QUEUE)
			return int(vsi_first_queue(vsi->info) + rule->queue);
	}
	/* The classifier type of the frame and whether it is hashed. */
	const FrameInfo &fi = j.fi;
	// Frames that are neither IPv4 nor IPv6 keep type 0, are not hashed and use index 0.
	unsigned pctype = 0;
	if (fi.ipv4)
		pctype = fi.tcp ? PCTYPE_IPV4_TCP : fi.udp ? PCTYPE_IPV4_UDP : PCTYPE_IPV4_OTHER;
	else if (fi.ipv6)
		pctype = fi.tcp ? PCTYPE_IPV6_TCP : fi.udp ? PCTYPE_IPV6_UDP : PCTYPE_IPV6_OTHER;
	RegFile &r = fn_.regs();
	unsigned index = 0;
	// One enable bit per type, 32 to a register: type 33 is bit 1 of the second register.
	if (pctype != 0 && (r.get(R::PFQF_HENA + R::HASH_STRIDE * (pctype / 32)) >> (pctype % 32)) & 1) {
		uint8_t key[4 * R::HKEY_WORDS];
		for (unsigned i = 0; i < R::HKEY_WORDS; i++)
			for (unsigned b = 0; b < 4; b++)
				key[4 * i + b] = uint8_t(r.get(R::PFQF_HKEY + R::HASH_STRIDE * i) >> (8 * b));
		uint8_t in[36];
		const bool ports = fi.tcp || fi.udp;
		const uint64_t image = uint64_t(r.get(R::GLQF_HASH_INSET + 8 * pctype)) |
				       uint64_t(r.get(R::GLQF_HASH_INSET + 8 * pctype + 4)) << 32;
		// The order matters: the fields are selected first, then put in symmetric order, then
		// hashed, all in the same buffer.
		const size_t n = select_input(image, fi, ports, in, rss_input(f, fi, ports, in));
		if ((r.get(R::PRTQF_CTL_0) & R::PRTQF_CTL_0_HSYM) && (r.get(R::GLQF_HSYM + 4 * pctype) & R::HSYM_ENA))
			symmetric_order(in, n, fi.ipv6, ports);
		/* Inputs of at most 36 bytes reach only the key's first 40. */
		const uint32_t hash = (r.get(R::GLQF_CTL) & R::GLQF_CTL_HTOEP) ? toeplitz(key, in, n) : simple_xor(in, n);
		j.wb.rss_type = 1;
		j.wb.rss_hash = hash;
		// Each table register holds four one-byte entries, so entry 6 is in register 1 at bit 16.
		// The low six bits give an index of 0 to 63.
		const unsigned e = hash % (4 * R::HLUT_WORDS);
		index = (r.get(R::PFQF_HLUT + R::HASH_STRIDE * (e / 4)) >> (8 * (e % 4))) & 0x3F;
	}
	const uint16_t tc0 = le16(vsi->info.data() + VSI_TC_MAP);
	// A TC0 word of 0x0604 means offset 4 and 2^3 = 8 queues; index 13 then wraps to 5, and the
	// result is the mapping word + 4 + 5.
	const unsigned offset = tc0 & 0x1FF, count = 1u << ((tc0 >> 9) & 7);
	return int(le16(vsi->info.data() + VSI_QUEUE_MAP) + offset + index % count);
}

int I40eDataPath::tx_stat(unsigned q) const
{
	// The reverse of the queue choice: finds the VSI whose TC0 range holds the queue, or gives -1
	// if none does.
	for (auto &[seid, v] : fn_.vsis) {
		const uint16_t tc0 = le16(v.info.data() + VSI_TC_MAP);
		const unsigned first = le16(v.info.data() + VSI_QUEUE_MAP) + (tc0 & 0x1FF);
		if (q >= first && q < first + (1u << ((tc0 >> 9) & 7)))
			return fn_.stat_index(seid);
	}
	return -1;
}

void I40eDataPath::count_dropped(const RxJob &j, int stat)
{
	// Takes the length from the wire frame, since j.frame has been padded and had its tags parsed
	// by then. A dropped frame counts both as received and as discarded.
	fn_.count_rx(j.wire->data(), std::max<size_t>(j.wire->size(), 60), stat);
	fn_.count_rx_discard(stat);
}

void I40eDataPath::pipeline()
{
	// The stage order is binding: the switch needs the parsed headers, and the later stages use
	// the j.queue it sets.
	RxPipeline &p = pipe_;
	p.stage("parse", [this](RxJob &j) {
		pad_min(j.frame);
		strip_and_parse(j, fn_.outer_tpid(), false);
		return true;
	});
	p.stage("switch", [this](RxJob &j) {
		const int q = pick_queue(j);
		if (q < 0 || unsigned(q) >= rxq_.size() || !rxq_[unsigned(q)]->rx.on) {
			count_dropped(j, rx_stat_);
			return false;
		}
		j.queue = unsigned(q);
		return true;
	});
	p.stage("size", [this](RxJob &j) {
		// The 4 bytes are the FCS, which j.frame doesn't hold yet: a limit of 1518 admits a frame
		// of 1514.
		if (j.frame.size() + 4 <= rxq_[j.queue]->rx.max_frame)
			return true;
		count_dropped(j, rx_stat_);
		return false;
	});
	p.stage("checksum", [](RxJob &j) {
		check_sums(j, true, true);
		j.wb.ptype = i40e_desc::hw_ptype(j.fi);
		return true;
	});
	p.stage("fcs", [this](RxJob &j) {
		if (!rxq_[j.queue]->rx.crc_strip)
			append_fcs(j.frame);
		return true;
	});
	p.store([this](RxJob &j) {
		Queue &q = *rxq_[j.queue];
		const unsigned tail = fn_.regs().get(R::QRX_TAIL + 4 * j.queue);
		if (tail >= q.rx.count)
			return RxStore::full;
		if (!q.rx_engine->receive(j.frame, j.wb, &q.rx.head, tail, q.rx.buf)) {
			// Lack of descriptors is temporary only if the engine still runs and the frame fits an
			// otherwise empty ring. One descriptor stays unused, because head equal to tail means
			// none are free, so a ring of 512 offers 511. Otherwise waiting can't help and the
			// frame is dropped.
			if (!q.rx_engine->stopped() && RxPacketEngine::needed(j.frame.size(), q.rx.buf) < q.rx.count)
				return RxStore::full;
			count_dropped(j, rx_stat_);
			return RxStore::drop;
		}
		// Counted only once stored, so a frame answered with full isn't counted for that attempt.
		fn_.count_rx(j.wire->data(), std::max<size_t>(j.wire->size(), 60), rx_stat_);
		last_queue_ = j.queue;
		rx_frames_++;
		return RxStore::stored;
	});
}

} // namespace ovx::model
