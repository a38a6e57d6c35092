/* The packet-socket port opens its control socket before it reads the
 * other arguments, so its refusals need CAP_NET_RAW. */
#include "driver_refusal_cases.h"

namespace {

using kvargs_test::DriverRefusal;
using kvargs_test::RefusalCase;

TEST_F(DriverRefusal, PacketSocketLogsUnderItsOwnPrefix)
{
	const RefusalCase cases[] = {
		{"net_af_packet0", "iface=lo,qpairs=17", "PMD: net_af_packet0: invalid qpairs value"},
		{"net_af_packet1", "iface=lo,blocksz=0", "PMD: net_af_packet1: invalid blocksize value"},
		{"net_af_packet2", "iface=lo,framesz=0", "PMD: net_af_packet2: invalid framesize value"},
		{"net_af_packet3", "iface=lo,framecnt=0", "PMD: net_af_packet3: invalid framecount value"},
		{"net_af_packet4", "iface=lo,qdisc_bypass=2", "PMD: net_af_packet4: invalid bypass value"},
	};
	for (const RefusalCase &c : cases)
		kvargs_test::expect_refusal_logged(c);
}

} // namespace
