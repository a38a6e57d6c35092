/*
 * The zeda board: its files, "/dev/mem" over the frame managers' and the
 * queue and buffer managers' register blocks, and the FMan registers the
 * MAC and receive-port accessors use.
 */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include "ovx_devfile.h"
#include "zeda_board_impl.h"
#include "zeda_model_regs.h"

namespace ovx::zeda_model {

using ovx::model::RegFile;
using ovx::model::RegKind;
using ovx::model::RegWindow;
using ovx::model::named;

// One frame manager with four MACs and one buffer pool. The third MAC (i = 2) gets registers at
// 0xE8000, address byte 3, transmit channel 0x802 and FQIDs 0x120 to 0x123.
Topology Topology::standard()
{
	Topology t;
	Fman f;
	/* Indexes 1, 3, 5, 2: register addresses 0xE0000 + 0x2000 * (index - 1). */
	const uint32_t regs_at[] = {0xE0000, 0xE4000, 0xE8000, 0xE2000};
	for (unsigned i = 0; i < 4; i++) {
		Mac m;
		m.reg = regs_at[i];
		m.addr[5] = static_cast<uint8_t>(i + 1);
		m.tx_channel = static_cast<uint16_t>(0x800 + i);
		m.rx_err_fqid = 0x100 + 0x10 * i;
		m.rx_def_fqid = m.rx_err_fqid + 1;
		m.tx_err_fqid = m.rx_err_fqid + 2;
		m.tx_conf_fqid = m.rx_err_fqid + 3;
		f.macs.push_back(m);
	}
	t.fmans.push_back(f);
	t.pools.push_back(Pool{7, true, 256, 2048, 0});
	return t;
}

// MAC blocks are 0x2000 apart and ports 0x1000, hence the half: the MAC at 0xE4000 has its receive
// port at 0x8A000 and, by the next function, its transmit port at 0xAA000.
uint32_t Board::rx_port_of(const Mac &m)
{
	return 0x88000 + (m.reg - 0xE0000) / 2;
}

uint32_t Board::tx_port_of(const Mac &m)
{
	return 0xA8000 + (m.reg - 0xE0000) / 2;
}

// Finds the lowest aligned run of n free ids without reserving it; *base is written only on
// success.
bool IdSpace::find(uint32_t n, uint32_t align, uint32_t *base) const
{
	if (n == 0 || n > count)
		return false;
	// An alignment of 0 means none and would otherwise divide by zero below.
	if (align == 0)
		align = 1;
	/* From each candidate to the first held id at or past it: a run that
	 * holds one starts again at the next aligned id after it (a device
	 * allocating thousands of single ids stays linear). */
	const uint64_t end = uint64_t(first) + count;
	// Rounds the first id up to the alignment: first 1 with align 8 starts at 8. The sums are
	// 64-bit so they can't wrap near the top of the id range.
	uint64_t b = (uint64_t(first) + align - 1) / align * align;
	while (b + n <= end && b <= UINT32_MAX) {
		// Relies on held being ordered: if the first held id from b on lies at or beyond b + n,
		// the whole run is free.
		const auto it = held.lower_bound(static_cast<uint32_t>(b));
		if (it == held.end() || uint64_t(*it) >= b + n) {
			*base = static_cast<uint32_t>(b);
			return true;
		}
		// The next aligned id strictly after the held one: with align 8, held 9 and held 8 both
		// lead to 16.
		b = (uint64_t(*it) + align) / align * align;
	}
	return false;
}

namespace {

// The one board that is fully started, or null; a second Board built meanwhile does not start.
Board::Impl *active_board;

int mem_open(void *ctx, const char *, int)
{
	Board::Impl *b = static_cast<Board::Impl *>(ctx);
	// Only the descriptor number matters: mem_owns() recognises it, and mappings are served by
	// mem_map().
	const int fd = eventfd(0, EFD_CLOEXEC);
	if (fd < 0)
		return -errno;
	std::lock_guard<std::mutex> g(b->lock);
	b->mem_fds.insert(fd);
	return fd;
}

int mem_owns(void *ctx, int fd)
{
	Board::Impl *b = static_cast<Board::Impl *>(ctx);
	std::lock_guard<std::mutex> g(b->lock);
	return b->mem_fds.count(fd) != 0 ? 1 : 0;
}

int mem_close(void *ctx, int fd)
{
	Board::Impl *b = static_cast<Board::Impl *>(ctx);
	{
		std::lock_guard<std::mutex> g(b->lock);
		// Removed from the set before close(), after which the number could belong to another
		// file.
		b->mem_fds.erase(fd);
	}
	return close(fd) == 0 ? 0 : -errno;
}

void *mem_mmap(void *ctx, void *, size_t len, int, int, int, off_t off)
{
	// Only length and offset count; the address hint, protection and flags are ignored.
	return static_cast<Board::Impl *>(ctx)->mem_map(len, static_cast<uint64_t>(off));
}

int mem_munmap(void *ctx, void *va, size_t len)
{
	return static_cast<Board::Impl *>(ctx)->mem_unmap(va, len);
}

int mem_ioctl(void *ctx, int, unsigned long, void *)
{
	static_cast<Board::Impl *>(ctx)->violation("ioctl on /dev/mem");
	return -ENOTTY;
}

const ovx_devfile_model mem_model = {
	.name = "zeda-mem",
	.open = mem_open,
	.owns_fd = mem_owns,
	.ioctl = mem_ioctl,
	.close = mem_close,
	.mmap = mem_mmap,
	.pread = nullptr,
	.pwrite = nullptr,
	.readlink = nullptr,
	.stat = nullptr,
};

} // namespace

void Board::Impl::violation(const std::string &what)
{
	// The mutex is not recursive, so callers must not hold it.
	std::lock_guard<std::mutex> g(lock);
	violations++;
	last = what;
}

// Resolves a physical address to the register window that contains it, so the driver's mapping and
// the model's handlers share the same registers.
void *Board::Impl::mem_map(size_t len, uint64_t off)
{
	struct Block {
		RegWindow *win;
		uint64_t pa;
	};
	std::vector<Block> blocks;
	for (size_t f = 0; f < fmans.size(); f++)
		blocks.push_back({fmans[f].get(), topo.fmans[f].ccsr});
	blocks.push_back({qman_ccsr.get(), qman_ccsr_pa});
	blocks.push_back({bman_ccsr.get(), bman_ccsr_pa});
	for (const auto &[win, pa] : mem_blocks)
		blocks.push_back({win, pa});
	// The range must lie wholly in one block. Subtracting instead of adding avoids overflow: 0xF00
	// into a block of 0x1000 bytes, at most 0x100 bytes can be mapped.
	for (const Block &b : blocks)
		if (off >= b.pa && off - b.pa < b.win->size() && len <= b.win->size() - (off - b.pa))
			return b.win->map(off - b.pa, len);
	violation("/dev/mem offset 0x" + std::to_string(off) + " is no block of the board");
	errno = EINVAL;
	return MAP_FAILED;
}

int Board::Impl::mem_unmap(void *va, size_t len)
{
	std::vector<RegWindow *> wins;
	for (auto &f : fmans)
		wins.push_back(f.get());
	wins.push_back(qman_ccsr.get());
	wins.push_back(bman_ccsr.get());
	for (const auto &[win, pa] : mem_blocks)
		wins.push_back(win);
	// The windows are asked in turn. -ENOENT means the mapping is not that window's and the search
	// goes on; any other result is final.
	for (RegWindow *w : wins) {
		const int r = w->unmap(va, len);
		if (r == -EINVAL)
			violation("a /dev/mem block unmapped with another length than it was mapped with");
		if (r != -ENOENT)
			return r;
	}
	// No window knows the address, which tells the caller that the mapping is not this device's.
	return -ENOENT;
}

// Declares the registers of one frame manager, so fmans[f] must exist already. Each MAC brings its
// own block and that of its receive port.
void Board::Impl::declare_fman(unsigned f)
{
	RegFile &r = fmans[f]->regs();
	r.set_big_endian(true);
	r.declare(named("FM_IP_REV_1", regs::fman_ip_rev_1, RegKind::ro, uint32_t(topo.fmans[f].ip_rev) << 8));
	for (size_t m = 0; m < topo.fmans[f].macs.size(); m++) {
		const Mac &mac = topo.fmans[f].macs[m];
		const uint32_t b = mac.reg;
		r.declare(named("COMMAND_CONFIG", b + regs::mac_command_config));
		r.declare(named("MAC_ADDR_0", b + regs::mac_addr_0));
		r.declare(named("MAC_ADDR_1", b + regs::mac_addr_1));
		r.declare(named("MAXFRM", b + regs::mac_maxfrm, RegKind::rw, 0x600));
		/* Write-only: a bucket number with or without the set bit. */
		r.declare(named("HASHTABLE_CTRL", b + regs::mac_hashtable_ctrl, RegKind::wo), nullptr,
			  [this, f, m](RegFile &, uint32_t, uint32_t v, uint32_t) {
				  // The bucket number selects one of the 64 bits of the MAC's bitmap. The handler
				  // keeps the indexes f and m and looks the bitmap up at each write, because
				  // hashes can move as further frame managers are added.
				  const uint64_t bit = 1ULL << (v & regs::hash_bucket_mask);
				  if (v & regs::hash_set)
					  hashes[f][m] |= bit;
				  else
					  hashes[f][m] &= ~bit;
			  });
		r.declare(named("PAUSE_QUANTA", b + regs::mac_pause_quanta));
		r.declare(named("MAC_ADDR_N", b + regs::mac_addr_n_0, RegKind::rw, 0, 2 * regs::mac_addr_n_count));
		// The statistics block exists for the kinds other than g1; a g1 MAC has MACCFG1 instead.
		if (mac.kind != MacKind::g1) {
			/* The clear bit reads as set until every counter is 0. */
			r.declare(named("STATN_CONFIG", b + regs::mac_statn_config, RegKind::sc, 0, 1, 4,
					regs::statn_clear),
				  nullptr, [b](RegFile &rf, uint32_t off, uint32_t v, uint32_t) {
					  if (!(v & regs::statn_clear))
						  return;
					  // Two 32-bit words make one counter, hence twice the count.
					  for (unsigned i = 0; i < 2 * regs::mac_counter_count; i++)
						  rf.set(b + regs::mac_counters + 4 * i, 0);
					  // Cleared last, so a driver polling the bit finds the counters at 0 when it
					  // goes away.
					  rf.clear_bits(off, regs::statn_clear);
				  });
			r.declare(named("COUNTER", b + regs::mac_counters, RegKind::ro, 0, 2 * regs::mac_counter_count));
			r.declare(named("IF_MODE", b + regs::mac_if_mode));
		} else {
			r.declare(named("MACCFG1", b + regs::dtsec_maccfg1, RegKind::rw, regs::cmd_tx_en | 0x4));
		}
		// Receive-port registers are declared for each MAC at the address rx_port_of() derives
		// from its own.
		const uint32_t p = Board::rx_port_of(mac);
		r.declare(named("FMBM_RICP", p + regs::rx_icp));
		r.declare(named("FMBM_RFPNE", p + regs::rx_fpne_cfg));
		r.declare(named("FMBM_REFQID", p + regs::rx_efqid));
		r.declare(named("FMBM_RFSDM", p + regs::rx_fsdm));
		r.declare(named("FMBM_RFSEM", p + regs::rx_fsem));
		r.declare(named("FMBM_EBMPI_0", p + regs::rx_ebmpi_0));
		r.declare(named("FMBM_MPD", p + regs::rx_mpd));
	}
}

Board::Impl::Impl(const Topology &t) : topo(t)
{
	for (size_t f = 0; f < t.fmans.size(); f++) {
		// The window and its hash list are in place before declare_fman() indexes them.
		fmans.push_back(std::make_unique<RegWindow>(RegWindow::mappable, regs::fman_ccsr_len));
		hashes.emplace_back(t.fmans[f].macs.size(), 0);
		declare_fman(static_cast<unsigned>(f));
	}
	qman_ccsr = std::make_unique<RegWindow>(RegWindow::mappable, regs::qman_ccsr_len);
	bman_ccsr = std::make_unique<RegWindow>(RegWindow::mappable, regs::bman_ccsr_len);
	qman_ccsr->regs().set_big_endian(true);
	bman_ccsr->regs().set_big_endian(true);
	/* Identifier spaces: 24-bit FQIDs (0 is no queue), pools below 64 (8
	 * on revision 2.0), the fifteen pool channels, 256 congestion groups. */
	ids[regs::id_fqid] = {1, 0xFFFFFF, {}};
	const bool small = t.bman_portal_rev == "2.0" || t.bman_portal_rev == "2.0.8";
	ids[regs::id_bpid] = {0, small ? 8u : 64u, {}};
	// The fifteen channels are 0x401 to 0x40F on revision 3 and 0x21 to 0x2F before it; the same
	// start goes to the queue manager below.
	const uint32_t pool1 = t.qman_portal_rev.rfind("3.", 0) == 0 ? 0x401 : 0x21;
	ids[regs::id_qpool] = {pool1, 15, {}};
	ids[regs::id_cgrid] = {0, 256, {}};
	QbmanConfig qc;
	qc.qman_portals = t.qman_portals;
	qc.bman_portals = t.bman_portals;
	// Only the major revision is kept apart. SecEngine chooses its channel by this value.
	qc.qman_rev = t.qman_portal_rev.rfind("3.", 0) == 0 ? 0x0301 : 0x0101;
	qc.pool_channel1 = static_cast<uint16_t>(pool1);
	qc.bman_pools = small ? 8 : 64;
	qbman = std::make_unique<QbmanModel>(qc);
	qbman->declare_bman_ccsr(bman_ccsr->regs());
	make_portals();
}

Board::Impl::~Impl()
{
	// Closes the descriptors still recorded here; those the driver closed through mem_close() have
	// left the set.
	for (int fd : mem_fds)
		close(fd);
	for (int fd : dev_fds)
		close(fd);
	for (int fd : irq_fds)
		close(fd);
}

// Starts the board in steps, each needing the ones before: registers and tree, then the device
// files that serve them. ok_ becomes true only at the end, so callers must test it before using
// the board.
Board::Board(const Topology &t) : topo_(t)
{
	// impl_ stays null here, so the accessors that dereference it must not be called on such a
	// board.
	if (active_board != nullptr)
		return;
	impl_ = std::make_unique<Impl>(topo_);
	if (!impl_->qbman->ok() || !impl_->write_tree())
		return;
	impl_->tree.activate();
	if (ovx_devfile_claim("/dev/mem", &mem_model, impl_.get()) != 0)
		return;
	ovx_devfile_claim_munmap("/dev/mem", mem_munmap);
	// The claim passes impl_.get() as context, as for "/dev/mem"; on failure that earlier claim is
	// given back.
	if (ovx_devfile_claim("/dev/kyr-uszeda*", &zeda_portal_device_model, impl_.get()) != 0) {
		ovx_devfile_unclaim("/dev/mem");
		return;
	}
	ovx_devfile_claim_munmap("/dev/kyr-uszeda*", zeda_portal_device_munmap);
	impl_->fm = std::make_unique<FmDevices>(impl_->tree.root());
	// The forwarding engine is attached only if the topology asks for it; a failure there means
	// the FMan devices are not claimed at all.
	if ((topo_.pfe && !impl_->attach_pfe()) || !impl_->fm->claim()) {
		impl_->fm.reset();
		ovx_devfile_unclaim("/dev/kyr-uszeda*");
		ovx_devfile_unclaim("/dev/mem");
		return;
	}
	// Set last, so the destructor's teardown applies only to a board that started completely.
	active_board = impl_.get();
	ok_ = true;
}

Board::~Board()
{
	// A board without an Impl would compare equal when no board is active, hence the second test.
	if (active_board == impl_.get() && impl_ != nullptr) {
		// The device claims go first, because their callbacks hold a pointer to the Impl that is
		// destroyed after this body.
		ovx_devfile_unclaim("/dev/kyr-uszeda*");
		ovx_devfile_unclaim("/dev/mem");
		impl_->pfe.reset();
		impl_->fm.reset();
		impl_->tree.deactivate();
		active_board = nullptr;
	}
}

const std::string &Board::root() const
{
	return impl_->tree.root();
}

RegFile &Board::fman(unsigned f)
{
	return impl_->fmans[f]->regs();
}

uint64_t Board::mac_hash(unsigned f, unsigned m) const
{
	// Takes the register file's lock and not Impl::lock, since the bitmap is changed by the
	// HASHTABLE_CTRL write handler.
	std::lock_guard<std::recursive_mutex> g(impl_->fmans[f]->regs().lock());
	return impl_->hashes[f][m];
}

void Board::stall_stats_clear(unsigned f, unsigned m, bool on)
{
	// Meant for MACs of a kind other than g1, the ones for which STATN_CONFIG is declared.
	const uint32_t off = topo_.fmans[f].macs[m].reg + regs::mac_statn_config;
	impl_->fmans[f]->regs().error(off, on ? regs::statn_clear : 0);
}

FmDevices &Board::fm()
{
	return *impl_->fm;
}

QbmanModel &Board::qbman()
{
	return *impl_->qbman;
}

ovx::model::RegFile &Board::bman_ccsr()
{
	return impl_->bman_ccsr->regs();
}

size_t Board::mem_mappings() const
{
	// Adds up the mappings of every window mem_map() can serve, so 0 means that the driver has
	// unmapped all it mapped.
	size_t n = impl_->qman_ccsr->mappings() + impl_->bman_ccsr->mappings();
	for (const auto &f : impl_->fmans)
		n += f->mappings();
	for (const auto &[win, pa] : impl_->mem_blocks)
		n += win->mappings();
	return n;
}

unsigned Board::violations() const
{
	std::lock_guard<std::mutex> g(impl_->lock);
	return impl_->violations;
}

std::string Board::last_violation() const
{
	// The text is copied while the lock is held, so a violation reported meanwhile can't change it
	// under the caller.
	std::lock_guard<std::mutex> g(impl_->lock);
	return impl_->last;
}

} // namespace ovx::zeda_model
