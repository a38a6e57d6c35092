/* A modelled PCI function on the fake tree (model_function.h). */
#include "model_function.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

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

Function::Function(ovx::platform::FakePciTree &tree, const ovx::platform::PciFunction &desc)
	: desc_(desc)
{
	if (desc_.kdrv.empty() && desc_.uio_no >= 0)
		desc_.kdrv = "igb_uio";
	ok_ = tree.add(desc_);
	for (unsigned i = 0; i < 6 && ok_; i++) {
		const ovx::platform::PciBar &b = desc_.bars[i];
		if (b.len == 0 || b.io)
			continue;
		const std::string path = tree.device_dir(desc_.addr) + "/resource" + std::to_string(i);
		const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
		if (fd < 0) {
			ok_ = false;
			break;
		}
		void *p = mmap(nullptr, b.len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
		close(fd);
		if (p == MAP_FAILED) {
			ok_ = false;
			break;
		}
		bars_[i].store = p;
		bars_[i].len = b.len;
		bars_[i].regs = std::make_unique<RegFile>(p, b.len);
		dma_.forbid(p, b.len);
	}
	if (ok_ && desc_.uio_no >= 0) {
		has_uio_ = uio_.add(unsigned(desc_.uio_no));
		ok_ = has_uio_;
	}
}

Function::~Function()
{
	for (unsigned i = 0; i < 6; i++) {
		detach(i);
		if (bars_[i].store != nullptr)
			munmap(bars_[i].store, bars_[i].len);
	}
}

int Function::attach(unsigned bar, void *va, bool strict)
{
	if (bar >= 6 || bars_[bar].regs == nullptr || va == nullptr)
		return -EINVAL;
	Bar &b = bars_[bar];
	if (b.driver != nullptr)
		return -EBUSY;
	const int rc = ovx_io_model_register(va, b.len, seam_read, seam_write, b.regs.get());
	if (rc != 0)
		return rc;
	if (strict && mprotect(va, b.len, PROT_NONE) != 0) {
		const int err = errno;
		ovx_io_model_unregister(va);
		return -err;
	}
	b.driver = va;
	b.strict = strict;
	dma_.forbid(va, b.len);
	return 0;
}

void Function::detach(unsigned bar)
{
	if (bar >= 6)
		return;
	Bar &b = bars_[bar];
	if (b.driver == nullptr)
		return;
	ovx_io_model_unregister(b.driver);
	if (b.strict)
		mprotect(b.driver, b.len, PROT_READ | PROT_WRITE);
	b.driver = nullptr;
	b.strict = false;
}

void Function::drain_controls()
{
	uint32_t v;
	while (has_uio_ && uio_.read_control(unsigned(desc_.uio_no), &v, 0))
		irq_enabled_ = v != 0;
}

bool Function::interrupt_enabled()
{
	drain_controls();
	return irq_enabled_;
}

bool Function::interrupt()
{
	drain_controls();
	if (!has_uio_ || !irq_enabled_)
		return false;
	if (!uio_.fire(unsigned(desc_.uio_no), sent_ + 1))
		return false;
	sent_++;
	irq_enabled_ = false;
	return true;
}

unsigned Function::function_number() const
{
	const size_t dot = desc_.addr.rfind('.');
	return dot == std::string::npos ? 0 : unsigned(desc_.addr[dot + 1] - '0');
}

} // namespace ovx::model
