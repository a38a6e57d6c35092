/*
 * Attaches to a running primary (rovan, file prefix "guest") as its
 * secondary process and prints every port's counters, one line a port:
 * "port-stats: port P out N B in M C" (frames and bytes sent, frames and
 * bytes received), for the host to compare with what it counted.
 *
 *   guest_port_stats --token T
 */
#include <stdio.h>

#include "guest_kit.h"
#include "ovx_eal.h"
#include "ovx_ethdev.h"

int main(int argc, char **argv)
{
	guest::Options o = guest::start(argc, argv);
	o.secondary = true;
	if (!guest::check(guest::eal_init(o) >= 0, "attached to rovan as its secondary"))
		return guest::finish();
	const uint16_t ports = ovx_eth_dev_count();
	guest::check(ports == 2, "%u ports found", ports);
	for (uint16_t p = 0; p < ports; p++) {
		ovx_eth_stats st{};
		if (!guest::check(ovx_eth_stats_get(p, &st) == 0, "port %u counters read", p))
			continue;
		printf("port-stats: port %u out %lu %lu in %lu %lu\n", p, static_cast<unsigned long>(st.opackets),
		       static_cast<unsigned long>(st.obytes), static_cast<unsigned long>(st.ipackets),
		       static_cast<unsigned long>(st.ibytes));
		guest::check(st.ierrors == 0 && st.oerrors == 0 && st.imissed == 0, "port %u: no errors, none missed", p);
	}
	fflush(stdout);
	return guest::finish();
}
