/*
 * rovan between the engine's two MACs (two eth_pfe ports on the zeda
 * board) in memory: IPv4 frames for a host behind one port leave the other
 * with the next hop's and the port's addresses, the time to live one lower
 * and the header checksum patched, and each port's counters are what its
 * wire carried. Every lane; no root, no hugepages.
 */
#include "rovan_pfe.h"

namespace {

using namespace pfe_test;

TEST_F(RovanPfeModel, ForwardsBetweenTheMacsInMemory)
{
	ovx_test::EalArgs eal;
	ASSERT_TRUE(prepare(eal));
	ASSERT_GE(eal.init(), 0);
	std::recursive_mutex &lock = pfe().regs().lock();
	in_memory(pfe().gemac(0), lock, pfe().gemac(1), lock, [&](const Wires &w) { forward(w); });
}

} // namespace
