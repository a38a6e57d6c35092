/*
 * The meter front: finds the driver's table through the port's
 * mtr_ops_get operation and forwards; a port without one, or a table without
 * the slot, answers -ENOSYS with ovx_errno and the error record set.
 */
#include "ethdev_private.h"
#include "ovx_errno.h"
#include "ovx_mtr_driver.h"

namespace {

// Sets ovx_errno even when the caller passed no error record, and returns the negated code for
// direct use in a return statement.
int mtr_error(struct ovx_mtr_error *error, int code)
{
	if (error != nullptr) {
		error->type = OVX_MTR_ERROR_TYPE_UNSPECIFIED;
		error->cause = nullptr;
		error->message = ovx_strerror(code);
	}
	ovx_errno = code;
	return -code;
}

// Null means failure, with ovx_errno and any error record already filled in. The port is checked
// before the device array is indexed, so an id beyond the array never reaches it.
const struct ovx_mtr_ops *mtr_ops(uint16_t port_id, struct ovx_mtr_error *error, struct ovx_eth_dev **devp)
{
	if (!ovx::ethdev::valid_port(port_id)) {
		mtr_error(error, 19);
		return nullptr;
	}
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	const struct ovx_mtr_ops *ops = nullptr;
	// The driver hands its table back through ops, which starts as null; a call that returns 0
	// without setting it therefore counts as having no table.
	if (dev->dev_ops == nullptr || dev->dev_ops->mtr_ops_get == nullptr ||
	    dev->dev_ops->mtr_ops_get(dev, &ops) != 0 || ops == nullptr) {
		mtr_error(error, 38);
		return nullptr;
	}
	// devp may be null for a caller that wants the table alone, as ovx_mtr_ops_get does.
	if (devp != nullptr)
		*devp = dev;
	return ops;
}

} // namespace

// Takes port_id and error from the enclosing function by name and returns from it on every path.
// The device goes in front of the listed arguments and error behind them, so a use must not list
// error itself. The -ovx_errno return is valid because mtr_ops sets it before returning null.
#define MTR_FORWARD(slot, ...)                                           \
	do {                                                                  \
		struct ovx_eth_dev *dev_ = nullptr;                           \
		const struct ovx_mtr_ops *ops_ = mtr_ops(port_id, error, &dev_);   \
		if (ops_ == nullptr)                                          \
			return -ovx_errno;                                    \
		if (ops_->slot == nullptr)                                    \
			return mtr_error(error, 38);                             \
		return ops_->slot(dev_, __VA_ARGS__, error);                  \
	} while (0)

extern "C" {

const struct ovx_mtr_ops *ovx_mtr_ops_get(uint16_t port_id, struct ovx_mtr_error *error)
{
	return mtr_ops(port_id, error, nullptr);
}

int ovx_mtr_capabilities_get(uint16_t port_id, struct ovx_mtr_capabilities *cap, struct ovx_mtr_error *error)
{
	MTR_FORWARD(capabilities_get, cap);
}

int ovx_mtr_meter_profile_add(uint16_t port_id, uint32_t meter_profile_id, struct ovx_mtr_meter_profile *profile, struct ovx_mtr_error *error)
{
	MTR_FORWARD(meter_profile_add, meter_profile_id, profile);
}

int ovx_mtr_meter_profile_delete(uint16_t port_id, uint32_t meter_profile_id, struct ovx_mtr_error *error)
{
	MTR_FORWARD(meter_profile_delete, meter_profile_id);
}

// With id 5 and shared 1, the driver's slot receives the device, 5, params, 1 and error, in that
// order. Its result is returned unchanged, as in the other forwarding functions here.
int ovx_mtr_create(uint16_t port_id, uint32_t mtr_id, struct ovx_mtr_params *params, int shared, struct ovx_mtr_error *error)
{
	MTR_FORWARD(create, mtr_id, params, shared);
}

int ovx_mtr_destroy(uint16_t port_id, uint32_t mtr_id, struct ovx_mtr_error *error)
{
	MTR_FORWARD(destroy, mtr_id);
}

int ovx_mtr_meter_enable(uint16_t port_id, uint32_t mtr_id, struct ovx_mtr_error *error)
{
	MTR_FORWARD(meter_enable, mtr_id);
}

int ovx_mtr_meter_disable(uint16_t port_id, uint32_t mtr_id, struct ovx_mtr_error *error)
{
	MTR_FORWARD(meter_disable, mtr_id);
}

int ovx_mtr_meter_profile_update(uint16_t port_id, uint32_t mtr_id, uint32_t meter_profile_id, struct ovx_mtr_error *error)
{
	MTR_FORWARD(meter_profile_update, mtr_id, meter_profile_id);
}

// The table pointer goes to the driver unchecked; neither null nor its length is tested on this
// side.
int ovx_mtr_meter_dscp_table_update(uint16_t port_id, uint32_t mtr_id, enum ovx_mtr_color *dscp_table, struct ovx_mtr_error *error)
{
	MTR_FORWARD(meter_dscp_table_update, mtr_id, dscp_table);
}

int ovx_mtr_policer_actions_update(uint16_t port_id, uint32_t mtr_id, uint32_t action_mask, enum ovx_mtr_policer_action *actions, struct ovx_mtr_error *error)
{
	MTR_FORWARD(policer_actions_update, mtr_id, action_mask, actions);
}

int ovx_mtr_stats_update(uint16_t port_id, uint32_t mtr_id, uint64_t stats_mask, struct ovx_mtr_error *error)
{
	MTR_FORWARD(stats_update, mtr_id, stats_mask);
}

// stats, stats_mask and clear are passed on untouched, so filling the outputs and acting on clear
// are left to the driver. If the call fails before reaching the slot, neither output is written.
int ovx_mtr_stats_read(uint16_t port_id, uint32_t mtr_id, struct ovx_mtr_stats *stats, uint64_t *stats_mask, int clear, struct ovx_mtr_error *error)
{
	MTR_FORWARD(stats_read, mtr_id, stats, stats_mask, clear);
}

} // extern "C"
