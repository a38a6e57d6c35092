// Port registry: allocation limits, id reuse, deferred ports, lookup by
// name, release of private-copy ports and the descriptor-ring zones.
#include <string.h>

#include "ethdev_fixture.h"
#include "ovx_malloc.h"
#include "ovx_memzone.h"

namespace {

using EthdevRegistry = EthdevTest;

TEST_F(EthdevRegistry, ThirtyThirdPortAndDuplicateNameRefused)
{
	char name[32];
	for (int i = 0; i < OVX_MAX_ETHPORTS; i++) {
		snprintf(name, sizeof(name), "net_mock%d", i);
		ASSERT_NE(create(name), nullptr) << i;
	}
	EXPECT_EQ(ovx_eth_dev_allocate("net_mock_extra"), nullptr);
	EXPECT_EQ(ovx_eth_dev_count(), OVX_MAX_ETHPORTS);

	destroy(ports_.back());
	EXPECT_EQ(ovx_eth_dev_allocate("net_mock0"), nullptr) << "name held by an attached port";
}

TEST_F(EthdevRegistry, NamesCompareInTheirStoredForm)
{
	std::string base(63, 'a');
	ASSERT_NE(create((base + "1").c_str()), nullptr);
	// Stored as the first 63 characters: the same port name.
	EXPECT_EQ(ovx_eth_dev_allocate((base + "2").c_str()), nullptr);
	EXPECT_NE(ovx_eth_dev_allocated((base + "3").c_str()), nullptr);
}

TEST_F(EthdevRegistry, ReleasedIdIsReusedWithAFreshRecord)
{
	for (const char *n : {"p0", "p1", "p2", "p3", "p4"})
		ASSERT_NE(create(n), nullptr);
	struct mock_eth_port *p3 = ports_[3];
	ASSERT_EQ(p3->port_id, 3);
	p3->dev->data->mtu = 9000;
	p3->dev->data->dev_flags = 0xff;
	destroy(p3);
	EXPECT_EQ(ovx_eth_dev_is_valid_port(3), 0);

	struct ovx_eth_dev *dev = ovx_eth_dev_allocate("again");
	ASSERT_NE(dev, nullptr);
	EXPECT_EQ(dev->data->port_id, 3);
	EXPECT_EQ(dev->data->mtu, 1500);
	struct ovx_eth_dev_data expect = {};
	snprintf(expect.name, sizeof(expect.name), "again");
	expect.mtu = 1500;
	expect.port_id = 3;
	EXPECT_EQ(memcmp(dev->data, &expect, sizeof(expect)), 0) << "every other field zero";
	ovx_eth_dev_release_port(dev);
}

TEST_F(EthdevRegistry, DeferredPortsAreValidButNotIterated)
{
	for (const char *n : {"a0", "a1", "a2", "a3"})
		ASSERT_NE(create(n), nullptr);
	ovx_eth_devices[1].state = OVX_ETH_DEV_DEFERRED;
	ovx_eth_devices[2].state = OVX_ETH_DEV_DEFERRED;

	std::vector<uint16_t> seen;
	uint16_t p;
	OVX_ETH_FOREACH_DEV(p) seen.push_back(p);
	EXPECT_EQ(seen, (std::vector<uint16_t>{0, 3}));
	EXPECT_EQ(ovx_eth_find_next(1), 3);
	EXPECT_EQ(ovx_eth_find_next(4), OVX_MAX_ETHPORTS);
	EXPECT_EQ(ovx_eth_find_next(200), OVX_MAX_ETHPORTS);
	EXPECT_EQ(ovx_eth_dev_count(), 2);
	EXPECT_EQ(ovx_eth_dev_is_valid_port(1), 1);
	EXPECT_EQ(ovx_eth_dev_is_valid_port(4), 0);
	EXPECT_EQ(ovx_eth_dev_is_valid_port(OVX_MAX_ETHPORTS), 0);
	// A deferred port neither blocks its name nor is found by it.
	EXPECT_EQ(ovx_eth_dev_allocated("a1"), nullptr);
	uint16_t id = 99;
	EXPECT_EQ(ovx_eth_dev_get_port_by_name("a1", &id), -ENODEV);
	ovx_eth_devices[1].state = OVX_ETH_DEV_ATTACHED;
	ovx_eth_devices[2].state = OVX_ETH_DEV_ATTACHED;
}

TEST_F(EthdevRegistry, PortByNamePrefersExactMatch)
{
	for (const char *n : {"net_tap10", "net_tap1", "net_ring0"})
		ASSERT_NE(create(n), nullptr);
	struct Case {
		const char *name;
		int ret;
		uint16_t port;
	} cases[] = {
		{"net_tap1", 0, 1},  // not net_tap10, which comes first
		{"net_tap10", 0, 0},
		{"net_ta", 0, 0},    // prefix: first in id order
		{"net_ring", 0, 2},
		{"", 0, 0},          // empty: first attached port
		{"net_tap2", -ENODEV, 0},
	};
	for (const Case &c : cases) {
		uint16_t id = 0;
		EXPECT_EQ(ovx_eth_dev_get_port_by_name(c.name, &id), c.ret) << c.name;
		if (c.ret == 0) {
			EXPECT_EQ(id, c.port) << c.name;
		}
	}
	uint16_t id;
	EXPECT_EQ(ovx_eth_dev_get_port_by_name(nullptr, &id), -EINVAL);
	EXPECT_EQ(ovx_eth_dev_get_port_by_name("x", nullptr), -EINVAL);

	char name[OVX_ETH_NAME_MAX_LEN];
	EXPECT_EQ(ovx_eth_dev_get_name_by_port(1, name), 0);
	EXPECT_STREQ(name, "net_tap1");
	EXPECT_EQ(ovx_eth_dev_get_name_by_port(5, name), -EINVAL);
	EXPECT_EQ(ovx_eth_dev_get_name_by_port(1, nullptr), -EINVAL);
}

// A driver that runs its port on a private heap copy of the data record
// still frees the shared record of its id on release.
TEST_F(EthdevRegistry, ReleaseOfPrivateCopyFreesTheSharedRecord)
{
	for (int cycle = 0; cycle < 3 * OVX_MAX_ETHPORTS; cycle++) {
		struct ovx_eth_dev *dev = ovx_eth_dev_allocate("net_private");
		ASSERT_NE(dev, nullptr) << "cycle " << cycle;
		auto *copy = static_cast<struct ovx_eth_dev_data *>(
			ovx_zmalloc("copy", sizeof(struct ovx_eth_dev_data), 64));
		ASSERT_NE(copy, nullptr);
		*copy = *dev->data;
		dev->data = copy;
		ASSERT_EQ(ovx_eth_dev_release_port(dev), 0);
		ovx_free(copy);
	}
	EXPECT_EQ(ovx_eth_dev_release_port(nullptr), -EINVAL);
}

TEST_F(EthdevRegistry, SocketAndSecurityContextOfInvalidPorts)
{
	struct mock_eth_port *m = create("s0");
	ASSERT_NE(m, nullptr);
	m->dev->data->numa_node = 1;
	EXPECT_EQ(ovx_eth_dev_socket_id(m->port_id), 1);
	EXPECT_EQ(ovx_eth_dev_socket_id(7), -1);
	EXPECT_EQ(ovx_eth_dev_get_sec_ctx(7), nullptr);
}

TEST_F(EthdevRegistry, DmaZoneIsReusedOnlyWhenLargeEnough)
{
	struct mock_eth_port *m = create("dma0");
	ASSERT_NE(m, nullptr);
	const struct ovx_memzone *a = ovx_eth_dma_zone_reserve(m->dev, "rx_ring", 2, 4096, 128, 0);
	ASSERT_NE(a, nullptr);
	EXPECT_STREQ(a->name, "net_mock_rx_ring_0_2");
	EXPECT_EQ(ovx_eth_dma_zone_reserve(m->dev, "rx_ring", 2, 2048, 64, 0), a) << "smaller: same zone";

	// More descriptors than the zone holds: a new zone of the new size.
	const struct ovx_memzone *b = ovx_eth_dma_zone_reserve(m->dev, "rx_ring", 2, 65536, 4096, 0);
	ASSERT_NE(b, nullptr);
	EXPECT_GE(b->len, 65536u);
	EXPECT_EQ(b->addr_64 % 4096, 0u);
	EXPECT_EQ(ovx_memzone_lookup("net_mock_rx_ring_0_2"), b);

	// Names are cut to 31 characters.
	const struct ovx_memzone *c =
		ovx_eth_dma_zone_reserve(m->dev, "a_very_long_ring_name_indeed", 7, 1024, 64, 0);
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(strlen(c->name), 31u);
	ovx_memzone_free(b);
	ovx_memzone_free(c);
}

} // namespace

namespace {

TEST_F(EthdevRegistry, DetachRefusals)
{
	struct mock_eth_port *m = create("bonded0");
	char name[OVX_ETH_NAME_MAX_LEN] = "untouched";
	m->dev->data->dev_flags |= OVX_ETH_DEV_BONDED_SLAVE;
	EXPECT_EQ(ovx_eth_dev_detach(m->port_id, name), -ENOTSUP);
	EXPECT_STREQ(name, "untouched");
	EXPECT_EQ(ovx_eth_dev_is_valid_port(m->port_id), 1);
	EXPECT_EQ(ovx_eth_dev_detach(m->port_id, nullptr), -EINVAL);
	EXPECT_EQ(ovx_eth_dev_detach(9, name), -EINVAL);
	EXPECT_EQ(ovx_eth_dev_detach(OVX_MAX_ETHPORTS, name), -EINVAL);

	uint16_t port = 77;
	EXPECT_EQ(ovx_eth_dev_attach(nullptr, &port), -EINVAL);
	EXPECT_EQ(ovx_eth_dev_attach("net_mock_x", nullptr), -EINVAL);
	EXPECT_LT(ovx_eth_dev_attach("no_such_bus_device0,a=1", &port), 0);
	EXPECT_EQ(port, 77) << "left untouched";
}

} // namespace

#include "ovx_bus_vdev.h"

namespace {

// A virtual-device driver that makes a mock port for every device, except
// for names containing "noport".
int hp_probe(struct ovx_vdev_device *vdev)
{
	const char *name = ovx_vdev_device_name(vdev);
	if (strstr(name, "noport") != nullptr)
		return 0;
	struct mock_eth_port *m = mock_eth_create(name, nullptr);
	if (m == nullptr)
		return -ENOMEM;
	m->dev->device = &vdev->device;
	return 0;
}

int hp_remove(struct ovx_vdev_device *vdev)
{
	struct ovx_eth_dev *dev = ovx_eth_dev_allocated(ovx_vdev_device_name(vdev));
	if (dev != nullptr)
		mock_eth_destroy(mock_eth_of(dev->data->port_id));
	return 0;
}

struct ovx_vdev_driver hp_driver = {{nullptr, nullptr}, {{nullptr, nullptr}, "net_hp", nullptr}, hp_probe, hp_remove};

TEST_F(EthdevRegistry, HotPlugAttachAndDetach)
{
	ovx_vdev_register(&hp_driver);
	ASSERT_NE(create("first"), nullptr);

	uint16_t port = 77;
	ASSERT_EQ(ovx_eth_dev_attach("net_hp0,a=1", &port), 0);
	EXPECT_EQ(port, 1);
	EXPECT_EQ(ovx_eth_dev_count(), 2);
	struct ovx_eth_dev_info info;
	ovx_eth_dev_info_get(port, &info);
	EXPECT_STREQ(info.driver_name, "net_hp");

	char name[OVX_ETH_NAME_MAX_LEN];
	ASSERT_EQ(ovx_eth_dev_detach(port, name), 0);
	EXPECT_STREQ(name, "net_hp0");
	EXPECT_EQ(ovx_eth_dev_is_valid_port(port), 0);
	EXPECT_EQ(ovx_eth_dev_count(), 1);

	// A device whose driver makes no port: -1, the id untouched.
	port = 77;
	EXPECT_EQ(ovx_eth_dev_attach("net_hpnoport0", &port), -1);
	EXPECT_EQ(port, 77);
	ovx_vdev_uninit("net_hpnoport0");
	ovx_vdev_unregister(&hp_driver);
}

} // namespace
