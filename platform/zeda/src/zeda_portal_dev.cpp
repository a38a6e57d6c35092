/*
 * The portal device "/dev/kyr-uszeda" and its interrupt device
 * "/dev/kyr-uszeda-irq": identifier ranges, software portal windows (the
 * cache-inhibited registers on a register file, the cache-enabled window
 * in shared memory) and the binding of a portal's interrupt.
 */
#include <errno.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include "zeda_board_impl.h"
#include "zeda_model_regs.h"

namespace ovx::zeda_model {

namespace {

using Impl = Board::Impl;

// Index value that asks take_portal for the first portal not yet mapped; the index it picks
// replaces this value in the caller's record.
constexpr uint32_t any_portal = 0xFFFFFFFF;

// Other paths get -ENOENT. An open of the portal device is counted before fail_open is tested, so
// a refused open still shows in device_opens(); opens of the interrupt device are neither counted
// nor refused.
int dev_open(void *ctx, const char *path, int)
{
	Impl *b = static_cast<Impl *>(ctx);
	const bool irq = strcmp(path, "/dev/kyr-uszeda-irq") == 0;
	if (!irq && strcmp(path, "/dev/kyr-uszeda") != 0)
		return -ENOENT;
	std::lock_guard<std::mutex> g(b->lock);
	if (!irq) {
		b->opens++;
		if (b->fail_open)
			return -ENOENT;
	}
	/* A descriptor the driver can poll for the portal's interrupt. */
	const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	if (fd < 0)
		return -errno;
	(irq ? b->irq_fds : b->dev_fds).insert(fd);
	// The number is now in one of the two sets, which is how dev_owns and dev_ioctl tell which
	// device a descriptor belongs to.
	return fd;
}

int dev_owns(void *ctx, int fd)
{
	Impl *b = static_cast<Impl *>(ctx);
	std::lock_guard<std::mutex> g(b->lock);
	return b->dev_fds.count(fd) != 0 || b->irq_fds.count(fd) != 0 ? 1 : 0;
}

// Closing the interrupt descriptor also unbinds each portal that used it, here and in the queue
// manager model, so no later interrupt is written to a closed or reused number. Closing the portal
// device's descriptor leaves its portals mapped.
int dev_close(void *ctx, int fd)
{
	Impl *b = static_cast<Impl *>(ctx);
	{
		std::lock_guard<std::mutex> g(b->lock);
		// Forgotten before close(): once closed, the kernel may give the same number to an
		// unrelated file.
		b->dev_fds.erase(fd);
		if (b->irq_fds.erase(fd) != 0)
				for (size_t t = 0; t < 2; t++)
					for (size_t i = 0; i < b->portals[t].size(); i++)
						if (b->portals[t][i].irq_fd == fd) {
							b->portals[t][i].irq_fd = -1;
							b->qbman->portal_irq_fd(static_cast<unsigned>(t), static_cast<unsigned>(i), -1);
						}
	}
	return close(fd) == 0 ? 0 : -errno;
}

int dev_ioctl(void *ctx, int fd, unsigned long request, void *arg)
{
	return static_cast<Impl *>(ctx)->dev_ioctl(fd, request, arg);
}

/* Hands out portal idx of a type (under the lock). */
int map_portal(Impl &b, uint32_t type, uint32_t idx)
{
	Portal &p = b.portals[type][idx];
	p.ce = b.qbman->portal_cena(type, idx);
	p.ci_va = b.qbman->portal_cinh(type, idx);
	// Nothing has been marked yet, so a portal without windows stays free after this failure.
	if (p.ce == nullptr || p.ci_va == nullptr)
		return -ENOMEM;
	// Until this call the model treats any register or cache access to the portal as a violation.
	b.qbman->portal_attach(type, idx, true);
	p.mapped = true;
	return 0;
}

void unmap_portal(Impl &b, Portal &p)
{
	// A Portal does not know its own type and index, so they are found by comparing addresses.
	// Detaching resets the portal in the model.
	for (uint32_t t = 0; t < 2; t++)
		for (size_t i = 0; i < b.portals[t].size(); i++)
			if (&b.portals[t][i] == &p)
				b.qbman->portal_attach(t, static_cast<unsigned>(i), false);
	p.mapped = false;
	p.raw = false;
}

/* The portal asked for (or any free one), mapped; its index through idx. */
int take_portal(Impl &b, uint32_t type, uint32_t *idx, bool raw)
{
	if (type > 1)
		return -EINVAL;
	auto &list = b.portals[type];
	// Takes the lowest unmapped index; if the value is still any_portal after the loop, all
	// portals of this type are in use.
	if (*idx == any_portal) {
		for (uint32_t i = 0; i < list.size(); i++)
			if (!list[i].mapped) {
				*idx = i;
				break;
			}
		if (*idx == any_portal)
			return -ENODEV;
	}
	if (*idx >= list.size())
		return -ENODEV;
	Portal &p = list[*idx];
	if (p.mapped)
		return -EBUSY;
	const int r = map_portal(b, type, *idx);
	// Decides which request may give the portal back: portal_unmap skips raw portals and
	// free_raw_portal accepts only those.
	p.raw = raw;
	return r;
}

// Finds a mapped portal by its window addresses. A null cena matches on the cache-inhibited
// address alone, which is all that an interrupt binding supplies.
Portal *portal_at(Impl &b, uint32_t type, const void *cinh, const void *cena)
{
	if (type > 1)
		return nullptr;
	for (Portal &p : b.portals[type])
		if (p.mapped && p.ci_va == cinh && (cena == nullptr || p.ce == cena))
			return &p;
	return nullptr;
}

} // namespace

const ovx_devfile_model zeda_portal_device_model = {
	.name = "zeda-portal-device",
	.open = dev_open,
	.owns_fd = dev_owns,
	.ioctl = dev_ioctl,
	.close = dev_close,
	.mmap = nullptr,
	.pread = nullptr,
	.pwrite = nullptr,
	.readlink = nullptr,
	.stat = nullptr,
};

// Windows belong to the model's regions and go back through the unmap requests, so a munmap at the
// start of a mapped window is counted as a violation. Other addresses get -ENOENT; the length is
// ignored.
int zeda_portal_device_munmap(void *ctx, void *va, size_t)
{
	Impl *b = static_cast<Impl *>(ctx);
	std::lock_guard<std::mutex> g(b->lock);
	for (auto &list : b->portals)
		for (Portal &p : list)
			if (p.mapped && (p.ci_va == va || p.ce == va)) {
				b->violations++;
				b->last = "munmap of a portal window (the device unmaps portals)";
				return -EINVAL;
			}
	return -ENOENT;
}

// List 0 holds the QMan portals and list 1 the BMan portals, the same type numbers that the
// requests and QbmanModel use.
void Impl::make_portals()
{
	portals[0].resize(topo.qman_portals);
	portals[1].resize(topo.bman_portals);
}

// Runs a whole request under the board's lock, so checks and changes are one step. Results are
// written into the caller's record.
int Impl::dev_ioctl(int fd, unsigned long request, void *arg)
{
	std::unique_lock<std::mutex> g(lock);
	const bool irq_fd = irq_fds.count(fd) != 0;
	// For misuse by the caller: counted and remembered. Plain shortages, such as -ENOMEM or
	// -EBUSY, return without it.
	auto refuse = [&](int err, const std::string &why) {
		violations++;
		last = why;
		return err;
	};
	if (arg == nullptr)
		return refuse(-EFAULT, "portal device request without a record");
	// The interrupt device takes only portal_irq_map and the portal device takes all but that, so
	// the two conditions must agree.
	if (irq_fd != (request == regs::portal_irq_map))
		return refuse(-ENOTTY, "request on the wrong portal device");
	switch (request) {
	case regs::id_alloc: {
		auto *r = static_cast<regs::id_alloc_rec *>(arg);
		if (r->id_type > regs::id_cgrid)
			return refuse(-EINVAL, "unknown identifier kind");
		IdSpace &s = ids[r->id_type];
		uint32_t base = 0, n = r->num;
		// With grant_extra(2), a request for 4 gets 6 if such a run is free; otherwise the plain
		// size is tried below.
		if (extra > 0 && s.find(n + extra, r->align, &base))
			n += extra;
		// A partial request shrinks by one until a run fits: asking for 8 tries 8, 7, 6 and so on.
		// Without the partial flag the first miss ends at 0.
		while (n > 0 && !s.find(n, r->align, &base))
			n = r->partial != 0 ? n - 1 : 0;
		if (n == 0)
			return -ENOMEM;
		for (uint32_t i = 0; i < n; i++)
			s.held.insert(base + i);
		r->base = base;
		r->num = n;
		return 0;
	}
	case regs::id_release:
	case regs::id_reserve: {
		auto *r = static_cast<regs::id_range_rec *>(arg);
		if (r->id_type > regs::id_cgrid)
			return refuse(-EINVAL, "unknown identifier kind");
		IdSpace &s = ids[r->id_type];
		// The sum is taken in 64 bits: base 0xFFFFFFFF with num 2 would wrap to 1 in 32 bits and
		// pass the upper limit.
		if (r->num == 0 || r->base < s.first || uint64_t(r->base) + r->num > uint64_t(s.first) + s.count)
			return refuse(-EINVAL, "identifier range outside its space");
		const bool release = request == regs::id_release;
		// The whole range is checked before the first change, so a refused request leaves the set
		// as it was. A release needs every identifier held, a reservation needs every one free.
		for (uint32_t i = 0; i < r->num; i++)
			if ((s.held.count(r->base + i) != 0) != release)
				return release ? refuse(-EINVAL, "release of identifiers not held") : -EBUSY;
		for (uint32_t i = 0; i < r->num; i++)
			if (release)
				s.held.erase(r->base + i);
			else
				s.held.insert(r->base + i);
		return 0;
	}
	case regs::portal_map: {
		auto *r = static_cast<regs::portal_map_rec *>(arg);
		uint32_t idx = r->index;
		const int ret = take_portal(*this, r->type, &idx, false);
		if (ret < 0)
			return ret;
		Portal &p = portals[r->type][idx];
		r->index = idx;
		r->cinh = p.ci_va;
		r->cena = p.ce;
		// The channel equals the index because the model's static dequeue serves channel p as the
		// dedicated channel of portal p.
		if (r->type == 0) {
			r->channel = static_cast<uint16_t>(idx); /* the dedicated channel */
			r->pools = 0x7FFF;                       /* every pool channel */
		}
		return 0;
	}
	case regs::portal_unmap: {
		auto *r = static_cast<regs::portal_addr_rec *>(arg);
		// The record carries no type, so both lists are searched.
		for (uint32_t t = 0; t < 2; t++) {
			Portal *p = portal_at(*this, t, r->cinh, r->cena);
			if (p != nullptr && !p->raw) {
				unmap_portal(*this, *p);
				return 0;
			}
		}
		return refuse(-EINVAL, "unmap of windows that are no mapped portal");
	}
	case regs::portal_irq_map: {
		auto *r = static_cast<regs::irq_map_rec *>(arg);
		// The request arrives on the interrupt descriptor, while the record names a descriptor of
		// the portal device.
		if (dev_fds.count(static_cast<int>(r->fd)) == 0)
			return refuse(-EINVAL, "interrupt binding without the portal device's descriptor");
		Portal *p = portal_at(*this, r->type, r->portal_cinh, nullptr);
		if (p == nullptr)
			return refuse(-EINVAL, "interrupt binding of a portal not mapped");
		p->irq_fd = fd;
		qbman->portal_irq_fd(r->type, static_cast<unsigned>(p - portals[r->type].data()), fd);
		return 0;
	}
	case regs::alloc_raw_portal: {
		auto *r = static_cast<regs::raw_portal_rec *>(arg);
		uint32_t idx = r->index;
		const int ret = take_portal(*this, r->type, &idx, true);
		if (ret < 0)
			return ret;
		r->index = idx;
		r->cinh = portals[r->type][idx].ci_va;
		r->cena = portals[r->type][idx].ce;
		return 0;
	}
	case regs::free_raw_portal: {
		auto *r = static_cast<regs::raw_portal_rec *>(arg);
		Portal *p = portal_at(*this, r->type, r->cinh, r->cena);
		// The null test comes first: it also proves that r->type is 0 or 1 before portals is
		// indexed with it. The index must name the same portal as the windows.
		if (p == nullptr || !p->raw || r->index >= portals[r->type].size() ||
		    &portals[r->type][r->index] != p)
			return refuse(-EINVAL, "free of a raw portal not allocated");
		unmap_portal(*this, *p);
		return 0;
	}
	default:
		return refuse(-ENOTTY, "unknown portal device request");
	}
}

// Out-of-range types and indexes read as not mapped.
bool Board::portal_mapped(unsigned type, unsigned p) const
{
	std::lock_guard<std::mutex> g(impl_->lock);
	return type < 2 && p < impl_->portals[type].size() && impl_->portals[type][p].mapped;
}

int Board::portal_irq(unsigned type, unsigned p) const
{
	std::lock_guard<std::mutex> g(impl_->lock);
	return type < 2 && p < impl_->portals[type].size() ? impl_->portals[type][p].irq_fd : -1;
}

unsigned Board::device_opens() const
{
	std::lock_guard<std::mutex> g(impl_->lock);
	return impl_->opens;
}

void Board::fail_device_open(bool on)
{
	std::lock_guard<std::mutex> g(impl_->lock);
	impl_->fail_open = on;
}

// Affects later id_alloc requests until set back to 0.
void Board::grant_extra(unsigned n)
{
	std::lock_guard<std::mutex> g(impl_->lock);
	impl_->extra = n;
}

bool Board::id_held(uint32_t kind, uint32_t id) const
{
	std::lock_guard<std::mutex> g(impl_->lock);
	return kind < 4 && impl_->ids[kind].held.count(id) != 0;
}

} // namespace ovx::zeda_model
