/*
 * Frames from the wire into bonded ports, and device-argument texts into
 * the bonding driver. The first byte picks the target: an 802.3ad bond
 * (slow frames, the collecting filter), an adaptive-load-balancing bond
 * (ARP on receive and on transmit), or the argument parser (the probe, then
 * a configure, which applies the rest of the text). Each bond has
 * one ring slave whose receive ring the input fills. The runtime is
 * started once, without hugepages.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "ovx_bus_vdev.h"
#include "ovx_eal.h"
#include "ovx_eth_bond.h"
#include "ovx_eth_bond_8023ad.h"
#include "ovx_eth_ring.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_mbuf.h"
#include "ovx_ring.h"

namespace {

struct fuzz_bond {
	uint16_t bond;
	ovx_ring *rx, *tx;
};

ovx_mempool *mp;
fuzz_bond bonds[2];
eth_dev_ops slave_ops[2];

void accept_mac(ovx_eth_dev *, ovx_ether_addr *) {}

void drain(ovx_ring *r)
{
	void *o;
	while (ovx_ring_dequeue(r, &o) == 0)
		ovx_pktmbuf_free(static_cast<ovx_mbuf *>(o));
}

fuzz_bond make(unsigned i, uint8_t mode)
{
	const std::string n = std::to_string(i);
	fuzz_bond b{};
	b.rx = ovx_ring_create(("fzr" + n).c_str(), 64, -1, 0);
	b.tx = ovx_ring_create(("fzt" + n).c_str(), 64, -1, 0);
	int s = ovx_eth_from_rings(("fzs" + n).c_str(), &b.rx, 1, &b.tx, 1, 0);
	if (s < 0)
		abort();
	ovx_eth_dev *dev = &ovx_eth_devices[s];
	slave_ops[i] = *dev->dev_ops;
	slave_ops[i].mac_addr_set = accept_mac; /* ring ports keep their address */
	dev->dev_ops = &slave_ops[i];
	const ovx_ether_addr mac = {{0x02, 0, 0, 0, 0x30, uint8_t(i + 1)}};
	dev->data->mac_addrs[0] = mac;
	int bond = ovx_eth_bond_create(("net_bonding_fz" + n).c_str(), mode, 0);
	if (bond < 0 || ovx_eth_bond_slave_add(uint16_t(bond), uint16_t(s)) != 0)
		abort();
	ovx_eth_conf conf{};
	if (ovx_eth_dev_configure(uint16_t(bond), 1, 1, &conf) != 0 ||
	    ovx_eth_rx_queue_setup(uint16_t(bond), 0, 64, 0, nullptr, mp) != 0 ||
	    ovx_eth_tx_queue_setup(uint16_t(bond), 0, 64, 0, nullptr) != 0 || ovx_eth_dev_start(uint16_t(bond)) != 0)
		abort();
	b.bond = uint16_t(bond);
	uint16_t act[4];
	for (int t = 0; t < 1000 && ovx_eth_bond_active_slaves_get(b.bond, act, 4) != 1; t++)
		usleep(1000);
	return b;
}

ovx_mbuf *buf_of(const uint8_t *p, size_t n)
{
	ovx_mbuf *m = ovx_pktmbuf_alloc(mp);
	if (m == nullptr)
		abort();
	memcpy(ovx_pktmbuf_append(m, uint16_t(n)), p, n);
	return m;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	std::string prefix = "--file-prefix=fzbond" + std::to_string(getpid());
	const char *argv[] = {"fuzz_bond_frames", "--no-pci", "--no-huge", "-m", "256", prefix.c_str(), nullptr};
	if (ovx_eal_init(6, const_cast<char **>(argv)) < 0)
		abort();
	mp = ovx_pktmbuf_pool_create("fz_mp", 1023, 0, 0, 2176, -1);
	if (mp == nullptr)
		abort();
	bonds[0] = make(0, BOND_MODE_8023AD);
	bonds[1] = make(1, BOND_MODE_ALB);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1 || size > 2001)
		return 0;
	const uint8_t pick = data[0] % 3;
	data++;
	size--;
	if (pick == 2) {
		std::string args(reinterpret_cast<const char *>(data), size);
		if (args.find('\0') != std::string::npos)
			return 0;
		if (ovx_vdev_init("net_bonding_fza", args.c_str()) == 0) {
			ovx_eth_dev *dev = ovx_eth_dev_allocated("net_bonding_fza");
			if (dev != nullptr) {
				/* Configure applies the text's remaining settings. */
				ovx_eth_conf conf{};
				(void)ovx_eth_dev_configure(dev->data->port_id, 1, 1, &conf);
				ovx_eth_dev_close(dev->data->port_id);
			}
			if (ovx_vdev_uninit("net_bonding_fza") != 0)
				abort();
		}
		return 0;
	}
	if (size == 0)
		return 0;
	const fuzz_bond &b = bonds[pick];
	if (ovx_ring_enqueue(b.rx, buf_of(data, size)) != 0)
		abort();
	ovx_mbuf *got[8];
	uint16_t n = ovx_eth_rx_burst(b.bond, 0, got, 8);
	for (uint16_t i = 0; i < n; i++)
		ovx_pktmbuf_free(got[i]);
	drain(b.rx);
	ovx_mbuf *out = buf_of(data, size);
	if (ovx_eth_tx_burst(b.bond, 0, &out, 1) == 0)
		ovx_pktmbuf_free(out);
	drain(b.tx);
	return 0;
}
