// Device initialisation and the port operations of the virtio port against a
// modern register model: feature negotiation, configuration reads, queue
// creation and release, configure, start, stop, close, link and information.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_eal.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_ethdev_driver.h"
#include "ovx_io.h"
#include "ovx_malloc.h"
#include "ovx_memzone.h"
#include "ovx_test_env.h"
#include "virtio_ethdev.h"
#include "virtio_device_model.h"
#include "virtio_pci.h"
#include "virtio_rxtx.h"

using namespace ovx::virtio;
using virtio_test::Device;

namespace {

// The 1ULL keeps the shift 64 bits wide: VIRTIO_F_VERSION_1 is feature bit 32, which a plain int
// could not hold.
constexpr uint64_t bit(unsigned b) { return 1ULL << b; }

// Pairs a register model with an ethdev port. A test sets up a Device, hands it to make_port,
// calls the driver and ends with drop_port. The Device must outlive the port, because hw keeps raw
// pointers into dev.regs.
class VirtioInit : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		// Ring addresses must fit the device's 44-bit limit: hugepage IO addresses do.
		if (!ovx_test::hugepages_available())
			GTEST_SKIP() << "no hugepages";
		// Runs once for the suite, so all its tests share one EAL and its 64 MB of hugepage
		// memory.
		ASSERT_GE(ovx_test::EalArgs().huge().socket_mem_mb(64).init(), 0);
	}
	void SetUp() override
	{
		// Checked again for each test, so that each is skipped by itself and none goes on to
		// allocate a port without hugepages.
		if (!ovx_test::hugepages_available())
			GTEST_SKIP() << "no hugepages";
	}

	/* A port over `dev` the way the probe leaves it before initialisation. */
	ovx_eth_dev *make_port(Device &dev)
	{
		// The registered range covers the whole register block, so accesses through the common,
		// ISR, device and notify pointers set below reach the model. It has to be in place before
		// the first register access; drop_port unregisters it by the same base address.
		EXPECT_EQ(ovx_io_model_register(dev.regs, sizeof(dev.regs), Device::rd, Device::wr, &dev), 0);
		ovx_eth_dev *eth = ovx_eth_dev_allocate("virtio_init_test");
		if (eth == nullptr)
			return nullptr;
		// Zeroed memory is part of the starting state: fields not set below, such as vqs and ctrl,
		// begin as null, and the failure test expects to find them null after a failed
		// initialisation.
		auto *hw = static_cast<virtio_hw *>(ovx_zmalloc("hw", sizeof(virtio_hw), 64));
		eth->data->dev_private = hw;
		// Room for 64 addresses of 6 bytes each, 384 in all, which matches the max_mac_addrs of 64
		// that the port reports.
		eth->data->mac_addrs = static_cast<ovx_ether_addr *>(ovx_zmalloc("virtio", 64 * 6, 0));
		hw->port_id = eth->data->port_id;
		// Goes with modern_ops below. A port marked modern must get VERSION_1 from its device,
		// which the first failure case relies on.
		hw->modern = 1;
		hw->msix_state = VIRTIO_MSIX_ENABLED;
		hw->common_cfg = dev.regs;
		hw->isr_reg = dev.regs + 0x1000;
		hw->device_cfg = dev.devcfg();
		hw->notify_base = dev.regs + 0x3000;
		// A queue's doorbell lies at notify_base plus its notify offset times this multiplier:
		// offset 3 gives 0x3000 + 12 in the register block.
		hw->notify_multiplier = 4;
		// The operations table is kept outside hw, in a global array indexed by port id, so
		// port_id has to be set first and the entry must be filled before the driver touches a
		// register.
		virtio_hw_internal[hw->port_id].ops = &modern_ops;
		return eth;
	}
	// Undoes make_port. Queues go first, while hw and its operations entry are still in place. It
	// also runs after a failed initialisation and after a close, when hw->vqs is already null, so
	// virtio_free_queues has to accept a port without queues.
	void drop_port(ovx_eth_dev *eth, Device &dev)
	{
		auto *hw = static_cast<virtio_hw *>(eth->data->dev_private);
		virtio_free_queues(hw);
		virtio_hw_internal[hw->port_id].ops = nullptr;
		ovx_free(eth->data->mac_addrs);
		// Cleared before the port is released, as dev_private is below, so that the release finds
		// no pointer to freed memory in the port data.
		eth->data->mac_addrs = nullptr;
		ovx_free(hw);
		eth->data->dev_private = nullptr;
		ovx_eth_dev_release_port(eth);
		EXPECT_EQ(ovx_io_model_unregister(dev.regs), 0);
	}
};

// Takes the full path with two queue pairs and a control queue. That makes 2 * 2 + 1 = 5 queues:
// receive at even indexes, transmit at odd ones, control last at index 4.
TEST_F(VirtioInit, NegotiatesReadsConfigurationAndCreatesQueues)
{
	Device dev;
	dev.device_features = bit(VIRTIO_F_VERSION_1) | bit(VIRTIO_NET_F_MAC) | bit(VIRTIO_NET_F_CTRL_VQ) |
			      bit(VIRTIO_NET_F_MQ) | bit(VIRTIO_NET_F_STATUS) | bit(VIRTIO_NET_F_MRG_RXBUF) |
			      bit(VIRTIO_NET_F_GUEST_TSO4); /* offered, not asked for */
	const uint8_t mac[6] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
	memcpy(dev.devcfg(), mac, 6);
	const uint16_t pairs = 2;
	// In the virtio network configuration the MAC takes bytes 0 to 5, the status 6 and 7, the
	// maximum number of queue pairs 8 and 9, and the MTU 10 and 11.
	memcpy(dev.devcfg() + 8, &pairs, 2);
	ovx_eth_dev *eth = make_port(dev);
	ASSERT_NE(eth, nullptr);
	auto *hw = static_cast<virtio_hw *>(eth->data->dev_private);

	ASSERT_EQ(virtio_init_device(eth, VIRTIO_PMD_DEFAULT_GUEST_FEATURES), 0);
	// The negotiated set is the intersection of offer and request, so GUEST_TSO4 drops out. The
	// next check makes sure that the device was told the same set that hw keeps.
	EXPECT_EQ(hw->features, dev.device_features & ~bit(VIRTIO_NET_F_GUEST_TSO4));
	EXPECT_EQ(dev.driver_features, hw->features);
	EXPECT_EQ(hw->requested_features, VIRTIO_PMD_DEFAULT_GUEST_FEATURES);
	// Each status write adds a bit to the earlier ones: 0 resets, 1 is ACK, 3 adds DRIVER (2), 11
	// adds FEATURES_OK (8) and 15 adds DRIVER_OK (4). Features must be settled before FEATURES_OK,
	// and queues exist before DRIVER_OK.
	const std::vector<uint8_t> want_status = {0, 1, 3, 11, 15};
	EXPECT_EQ(dev.statuses, want_status);
	// The 10-byte basic header plus the 2-byte buffer count that VERSION_1 and MRG_RXBUF bring.
	EXPECT_EQ(hw->hdr_size, 12);
	EXPECT_EQ(memcmp(hw->mac, mac, 6), 0);
	EXPECT_EQ(memcmp(eth->data->mac_addrs[0].addr_bytes, mac, 6), 0);
	EXPECT_EQ(hw->queue_pairs, 2u);
	// The largest frame of 9728 bytes less 14 and 4 bytes of framing and the 12-byte virtio header
	// leaves 9698.
	EXPECT_EQ(hw->mtu_limit, 9728 - 14 - 4 - 12);
	// Link interrupts depend on the STATUS feature; the device offering only VERSION_1 in a later
	// test must not get this flag.
	EXPECT_TRUE(eth->data->dev_flags & OVX_ETH_DEV_INTR_LSC);
	ASSERT_NE(hw->vqs, nullptr);
	for (uint16_t i = 0; i < 5; i++) {
		SCOPED_TRACE(i);
		ASSERT_NE(hw->vqs[i], nullptr);
		EXPECT_EQ(hw->vqs[i]->size, 256);
		EXPECT_EQ(hw->vqs[i]->queue_index, i);
		// All descriptors are still free: initialisation creates the receive rings but puts no
		// buffers in them, which is left to the start.
		EXPECT_EQ(hw->vqs[i]->free_count, 256);
	}
	// ctrl points into the record of the last queue and owns nothing itself, so it has to become
	// null whenever the queues are released.
	EXPECT_EQ(hw->ctrl, &hw->vqs[4]->cq);
	EXPECT_NE(hw->vqs[0]->rx_buffers, nullptr);

	/* Each transmit descriptor's indirect table starts at its own header. */
	const virtio_tx_queue &txq = hw->vqs[3]->txq;
	ASSERT_NE(txq.virtio_net_hdr_mz, nullptr);
	auto *entries = static_cast<const virtio_tx_hdr_entry *>(txq.virtio_net_hdr_mz->addr);
	// Entries are 144 bytes apart, so entry 255 starts at 144 * 255 = 36720. The first, middle and
	// last link checked show a table of eight descriptors chained in advance, with descriptor 0
	// covering the 12-byte header.
	for (uint16_t d : {0, 1, 255}) {
		SCOPED_TRACE(d);
		EXPECT_EQ(entries[d].tx_indir[0].addr, txq.virtio_net_hdr_mem + 144ULL * d);
		EXPECT_EQ(entries[d].tx_indir[0].len, 12u);
		EXPECT_EQ(entries[d].tx_indir[0].flags, VRING_DESC_F_NEXT);
		EXPECT_EQ(entries[d].tx_indir[3].next, 4);
		EXPECT_EQ(entries[d].tx_indir[7].next, VQ_RING_DESC_CHAIN_END);
	}
	/* The device was given each ring at its zone's IO address. */
	dev.cfg()->queue_select = 0;
	EXPECT_EQ(hw->vqs[4]->ring_mem, (uint64_t)hw->vqs[4]->cq.mz->iova);

	/* Initialising again releases every queue and builds them anew. */
	dev.statuses.clear();
	// This call starts from an hw that still holds five queues. The log was cleared, so the full
	// status sequence must appear once more.
	ASSERT_EQ(virtio_init_device(eth, VIRTIO_PMD_DEFAULT_GUEST_FEATURES), 0);
	EXPECT_EQ(dev.statuses, want_status);
	EXPECT_NE(hw->vqs[4], nullptr);
	drop_port(eth, dev);
}

// Each case changes one property of a device that has one queue pair and a control queue: receive
// is 0, transmit 1 and control 2. A bad size at index 1 or 2 leaves queue 0 valid, so its memory
// zone shows whether a partial set-up was undone. The last two cases are odd values that
// initialisation must tolerate.
TEST_F(VirtioInit, FailuresReleaseEverything)
{
	struct Case {
		const char *what;
		std::function<void(Device &)> change;
		// Also selects the checks: non-zero expects nothing left allocated, zero expects a working
		// port on default values.
		int ret;
	} cases[] = {
		{"modern device without VERSION_1", [](Device &d) { d.device_features &= ~bit(VIRTIO_F_VERSION_1); }, -1},
		{"FEATURES_OK refused", [](Device &d) { d.refuse_features = true; }, -1},
		{"queue of size 0", [](Device &d) { d.queue_sizes[1] = 0; }, -EINVAL},
		{"control queue size not a power of two", [](Device &d) { d.queue_sizes[2] = 100; }, -EINVAL},
		{"device MTU below 68",
		 [](Device &d) {
			 const uint16_t mtu = 60;
			 memcpy(d.devcfg() + 10, &mtu, 2);
			 d.device_features |= bit(VIRTIO_NET_F_MTU);
		 },
		 0},
		{"device offering no queue pair",
		 [](Device &d) {
			 d.device_features |= bit(VIRTIO_NET_F_MQ);
			 const uint16_t pairs = 0;
			 memcpy(d.devcfg() + 8, &pairs, 2);
		 },
		 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Device dev;
		dev.device_features = bit(VIRTIO_F_VERSION_1) | bit(VIRTIO_NET_F_MAC) | bit(VIRTIO_NET_F_CTRL_VQ);
		// Applied after the base features are assigned, since several changes only add or clear
		// bits in device_features.
		c.change(dev);
		ovx_eth_dev *eth = make_port(dev);
		ASSERT_NE(eth, nullptr);
		auto *hw = static_cast<virtio_hw *>(eth->data->dev_private);
		EXPECT_EQ(virtio_init_device(eth, VIRTIO_PMD_DEFAULT_GUEST_FEATURES), c.ret);
		if (c.ret != 0) {
			EXPECT_EQ(hw->vqs, nullptr);
			EXPECT_EQ(hw->ctrl, nullptr);
			// For port 0 this is "port0_vq0", the zone of the first receive queue.
			const std::string zone = "port" + std::to_string(eth->data->port_id) + "_vq0";
			EXPECT_EQ(ovx_memzone_lookup(zone.c_str()), nullptr);
		} else {
			/* A device MTU below 68 is not negotiated: the default limit
			 * holds; a port always has one queue pair and its control queue. */
			EXPECT_FALSE(vtpci_with_feature(hw, VIRTIO_NET_F_MTU));
			EXPECT_EQ(hw->mtu_limit, 9728 - 14 - 4 - 12);
			EXPECT_EQ(hw->queue_pairs, 1u);
			ASSERT_NE(hw->vqs, nullptr);
			EXPECT_NE(hw->vqs[1], nullptr);
			EXPECT_EQ(hw->ctrl, &hw->vqs[2]->cq);
		}
		drop_port(eth, dev);
	}
}

// With neither MAC nor CTRL_VQ offered, the driver has to make up an address, and the port ends
// with just a receive and a transmit queue.
TEST_F(VirtioInit, DeviceWithoutMacOrControlQueue)
{
	Device dev;
	dev.device_features = bit(VIRTIO_F_VERSION_1);
	ovx_eth_dev *eth = make_port(dev);
	ASSERT_NE(eth, nullptr);
	auto *hw = static_cast<virtio_hw *>(eth->data->dev_private);
	ASSERT_EQ(virtio_init_device(eth, VIRTIO_PMD_DEFAULT_GUEST_FEATURES), 0);
	/* A random locally administered unicast address, written to the device. */
	EXPECT_EQ(hw->mac[0] & 0x03, 0x02);
	EXPECT_EQ(memcmp(dev.devcfg(), hw->mac, 6), 0);
	EXPECT_EQ(memcmp(eth->data->mac_addrs[0].addr_bytes, hw->mac, 6), 0);
	EXPECT_EQ(hw->queue_pairs, 1u);
	// The limit stays 0 here, while the devices above that offer a MAC and a control queue get
	// 9698.
	EXPECT_EQ(hw->mtu_limit, 0);
	EXPECT_EQ(hw->ctrl, nullptr);
	EXPECT_FALSE(eth->data->dev_flags & OVX_ETH_DEV_INTR_LSC);
	ASSERT_NE(hw->vqs, nullptr);
	EXPECT_NE(hw->vqs[1], nullptr);
	drop_port(eth, dev);
}

/* Resets seen by the device: each initialisation starts with one. */
size_t resets(const Device &dev)
{
	size_t n = 0;
	for (uint8_t st : dev.statuses)
		n += st == 0;
	return n;
}

// Receive offloads are not in the default request, so asking for one makes configure initialise
// the device again with a wider request. A device that lacks the feature is therefore refused
// after one reset, whereas the VLAN filter is refused without any. LRO needs both GUEST_TSO4 and
// GUEST_TSO6.
TEST_F(VirtioInit, ConfigureRequestsWhatTheReceiveModeNeeds)
{
	struct Case {
		const char *what;
		uint64_t offered; /* on top of VERSION_1 and MAC */
		std::function<void(ovx_eth_rxmode &)> mode;
		int ret;
		size_t reinits;
	} cases[] = {
		{"nothing asked", bit(VIRTIO_NET_F_GUEST_CSUM), [](ovx_eth_rxmode &) {}, 0, 0},
		{"checksum offload", bit(VIRTIO_NET_F_GUEST_CSUM), [](ovx_eth_rxmode &m) { m.hw_ip_checksum = 1; }, 0, 1},
		{"checksum offload the device lacks", 0, [](ovx_eth_rxmode &m) { m.hw_ip_checksum = 1; }, -ENOTSUP, 1},
		{"LRO with half the segmentation features", bit(VIRTIO_NET_F_GUEST_TSO4),
		 [](ovx_eth_rxmode &m) { m.enable_lro = 1; }, -ENOTSUP, 1},
		{"LRO", bit(VIRTIO_NET_F_GUEST_TSO4) | bit(VIRTIO_NET_F_GUEST_TSO6),
		 [](ovx_eth_rxmode &m) { m.enable_lro = 1; }, 0, 1},
		{"VLAN filter without VLAN control", 0, [](ovx_eth_rxmode &m) { m.hw_vlan_filter = 1; }, -ENOTSUP, 0},
		{"VLAN strip", 0, [](ovx_eth_rxmode &m) { m.hw_vlan_strip = 1; }, 0, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Device dev;
		dev.device_features = bit(VIRTIO_F_VERSION_1) | bit(VIRTIO_NET_F_MAC) | c.offered;
		ovx_eth_dev *eth = make_port(dev);
		ASSERT_NE(eth, nullptr);
		auto *hw = static_cast<virtio_hw *>(eth->data->dev_private);
		ASSERT_EQ(virtio_init_device(eth, VIRTIO_PMD_DEFAULT_GUEST_FEATURES), 0);
		// Starts from an empty configuration, so the case's own mode is the only thing asked for.
		eth->data->conf = {};
		c.mode(eth->data->conf.rxmode);
		// Drops the reset made by the initialisation above; what is counted next comes from
		// configure alone.
		dev.statuses.clear();
		EXPECT_EQ(virtio_dev_configure(eth), c.ret);
		EXPECT_EQ(resets(dev), c.reinits);
		if (c.ret == 0) {
			EXPECT_EQ(hw->vlan_strip, eth->data->conf.rxmode.hw_vlan_strip);
			/* Checksum offload keeps the vector path away. */
			if (eth->data->conf.rxmode.hw_ip_checksum) {
				EXPECT_EQ(hw->vector_rx, 0);
			}
			/* The same configuration again leaves the device alone. */
			dev.statuses.clear();
			// The features are already requested by now, so a second call finds nothing to
			// renegotiate.
			EXPECT_EQ(virtio_dev_configure(eth), 0);
			EXPECT_EQ(resets(dev), 0u);
		}
		drop_port(eth, dev);
	}
}

// Counts link events through arg, which points to the counter of the current pass.
int count_event(uint16_t, ovx_eth_event_type, void *arg, void *)
{
	++*static_cast<int *>(arg);
	return 0;
}

// Runs once without STATUS, where starting and stopping alone decide the link, and once with it,
// where the device's status field decides while the port is started.
TEST_F(VirtioInit, LinkFollowsStartStopAndTheDeviceStatus)
{
	for (const bool status : {false, true}) {
		SCOPED_TRACE(status ? "STATUS negotiated" : "no STATUS");
		Device dev;
		dev.device_features = bit(VIRTIO_F_VERSION_1) | bit(VIRTIO_NET_F_MAC) | (status ? bit(VIRTIO_NET_F_STATUS) : 0);
		ovx_eth_dev *eth = make_port(dev);
		ASSERT_NE(eth, nullptr);
		ASSERT_EQ(virtio_init_device(eth, VIRTIO_PMD_DEFAULT_GUEST_FEATURES), 0);
		int events = 0;
		ASSERT_EQ(ovx_eth_dev_callback_register(eth->data->port_id, OVX_ETH_EVENT_INTR_LSC, count_event, &events), 0);

		ASSERT_EQ(virtio_dev_start(eth), 0);
		ovx_eth_link link;
		ovx_eth_link_load(eth, &link);
		/* Without the status feature a started port is up; with it, the
		 * device's link bit (clear) decides. */
		EXPECT_EQ(link.link_status, status ? OVX_ETH_LINK_DOWN : OVX_ETH_LINK_UP);
		EXPECT_EQ(link.link_speed, (uint32_t)OVX_ETH_SPEED_NUM_10G);
		EXPECT_EQ(link.link_duplex, OVX_ETH_LINK_FULL_DUPLEX);
		// The start has already stored this link state; -1 reports that the update found the same
		// one.
		EXPECT_EQ(virtio_dev_link_update(eth, 1), -1) << "nothing changed";

		if (status) {
			const uint16_t up = VIRTIO_NET_S_LINK_UP;
			memcpy(dev.devcfg() + VIRTIO_NET_CONFIG_STATUS_OFF, &up, 2);
			/* A link change without the configuration bit raises no event. */
			virtio_interrupt_handler(eth);
			EXPECT_EQ(events, 0);
			dev.regs[Device::kIsrOffset] = VIRTIO_PCI_ISR_CONFIG;
			virtio_interrupt_handler(eth);
			EXPECT_EQ(events, 1);
			// Reading the ISR register clears it, so the bit has to be set again before the next
			// interrupt is simulated.
			EXPECT_EQ(dev.regs[Device::kIsrOffset], 0) << "the status was read";
			ovx_eth_link_load(eth, &link);
			EXPECT_EQ(link.link_status, OVX_ETH_LINK_UP);
			/* The configuration changed but the link did not: no event. */
			dev.regs[Device::kIsrOffset] = VIRTIO_PCI_ISR_CONFIG;
			virtio_interrupt_handler(eth);
			// An event needs both the configuration bit and a changed link, so the count stays at
			// 1.
			EXPECT_EQ(events, 1);
		}

		virtio_dev_stop(eth);
		ovx_eth_link_load(eth, &link);
		uint64_t word;
		// Copies the whole 8-byte link, so that every field is compared with zero at once.
		memcpy(&word, &link, sizeof(word));
		EXPECT_EQ(word, 0u) << "stopped: down, speed 0";
		// events lives only for this pass, so the callback holding its address must go before the
		// pass ends.
		ovx_eth_dev_callback_unregister(eth->data->port_id, OVX_ETH_EVENT_INTR_LSC, count_event, &events);
		drop_port(eth, dev);
	}
}

// Receive offloads are reported from the offer because configure can still negotiate them later.
// Transmit offloads count only once negotiated, and TSO needs both HOST_TSO4 and HOST_TSO6, as the
// last case shows.
TEST_F(VirtioInit, InformationFollowsTheOfferForReceiveAndTheNegotiationForTransmit)
{
	struct Case {
		uint64_t offered;
		uint64_t rx_capa, tx_capa;
	} cases[] = {
		{0, 0, 0},
		/* Offered but never requested by default: receive offloads still
		 * show; transmit ones need negotiation. */
		{bit(VIRTIO_NET_F_GUEST_CSUM) | bit(VIRTIO_NET_F_GUEST_TSO4) | bit(VIRTIO_NET_F_GUEST_TSO6),
		 OVX_ETH_RX_OFFLOAD_UDP_CKSUM | OVX_ETH_RX_OFFLOAD_TCP_CKSUM | OVX_ETH_RX_OFFLOAD_TCP_LRO, 0},
		{bit(VIRTIO_NET_F_CSUM) | bit(VIRTIO_NET_F_HOST_TSO4) | bit(VIRTIO_NET_F_HOST_TSO6), 0,
		 OVX_ETH_TX_OFFLOAD_UDP_CKSUM | OVX_ETH_TX_OFFLOAD_TCP_CKSUM | OVX_ETH_TX_OFFLOAD_TCP_TSO},
		{bit(VIRTIO_NET_F_CSUM) | bit(VIRTIO_NET_F_HOST_TSO4), 0,
		 OVX_ETH_TX_OFFLOAD_UDP_CKSUM | OVX_ETH_TX_OFFLOAD_TCP_CKSUM},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.offered);
		Device dev;
		dev.device_features = bit(VIRTIO_F_VERSION_1) | bit(VIRTIO_NET_F_MAC) | c.offered;
		ovx_eth_dev *eth = make_port(dev);
		ASSERT_NE(eth, nullptr);
		ASSERT_EQ(virtio_init_device(eth, VIRTIO_PMD_DEFAULT_GUEST_FEATURES), 0);
		ovx_eth_dev_info info{};
		virtio_dev_info_get(eth, &info);
		EXPECT_EQ(info.rx_offload_capa, c.rx_capa);
		EXPECT_EQ(info.tx_offload_capa, c.tx_capa);
		// Without MQ the port has a single queue pair.
		EXPECT_EQ(info.max_rx_queues, 1);
		EXPECT_EQ(info.max_tx_queues, 1);
		EXPECT_EQ(info.max_mac_addrs, 64u);
		EXPECT_EQ(info.min_rx_bufsize, 64u);
		EXPECT_EQ(info.max_rx_pktlen, 9728u);
		EXPECT_EQ(info.speed_capa, (uint32_t)OVX_ETH_LINK_SPEED_10G);
		EXPECT_EQ(info.default_txconf.txq_flags, 0x0F00u);
		drop_port(eth, dev);
	}
}

// The mask names the setting that changed and the wanted value is read from the port
// configuration, so the configuration has to be written before each call.
TEST_F(VirtioInit, VlanOffloadSwitch)
{
	Device dev;
	dev.device_features = bit(VIRTIO_F_VERSION_1) | bit(VIRTIO_NET_F_MAC);
	ovx_eth_dev *eth = make_port(dev);
	ASSERT_NE(eth, nullptr);
	auto *hw = static_cast<virtio_hw *>(eth->data->dev_private);
	ASSERT_EQ(virtio_init_device(eth, VIRTIO_PMD_DEFAULT_GUEST_FEATURES), 0);
	eth->data->conf.rxmode.hw_vlan_strip = 1;
	EXPECT_EQ(virtio_dev_vlan_offload_set(eth, OVX_ETH_VLAN_STRIP_MASK), 0);
	EXPECT_EQ(hw->vlan_strip, 1);
	eth->data->conf.rxmode.hw_vlan_filter = 1;
	EXPECT_EQ(virtio_dev_vlan_offload_set(eth, OVX_ETH_VLAN_FILTER_MASK), -ENOTSUP);
	eth->data->conf.rxmode.hw_vlan_strip = 0;
	// hw_vlan_filter is still set in the configuration, but the mask names only stripping, so the
	// call succeeds.
	EXPECT_EQ(virtio_dev_vlan_offload_set(eth, OVX_ETH_VLAN_STRIP_MASK), 0);
	EXPECT_EQ(hw->vlan_strip, 0);
	drop_port(eth, dev);
}

// Goes through the generic ethdev calls instead of the driver's functions, from configure to
// close, and then checks that buffers, queues and zones are gone.
TEST_F(VirtioInit, WholePortThroughTheClassLeavesNothingBehind)
{
	Device dev;
	dev.device_features = bit(VIRTIO_F_VERSION_1) | bit(VIRTIO_NET_F_MAC) | bit(VIRTIO_NET_F_STATUS);
	const uint16_t up = VIRTIO_NET_S_LINK_UP;
	memcpy(dev.devcfg() + VIRTIO_NET_CONFIG_STATUS_OFF, &up, 2);
	ovx_eth_dev *eth = make_port(dev);
	ASSERT_NE(eth, nullptr);
	// The generic calls reach the driver through this table, so it must be set before the first of
	// them.
	eth->dev_ops = &virtio_eth_dev_ops;
	auto *hw = static_cast<virtio_hw *>(eth->data->dev_private);
	ASSERT_EQ(virtio_init_device(eth, VIRTIO_PMD_DEFAULT_GUEST_FEATURES), 0);
	ovx_mempool *pool = ovx_pktmbuf_pool_create("vport_pool", 511, 0, 0, OVX_MBUF_DEFAULT_BUF_SIZE, 0);
	ASSERT_NE(pool, nullptr);
	const uint16_t port = eth->data->port_id;

	ovx_eth_conf conf{};
	ASSERT_EQ(ovx_eth_dev_configure(port, 1, 1, &conf), 0);
	// A descriptor count of 0 takes the size the device gives, 256, as the available index shows
	// after the start.
	ASSERT_EQ(ovx_eth_rx_queue_setup(port, 0, 0, 0, nullptr, pool), 0);
	ovx_eth_txconf txconf{};
	txconf.txq_flags = 0x0F01;
	ASSERT_EQ(ovx_eth_tx_queue_setup(port, 0, 0, 0, &txconf), 0);
	ASSERT_EQ(ovx_eth_dev_start(port), 0);

	/* Every receive descriptor is offered; the bursts match the paths. */
	virtqueue *rx = hw->vqs[0];
	EXPECT_EQ(rx->vq_ring.avail->idx, 256);
	EXPECT_EQ(ovx_mempool_avail_count(pool), 511u - 256u);
	// Which burst function is chosen depends on flags in hw, so the expectation follows them and
	// holds on either path.
	EXPECT_EQ(eth->rx_burst, hw->vector_rx ? virtio_recv_pkts_vec : virtio_recv_pkts);
	EXPECT_EQ(eth->tx_burst, hw->simple_tx ? virtio_xmit_pkts_simple : virtio_xmit_pkts);
	ovx_eth_link link;
	ovx_eth_link_get_nowait(port, &link);
	EXPECT_EQ(link.link_status, OVX_ETH_LINK_UP);
	ovx_mbuf *pkts[8];
	EXPECT_EQ(ovx_eth_rx_burst(port, 0, pkts, 8), 0) << "nothing received yet";

	ovx_eth_dev_stop(port);
	ovx_eth_link_get_nowait(port, &link);
	EXPECT_EQ(link.link_status, OVX_ETH_LINK_DOWN);
	// A burst on a stopped port must still be callable and return no packets.
	EXPECT_EQ(ovx_eth_rx_burst(port, 0, pkts, 8), 0);

	ovx_eth_dev_close(port);
	EXPECT_EQ(hw->vqs, nullptr);
	// 255 buffers were left in the pool while 256 sat in the receive ring; close has to return
	// those for the count to be 511 again.
	EXPECT_EQ(ovx_mempool_avail_count(pool), 511u) << "every receive buffer came back";
	const std::string zone = "port" + std::to_string(port) + "_vq0";
	EXPECT_EQ(ovx_memzone_lookup(zone.c_str()), nullptr);
	EXPECT_EQ(dev.statuses.back(), 0) << "the device was reset";
	drop_port(eth, dev);
	// Freed last, because the receive queue draws its buffers from this pool.
	ovx_mempool_free(pool);
}

TEST_F(VirtioInit, RemoveOfAnUnknownDevice)
{
	ovx_pci_device pci{};
	// No port was created for this PCI address, so the lookup during removal must fail.
	snprintf(pci.name, sizeof(pci.name), "0000:00:1f.7");
	EXPECT_EQ(eth_virtio_pci_remove(&pci), -ENODEV);
}

} // namespace
