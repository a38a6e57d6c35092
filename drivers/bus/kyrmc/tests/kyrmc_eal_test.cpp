/*
 * The bus inside start-up: the board in place and DPRC set before
 * ovx_eal_init(), which scans and probes it. The DMA map and the shared
 * portal lock.
 */
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "mc_dpkg.h"
#include "mc_dpdmux.h"
#include "mc_dpni.h"
#include "mc_dpseci.h"
#include "mc_sys.h"
#include "ovx_malloc.h"
#include "zeda2_model_cmds.h"
#include "ovx_bus_kyrmc.h"
#include "ovx_memory.h"
#include "ovx_memzone.h"
#include "ovx_test_env.h"
#include "vfio_model.h"
#include "zeda2_fault_guard.h"
#include "zeda2_model.h"

namespace {

using ovx::zeda2_model::Board;
using ovx::zeda2_model::Topology;
using KyrmcEal = zeda2_test::FaultGuard;

// Start-up itself performs the mapping; the test then compares the container's map list with the
// memory layout. The topology has no dpni, so a map that depended on finding a network interface
// would leave the list short.
TEST_F(KyrmcEal, DmaMapCoversMemoryAndTheMsiPageWithoutANetworkInterface)
{
	ovx::platform::FakePciTree tree;
	Topology t;
	t.objects = {"dpbp.1", "dpio.2", "dpmcp.1"};
	Board board(tree, t);
	ASSERT_TRUE(board.ok());
	tree.activate();
	setenv("DPRC", t.container.c_str(), 1);
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);

	vfio_model::ContainerState st;
	ASSERT_EQ(vfio_model::group_container_state(t.iommu_group, &st), 0);
	unsigned msi = 0;
	// Counting matches instead of stopping at the first one means a page mapped twice also fails.
	for (const auto &m : st.dma)
		if (m.iova == 0x6030000 && m.size == 4096)
			msi++;
	EXPECT_EQ(msi, 1u) << "the MSI page, once";
	const struct ovx_memseg *seg = ovx_eal_get_physmem_layout();
	unsigned segs = 0;
	// The layout array ends either at OVX_MAX_MEMSEG or at the first entry whose address is null
	// and whose length is 0; an entry with only one of the two empty is still counted.
	for (unsigned i = 0; i < OVX_MAX_MEMSEG && (seg[i].addr != nullptr || seg[i].len != 0); i++) {
		segs++;
		bool found = false;
		for (const auto &m : st.dma)
			found |= m.vaddr == seg[i].addr_64 && m.iova == seg[i].addr_64 && m.size == seg[i].len;
		EXPECT_TRUE(found) << "segment " << i << " mapped at its virtual address";
	}
	EXPECT_GT(segs, 0u);
	// Each segment was found above and the MSI page was counted once, so a total of segs + 1
	// leaves no room for extra or split mappings. With two segments the list must hold exactly
	// three entries.
	EXPECT_EQ(st.dma.size(), segs + 1);

	// Start-up has already mapped everything, so this explicit call must succeed without adding
	// entries. The state is fetched again because st is a snapshot taken before the call.
	EXPECT_EQ(ovx_kyrmc_vfio_dmamap(), 0);
	ASSERT_EQ(vfio_model::group_container_state(t.iommu_group, &st), 0);
	EXPECT_EQ(st.dma.size(), segs + 1) << "a second call maps nothing";

	// The lock is looked up by its memzone name and compared by address, not by content: a private
	// copy of the lock would work inside this process but would exclude no other one.
	const struct ovx_memzone *mz = ovx_memzone_lookup("kyrmc_mc_portal_lock");
	ASSERT_NE(mz, nullptr);
	EXPECT_EQ(static_cast<void *>(mc_get_portal_lock()), mz->addr) << "every process takes the one lock word";
	unsetenv("DPRC");
}

// Carries one key profile the whole way: built as a struct, serialized into mapped memory, passed
// by address in a command, then read and parsed by the firmware model. The same command with an
// unmapped address shows that the reads really go through the container's map.
TEST_F(KyrmcEal, FirmwareReadsKeyImagesThroughTheContainer)
{
	ovx::platform::FakePciTree tree;
	Topology t;
	t.objects = {"dpni.1", "dpdmux.2", "dpmcp.1"};
	Board board(tree, t);
	ASSERT_TRUE(board.ok());
	tree.activate();
	setenv("DPRC", t.container.c_str(), 1);
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	ASSERT_NE(ovx_mcp_ptr_list, nullptr);
	// The portal list is filled during start-up, so it can be used only after args.init() has
	// succeeded. Its first entry carries every command of this test.
	struct mc_io io = {ovx_mcp_ptr_list[0]};
	uint16_t token = 0;
	ASSERT_EQ(dpni_open(&io, 0, 1, &token), 0);

	dpkg_profile_cfg prof{};
	prof.num_extracts = 2;
	prof.extracts[0].type = DPKG_EXTRACT_FROM_HDR;
	// The values reappear in the parsed profile below: protocol 6, the full-field kind as 2, field
	// 16 and, last, header index 1. Distinct numbers make swapped members visible.
	prof.extracts[0].extract.from_hdr = {6, DPKG_FULL_FIELD, 16, 0, 0, 1};
	prof.extracts[1].type = DPKG_EXTRACT_FROM_DATA;
	// Size comes first, then offset: 4 bytes starting at byte 20. The single mask byte 0xF0 is
	// compared below, while its second member, 2, is not.
	prof.extracts[1].extract.from_data = {4, 20};
	prof.extracts[1].num_of_byte_masks = 1;
	prof.extracts[1].masks[0] = {0xF0, 2};
	// The image has to come from the ovx heap, since only memory that start-up mapped can be read
	// by the firmware. The stack image further down is the counterexample.
	auto *img = static_cast<uint8_t *>(ovx_zmalloc("key", DPKG_KEY_IMAGE_SIZE, 64));
	ASSERT_NE(img, nullptr);
	ASSERT_EQ(dpkg_prepare_key_cfg(&prof, img), 0);
	dpni_rx_tc_dist_cfg dist{};
	dist.dist_size = 8;
	dist.key_cfg_iova = uint64_t(uintptr_t(img)); /* the bus maps memory at its virtual address */
	// Traffic class 3 is the slot that key_profile() is asked for next; the two numbers must stay
	// equal or the lookup reads a different class.
	ASSERT_EQ(dpni_set_rx_tc_dist(&io, 0, token, 3, &dist), 0);

	ovx::zeda2_model::KeyProfile k;
	ASSERT_TRUE(board.firmware().key_profile(ovx::zeda2_model::T_DPNI, 1, 3, &k));
	ASSERT_EQ(k.count, 2u);
	EXPECT_EQ(k.extracts[0].type, 0);
	EXPECT_EQ(k.extracts[0].prot, 6);
	EXPECT_EQ(k.extracts[0].kind, 2);
	EXPECT_EQ(k.extracts[0].field, 16u);
	EXPECT_EQ(k.extracts[0].hdr_index, 1);
	EXPECT_EQ(k.extracts[1].type, 1);
	EXPECT_EQ(k.extracts[1].size, 4);
	EXPECT_EQ(k.extracts[1].offset, 20);
	EXPECT_EQ(k.extracts[1].num_masks, 1);
	EXPECT_EQ(k.extracts[1].masks[0], 0xF0);
	EXPECT_EQ(board.firmware().dma_faults(), 0u);

	/* Memory the driver never mapped: the command fails and the fault is counted. */
	uint8_t stack_image[DPKG_KEY_IMAGE_SIZE] = {};
	// Only the address and the traffic class differ from the call that succeeded, so -EIO can be
	// put down to the mapping. The failed read must show up once in the board's own counter and
	// once in the claimed count.
	dist.key_cfg_iova = uint64_t(uintptr_t(stack_image));
	EXPECT_EQ(dpni_set_rx_tc_dist(&io, 0, token, 4, &dist), -EIO);
	EXPECT_EQ(board.firmware().dma_faults(), 1u);
	EXPECT_EQ(ovx::zeda2_model::claim_dma_faults(), 1u) << "provoked here";
	ovx_free(img);
}

// Without an IOMMU there is nothing to program, so the map call must report success and still
// leave the container's list empty. Callers therefore need no special case for this mode.
TEST_F(KyrmcEal, NoIommuMapsNothing)
{
	ovx::platform::FakePciTree tree;
	Topology t;
	t.objects = {"dpni.1", "dpmcp.1"};
	t.noiommu = true;
	Board board(tree, t);
	ASSERT_TRUE(board.ok());
	tree.activate();
	setenv("DPRC", t.container.c_str(), 1);
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	EXPECT_EQ(ovx_kyrmc_vfio_dmamap(), 0);
	vfio_model::ContainerState st;
	ASSERT_EQ(vfio_model::group_container_state(t.iommu_group, &st), 0);
	EXPECT_TRUE(st.dma.empty());
	EXPECT_EQ(st.iommu_type, 8);
	unsetenv("DPRC");
}

// Compares member by member, so a failure names the field and padding bytes play no part. EXPECT
// lets the remaining fields be checked after a mismatch. The dpseci test passes its own
// configuration type here too, so the two types must stay interchangeable.
void expect_same_cn(const dpni_congestion_notification_cfg &a, const dpni_congestion_notification_cfg &b)
{
	EXPECT_EQ(a.units, b.units);
	EXPECT_EQ(a.threshold_entry, b.threshold_entry);
	EXPECT_EQ(a.threshold_exit, b.threshold_exit);
	EXPECT_EQ(a.message_ctx, b.message_ctx);
	EXPECT_EQ(a.message_iova, b.message_iova);
	EXPECT_EQ(a.dest_cfg.dest_type, b.dest_cfg.dest_type);
	EXPECT_EQ(a.dest_cfg.dest_id, b.dest_cfg.dest_id);
	EXPECT_EQ(a.dest_cfg.priority, b.dest_cfg.priority);
	EXPECT_EQ(a.notification_mode, b.notification_mode);
}

/* The board of the round-trip tests, started as an operator would. */
class KyrmcRows : public zeda2_test::FaultGuard {
protected:
	void SetUp() override
	{
		// The base set-up runs first and its tear-down last, so the guard encloses everything the
		// fixture does. A fatal failure in here skips the test body, but TearDown() still runs.
		FaultGuard::SetUp();
		Topology t;
		// The ids are relied on by the tests: dpni.1 is opened below, dpbp.3 backs the buffer
		// pools, and dpseci.4 and dpdmux.5 are opened by the last test. Changing one means
		// changing the matching request names as well.
		t.objects = {"dpni.1", "dpbp.3", "dpseci.4", "dpdmux.5", "dpmcp.1"};
		board_ = std::make_unique<Board>(tree_, t);
		ASSERT_TRUE(board_->ok());
		tree_.activate();
		setenv("DPRC", t.container.c_str(), 1);
		ASSERT_GE(args_.init(), 0);
		ASSERT_NE(ovx_mcp_ptr_list, nullptr);
		io_.regs = ovx_mcp_ptr_list[0];
		ASSERT_EQ(dpni_open(&io_, 0, 1, &ni_), 0);
		// One zeroed 4096-byte block serves as mapped scratch memory; the tests divide it by fixed
		// offsets, so these must stay below 4096 and must not overlap.
		mem_ = static_cast<uint8_t *>(ovx_zmalloc("rows", 4096, 64));
		ASSERT_NE(mem_, nullptr);
	}
	void TearDown() override
	{
		ovx_free(mem_);
		unsetenv("DPRC");
		FaultGuard::TearDown();
	}
	/* What the firmware's table read from the last request of `row`. */
	void expect_request(const char *object, const char *row, const std::map<std::string, uint64_t> &want)
	{
		const auto got = board_->firmware().request(object, row);
		// Only the fields listed in `want` are compared; further fields the firmware read pass
		// unnoticed. A field that is absent gets its own message, so a wrong name is not mistaken
		// for a wrong value.
		for (const auto &kv : want) {
			auto it = got.find(kv.first);
			if (it == got.end())
				ADD_FAILURE() << row << ": the firmware read no " << kv.first;
			else
				EXPECT_EQ(it->second, kv.second) << row << ": " << kv.first;
		}
	}
	uint64_t iova(const void *p) const { return uint64_t(uintptr_t(p)); } /* mapped at its virtual address */

	// Members are destroyed in reverse order: the start-up arguments, then the board, then the
	// tree it was built on. Keep tree_ declared ahead of board_. The scratch block is already
	// released in TearDown(), before any of them goes.
	ovx::platform::FakePciTree tree_;
	std::unique_ptr<Board> board_;
	ovx_test::EalArgs args_;
	struct mc_io io_ = {};
	uint16_t ni_ = 0;
	uint8_t *mem_ = nullptr;
};

// Most settings are checked twice, once as the fields the firmware decoded and once through the
// matching getter. A setter and getter that share the same wrong layout would agree with each
// other, and only the decoded request would reveal it.
TEST_F(KyrmcRows, InterfaceSettingsRoundTrip)
{
	dpni_pools_cfg pools{};
	pools.num_dpbp = 2;
	pools.pools[0] = {3, 0x0F, 2048, 0};
	pools.pools[1] = {3, 0x01, 1024, 1};
	ASSERT_EQ(dpni_set_pools(&io_, 0, ni_, &pools), 0);
	// The backup flags travel as one bit per pool: pool 0 has flag 0 and pool 1 has flag 1, giving
	// 1 << 1 = 2. Both pools may name the same dpbp.3.
	expect_request("dpni.1", "dpni_set_pools",
		       {{"num_dpbp", 2}, {"backup", 2}, {"dpbp_id0", 3}, {"priority_mask0", 0x0F}, {"buffer_size0", 2048},
			{"dpbp_id1", 3}, {"priority_mask1", 1}, {"buffer_size1", 1024}});
	pools.pools[1].dpbp_id = 9;
	EXPECT_EQ(dpni_set_pools(&io_, 0, ni_, &pools), -ENAVAIL) << "no dpbp.9 in the container";

	ASSERT_EQ(dpni_set_irq_enable(&io_, 0, ni_, 0, 1), 0);
	uint8_t en8 = 0;
	ASSERT_EQ(dpni_get_irq_enable(&io_, 0, ni_, 0, &en8), 0);
	EXPECT_EQ(en8, 1);
	// The pattern has the top bit set and differs in each half, so a mask cut to 16 bits or with
	// swapped halves would not read back equal. Only interrupt index 0 exists; index 1 is refused
	// below.
	ASSERT_EQ(dpni_set_irq_mask(&io_, 0, ni_, 0, 0xA5A5F00Fu), 0);
	uint32_t mask = 0;
	ASSERT_EQ(dpni_get_irq_mask(&io_, 0, ni_, 0, &mask), 0);
	EXPECT_EQ(mask, 0xA5A5F00Fu);
	EXPECT_EQ(dpni_set_irq_mask(&io_, 0, ni_, 1, 1), -EINVAL) << "one interrupt";

	const dpni_error_cfg err = {0x1234, 2, 1};
	ASSERT_EQ(dpni_set_errors_behavior(&io_, 0, ni_, &err), 0);
	expect_request("dpni.1", "dpni_set_errors_behavior", {{"errors", 0x1234}, {"error_action", 2}, {"set_frame_annotation", 1}});

	// The one-bit flags are 1, 0, 1, 1 and the four sizes all differ, so a flag in the wrong bit
	// position or two exchanged sizes cannot pass.
	const dpni_buffer_layout bl = {0x3F, 1, 0, 1, 1, 64, 128, 256, 32};
	ASSERT_EQ(dpni_set_buffer_layout(&io_, 0, ni_, DPNI_QUEUE_RX, &bl), 0);
	expect_request("dpni.1", "dpni_set_buffer_layout",
		       {{"qtype", 0}, {"options", 0x3F}, {"pass_timestamp", 1}, {"pass_parser_result", 0}, {"pass_frame_status", 1},
			{"pass_sw_opaque", 1}, {"private_data_size", 64}, {"data_align", 128}, {"head_room", 256}, {"tail_room", 32}});
	dpni_buffer_layout bl2{};
	ASSERT_EQ(dpni_get_buffer_layout(&io_, 0, ni_, DPNI_QUEUE_RX, &bl2), 0);
	EXPECT_EQ(bl2.pass_timestamp, 1);
	EXPECT_EQ(bl2.pass_parser_result, 0);
	EXPECT_EQ(bl2.pass_frame_status, 1);
	EXPECT_EQ(bl2.pass_sw_opaque, 1);
	EXPECT_EQ(bl2.private_data_size, 64);
	EXPECT_EQ(bl2.data_align, 128);
	EXPECT_EQ(bl2.data_head_room, 256);
	EXPECT_EQ(bl2.data_tail_room, 32);
	// bl2 still holds the receive layout with a private size of 64, so reading 0 proves that the
	// transmit reply was written into it.
	ASSERT_EQ(dpni_get_buffer_layout(&io_, 0, ni_, DPNI_QUEUE_TX, &bl2), 0);
	EXPECT_EQ(bl2.private_data_size, 0) << "each queue type has its own";

	uint32_t v32 = 0;
	ASSERT_EQ(dpni_set_offload(&io_, 0, ni_, 3, 0x77), 0);
	ASSERT_EQ(dpni_get_offload(&io_, 0, ni_, 3, &v32), 0);
	EXPECT_EQ(v32, 0x77u);
	uint16_t off = 0;
	ASSERT_EQ(dpni_get_tx_data_offset(&io_, 0, ni_, &off), 0);
	EXPECT_EQ(off, 64);

	// The setter and the query use different structs: rate 1000 and options 0x5 go in through the
	// link configuration and must come back through the link state.
	const dpni_link_cfg lc = {1000, 0x5};
	ASSERT_EQ(dpni_set_link_cfg(&io_, 0, ni_, &lc), 0);
	ASSERT_EQ(dpni_enable(&io_, 0, ni_), 0);
	dpni_link_state ls{};
	ASSERT_EQ(dpni_get_link_state(&io_, 0, ni_, &ls), 0);
	EXPECT_EQ(ls.rate, 1000u);
	EXPECT_EQ(ls.options, 0x5u);

	// The same variable is reused on purpose. It holds 1 after the multicast read, so the unicast
	// query has to write 0 itself for the check to pass.
	int en = 0;
	ASSERT_EQ(dpni_set_multicast_promisc(&io_, 0, ni_, 1), 0);
	ASSERT_EQ(dpni_get_multicast_promisc(&io_, 0, ni_, &en), 0);
	EXPECT_EQ(en, 1);
	ASSERT_EQ(dpni_get_unicast_promisc(&io_, 0, ni_, &en), 0);
	EXPECT_EQ(en, 0) << "unicast is apart";
	ASSERT_EQ(dpni_set_unicast_promisc(&io_, 0, ni_, 1), 0);
	ASSERT_EQ(dpni_get_unicast_promisc(&io_, 0, ni_, &en), 0);
	EXPECT_EQ(en, 1);
	uint32_t mode = 0;
	ASSERT_EQ(dpni_set_tx_confirmation_mode(&io_, 0, ni_, 2), 0);
	ASSERT_EQ(dpni_get_tx_confirmation_mode(&io_, 0, ni_, &mode), 0);
	EXPECT_EQ(mode, 2u);
}

// Filters and rules are tested by their side effects: removing an entry succeeds only while it
// exists, so a second removal returning -ENAVAIL proves that the earlier removal or clear worked.
TEST_F(KyrmcRows, InterfaceFiltersAndRules)
{
	const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
	const uint8_t group[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
	ASSERT_EQ(dpni_add_mac_addr(&io_, 0, ni_, mac), 0);
	// The six address bytes are decoded as one number with the first byte most significant, so
	// 00:11:22:33:44:55 becomes 0x001122334455. Reversed byte order in the command would show
	// here.
	expect_request("dpni.1", "dpni_add_mac_addr", {{"mac", 0x001122334455ull}});
	ASSERT_EQ(dpni_remove_mac_addr(&io_, 0, ni_, mac), 0);
	EXPECT_EQ(dpni_remove_mac_addr(&io_, 0, ni_, mac), -ENAVAIL) << "already removed";
	// The address goes back in so that the table holds one unicast and one multicast entry. The
	// lowest bit of the first byte tells them apart: 0x00 is unicast, 0x01 is multicast. Clearing
	// with flags 1, 0 must then drop only the first.
	ASSERT_EQ(dpni_add_mac_addr(&io_, 0, ni_, mac), 0);
	ASSERT_EQ(dpni_add_mac_addr(&io_, 0, ni_, group), 0);
	ASSERT_EQ(dpni_clear_mac_filters(&io_, 0, ni_, 1, 0), 0);
	expect_request("dpni.1", "dpni_clear_mac_filters", {{"unicast", 1}, {"multicast", 0}});
	EXPECT_EQ(dpni_remove_mac_addr(&io_, 0, ni_, mac), -ENAVAIL) << "unicast cleared";
	EXPECT_EQ(dpni_remove_mac_addr(&io_, 0, ni_, group), 0) << "multicast kept";
	uint8_t port[6] = {};
	ASSERT_EQ(dpni_get_port_mac_addr(&io_, 0, ni_, port), 0);
	const uint8_t want_port[6] = {0x02, 0, 0, 0, 0, 0x01};
	EXPECT_EQ(memcmp(port, want_port, 6), 0);

	ASSERT_EQ(dpni_enable_vlan_filter(&io_, 0, ni_, 1), 0);
	expect_request("dpni.1", "dpni_enable_vlan_filter", {{"enable", 1}});
	// VLAN ids are 12 bits wide, at most 4095, which is why 100 is accepted and 5000 is refused as
	// invalid instead of being cut down to fit.
	ASSERT_EQ(dpni_add_vlan_id(&io_, 0, ni_, 100), 0);
	expect_request("dpni.1", "dpni_add_vlan_id", {{"vlan_id", 100}});
	EXPECT_EQ(dpni_add_vlan_id(&io_, 0, ni_, 5000), -EINVAL);
	ASSERT_EQ(dpni_remove_vlan_id(&io_, 0, ni_, 100), 0);
	EXPECT_EQ(dpni_remove_vlan_id(&io_, 0, ni_, 100), -ENAVAIL);
	ASSERT_EQ(dpni_add_vlan_id(&io_, 0, ni_, 7), 0);
	ASSERT_EQ(dpni_clear_vlan_filters(&io_, 0, ni_), 0);
	EXPECT_EQ(dpni_remove_vlan_id(&io_, 0, ni_, 7), -ENAVAIL);

	// Key and mask sit 64 bytes apart in the mapped block. The rule holds only their addresses and
	// the length 4, so both buffers must remain in place while commands refer to them.
	uint8_t *key = mem_, *msk = mem_ + 64;
	memcpy(key, "\x0a\x00\x00\x01", 4);
	memset(msk, 0xFF, 4);
	const dpni_rule_cfg rule = {iova(key), iova(msk), 4};
	ASSERT_EQ(dpni_add_qos_entry(&io_, 0, ni_, &rule, 0, 5), 0);
	expect_request("dpni.1", "dpni_add_qos_entry",
		       {{"tc", 0}, {"key_size", 4}, {"index", 5}, {"key_iova", iova(key)}, {"mask_iova", iova(msk)}});
	ASSERT_EQ(dpni_remove_qos_entry(&io_, 0, ni_, &rule), 0);
	EXPECT_EQ(dpni_remove_qos_entry(&io_, 0, ni_, &rule), -ENAVAIL);
	// The rule is added again so that the clear has something to delete; otherwise the -ENAVAIL
	// after it would prove nothing.
	ASSERT_EQ(dpni_add_qos_entry(&io_, 0, ni_, &rule, 0, 5), 0);
	ASSERT_EQ(dpni_clear_qos_table(&io_, 0, ni_), 0);
	EXPECT_EQ(dpni_remove_qos_entry(&io_, 0, ni_, &rule), -ENAVAIL);
	EXPECT_EQ(dpni_add_qos_entry(&io_, 0, ni_, &rule, 1, 5), -EINVAL) << "one receive class";

	// The action's members are the flow context value, the flow id and the options. The same key
	// rule serves here as in the QoS table, because the two tables are filled and cleared
	// separately.
	const dpni_fs_action_cfg act = {0xF1C, 3, 0x11};
	ASSERT_EQ(dpni_add_fs_entry(&io_, 0, ni_, 0, 2, &rule, &act), 0);
	expect_request("dpni.1", "dpni_add_fs_entry",
		       {{"tc", 0}, {"index", 2}, {"key_size", 4}, {"key_iova", iova(key)}, {"mask_iova", iova(msk)},
			{"flc", 0xF1C}, {"flow_id", 3}, {"options", 0x11}});
	ASSERT_EQ(dpni_remove_fs_entry(&io_, 0, ni_, 0, &rule), 0);
	ASSERT_EQ(dpni_add_fs_entry(&io_, 0, ni_, 0, 2, &rule, &act), 0);
	ASSERT_EQ(dpni_clear_fs_entries(&io_, 0, ni_, 0), 0);
	EXPECT_EQ(dpni_remove_fs_entry(&io_, 0, ni_, 0, &rule), -ENAVAIL);

	/* A rule in memory the driver never mapped. */
	uint8_t stack_key[4] = {};
	// The mask address is 0 and the key lies on the stack. The command must fail with -EIO and
	// account for exactly one fault, which is claimed right after.
	const dpni_rule_cfg unmapped = {iova(stack_key), 0, 4};
	EXPECT_EQ(dpni_add_qos_entry(&io_, 0, ni_, &unmapped, 0, 1), -EIO);
	EXPECT_EQ(ovx::zeda2_model::claim_dma_faults(), 1u);
}

TEST_F(KyrmcRows, InterfaceQueuesRoundTrip)
{
	// Every member has a value of its own, including the nested destination {type 2, id 7,
	// priority 3}. Nothing is placed at 0x1000; the address is compared only as a number.
	const dpni_congestion_notification_cfg cn = {1, 100, 50, 0xC7, 0x1000, {2, 7, 3}, 0x12};
	ASSERT_EQ(dpni_set_congestion_notification(&io_, 0, ni_, DPNI_QUEUE_RX, 0, &cn), 0);
	expect_request("dpni.1", "dpni_set_congestion_notification",
		       {{"qtype", 0}, {"tc", 0}, {"units", 1}, {"threshold_entry", 100}, {"threshold_exit", 50},
			{"message_ctx", 0xC7}, {"message_iova", 0x1000}, {"dest_type", 2}, {"dest_id", 7},
			{"dest_priority", 3}, {"notification_mode", 0x12}});
	dpni_congestion_notification_cfg cn2{};
	ASSERT_EQ(dpni_get_congestion_notification(&io_, 0, ni_, DPNI_QUEUE_RX, 0, &cn2), 0);
	expect_same_cn(cn, cn2);

	dpni_queue q{};
	// The destination members are id 9, type 2, hold-active 1 and priority 4. All eight low option
	// bits are set, and the full content is then expected back from queue 3.
	q.destination = {9, 2, 1, 4};
	q.user_context = 0xAB;
	q.flc = {0xCD, 1};
	ASSERT_EQ(dpni_set_queue(&io_, 0, ni_, DPNI_QUEUE_RX, 0, 3, 0xFF, &q), 0);
	expect_request("dpni.1", "dpni_set_queue",
		       {{"qtype", 0}, {"tc", 0}, {"index", 3}, {"options", 0xFF}, {"dest_id", 9}, {"dest_type", 2},
			{"hold_active", 1}, {"dest_priority", 4}, {"user_ctx", 0xAB}, {"flc", 0xCD}, {"stash_control", 1}});
	dpni_queue q2{};
	dpni_queue_id id{}, other{};
	ASSERT_EQ(dpni_get_queue(&io_, 0, ni_, DPNI_QUEUE_RX, 0, 3, &q2, &id), 0);
	EXPECT_EQ(q2.destination.id, 9);
	EXPECT_EQ(q2.destination.type, 2u);
	EXPECT_EQ(q2.destination.hold_active, 1);
	EXPECT_EQ(q2.destination.priority, 4);
	EXPECT_EQ(q2.user_context, 0xABu);
	EXPECT_EQ(q2.flc.value, 0xCDu);
	EXPECT_EQ(q2.flc.stash_control, 1);
	// The queue id is assigned by the model, so only its limits are checked: nonzero and below 1
	// << 24, that is 16777216. The bin, by contrast, must equal the requested index 3.
	EXPECT_NE(id.fqid, 0u);
	EXPECT_LT(id.fqid, 1u << 24);
	EXPECT_EQ(id.qdbin, 3);
	// q2 still carries context 0xAB from queue 3, so the 0 expected for queue 4 has to come from
	// the reply. The frame queue ids must differ as well.
	ASSERT_EQ(dpni_get_queue(&io_, 0, ni_, DPNI_QUEUE_RX, 0, 4, &q2, &other), 0);
	EXPECT_NE(other.fqid, id.fqid);
	EXPECT_EQ(q2.user_context, 0u) << "another queue keeps its own";
	EXPECT_EQ(dpni_set_queue(&io_, 0, ni_, DPNI_QUEUE_RX, 0, 8, 0, &q), -EINVAL) << "eight queues";

	const dpni_taildrop td = {1, 1, 64000, 0x5A5};
	ASSERT_EQ(dpni_set_taildrop(&io_, 0, ni_, 0, DPNI_QUEUE_RX, 0, 1, &td), 0);
	// The overhead length is sent in two parts, the low 7 bits and the rest: 0x5A5 gives 0x25 and
	// 0xB, and 0xB * 128 + 0x25 is 0x5A5 again. The getter must join them back together.
	expect_request("dpni.1", "dpni_set_taildrop",
		       {{"cg_point", 0}, {"qtype", 0}, {"tc", 0}, {"index", 1}, {"enable", 1}, {"units", 1},
			{"threshold", 64000}, {"oal_lo", 0x5A5 & 0x7F}, {"oal_hi", 0x5A5 >> 7}});
	dpni_taildrop td2{};
	ASSERT_EQ(dpni_get_taildrop(&io_, 0, ni_, 0, DPNI_QUEUE_RX, 0, 1, &td2), 0);
	EXPECT_EQ(td2.enable, 1);
	EXPECT_EQ(td2.units, 1u);
	EXPECT_EQ(td2.threshold, 64000u);
	EXPECT_EQ(td2.oal, 0x5A5);

	// The five configuration bytes are decoded with the first one most significant: 03 01 00 00 01
	// becomes 0x0301000001.
	const opr_cfg oc = {{3, 1, 0, 0, 1}};
	ASSERT_EQ(dpni_set_opr(&io_, 0, ni_, 0, 1, 1, &oc), 0);
	expect_request("dpni.1", "dpni_set_opr", {{"tc", 0}, {"index", 1}, {"options", 1}, {"cfg", 0x0301000001ull}});
	opr_cfg oc2{};
	opr_qry qry{};
	ASSERT_EQ(dpni_get_opr(&io_, 0, ni_, 0, 1, &oc2, &qry), 0);
	EXPECT_EQ(memcmp(oc.bytes, oc2.bytes, 5), 0);
	EXPECT_EQ(qry.enabled, 1);
	EXPECT_EQ(qry.in_progress, 0);
	EXPECT_EQ(qry.id, 1);
	EXPECT_EQ(qry.virtual_id, 1);

	union dpni_statistics st;
	// Filling the union with ones first means that each counter must really be written by the
	// reply to read as zero.
	memset(&st, 0xFF, sizeof(st));
	ASSERT_EQ(dpni_get_statistics(&io_, 0, ni_, 2, 0, &st), 0);
	expect_request("dpni.1", "dpni_get_statistics", {{"page", 2}, {"param", 0}});
	for (uint64_t c : st.raw)
		EXPECT_EQ(c, 0u);
	EXPECT_EQ(dpni_get_statistics(&io_, 0, ni_, 3, 0, &st), -EINVAL);
	EXPECT_EQ(dpni_reset_statistics(&io_, 0, ni_), 0);

	/* A reset clears every setting. */
	ASSERT_EQ(dpni_reset(&io_, 0, ni_), 0);
	// Queue 3 held context 0xAB and the order restoration point at index 1 was enabled, so both
	// reads show lost state. They use the same token, which has to survive the reset.
	ASSERT_EQ(dpni_get_queue(&io_, 0, ni_, DPNI_QUEUE_RX, 0, 3, &q2, &id), 0);
	EXPECT_EQ(q2.user_context, 0u);
	ASSERT_EQ(dpni_get_opr(&io_, 0, ni_, 0, 1, &oc2, &qry), 0);
	EXPECT_EQ(qry.enabled, 0);
}

TEST_F(KyrmcRows, SoftParserAndDistributionRows)
{
	// The scratch block is split into program at 0, parameters at 512, the layout reply at 1024
	// and the key image at 2048.
	uint8_t *program = mem_, *param = mem_ + 512, *layout = mem_ + 1024, *img = mem_ + 2048;
	const dpni_load_ss_cfg load = {0, 64, 0x20, iova(program)};
	ASSERT_EQ(dpni_load_sw_sequence(&io_, 0, ni_, &load), 0);
	expect_request("dpni.1", "dpni_load_sw_sequence", {{"dest", 0}, {"ss_size", 64}, {"ss_offset", 0x20}, {"ss_iova", iova(program)}});
	// Enabling refers to a program by its offset, so the load at 0x20 must come first.
	const dpni_enable_ss_cfg ena = {0, 0x1F, 1, 0x20, 4, 8, iova(param)};
	ASSERT_EQ(dpni_enable_sw_sequence(&io_, 0, ni_, &ena), 0);
	expect_request("dpni.1", "dpni_enable_sw_sequence",
		       {{"dest", 0}, {"hxs", 0x1F}, {"set_start", 1}, {"ss_offset", 0x20}, {"param_size", 4},
			{"param_offset", 8}, {"param_iova", iova(param)}});
	ASSERT_EQ(dpni_get_sw_sequence_layout(&io_, 0, ni_, 0, iova(layout)), 0);
	// The firmware writes the layout into mapped memory and this call decodes it. The single entry
	// merges two commands: offset and size from the load, parameter offset and size from the
	// enable.
	dpni_sw_sequence_layout sl{};
	dpni_extract_sw_sequence_layout(&sl, layout);
	ASSERT_EQ(sl.num_ss, 1);
	EXPECT_EQ(sl.ss[0].ss_offset, 0x20);
	EXPECT_EQ(sl.ss[0].ss_size, 64);
	EXPECT_EQ(sl.ss[0].param_offset, 8);
	EXPECT_EQ(sl.ss[0].param_size, 4);
	// The loaded program covers 0x20 up to 0x60 (32 + 64 = 96), so 0x80 lies past its end and
	// there is nothing to start.
	const dpni_enable_ss_cfg nowhere = {0, 0x1F, 0, 0x80, 0, 0, 0};
	EXPECT_EQ(dpni_enable_sw_sequence(&io_, 0, ni_, &nowhere), -EINVAL) << "no program there";

	dpkg_profile_cfg prof{};
	prof.num_extracts = 1;
	prof.extracts[0].type = DPKG_EXTRACT_FROM_HDR;
	prof.extracts[0].extract.from_hdr = {6, DPKG_FULL_FIELD, 16, 0, 0, 0};
	ASSERT_EQ(dpkg_prepare_key_cfg(&prof, img), 0);
	// One key image is enough for all four distribution and QoS commands that follow; each passes
	// the same address and differs only in the settings around it.
	const dpni_rx_tc_dist_cfg tcd = {8, 1, iova(img), 2, 5, 1, 1};
	ASSERT_EQ(dpni_set_rx_tc_dist(&io_, 0, ni_, 0, &tcd), 0);
	expect_request("dpni.1", "dpni_set_rx_tc_dist",
		       {{"dist_size", 8}, {"tc", 0}, {"dist_mode", 1}, {"fs_miss_action", 2}, {"keep_entries", 1},
			{"keep_hash_key", 1}, {"default_flow_id", 5}, {"key_iova", iova(img)}});
	const dpni_qos_tbl_cfg qt = {iova(img), 1, 1, 0};
	ASSERT_EQ(dpni_set_qos_table(&io_, 0, ni_, &qt), 0);
	expect_request("dpni.1", "dpni_set_qos_table",
		       {{"default_tc", 0}, {"discard_on_miss", 1}, {"keep_entries", 1}, {"key_iova", iova(img)}});
	const dpni_rx_dist_cfg fsd = {8, iova(img), 1, 0, 6};
	ASSERT_EQ(dpni_set_rx_fs_dist(&io_, 0, ni_, &fsd), 0);
	expect_request("dpni.1", "dpni_set_rx_fs_dist",
		       {{"dist_size", 8}, {"enable", 1}, {"tc", 0}, {"miss_flow_id", 6}, {"key_iova", iova(img)}});
	// The hash command takes the same struct as the flow-steering one. The expected fields leave
	// out the miss flow id, so nothing is asserted about it here.
	ASSERT_EQ(dpni_set_rx_hash_dist(&io_, 0, ni_, &fsd), 0);
	expect_request("dpni.1", "dpni_set_rx_hash_dist", {{"dist_size", 8}, {"enable", 1}, {"tc", 0}, {"key_iova", iova(img)}});
}

TEST_F(KyrmcRows, SecurityMuxAndUnansweredRows)
{
	uint16_t sec = 0, mux = 0;
	// The security and mux objects are opened while the interface is still open, so several tokens
	// share the one portal and each command must reach its own object.
	ASSERT_EQ(dpseci_open(&io_, 0, 4, &sec), 0);
	const opr_cfg oc = {{3, 1, 0, 0, 1}};
	ASSERT_EQ(dpseci_set_opr(&io_, 0, sec, 1, 1, &oc), 0);
	expect_request("dpseci.4", "dpseci_set_opr", {{"index", 1}, {"options", 1}, {"cfg", 0x0301000001ull}});
	opr_cfg oc2{};
	opr_qry qry{};
	ASSERT_EQ(dpseci_get_opr(&io_, 0, sec, 1, &oc2, &qry), 0);
	EXPECT_EQ(memcmp(oc.bytes, oc2.bytes, 5), 0);
	EXPECT_EQ(qry.enabled, 1);
	const dpseci_congestion_notification_cfg cn = {1, 100, 50, 0xC7, 0x1000, {2, 7, 3}, 0x12};
	ASSERT_EQ(dpseci_set_congestion_notification(&io_, 0, sec, &cn), 0);
	expect_request("dpseci.4", "dpseci_set_congestion_notification",
		       {{"units", 1}, {"threshold_entry", 100}, {"threshold_exit", 50}, {"message_ctx", 0xC7},
			{"message_iova", 0x1000}, {"dest_type", 2}, {"dest_id", 7}, {"dest_priority", 3},
			{"notification_mode", 0x12}});
	dpseci_congestion_notification_cfg cn2{};
	ASSERT_EQ(dpseci_get_congestion_notification(&io_, 0, sec, &cn2), 0);
	expect_same_cn(cn, cn2);

	ASSERT_EQ(dpdmux_open(&io_, 0, 5, &mux), 0);
	dpdmux_attr ma{};
	ASSERT_EQ(dpdmux_get_attributes(&io_, 0, mux, &ma), 0);
	EXPECT_EQ(ma.id, 5);
	EXPECT_EQ(ma.num_ifs, 2);
	// The attribute is changed on an object that is already open, and the next query must show it
	// without reopening. 900 does not fit in 8 bits, so a reply field cut to one byte would be
	// noticed.
	ASSERT_TRUE(board_->firmware().set_attribute("dpdmux.5", "num_ifs", 900));
	ASSERT_EQ(dpdmux_get_attributes(&io_, 0, mux, &ma), 0);
	EXPECT_EQ(ma.num_ifs, 900) << "any value, outside what a driver expects too";
	EXPECT_FALSE(board_->firmware().set_attribute("dpdmux.5", "no_such_field", 1));

	/* The container is fixed: create and destroy are not answered. */
	const dpni_cfg cfg{};
	uint32_t obj = 0;
	EXPECT_EQ(dpni_create(&io_, 0, 0, &cfg, &obj), -EOPNOTSUPP);
	EXPECT_EQ(dpni_destroy(&io_, 0, 0, 1), -EOPNOTSUPP);
}

} // namespace
