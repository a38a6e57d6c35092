/* The software event device through the class's list. */
#include "ovx_eventdev.h"
#include "ovx_service.h"
#include "test_event_conformance.h"

namespace {

/* Its scheduler is a service, which the device wants running at start;
 * no lcore is mapped to it here (nothing needs scheduling). */
int no_service_lcore(uint8_t dev_id)
{
	uint32_t service = 0;
	int r = ovx_event_dev_service_id_get(dev_id, &service);
	if (r == 0)
		r = ovx_service_set_runstate_mapped_check(service, 0);
	return r != 0 ? r : ovx_service_runstate_set(service, 1);
}

void scheduler_passes(uint8_t dev_id)
{
	uint32_t service = 0;
	if (ovx_event_dev_service_id_get(dev_id, &service) != 0)
		return;
	for (int i = 0; i < 4; i++)
		ovx_service_run_iter_on_app_lcore(service, 1);
}

} // namespace

OVX_EVENT_CONFORMANCE(Sw, {"event_sw_conf", "", nullptr, no_service_lcore, scheduler_passes});
