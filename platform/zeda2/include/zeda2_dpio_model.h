/*
 * A DPIO of the board: the device whose two windows are one software
 * portal of the queue and buffer manager. The portal model attaches when
 * the driver has mapped both windows (the cache-enabled one, region 0, or
 * region 2 on QV2280, and the cache-inhibited one, region 1); it works on
 * the device's own views of them, which outlive the driver's (unmapped
 * after a failed set-up).
 */
#ifndef ZEDA2_DPIO_MODEL_H
#define ZEDA2_DPIO_MODEL_H

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "model_platform.h"
#include "qm_engine.h"
#include "zeda2_portal_model.h"

namespace ovx::zeda2_model {

class DpioModel : public model::PlatformDevice {
public:
	DpioModel(ovx::platform::FakePciTree &tree, const model::PlatformDesc &desc, qm::Engine &qm,
		  const PortalConfig &cfg, unsigned ce_region)
		: PlatformDevice(tree, desc), qm_(qm), cfg_(cfg), ce_region_(ce_region)
	{
	}
	~DpioModel() override;
	/* Null until the driver mapped both windows. */
	PortalModel *portal() { return portal_.get(); }
	/* The portal's engine step (none before the windows are mapped). */
	void pump();
	/* The firmware's state of the object: a reset starts the portal's
	 * rings again, and a disabled portal reads its configuration as 0. */
	void firmware_state(bool enabled, bool reset);
	/* Where enqueues to queuing destinations go (PortalModel::set_qd),
	 * for the portal as soon as it is made. */
	void set_qd(PortalModel::QdResolve resolve, std::function<void(uint32_t)> after)
	{
		qd_resolve_ = std::move(resolve);
		qd_after_ = std::move(after);
	}

	/* The firmware's static dequeue channel `i` of this DPIO, for the
	 * portal now and any portal made later (PortalModel::map_sdq_channel). */
	void map_sdq_channel(unsigned i, uint32_t channel);

	/* What runs after an enqueue to a frame queue (PortalModel::set_fq_after). */
	void set_fq_after(std::function<void(uint32_t)> after) { fq_after_ = std::move(after); }

protected:
	void window_mapped(unsigned w, uint64_t off, void *va, size_t len) override;

private:
	PortalModel::QdResolve qd_resolve_;
	std::function<void(uint32_t)> qd_after_;
	std::function<void(uint32_t)> fq_after_;
	qm::Engine &qm_;
	PortalConfig cfg_;
	unsigned ce_region_;
	void *ce_ = nullptr;
	std::atomic<bool> enabled_{false}; /* as the firmware has it */
	std::mutex portal_lock_;           /* the engine's pump and the firmware against a new mapping */
	std::unique_ptr<PortalModel> portal_;
	std::array<uint32_t, 16> sdq_{}; /* under portal_lock_; NO_CHANNEL: none */
	bool sdq_set_ = false;
};

} // namespace ovx::zeda2_model

#endif /* ZEDA2_DPIO_MODEL_H */
