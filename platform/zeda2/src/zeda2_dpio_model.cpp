/* A DPIO of the board. */
#include "zeda2_dpio_model.h"

#include "vfio_model.h"
#include "zeda2_qbman_model_regs.h"

namespace ovx::zeda2_model {

DpioModel::~DpioModel()
{
	portal_.reset();
}

void DpioModel::window_mapped(unsigned w, uint64_t off, void *va, size_t len)
{
	if (off != 0)
		return;
	if (w == ce_region_ && len >= qb::MB_LEN) {
		ce_ = va;
		return;
	}
	if (w != 1 || len < qb::CI_LEN || ce_ == nullptr || !has_window(ce_region_) || !has_window(1))
		return;
	std::lock_guard<std::mutex> g(portal_lock_);
	/* A new pair of mappings (the driver unmapped the last after a failed
	 * set-up): the old portal's ranges go before the new ones come. */
	portal_.reset();
	portal_ = std::make_unique<PortalModel>(qm_, ce_, va, cfg_, window_store(ce_region_), window_store(1));
	portal_->set_enabled(enabled_.load());
	if (qd_resolve_)
		portal_->set_qd(qd_resolve_, qd_after_);
	if (fq_after_)
		portal_->set_fq_after(fq_after_);
	if (sdq_set_)
		for (unsigned i = 0; i < 16; i++)
			portal_->map_sdq_channel(i, sdq_[i]);
	/* The DQRR interrupt is the object's interrupt 0: the eventfd the
	 * driver gave for it, if any (looked up by name: the device may be gone). */
	portal_->set_irq([name = desc().name] { (void)vfio_model::fire_irq(name, 0, 0); });
}

void DpioModel::map_sdq_channel(unsigned i, uint32_t channel)
{
	std::lock_guard<std::mutex> g(portal_lock_);
	if (!sdq_set_) {
		sdq_.fill(qm::NO_CHANNEL);
		sdq_set_ = true;
	}
	sdq_[i & 15] = channel;
	if (portal_)
		portal_->map_sdq_channel(i, channel);
}

void DpioModel::firmware_state(bool enabled, bool reset)
{
	enabled_.store(enabled);
	std::lock_guard<std::mutex> g(portal_lock_);
	if (reset && sdq_set_) { /* the firmware forgets the channels: so does the portal */
		sdq_.fill(qm::NO_CHANNEL);
		if (portal_)
			for (unsigned i = 0; i < 16; i++)
				portal_->map_sdq_channel(i, qm::NO_CHANNEL);
	}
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
