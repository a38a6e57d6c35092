/* A modelled device's windows, attachment and DMA (model_device.h). */
#include "model_device.h"

#include <errno.h>
#include <sys/mman.h>

#include "ovx_io.h"

namespace ovx::model {

namespace {

uint64_t seam_read(void *ctx, uint64_t off, unsigned width)
{
	return static_cast<RegFile *>(ctx)->read(off, width);
}

void seam_write(void *ctx, uint64_t off, uint64_t value, unsigned width)
{
	static_cast<RegFile *>(ctx)->write(off, value, width);
}

} // namespace

Device::~Device()
{
	for (unsigned w = 0; w < windows_.size(); w++)
		detach(w);
}

void Device::add_window(unsigned w, const WindowDesc &desc, void *store)
{
	if (windows_.size() <= w)
		windows_.resize(w + 1);
	Window &win = windows_[w];
	win.desc = desc;
	win.store = store;
	win.regs = std::make_unique<RegFile>(store, size_t(desc.len));
	win.regs->set_big_endian(desc.endian == Endian::big);
	dma_.forbid(store, size_t(desc.len));
}

int Device::window(const std::string &name) const
{
	for (unsigned w = 0; w < windows_.size(); w++)
		if (windows_[w].regs != nullptr && windows_[w].desc.name == name)
			return int(w);
	return -1;
}

int Device::attach(unsigned w, void *va, bool strict)
{
	if (w >= windows_.size() || windows_[w].regs == nullptr || va == nullptr)
		return -EINVAL;
	Window &win = windows_[w];
	if (win.driver != nullptr)
		return -EBUSY;
	const size_t len = size_t(win.desc.len);
	const int rc = ovx_io_model_register(va, len, seam_read, seam_write, win.regs.get());
	if (rc != 0)
		return rc;
	if (strict && mprotect(va, len, PROT_NONE) != 0) {
		const int err = errno;
		ovx_io_model_unregister(va);
		return -err;
	}
	win.driver = va;
	win.strict = strict;
	dma_.forbid(va, len);
	return 0;
}

void Device::detach(unsigned w)
{
	if (w >= windows_.size())
		return;
	Window &win = windows_[w];
	if (win.driver == nullptr)
		return;
	ovx_io_model_unregister(win.driver);
	if (win.strict)
		mprotect(win.driver, size_t(win.desc.len), PROT_READ | PROT_WRITE);
	win.driver = nullptr;
	win.strict = false;
}

void Device::mapped(unsigned w, uint64_t off, void *va)
{
	if (w >= windows_.size() || windows_[w].regs == nullptr || off >= windows_[w].desc.len)
		return;
	void *base = static_cast<uint8_t *>(va) - off;
	if (windows_[w].driver == base)
		return; /* the second piece of a window mapped around a hole */
	/* The driver mapped the window anew (a second probe): the old view is
	 * gone, and so is any other window's old view this mapping now
	 * covers (the driver unmapped it; the seam still routed it). */
	detach(w);
	const uint8_t *lo = static_cast<const uint8_t *>(base), *hi = lo + windows_[w].desc.len;
	for (unsigned o = 0; o < windows_.size(); o++) {
		const uint8_t *d = static_cast<const uint8_t *>(windows_[o].driver);
		if (o != w && d != nullptr && d < hi && d + windows_[o].desc.len > lo)
			detach(o);
	}
	attach(w, base, windows_[w].want_strict);
}

} // namespace ovx::model
