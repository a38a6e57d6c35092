/* Lcore detection at start-up. */
#include <ovx_lcore.h>
#include <ovx_log.h>

#include "eal_private.h"

using ovx::eal::eal_cpu_detected;

extern "C" {

// Walks all lcore ids once at start-up and records in lcore_config and the runtime configuration
// which are present, with their core, socket and a CPU set holding just themselves.
struct ovx_lcore_config lcore_config[OVX_MAX_LCORE];

int ovx_eal_cpu_init(void)
{
	ovx_runtime_config *cfg = ovx_eal_get_configuration();
	unsigned count = 0;

	for (unsigned i = 0; i < OVX_MAX_LCORE; i++) {
		// The index counts detected lcores only: with ids 0 and 2 present they get 0 and 1, while
		// id 1 ends up with -1.
		lcore_config[i].core_index = static_cast<int>(count);
		CPU_ZERO(&lcore_config[i].cpuset);
		lcore_config[i].detected = eal_cpu_detected(i);
		if (!lcore_config[i].detected) {
			cfg->lcore_role[i] = OVX_LCORE_ROLE_OFF;
			lcore_config[i].core_index = -1;
			continue;
		}
		CPU_SET(i, &lcore_config[i].cpuset);
		cfg->lcore_role[i] = OVX_LCORE_ROLE_NORMAL;
		lcore_config[i].core_role = OVX_LCORE_ROLE_NORMAL;
		lcore_config[i].core_id = eal_cpu_core_id(i);
		lcore_config[i].socket_id = eal_cpu_socket_id(i);
		OVX_LOG(DEBUG, EAL, "Detected lcore %u as core %u on socket %u\n", i,
			lcore_config[i].core_id, lcore_config[i].socket_id);
		count++;
	}
	cfg->lcore_count = count;
	OVX_LOG(DEBUG, EAL, "Support maximum %u logical core(s) by configuration.\n",
		OVX_MAX_LCORE);
	OVX_LOG(INFO, EAL, "Detected %u lcore(s)\n", count);
	return 0;
}

} /* extern "C" */
