/*
 * Drives the control-queue sender and the port operations built on it against an in-process
 * device. Sending a command rings the doorbell, which runs the device on the caller's own stack,
 * so the answer is normally in the used ring before the sender starts to wait for it. The device
 * records the command and its data, and the tests compare that record, the returned status and the
 * count of free descriptors. The fixture wires this up through a global device pointer and one
 * entry of the global port table, so only one fixture may be alive at a time.
 */
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_memzone.h"
#include "virtio_cvq.h"
#include "virtio_hw.h"
#include "virtio_pci.h"

using namespace ovx::virtio;

namespace {

// ok and error both complete the command and differ in the status byte. never takes the command
// but returns nothing; bad_id reports success under an id that is not the chain's head.
enum class Answer { ok, error, never, bad_id };

/* The device side of a control queue, run from the doorbell. */
struct ControlDevice {
	Answer answer = Answer::ok;
	std::vector<uint32_t> seen_lens; /* data segments of the last command */
	std::vector<uint8_t> seen_data;
	int commands = 0;
	uint8_t cls = 0, cmd = 0;
	// Runs freely and is masked only when indexing, so it can be compared directly with the 16-bit
	// avail index, also after a wrap.
	uint16_t last_avail = 0;

	void serve(virtqueue *vq)
	{
		vring &r = vq->vq_ring;
		while (last_avail != r.avail->idx) {
			const uint16_t head = r.avail->ring[last_avail++ & (r.num - 1)];
			seen_lens.clear();
			seen_data.clear();
			commands++;
			uint16_t i = head;
			const auto *h = reinterpret_cast<const virtio_net_ctrl_hdr *>(r.desc[i].addr);
			cls = h->cls;
			cmd = h->cmd;
			for (;;) {
				// Steps past the header before looking at flags, so the header's length is never
				// recorded. Device-readable descriptors are data; the first writable one is the
				// status byte and ends the walk.
				i = r.desc[i].next;
				if (r.desc[i].flags & VRING_DESC_F_WRITE)
					break;
				seen_lens.push_back(r.desc[i].len);
				const auto *d = reinterpret_cast<const uint8_t *>(r.desc[i].addr);
				seen_data.insert(seen_data.end(), d, d + r.desc[i].len);
			}
			// last_avail has already moved on, so a later doorbell does not serve this command
			// again.
			if (answer == Answer::never)
				return;
			*reinterpret_cast<uint8_t *>(r.desc[i].addr) = answer == Answer::error ? VIRTIO_NET_ERR : VIRTIO_NET_OK;
			vring_used_elem &e = r.used->ring[r.used->idx & (r.num - 1)];
			e.id = answer == Answer::bad_id ? 0x4000 : head;
			e.len = 1;
			// Published last, with release order, so that whoever sees the new index also sees the
			// status byte and the used element.
			__atomic_store_n(&r.used->idx, (uint16_t)(r.used->idx + 1), __ATOMIC_RELEASE);
		}
	}
};

// The doorbell callback carries no device context, so it finds the device here.
ControlDevice *g_device;

void doorbell(virtio_hw *, virtqueue *vq) { g_device->serve(vq); }

// Only the last entry, the queue notification, is filled in; an operation that needed another one
// would call through null.
const virtio_pci_ops device_ops = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
				   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, doorbell};

constexpr uint16_t kPort = 7;

// The record, the port and the zone point at each other by address, so a fixture must stay where
// it was built.
struct CvqFixture {
	virtio_hw hw{};
	void *rec = nullptr;
	void *block = nullptr;
	alignas(64) uint8_t zone[4096] = {};
	ovx_memzone mz{};
	virtqueue *vq = nullptr;
	ControlDevice dev;

	explicit CvqFixture(uint32_t n)
	{
		rec = calloc(1, sizeof(virtqueue) + sizeof(vq_desc_slot) * n);
		block = aligned_alloc(4096, vring_size(n));
		vq = static_cast<virtqueue *>(rec);
		// Virtual addresses serve as bus addresses, here and for the zone below, because the
		// device dereferences descriptor addresses as plain pointers.
		EXPECT_EQ(vq_ring_init(vq, block, (uintptr_t)block, n), 0);
		hw.port_id = kPort;
		vq->port_hw = &hw;
		mz.addr = zone;
		vq->cq.vq = vq;
		vq->cq.virtio_net_hdr_mz = &mz;
		vq->cq.virtio_net_hdr_mem = (uintptr_t)zone;
		virtio_hw_internal[kPort].ops = &device_ops;
		g_device = &dev;
	}
	~CvqFixture()
	{
		virtio_hw_internal[kPort].ops = nullptr;
		g_device = nullptr;
		free(block);
		free(rec);
	}
};

virtio_ctrl_msg command(uint8_t cls, uint8_t cmd)
{
	virtio_ctrl_msg m{};
	m.hdr.cls = cls;
	m.hdr.cmd = cmd;
	return m;
}

} // namespace

TEST(VirtioControlQueue, CommandsTravelAndDescriptorsComeBack)
{
	CvqFixture f(8);
	virtio_ctrl_msg m = command(VIRTIO_NET_CTRL_RX, VIRTIO_NET_CTRL_RX_PROMISC);
	m.data[0] = 1;
	const int one[] = {1};
	EXPECT_EQ(virtio_send_command(&f.vq->cq, &m, one, 1), VIRTIO_NET_OK);
	EXPECT_EQ(f.dev.cls, VIRTIO_NET_CTRL_RX);
	EXPECT_EQ(f.dev.seen_lens, std::vector<uint32_t>{1});
	EXPECT_EQ(f.vq->free_count, 8);

	/* Two tables: 64 unicast entries, none multicast. */
	m = command(VIRTIO_NET_CTRL_MAC, VIRTIO_NET_CTRL_MAC_TABLE_SET);
	// A table is a 4-byte count followed by 6-byte addresses: 4 + 6 * 64 = 388 bytes, and 4 bytes
	// for an empty one.
	const int two[] = {4 + 6 * 64, 4};
	EXPECT_EQ(virtio_send_command(&f.vq->cq, &m, two, 2), VIRTIO_NET_OK);
	EXPECT_EQ(f.dev.seen_lens, (std::vector<uint32_t>{4 + 6 * 64, 4}));
	EXPECT_EQ(f.vq->free_count, 8);

	f.dev.answer = Answer::error;
	EXPECT_EQ(virtio_send_command(&f.vq->cq, &m, two, 2), VIRTIO_NET_ERR);
	/* Many commands in a row keep the free chain whole. */
	f.dev.answer = Answer::ok;
	// Alternates chains of four and three descriptors, 140 in total through a ring of 8, so a
	// single descriptor not returned would soon exhaust it.
	for (int k = 0; k < 40; k++)
		ASSERT_EQ(virtio_send_command(&f.vq->cq, &m, k % 2 ? one : two, k % 2 ? 1 : 2), 0) << k;
	EXPECT_EQ(f.vq->free_count, 8);
}

TEST(VirtioControlQueue, RefusedWithoutQueueRoomOrFittingData)
{
	struct Case {
		uint32_t n;
		// A command needs a header, its data segments and a status descriptor: three or four here,
		// against a ring of two.
		int segs;
	} cases[] = {{2, 1}, {2, 2}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.segs);
		CvqFixture f(c.n);
		virtio_ctrl_msg m = command(VIRTIO_NET_CTRL_MAC, VIRTIO_NET_CTRL_MAC_TABLE_SET);
		const int lens[] = {10, 4};
		EXPECT_EQ(virtio_send_command(&f.vq->cq, &m, lens, c.segs), -1);
		// command() zeroes the status, so the pending value shows that the call marked the message
		// before refusing it.
		EXPECT_EQ(m.status, VIRTIO_NET_ACK_PENDING);
	}
	/* Three free descriptors take a one-segment command, not a two-table one. */
	CvqFixture f(4);
	virtio_ctrl_msg m = command(VIRTIO_NET_CTRL_MAC, VIRTIO_NET_CTRL_MAC_TABLE_SET);
	f.vq->free_count = 3;
	const int two[] = {10, 4};
	EXPECT_EQ(virtio_send_command(&f.vq->cq, &m, two, 2), -1);
	const int big[] = {2040, 20};
	// Room is back to the four descriptors needed, so the refusal comes from the 2060 bytes of
	// data.
	f.vq->free_count = 4;
	EXPECT_EQ(virtio_send_command(&f.vq->cq, &m, big, 2), -1) << "data beyond the message";
	EXPECT_EQ(virtio_send_command(nullptr, &m, two, 2), -1);
}

TEST(VirtioControlQueue, SilentOrConfusedDeviceDoesNotHangOrCorrupt)
{
	CvqFixture f(8);
	virtio_ctrl_msg m = command(VIRTIO_NET_CTRL_MQ, VIRTIO_NET_CTRL_MQ_VQ_PAIRS_SET);
	const int one[] = {2};

	f.dev.answer = Answer::bad_id;
	EXPECT_EQ(virtio_send_command(&f.vq->cq, &m, one, 1), VIRTIO_NET_OK);
	// 8 - 3 = 5. That still leaves enough for the next command, which therefore fails by waiting
	// and not for lack of room.
	EXPECT_EQ(f.vq->free_count, 5) << "a chain the device misnamed stays out";

	f.dev.answer = Answer::never;
	const auto t0 = std::chrono::steady_clock::now();
	EXPECT_EQ(virtio_send_command(&f.vq->cq, &m, one, 1), -1);
	const auto waited = std::chrono::steady_clock::now() - t0;
	// A refusal also returns -1; the elapsed time tells a real wait from an early return.
	EXPECT_GE(waited, std::chrono::milliseconds(900));
}

namespace {

/* A port whose control queue is served by ControlDevice. */
struct CvqPort : CvqFixture {
	ovx_ether_addr addrs[VIRTIO_MAX_MAC_ADDRS] = {};
	ovx_eth_dev_data data{};
	ovx_eth_dev eth{};
	CvqPort() : CvqFixture(8)
	{
		hw.ctrl = &vq->cq;
		hw.features = (1ULL << VIRTIO_NET_F_CTRL_VQ) | (1ULL << VIRTIO_NET_F_CTRL_RX) |
			      (1ULL << VIRTIO_NET_F_CTRL_MAC_ADDR) | (1ULL << VIRTIO_NET_F_CTRL_VLAN);
		data.dev_private = &hw;
		data.mac_addrs = addrs;
		eth.data = &data;
	}
};

// Does no bounds check: callers first assert the segment lengths, which fix how much data there
// is.
uint32_t u32_at(const std::vector<uint8_t> &v, size_t off)
{
	uint32_t x;
	memcpy(&x, v.data() + off, 4);
	return x;
}

} // namespace

TEST(VirtioControlQueue, AddressFilterTables)
{
	CvqPort p;
	/* Added into 64 empty slots: 64 unicast entries, 63 of them zero. */
	ovx_ether_addr a = {{0x02, 0, 0, 0, 0, 0x0a}};
	ASSERT_EQ(virtio_mac_addr_add(&p.eth, &a, 0, 0), 0);
	ASSERT_EQ(p.dev.seen_lens, (std::vector<uint32_t>{4 + 6 * 64, 4}));
	EXPECT_EQ(u32_at(p.dev.seen_data, 0), 64u);
	EXPECT_EQ(memcmp(p.dev.seen_data.data() + 4, a.addr_bytes, 6), 0);
	// The multicast table starts right after the 388 unicast bytes, and its count is zero.
	EXPECT_EQ(u32_at(p.dev.seen_data, 4 + 6 * 64), 0u);

	/* Removal sends only the non-zero addresses left. */
	p.addrs[0] = a;
	p.addrs[1] = {{0x02, 0, 0, 0, 0, 0x0b}};
	p.addrs[2] = {{0x01, 0x00, 0x5e, 0, 0, 0x01}};
	virtio_mac_addr_remove(&p.eth, 0);
	// Entry 0 is left out. Of the other two, the low bit of the first byte sorts 0x02 into the
	// unicast table and 0x01 into the multicast one, 4 + 6 bytes each.
	ASSERT_EQ(p.dev.seen_lens, (std::vector<uint32_t>{4 + 6, 4 + 6}));
	EXPECT_EQ(p.dev.seen_data[4 + 5], 0x0b);
	EXPECT_EQ(p.dev.seen_data[10 + 4], 0x01);

	// 64 is the first index past the table. Removal returns nothing, so the command count shows
	// that it sent nothing.
	EXPECT_EQ(virtio_mac_addr_add(&p.eth, &a, 64, 0), -EINVAL);
	const int before = p.dev.commands;
	virtio_mac_addr_remove(&p.eth, 64);
	EXPECT_EQ(p.dev.commands, before);

	p.hw.features &= ~(1ULL << VIRTIO_NET_F_CTRL_MAC_ADDR);
	EXPECT_LT(virtio_mac_addr_add(&p.eth, &a, 1, 0), 0);
}

TEST(VirtioControlQueue, ModeVlanAndQueuePairCommands)
{
	CvqPort p;
	virtio_dev_promiscuous_enable(&p.eth);
	EXPECT_EQ(p.dev.cls, VIRTIO_NET_CTRL_RX);
	EXPECT_EQ(p.dev.cmd, VIRTIO_NET_CTRL_RX_PROMISC);
	EXPECT_EQ(p.dev.seen_data, std::vector<uint8_t>{1});
	virtio_dev_allmulticast_disable(&p.eth);
	EXPECT_EQ(p.dev.cmd, VIRTIO_NET_CTRL_RX_ALLMULTI);
	EXPECT_EQ(p.dev.seen_data, std::vector<uint8_t>{0});

	EXPECT_EQ(virtio_vlan_filter_set(&p.eth, 100, 0), 0);
	EXPECT_EQ(p.dev.cmd, VIRTIO_NET_CTRL_VLAN_DEL);
	// The VLAN id travels as two bytes, low byte first.
	EXPECT_EQ(p.dev.seen_data, (std::vector<uint8_t>{100, 0}));

	EXPECT_EQ(virtio_set_multiple_queues(&p.eth, 4), 0);
	EXPECT_EQ(p.dev.cls, VIRTIO_NET_CTRL_MQ);
	p.dev.answer = Answer::error;
	// The same device error comes back as -EINVAL here but as the raw status from the VLAN call.
	EXPECT_EQ(virtio_set_multiple_queues(&p.eth, 4), -EINVAL);
	EXPECT_EQ(virtio_vlan_filter_set(&p.eth, 5, 1), VIRTIO_NET_ERR);

	// The control queue stays attached, so the cleared feature bits alone stop these commands.
	p.hw.features = 0;
	const int before = p.dev.commands;
	virtio_dev_promiscuous_disable(&p.eth);
	EXPECT_EQ(p.dev.commands, before);
	EXPECT_EQ(virtio_vlan_filter_set(&p.eth, 5, 1), -ENOTSUP);
}
