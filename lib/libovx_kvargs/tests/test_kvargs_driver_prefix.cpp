/*
 * Runs one bad argument per case through the software event device, tap and vhost drivers, and
 * expects each to fail its probe and log the refusal under its own prefix.
 */
#include "driver_refusal_cases.h"

namespace {

using kvargs_test::DriverRefusal;
using kvargs_test::RefusalCase;

// The "%u" is never formatted; line_matches accepts one or more digits there, so the source line
// may move.
const char SW_PREFIX[] = "EVENTDEV: [event_sw] sw_probe() line %u: ";

TEST_F(DriverRefusal, EachDriverLogsUnderItsOwnPrefix)
{
	const std::string sw = SW_PREFIX;
	// The tap interface name has 16 characters, one over the limit quoted in its message.
	const RefusalCase cases[] = {
		{"event_sw0", "sched_quanta=5000", (sw + "event_sw0: Error parsing sched quanta parameter")},
		{"event_sw1", "credit_quanta=0", (sw + "event_sw1: Error parsing credit quanta parameter")},
		{"event_sw2", "numa_node=3", (sw + "event_sw2: Error parsing numa node parameter")},
		{"net_tap0", "iface=a_name_of_16_chr",
		 "PMD: net_tap0: iface name too long: at most 15 characters"},
		{"net_vhost0", "iface=/tmp/kova-refusal.sock,queues=x", "PMD: net_vhost0: invalid queues value"},
		{"net_vhost1", "iface=/tmp/kova-refusal.sock,client=-1", "PMD: net_vhost1: invalid client value"},
		{"net_vhost2", "iface=/tmp/kova-refusal.sock,dequeue-zero-copy=1x",
		 "PMD: net_vhost2: invalid dequeue-zero-copy value"},
		{"net_vhost3", "iface=/tmp/kova-refusal.sock,iommu-support=z",
		 "PMD: net_vhost3: invalid iommu-support value"},
	};
	for (const RefusalCase &c : cases)
		kvargs_test::expect_refusal_logged(c);
}

} // namespace
