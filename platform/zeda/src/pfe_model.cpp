/*
 * The packet-forwarding engine (pfe_model.h): the CBUS register table, the
 * HIF's receive and transmit walks over descriptors in host memory, the
 * MACs' filters and "/dev/pfe_us_cdev".
 */
#include "pfe_model.h"

#include <errno.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "model_offload.h"
#include "model_rxpipe.h"
#include "ovx_devfile.h"
#include "pfe_model_regs.h"
#include "zeda_board_impl.h"

namespace ovx::zeda_model {

using ovx::model::Frame;
using ovx::model::RegFile;
using ovx::model::RegKind;
using ovx::model::RxJob;
using ovx::model::RxStore;
using ovx::model::named;
namespace r = pfe_regs;

namespace {

/* Version words of the blocks (any value the driver prints). */
struct Version {
	const char *name;
	uint32_t block, value;
};
constexpr Version versions[] = {
	{"EMAC1_VERSION", r::emac1, 0x00000201}, {"EGPI1_VERSION", r::egpi1, 0x00000102},
	{"EMAC2_VERSION", r::emac2, 0x00000201}, {"EGPI2_VERSION", r::egpi2, 0x00000102},
	{"BMU1_VERSION", r::bmu1, 0x00000103},   {"BMU2_VERSION", r::bmu2, 0x00000103},
	{"HIF_VERSION", r::hif, 0x00000104},     {"HGPI_VERSION", r::hgpi, 0x00000102},
	{"TMU_VERSION", r::tmu, 0x00000105},     {"CLASS_VERSION", r::classifier, 0x00000106},
	{"HIF_NOCPY_VERSION", r::hif_nocpy, 0x00000104},
};

// Acquire order: fields read after a descriptor's control word are at least as new as the control
// word that was seen.
uint32_t load32(const uint32_t *p)
{
	return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

// Release order: whoever sees the new control word also sees the data and status written before
// it.
void store32(uint32_t *p, uint32_t v)
{
	__atomic_store_n(p, v, __ATOMIC_RELEASE);
}

/* The Ethernet CRC-32 of the destination; its top six bits pick the
 * group-hash bit. */
unsigned group_hash_bit(const uint8_t *dst)
{
	uint32_t crc = 0xFFFFFFFF;
	for (unsigned i = 0; i < 6; i++) {
		// Bits are taken lowest first, as on the wire; 0 - (crc & 1) is all ones or zero, which
		// applies the polynomial without a branch.
		crc ^= dst[i];
		for (unsigned b = 0; b < 8; b++)
			crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
	}
	// Gives 0 to 63, an index into the 64-bit value accept() builds from the two hash registers.
	return ~crc >> 26;
}

/* The engine's packet type of a frame (the framework's shared table). */
uint32_t packet_type(const Frame &f)
{
	const ovx::model::FrameInfo fi = ovx::model::parse_frame(f);
	// One tag alone selects the VLAN type; frames with none or with several are typed as plain
	// Ethernet.
	uint32_t pt = fi.tags == 1 ? r::pt_vlan : r::pt_ether;
	if (fi.ipv4)
		pt |= fi.ip_options ? r::pt_ipv4_opt : r::pt_ipv4;
	else if (fi.ipv6)
		pt |= fi.ip_options ? r::pt_ipv6_ext : r::pt_ipv6;
	else
		return pt;
	// A frame parsed as bad keeps its network type but gets no transport type.
	if (fi.bad)
		return pt;
	// Tested before the transports, so a TCP fragment is reported as a fragment and not as TCP.
	if (fi.fragment)
		pt |= r::pt_frag;
	else if (fi.tcp)
		pt |= r::pt_tcp;
	else if (fi.udp)
		pt |= r::pt_udp;
	else if (fi.sctp)
		pt |= r::pt_sctp;
	return pt;
}

/* Whether address slot (lo, hi) holds dst. */
bool slot_holds(uint32_t lo, uint32_t hi, const uint8_t *dst)
{
	// A slot without the tag in its low half holds no address and can't match, whatever its other
	// bits are.
	if ((hi & 0xFFFF) != r::gemac_laddr_tag)
		return false;
	// Address 02:00:00:00:00:01 needs 0x02000000 in the low word, and 0x0001 in the upper half of
	// the high word above the tag.
	const uint32_t want_lo = uint32_t(dst[0]) << 24 | uint32_t(dst[1]) << 16 | uint32_t(dst[2]) << 8 | dst[3];
	const uint32_t want_hi = uint32_t(dst[4]) << 24 | uint32_t(dst[5]) << 16 | r::gemac_laddr_tag;
	return lo == want_lo && hi == want_hi;
}

// In these callbacks ctx is the PfeModel that claim_cdev() registered, so the claim has to end
// before the model does.
int cdev_open_cb(void *ctx, const char *, int)
{
	return static_cast<PfeModel *>(ctx)->cdev_open();
}

int cdev_owns_cb(void *ctx, int fd)
{
	return static_cast<PfeModel *>(ctx)->cdev_owns(fd) ? 1 : 0;
}

int cdev_close_cb(void *ctx, int fd)
{
	return static_cast<PfeModel *>(ctx)->cdev_close(fd);
}

int cdev_ioctl_cb(void *ctx, int, unsigned long req, void *arg)
{
	return static_cast<PfeModel *>(ctx)->cdev_ioctl(req, arg);
}

// The device has nothing to map; registers are reached through the CBUS block in "/dev/mem".
void *cdev_mmap_cb(void *, void *, size_t, int, int, int, off_t)
{
	errno = ENODEV;
	return MAP_FAILED;
}

const ovx_devfile_model cdev_model = {
	.name = "pfe-cdev",
	.open = cdev_open_cb,
	.owns_fd = cdev_owns_cb,
	.ioctl = cdev_ioctl_cb,
	.close = cdev_close_cb,
	.mmap = cdev_mmap_cb,
	.pread = nullptr,
	.pwrite = nullptr,
	.readlink = nullptr,
	.stat = nullptr,
};

} // namespace

/* ---- MACs ------------------------------------------------------------ */

PfeGemac::PfeGemac(PfeModel &pfe, unsigned id)
	: DataPathBase(pfe.regs()), pfe_(pfe), id_(id), base_(id == 0 ? r::emac1 : r::emac2)
{
	// Receive path: the gate holds frames off until the HIF receiver is enabled, accept() filters
	// them, and hif_receive() writes the rest to host memory. The enable bit is read anew at each
	// gate call, so the HIF_RX_CTRL handler only has to pump.
	pipe_.gate([this] { return pfe_.rx_enabled(); });
	pipe_.stage("address", [this](RxJob &j) { return accept(j.frame); });
	pipe_.store([this](RxJob &j) {
		const RxStore s = pfe_.hif_receive(id_, j.frame);
		// Only a stored frame counts in rx_; the full and drop results are passed on to the pipe
		// unchanged.
		rx_ += s == RxStore::stored;
		return s;
	});
}

PfeGemac::~PfeGemac()
{
	// The pipe's lambdas use this object, so traffic stops before its members go.
	stop();
}

bool PfeGemac::accept(const Frame &f) const
{
	const uint32_t ctrl = regs_.get(base_ + r::gemac_ctrl);
	const uint32_t rx = regs_.get(base_ + r::gemac_rx_ctrl);
	// The 14 bytes are the Ethernet header; the address tests below read the destination without
	// checking the size again.
	if (!(ctrl & r::gemac_ctrl_enable) || f.size() < 14)
		return false;
	/* The maximum frame counts the check sequence. */
	if (f.size() + 4 > ((rx >> r::gemac_rx_maxfrm_shift) & r::gemac_rx_maxfrm_mask))
		return false;
	// Copy-all skips the address tests only: the enable bit and the maximum length have already
	// been applied. With a maximum of 1518, a frame of 1514 bytes passes and one of 1515 does not.
	if (rx & r::gemac_rx_copy_all)
		return true;
	// Tested before multicast because the broadcast address has the group bit too and would
	// otherwise be looked up in the hash.
	if (ovx::model::is_broadcast(f))
		return !(rx & r::gemac_rx_no_bcast);
	if (ovx::model::is_multicast(f)) {
		const uint64_t hash = uint64_t(regs_.get(base_ + r::gemac_hash_high)) << 32 |
				      regs_.get(base_ + r::gemac_hash_low);
		return (hash >> group_hash_bit(f.data())) & 1;
	}
	if (slot_holds(regs_.get(base_ + r::gemac_laddr1_lo), regs_.get(base_ + r::gemac_laddr1_hi), f.data()))
		return true;
	// Slots 2 to 4 are consecutive pairs of words: slot 3 has its low word at gemac_laddr2_lo + 8
	// and its high word 4 bytes on. Slot 1 has registers of its own and is tested above.
	for (uint32_t n = 2; n <= 4; n++) {
		const uint32_t lo = base_ + r::gemac_laddr2_lo + 8 * (n - 2);
		if (slot_holds(regs_.get(lo), regs_.get(lo + 4), f.data()))
			return true;
	}
	return false;
}

void PfeGemac::send(const Frame &f)
{
	// A disabled MAC discards the frame without counting it, though the engine has already counted
	// it in tx_frames_.
	if (!(regs_.get(base_ + r::gemac_ctrl) & r::gemac_ctrl_enable))
		return;
	tx_++;
	send_on(f, 0, false);
}

/* ---- the engine ------------------------------------------------------ */

PfeModel::PfeModel(uint64_t cbus_pa) : cbus_pa_(cbus_pa), cbus_(ovx::model::RegWindow::mappable, r::cbus_len)
{
	// The registers and their handlers come first; the MACs are then built on the same register
	// file.
	declare();
	gemac_[0] = std::make_unique<PfeGemac>(*this, 0);
	gemac_[1] = std::make_unique<PfeGemac>(*this, 1);
}

PfeModel::~PfeModel()
{
	// Both MACs are stopped first, since their receive path runs into hif_receive() and uses the
	// descriptors, registers and interrupt descriptor released after it.
	gemac_[0]->stop();
	gemac_[1]->stop();
	if (claimed_)
		ovx_devfile_unclaim("/dev/pfe_us_cdev");
	for (int fd : cdev_fds_)
		close(fd);
	// irq_fd_ is a duplicate made by cdev_ioctl(), so closing it leaves the driver's own
	// descriptor open.
	if (irq_fd_ >= 0)
		close(irq_fd_);
}

// Binds register writes to the engine's actions. State that isn't kept in a register (the two ring
// positions, armed_, rx_busy_) changes through these handlers, and a write to the control
// registers with the walk value acts as a doorbell.
void PfeModel::declare()
{
	RegFile &f = regs();
	for (const Version &v : versions)
		f.declare(named(v.name, v.block + r::block_version, RegKind::ro, v.value));
	f.declare(named("BMU1_ALLOC_CTRL", r::bmu1 + r::bmu_alloc, RegKind::ro));
	f.declare(named("BMU2_ALLOC_CTRL", r::bmu2 + r::bmu_alloc, RegKind::ro));
	f.declare(named("CLASS_INQ_PKTPTR", r::classifier + r::class_inq_pktptr, RegKind::wo), nullptr,
		  ovx::model::on_value([this](uint32_t v) { classifier_input(v); }));
	// Any other value is stored without starting a walk.
	f.declare(named("HIF_TX_CTRL", r::hif + r::hif_tx_ctrl), nullptr, ovx::model::on_value([this](uint32_t v) {
			  if (v == r::hif_ctrl_walk)
				  tx_walk();
		  }));
	// The pump is deferred because its gate reads this same register: run at once, it could still
	// see the old value with the receiver disabled.
	f.declare(named("HIF_RX_CTRL", r::hif + r::hif_rx_ctrl), nullptr, ovx::model::on_value([this](uint32_t v) {
			  /* The walk runs once the value is in place. */
			  if (v == r::hif_ctrl_walk)
				  regs().after_unlock([this] {
					  for (auto &g : gemac_)
						  g->pump();
				  });
		  }));
	f.declare(named("HIF_TX_BDP_ADDR", r::hif + r::hif_tx_bdp_addr), nullptr,
		  ovx::model::on_value([this](uint32_t v) {
			  // A new ring makes the snapshots of the old descriptors meaningless, so they are
			  // dropped with the position.
			  tx_cur_ = v & r::addr_mask;
			  tx_seen_.clear();
		  }));
	f.declare(named("HIF_RX_BDP_ADDR", r::hif + r::hif_rx_bdp_addr), nullptr,
		  ovx::model::on_value([this](uint32_t v) { rx_cur_ = v & r::addr_mask; }));
	// Computed at each read: active from set_rx_busy(true) until a dummy frame reaches
	// classifier_input() or the flag is cleared by hand.
	f.declare(named("HIF_RX_STATUS", r::hif + r::hif_rx_status, RegKind::ro),
		  [this](RegFile &, uint32_t, uint32_t) { return rx_busy_ ? r::hif_rx_dma_active : 0u; });
	// Rearms the one-shot interrupt that rx_interrupt() disarms; other values do nothing.
	f.declare(named("HIF_INT_SRC", r::hif + r::hif_int_src, RegKind::wo), nullptr,
		  ovx::model::on_value([this](uint32_t v) {
			  if (v == r::hif_rearm)
				  armed_ = true;
		  }));
	f.declare(named("HIF_INT_ENABLE", r::hif + r::hif_int_enable));
	f.declare(named("HIF_POLL_CTRL", r::hif + r::hif_poll_ctrl));
}

bool PfeModel::claim_cdev()
{
	claimed_ = ovx_devfile_claim("/dev/pfe_us_cdev", &cdev_model, this) == 0;
	return claimed_;
}

bool PfeModel::rx_enabled() const
{
	// regs() is not const, hence the cast; the register is only read.
	return const_cast<PfeModel *>(this)->regs().get(r::hif + r::hif_rx_ctrl) & r::hif_ctrl_enable;
}

uint32_t *PfeModel::desc(uint64_t pa, const char *what)
{
	return static_cast<uint32_t *>(dma_.map(pa & r::addr_mask, r::bd_size, what));
}

// Works in passes: collect enough descriptors, copy the bytes, then hand the descriptors over. A
// return before the last pass leaves every control word and rx_cur_ as they were, so the next
// frame starts at the same descriptor.
RxStore PfeModel::hif_receive(unsigned gem, const Frame &f)
{
	// No ring has been set yet, which is reported like a ring without room.
	if (rx_cur_ == 0)
		return RxStore::full;
	// The engine's header precedes the frame in the same buffer, zeroed except for the MAC number
	// and the packet type, which is stored in host byte order.
	Frame buf(r::rx_hdr_len, 0);
	buf[r::rx_hdr_client] = uint8_t(gem);
	buf[r::rx_hdr_queue] = 0;
	const uint32_t pt = packet_type(f);
	memcpy(&buf[r::rx_hdr_ptype], &pt, sizeof(pt));
	buf.insert(buf.end(), f.begin(), f.end());
	/* Every descriptor the frame needs must be the host's before any is written. */
	struct Use {
		uint32_t *d;
		size_t n;
	};
	std::vector<Use> use;
	size_t need = buf.size();
	uint64_t pa = rx_cur_;
	// A buffer of 3000 bytes over descriptors of 2048 uses two, with 2048 and 952 bytes.
	while (need > 0) {
		uint32_t *d = desc(pa, "HIF receive descriptor");
		if (d == nullptr)
			return RxStore::drop;
		const uint32_t c = load32(&d[r::bd_ctrl / 4]);
		const size_t cap = c & r::bd_len_mask;
		// A descriptor not enabled, or with no room, means the host must refill the ring, so the
		// result is full. A frame needing more than 64 descriptors is dropped, as waiting would
		// not help it.
		if (!(c & r::bd_enabled) || cap == 0 || use.size() == 64)
			return use.size() == 64 ? RxStore::drop : RxStore::full;
		use.push_back({d, std::min(cap, need)});
		need -= use.back().n;
		pa = load32(&d[r::bd_next / 4]) & r::addr_mask;
	}
	size_t off = 0;
	for (const Use &u : use) {
		void *b = dma_.map(load32(&u.d[r::bd_data / 4]) & r::addr_mask, u.n, "HIF receive buffer");
		if (b == nullptr)
			return RxStore::drop;
		memcpy(b, buf.data() + off, u.n);
		off += u.n;
	}
	for (size_t i = 0; i < use.size(); i++) {
		// The status goes before the control word: once the control word shows the descriptor
		// finished, data and status must already be there.
		store32(&use[i].d[r::bd_status / 4], 0);
		// The control word now holds the bytes used and no enable bit; the last bit is set on the
		// frame's final descriptor alone.
		store32(&use[i].d[r::bd_ctrl / 4], uint32_t(use[i].n) | (i + 1 == use.size() ? r::bd_last : 0));
	}
	// pa is the link of the last descriptor used, where the next frame begins.
	rx_cur_ = pa;
	rx_frames_++;
	rx_interrupt();
	return RxStore::stored;
}

void PfeModel::rx_interrupt()
{
	// Needs the enable bit, a rearm since the last signal and a descriptor from the driver;
	// otherwise the frame is stored without a signal.
	if (!(regs().get(r::hif + r::hif_int_enable) & r::hif_int_rxpkt) || !armed_ || irq_fd_ < 0)
		return;
	// One signal covers all frames until the driver writes the rearm value to HIF_INT_SRC.
	armed_ = false;
	const uint64_t one = 1;
	if (write(irq_fd_, &one, sizeof(one)) == sizeof(one))
		irqs_++;
}

/* The chain of armed descriptors from `first` up to the last bit, and its
 * bytes; false while it is not complete. */
bool PfeModel::tx_frame(uint64_t first, std::vector<uint64_t> *descs, Frame *f)
{
	uint64_t pa = first;
	// A chain of 64 descriptors without the last bit is treated as incomplete. On false both
	// outputs may be partly filled, so tx_walk() uses fresh ones for each frame.
	for (unsigned n = 0; n < 64; n++) {
		uint32_t *d = desc(pa, "HIF transmit descriptor");
		if (d == nullptr)
			return false;
		const uint32_t c = load32(&d[r::bd_ctrl / 4]);
		if (!(c & r::bd_enabled))
			return false;
		const size_t len = c & r::bd_len_mask;
		// A descriptor of length 0 adds no bytes and needs no buffer, but it is still part of the
		// chain and is handed back with it.
		const uint8_t *b = len == 0 ? nullptr
					    : static_cast<const uint8_t *>(dma_.map(load32(&d[r::bd_data / 4]) & r::addr_mask,
										    len, "HIF transmit buffer"));
		if (len != 0 && b == nullptr)
			return false;
		if (b != nullptr)
			f->insert(f->end(), b, b + len);
		descs->push_back(pa);
		if (c & r::bd_last)
			return true;
		pa = load32(&d[r::bd_next / 4]) & r::addr_mask;
	}
	return false;
}

void PfeModel::tx_note_armed()
{
	uint64_t pa = tx_cur_;
	// The limit ends the walk on a ring whose descriptors are all armed, which would otherwise go
	// round forever.
	for (unsigned n = 0; n < 2048 && pa != 0; n++) {
		uint32_t *d = desc(pa, "HIF transmit descriptor");
		if (d == nullptr)
			return;
		const uint32_t c = load32(&d[r::bd_ctrl / 4]);
		if (!(c & r::bd_enabled))
			return;
		// emplace keeps the first snapshot of a descriptor, so a later change by the driver shows
		// as a difference when tx_walk() reaches it.
		tx_seen_.emplace(pa, std::make_pair(c, load32(&d[r::bd_data / 4])));
		pa = load32(&d[r::bd_next / 4]) & r::addr_mask;
	}
}

void PfeModel::tx_walk()
{
	// While held, nothing is sent or handed back; only the armed descriptors are noted.
	if (tx_held_) {
		tx_note_armed();
		return;
	}
	for (unsigned frames = 0; frames < 2048 && tx_cur_ != 0; frames++) {
		std::vector<uint64_t> descs;
		Frame f;
		// tx_cur_ still points at the first descriptor of the incomplete frame, so the next
		// doorbell tries the whole frame again.
		if (!tx_frame(tx_cur_, &descs, &f))
			return;
		uint64_t next = 0;
		for (uint64_t pa : descs) {
			uint32_t *d = desc(pa, "HIF transmit descriptor");
			const uint32_t c = load32(&d[r::bd_ctrl / 4]);
			auto it = tx_seen_.find(pa);
			if (it != tx_seen_.end()) {
				// Adds 1 if the control word or buffer address changed since it was noted. The
				// comparison has to precede the store below, which alters the control word itself.
				overwrites_ += it->second != std::make_pair(c, load32(&d[r::bd_data / 4]));
				tx_seen_.erase(it);
			}
			// Clearing the enable bit returns the descriptor to the driver; the bytes were copied
			// into f beforehand, so its buffer can be reused.
			store32(&d[r::bd_ctrl / 4], c & ~r::bd_enabled);
			next = load32(&d[r::bd_next / 4]) & r::addr_mask;
		}
		// Moved on before the frame is checked, so a malformed frame is skipped and not met again.
		tx_cur_ = next;
		// The client byte selects gemac_[0] or gemac_[1]; a larger value, or a frame shorter than
		// its header, has no MAC to go to.
		if (f.size() < r::tx_hdr_len || f[r::tx_hdr_client] > 1) {
			malformed_++;
			continue;
		}
		const unsigned gem = f[r::tx_hdr_client];
		f.erase(f.begin(), f.begin() + r::tx_hdr_len);
		tx_frames_++;
		gemac_[gem]->send(f);
	}
}

void PfeModel::classifier_input(uint32_t addr)
{
	// Turns the engine's view of an address into a CBUS offset: engine_base + 0x1000 gives 0x1000.
	// The 80 bytes from there must lie inside the window, or the write is ignored.
	const uint64_t off = uint64_t(addr) - r::engine_base;
	if (addr < r::engine_base || off + 80 > r::cbus_len)
		return;
	last_dummy_ = regs().get(uint32_t(off));
	dummies_++;
	// The dummy frame is what lets a busy receive DMA finish, so HIF_RX_STATUS reads idle
	// afterwards.
	rx_busy_ = false;
}

void PfeModel::hold_tx(bool on)
{
	std::lock_guard<std::recursive_mutex> g(regs().lock());
	tx_held_ = on;
	// Releasing the hold sends what was queued meanwhile without a new doorbell. The lock is
	// recursive, so the walk may use the registers while it is held here.
	if (!on)
		tx_walk();
}

void PfeModel::set_rx_busy(bool on)
{
	std::lock_guard<std::recursive_mutex> g(regs().lock());
	rx_busy_ = on;
}

void PfeModel::set_link(unsigned gem, bool up)
{
	std::lock_guard<std::recursive_mutex> g(regs().lock());
	// The mask keeps the index at 0 or 1, the two links there are.
	link_[gem & 1] = up;
}

void PfeModel::set_bmu_buffers(uint32_t ddr, uint32_t lmem)
{
	std::lock_guard<std::recursive_mutex> g(regs().lock());
	// The model sets these itself, as they are declared read-only for the driver.
	regs().set(r::bmu2 + r::bmu_alloc, ddr);
	regs().set(r::bmu1 + r::bmu_alloc, lmem);
}

// Each counter is read under the register lock; the cast is needed because regs() is not const.
#define PFE_COUNTER(name, field)                                                 \
	uint64_t PfeModel::name() const                                          \
	{                                                                        \
		std::lock_guard<std::recursive_mutex> g(const_cast<PfeModel *>(this)->regs().lock());    \
		return field;                                                    \
	}
PFE_COUNTER(rx_frames, rx_frames_)
PFE_COUNTER(tx_frames, tx_frames_)
PFE_COUNTER(overwrites, overwrites_)
PFE_COUNTER(tx_malformed, malformed_)
PFE_COUNTER(dummy_frames, dummies_)
PFE_COUNTER(interrupts, irqs_)
#undef PFE_COUNTER

uint32_t PfeModel::last_dummy_ddr() const
{
	std::lock_guard<std::recursive_mutex> g(const_cast<PfeModel *>(this)->regs().lock());
	return last_dummy_;
}

/* ---- "/dev/pfe_us_cdev" ---------------------------------------------- */

int PfeModel::cdev_open()
{
	// An eventfd supplies a real descriptor number that no other file in the process has while it
	// is open.
	const int fd = eventfd(0, EFD_CLOEXEC);
	if (fd < 0)
		return -errno;
	std::lock_guard<std::recursive_mutex> g(regs().lock());
	cdev_fds_.push_back(fd);
	return fd;
}

bool PfeModel::cdev_owns(int fd)
{
	std::lock_guard<std::recursive_mutex> g(regs().lock());
	return std::find(cdev_fds_.begin(), cdev_fds_.end(), fd) != cdev_fds_.end();
}

int PfeModel::cdev_close(int fd)
{
	{
		std::lock_guard<std::recursive_mutex> g(regs().lock());
		// Forgotten before it is closed: once closed, the number may be given to another file,
		// which cdev_owns() would then claim.
		cdev_fds_.erase(std::remove(cdev_fds_.begin(), cdev_fds_.end(), fd), cdev_fds_.end());
	}
	return close(fd) == 0 ? 0 : -errno;
}

int PfeModel::cdev_ioctl(unsigned long req, void *arg)
{
	if (arg == nullptr)
		return -EFAULT;
	std::lock_guard<std::recursive_mutex> g(regs().lock());
	switch (req) {
	case r::cdev_link_gem0:
	case r::cdev_link_gem1:
		*static_cast<int *>(arg) = link_[req == r::cdev_link_gem1] ? 1 : 0;
		return 0;
	case r::cdev_intr_fd: {
		// A duplicate keeps the signal working if the driver closes its own descriptor. It is made
		// before the old one is closed, so a failed dup leaves the previous one in use.
		const int fd = dup(*static_cast<const int *>(arg));
		if (fd < 0)
			return -errno;
		if (irq_fd_ >= 0)
			close(irq_fd_);
		irq_fd_ = fd;
		return 0;
	}
	default:
		return -ENOTTY;
	}
}

} // namespace ovx::zeda_model

namespace ovx::zeda_model {

/* The engine on the board: its CBUS in "/dev/mem" at the node's first
 * "reg" entry, and its character device. */
bool Board::Impl::attach_pfe()
{
	pfe = std::make_unique<PfeModel>(pfe_cbus_pa);
	// Makes the registers reachable through Board::Impl::mem_map() at this physical address.
	add_mem_block(&pfe->cbus(), pfe_cbus_pa);
	return pfe->claim_cdev();
}

PfeModel *Board::pfe()
{
	// Null if the board has no Impl or its topology has no such engine.
	return impl_ == nullptr ? nullptr : impl_->pfe.get();
}

} // namespace ovx::zeda_model
