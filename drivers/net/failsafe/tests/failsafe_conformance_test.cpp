/* The fail-safe port over a null sub-device of its own. */
#include <string>

#include "ovx_alarm.h"
#include "test_port_conformance.h"

namespace {

void never(void *) {}

/* The port polls for plugged sub-devices with an alarm: the runtime's first
 * alarm registers its timer with the interrupt thread for good, which is
 * no block the port leaves behind. */
std::string first_alarm(const ovx_test::port_conformance &)
{
	if (ovx_eal_alarm_set(1000 * 1000 * 1000, never, nullptr) != 0)
		return "no alarm";
	ovx_eal_alarm_cancel(never, nullptr);
	return "";
}

const ovx_test::port_setting failsafe_setting = {.ready = first_alarm};

} // namespace

OVX_PORT_CONFORMANCE(FailSafe, {"net_failsafe_conf", "dev(net_null_fsc,size=64)", nullptr, nullptr,
				&failsafe_setting});
