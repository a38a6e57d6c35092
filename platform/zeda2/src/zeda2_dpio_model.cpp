/* A DPIO of the board. */
#include "zeda2_dpio_model.h"

#include <sys/mman.h>

#include "zeda2_qbman_model_regs.h"

namespace ovx::zeda2_model {

namespace {

void *own_view(vfio_model::Device &dev, unsigned region, size_t len)
{
	void *p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, dev.fd(), off_t(vfio_model::region_offset(region)));
	return p == MAP_FAILED ? nullptr : p;
}

} // namespace

DpioModel::~DpioModel()
{
	portal_.reset();
	if (own_ce_ != nullptr)
		munmap(own_ce_, qb::MB_LEN);
	if (own_ci_ != nullptr)
		munmap(own_ci_, qb::CI_LEN);
}

void DpioModel::region_mapped(vfio_model::Device &dev, unsigned region, uint64_t offset, void *va, size_t len)
{
	if (offset != 0)
		return;
	if (region == ce_region_ && len >= qb::MB_LEN) {
		ce_ = va;
		return;
	}
	if (region != 1 || len < qb::CI_LEN || ce_ == nullptr)
		return;
	std::lock_guard<std::mutex> g(portal_lock_);
	if (own_ce_ == nullptr)
		own_ce_ = own_view(dev, ce_region_, qb::MB_LEN);
	if (own_ci_ == nullptr)
		own_ci_ = own_view(dev, 1, qb::CI_LEN);
	/* A new pair of mappings (the driver unmapped the last after a failed
	 * set-up): the old portal's ranges go before the new ones come. */
	portal_.reset();
	if (own_ce_ == nullptr || own_ci_ == nullptr)
		return;
	portal_ = std::make_unique<PortalModel>(qm_, ce_, va, cfg_, own_ce_, own_ci_);
	portal_->set_enabled(enabled_.load());
	if (qd_resolve_)
		portal_->set_qd(qd_resolve_, qd_after_);
	/* The DQRR interrupt is the object's interrupt 0: the eventfd the
	 * driver gave for it, if any (looked up by name: the device may be gone). */
	portal_->set_irq([name = dev.desc().name] { (void)vfio_model::fire_irq(name, 0, 0); });
}

void DpioModel::firmware_state(bool enabled, bool reset)
{
	enabled_.store(enabled);
	std::lock_guard<std::mutex> g(portal_lock_);
	if (!portal_)
		return;
	if (reset)
		portal_->reset();
	portal_->set_enabled(enabled);
}

void DpioModel::pump()
{
	std::lock_guard<std::mutex> g(portal_lock_);
	if (portal_)
		portal_->pump();
}

} // namespace ovx::zeda2_model
