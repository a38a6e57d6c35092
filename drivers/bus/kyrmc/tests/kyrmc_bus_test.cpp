/*
 * The kyrmc bus against the board model: scan order and counts, the
 * container name, device names, the two-pass probe, the IOMMU vote, the
 * firmware version check and the portal the commands go through.
 */
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "kyrmc_private.h"
#include "log_capture.h"
#include "mc_cmd.h"
#include "mc_dpbp.h"
#include "mc_dpci.h"
#include "mc_dpdmai.h"
#include "mc_dpdmux.h"
#include "mc_dpseci.h"
#include "mc_dpio.h"
#include "mc_dpni.h"
#include "model_clock.h"
#include "ovx_devargs.h"
#include "ovx_vfio.h"
#include "zeda2_fault_guard.h"
#include "zeda2_model.h"

namespace {

using ovx::zeda2_model::Board;
using ovx::zeda2_model::Topology;

// Copies the names in list order, so a test can compare order as well as content, and the result
// stays valid after the bus list is reset.
std::vector<std::string> listed()
{
	std::vector<std::string> out;
	struct ovx_zeda2_device *dev;
	TAILQ_FOREACH(dev, &ovx_kyrmc_bus.device_list, next)
	out.push_back(dev->device.name);
	return out;
}

/* What the object handlers and the drivers were handed. */
std::vector<std::string> created;
// Handlers and probe functions are plain function pointers with no context argument, so they
// report through these two file-wide vectors. SetUp() empties both; a test that probes several
// times has to empty them itself between rounds.
std::vector<std::string> probed;

// Builds the same "type.id" form a device name has, so id 7 from the dpio handler is recorded as
// "dpio.7" and the tests can compare it with scan names. Returning 0 reports success to the bus.
int record_create(const char *kind, int object_id)
{
	created.push_back(std::string(kind) + "." + std::to_string(object_id));
	return 0;
}
// A handler is given only the numeric id, so each one supplies its own type name.
int dpio_create(int, struct vfio_device_info *, int id) { return record_create("dpio", id); }
int dpbp_create(int, struct vfio_device_info *, int id) { return record_create("dpbp", id); }
int dpcon_create(int, struct vfio_device_info *, int id) { return record_create("dpcon", id); }
int net_probe(struct ovx_zeda2_driver *, struct ovx_zeda2_device *dev)
{
	probed.push_back(dev->device.name);
	return 0;
}

// Registered by address once for the whole suite and not unregistered here, so these need static
// storage. The two null pointers are the list links, which registration fills in.
struct ovx_zeda2_object obj_dpio = {{nullptr, nullptr}, "dpio", ZEDA2_IO, dpio_create};
struct ovx_zeda2_object obj_dpbp = {{nullptr, nullptr}, "dpbp", ZEDA2_BPOOL, dpbp_create};
struct ovx_zeda2_object obj_dpcon = {{nullptr, nullptr}, "dpcon", ZEDA2_CON, dpcon_create};

// Each test calls make() to build a board, then scans and, where needed, probes. The bus, its VFIO
// state, the DPRC variable and the recording vectors are process-wide, so SetUp() and TearDown()
// put them back between tests.
class KyrmcBus : public zeda2_test::FaultGuard {
protected:
	static void SetUpTestSuite()
	{
		/* The bus is tested with drivers of its own: the network driver
		 * the program carries (a port per dpni, tested on its own) goes. */
		for (ovx_zeda2_driver *d = TAILQ_FIRST(&ovx_kyrmc_bus.driver_list); d; d = TAILQ_NEXT(d, next))
			if (strcmp(d->driver.name, "net_zeda2") == 0) {
				// The driver has left the list once this returns, so the loop breaks instead of
				// following its link.
				ovx_kyrmc_driver_unregister(d);
				break;
			}
		ovx_kyrmc_object_register(&obj_dpio);
		ovx_kyrmc_object_register(&obj_dpbp);
		ovx_kyrmc_object_register(&obj_dpcon);
		// The tests search the captured log text, so the bus has to log at its most detailed level
		// used here.
		ovx_log_set_level(uint32_t(ovx::kyrmc::zeda2_logtype_bus), OVX_LOG_DEBUG);
	}

	// DPRC is cleared so that a value inherited from the caller's environment cannot choose the
	// container; make() sets it when a test wants one.
	void SetUp() override
	{
		FaultGuard::SetUp();
		created.clear();
		probed.clear();
		unsetenv("DPRC");
	}

	void TearDown() override
	{
		// The back pointer to the bus serves as the mark of a registered driver; tests that never
		// called add_net_driver() leave it null and skip the unregistration.
		if (driver_.kyrmc_bus != nullptr)
			ovx_kyrmc_driver_unregister(&driver_);
		// Bus and VFIO state are dropped while the board and its tree still exist. The board goes
		// before the tree is deactivated because it was built on that tree, and the base class
		// finishes last, mirroring SetUp().
		ovx::kyrmc::reset_for_tests();
		ovx::kyrmc::forget_vfio_for_tests();
		unsetenv("DPRC");
		board_.reset();
		tree_.deactivate();
		FaultGuard::TearDown();
	}

	// Has to run before ovx_kyrmc_scan(). With set_dprc false the environment is left alone, for
	// the test that chooses the container name itself. A failed ASSERT here returns from make()
	// only; the calling test carries on.
	void make(const Topology &t, bool set_dprc = true)
	{
		// The board is built on the tree first, then the tree is activated, and only then is VFIO
		// enabled, so that VFIO finds the model in place.
		board_ = std::make_unique<Board>(tree_, t);
		ASSERT_TRUE(board_->ok());
		tree_.activate();
		ASSERT_EQ(ovx_vfio_enable("vfio"), 0);
		if (set_dprc)
			setenv("DPRC", t.container.c_str(), 1);
	}

	// The type ZEDA2_ETH pairs this driver with the dpni devices. The name equals that of the
	// driver SetUpTestSuite() removed, so only one "net_zeda2" is on the bus at a time.
	void add_net_driver(uint32_t flags = OVX_ZEDA2_DRV_FLAG_VA | OVX_ZEDA2_DRV_FLAG_LSC)
	{
		driver_.driver.name = "net_zeda2";
		driver_.drv_flags = flags;
		driver_.drv_type = ZEDA2_ETH;
		driver_.probe = net_probe;
		ovx_kyrmc_driver_register(&driver_);
	}

	// Declared before board_, so it is destroyed after it; the board is constructed with a
	// reference to this tree.
	ovx::platform::FakePciTree tree_;
	std::unique_ptr<Board> board_;
	// Zero-initialised, so its kyrmc_bus pointer is null until registration, which is what
	// TearDown() tests.
	struct ovx_zeda2_driver driver_ = {};
};

// Fills in the objects only; container name and firmware version keep the defaults of Topology
// unless the test changes them.
Topology topology(std::vector<std::string> objects)
{
	Topology t;
	t.objects = std::move(objects);
	return t;
}

TEST_F(KyrmcBus, ListsByTypeThenNumericId)
{
	// Given out of order on purpose. A text sort would put dpni.10 before dpni.2, and neither the
	// input order nor an alphabetical order of types gives the expected list.
	make(topology({"dpni.10", "dpbp.3", "dpmcp.1", "dpni.2", "dpio.7", "dpsw.1", "dprc.3", "dpniXYZ.1"}));
	ASSERT_EQ(ovx_kyrmc_scan(), 0);
	EXPECT_EQ(listed(), (std::vector<std::string>{"dpni.2", "dpni.10", "dpbp.3", "dpio.7", "dpmcp.1"}))
		<< "dpsw.1 and dpniXYZ.1 are skipped and the nested dprc.3 ignored";
	EXPECT_EQ(ovx_kyrmc_get_device_count(ZEDA2_ETH), 2);
	EXPECT_EQ(ovx_kyrmc_get_device_count(ZEDA2_BPOOL), 1);
	EXPECT_EQ(ovx_kyrmc_get_device_count(ZEDA2_UNKNOWN), 0);
	EXPECT_EQ(ovx_kyrmc_get_device_count(zeda2_obj_type(10)), 0);

	// A repeated scan succeeds without doing anything, so the list must still hold the same five
	// devices, not ten.
	LogCapture log;
	EXPECT_EQ(ovx_kyrmc_scan(), 0);
	EXPECT_NE(log.text().find("Kyrmc bus already scanned. Not rescanning"), std::string::npos);
	EXPECT_EQ(listed().size(), 5u);
}

// An unknown type is merely skipped, as the previous test shows, but a dpni entry with a malformed
// id or too long a name discards the whole list, including the good devices beside it.
TEST_F(KyrmcBus, ABadEntryEmptiesTheList)
{
	/* The last is too long for a device name, so the parser would refuse
	 * it; the board has no such object, only its directory. */
	const std::string too_long = "dpni." + std::string(58, '0') + "1";
	// In turn: no id at all, an id above 65535, trailing text after the id, and 5 + 58 + 1 = 64
	// characters where a device name holds 63.
	for (const std::string &bad : {std::string("dpni"), std::string("dpni.70000"), std::string("dpni.1x"), too_long}) {
		SCOPED_TRACE(bad);
		// Without this reset the scan would stop at "already scanned" from the second round on.
		// The old board is destroyed explicitly because assigning a new one in make() would
		// construct it on the same tree before the old one was gone.
		ovx::kyrmc::reset_for_tests();
		board_.reset();
		if (bad == too_long) {
			make(topology({"dpni.1", "dpbp.3", "dpmcp.1"}));
			ASSERT_EQ(mkdir(tree_.path("/sys/bus/kyr-mc/devices/dprc.2/" + bad).c_str(), 0755), 0);
		} else {
			make(topology({"dpni.1", "dpbp.3", "dpmcp.1", bad}));
		}
		LogCapture log;
		// The scan still returns 0: a bad entry costs this bus its devices but is not reported as
		// an error to the caller.
		ASSERT_EQ(ovx_kyrmc_scan(), 0);
		EXPECT_TRUE(listed().empty());
		EXPECT_NE(log.text().find(std::string("kyrmc: Incorrect device string observed (") + bad + ")"),
			  std::string::npos)
			<< log.text();
		EXPECT_EQ(ovx_zeda2_get_iommu_class(), OVX_IOVA_DC);
		tree_.deactivate();
	}
}

// A refused name must be caught by its form, before it becomes part of a path. "dprc.9" is well
// formed, so it passes that check and fails later, at the IOMMU group lookup, because the board
// has no such container.
TEST_F(KyrmcBus, ContainerNameFromDprc)
{
	const struct {
		const char *dprc; /* null: unset */
		const char *line;
	} rows[] = {
		{nullptr, "kyrmc: ZEDA2: DPRC not available"},
		{"dprc.123", "kyrmc: Invalid container name: dprc.123"},
		{"../x", "kyrmc: Invalid container name: ../x"},
		{"dprc.2/", "kyrmc: Invalid container name: dprc.2/"},
		{"dprc.", "kyrmc: Invalid container name: dprc."},
		{"dprc.9", "kyrmc: Unable to find dprc.9 IOMMU group"},
	};
	// One board serves all rows; only the variable and the bus state change, so the bus is reset
	// in each round to make it scan again.
	make(topology({"dpni.1", "dpmcp.1"}), false);
	for (const auto &row : rows) {
		SCOPED_TRACE(row.dprc ? row.dprc : "(unset)");
		ovx::kyrmc::reset_for_tests();
		if (row.dprc != nullptr)
			setenv("DPRC", row.dprc, 1);
		else
			unsetenv("DPRC");
		// A fresh capture per row, so the expected line must come from this row's scan.
		LogCapture log;
		ASSERT_EQ(ovx_kyrmc_scan(), 0);
		EXPECT_NE(log.text().find(row.line), std::string::npos) << log.text();
		EXPECT_EQ(log.text().find("Unable to open VFIO group directory"), std::string::npos)
			<< "no directory is opened for a refused name";
		EXPECT_TRUE(listed().empty());
		EXPECT_EQ(ovx_zeda2_get_iommu_class(), OVX_IOVA_DC);
	}
}

TEST_F(KyrmcBus, ParseAndFind)
{
	char out[OVX_DEV_NAME_MAX_LEN];
	EXPECT_EQ(ovx_kyrmc_parse("dpni.1", out), 0);
	EXPECT_STREQ(out, "dpni.1");
	// A null output buffer asks for validation only; 65535 is also the largest id accepted.
	EXPECT_EQ(ovx_kyrmc_parse("dpdmux.65535", nullptr), 0);
	/* The longest name a device name holds, and one more character (leading
	 * zeros keep the id valid), into a buffer of that size between guards. */
	const std::string longest = "dpni." + std::string(57, '0') + "1", too_long = "dpni." + std::string(58, '0') + "1";
	// Ties the literal counts to the constant: 5 + 57 + 1 = 63 characters plus the terminating NUL
	// fill the buffer exactly. If the constant changes, this fails before the boundary checks
	// mislead.
	ASSERT_EQ(longest.size(), size_t(OVX_DEV_NAME_MAX_LEN - 1));
	struct {
		char name[OVX_DEV_NAME_MAX_LEN];
		char guard[16];
	} buf;
	// The guard directly follows the name, so a copy running even one byte past the buffer changes
	// a 0x5A that is compared below.
	memset(&buf, 0x5A, sizeof(buf));
	EXPECT_EQ(ovx_kyrmc_parse(longest.c_str(), buf.name), 0);
	EXPECT_EQ(std::string(buf.name), longest);
	LogCapture log;
	EXPECT_EQ(ovx_kyrmc_parse(too_long.c_str(), buf.name), -EINVAL);
	EXPECT_NE(log.text().find("kyrmc: Device name longer than 63 characters"), std::string::npos) << log.text();
	EXPECT_EQ(std::string(buf.guard, sizeof(buf.guard)), std::string(sizeof(buf.guard), 0x5A));
	// The parser is stricter than the scan: types the scan passes over, such as dpsw.1 and dprc.1,
	// are errors here.
	for (const char *bad : {"dpsw.1", "dpni", "dpni.", "dpni.70000", "dpni.1x", "dprc.1", "dpniXYZ.1", "dpio7.1"}) {
		SCOPED_TRACE(bad);
		EXPECT_EQ(ovx_kyrmc_parse(bad, out), -EINVAL);
	}

	make(topology({"dpni.1", "dpni.2", "dpmcp.1"}));
	ASSERT_EQ(ovx_kyrmc_scan(), 0);
	struct ovx_device *first = ovx_kyrmc_find_device(nullptr, cmp_dev_name, "dpni.2");
	ASSERT_NE(first, nullptr);
	EXPECT_STREQ(first->name, "dpni.2");
	// dpni.1 exists but sorts before dpni.2, so a search that resumes after dpni.2 must miss it.
	EXPECT_EQ(ovx_kyrmc_find_device(first, cmp_dev_name, "dpni.1"), nullptr) << "the search starts after start";
	// A start device that is not on the list ends the search with null, even though the wanted
	// name is there.
	struct ovx_device stranger = {};
	EXPECT_EQ(ovx_kyrmc_find_device(&stranger, cmp_dev_name, "dpni.2"), nullptr);
}

TEST_F(KyrmcBus, IommuVote)
{
	make(topology({"dpni.1", "dpmcp.1"}));
	ASSERT_EQ(ovx_kyrmc_scan(), 0);
	EXPECT_EQ(ovx_zeda2_get_iommu_class(), OVX_IOVA_VA) << "no driver of a listed type: no vote against";
	add_net_driver(OVX_ZEDA2_DRV_FLAG_VA);
	EXPECT_EQ(ovx_zeda2_get_iommu_class(), OVX_IOVA_VA);
	// The same driver structure is registered again with other flags, so it must leave the list
	// first; linking one entry twice would corrupt the list.
	ovx_kyrmc_driver_unregister(&driver_);
	add_net_driver(OVX_ZEDA2_DRV_FLAG_LSC);
	// One driver for a listed device type without the VA flag is enough to turn the answer to PA.
	EXPECT_EQ(ovx_zeda2_get_iommu_class(), OVX_IOVA_PA);
}

TEST_F(KyrmcBus, ProbeRunsEveryHandlerThenTheWhitelistedDriver)
{
	make(topology({"dpni.2", "dpni.1", "dpbp.3", "dpio.7", "dpcon.4", "dpmcp.1"}));
	add_net_driver();
	// Added before the scan, so that the scan and the probe both run with the whitelist in place.
	ASSERT_EQ(ovx_eal_devargs_add(OVX_DEVTYPE_WHITELISTED_PCI, "kyrmc:dpni.1"), 0);
	ASSERT_EQ(ovx_kyrmc_scan(), 0);
	ASSERT_EQ(ovx_kyrmc_probe(), 0);
	// Device arguments and the scan mode belong to the process, not the fixture, so they are put
	// back here or later tests would inherit the whitelist.
	ovx_eal_devargs_remove("kyrmc", "dpni.1");
	ovx_kyrmc_bus.bus.conf.scan_mode = OVX_BUS_SCAN_UNDEFINED;

	// Object handlers run for devices the whitelist does not name; it limits only the driver
	// probe, which sees dpni.1 and not dpni.2. The order is that of the device list, not of
	// handler registration, where dpio came first.
	EXPECT_EQ(created, (std::vector<std::string>{"dpcon.4", "dpbp.3", "dpio.7"}));
	EXPECT_EQ(probed, (std::vector<std::string>{"dpni.1"}));
	EXPECT_EQ(listed(), (std::vector<std::string>{"dpni.1", "dpni.2", "dpcon.4", "dpbp.3", "dpio.7"}))
		<< "the portal left the list";
	ASSERT_NE(ovx_mcp_ptr_list, nullptr);
	EXPECT_EQ(board_->firmware().history().front(), 0x8311) << "the version query came first";

	/* The dpni got its interrupt: an eventfd for the VFIO device. */
	struct ovx_zeda2_device *dpni1 = TAILQ_FIRST(&ovx_kyrmc_bus.device_list);
	EXPECT_EQ(dpni1->intr_handle.type, OVX_INTR_HANDLE_VFIO_MSI);
	// A handle that was never set up would hold 0 from a zeroed structure, so a descriptor above 0
	// shows that one was assigned.
	EXPECT_GT(dpni1->intr_handle.fd, 0);
}

// The major number must be 10 and the minor at least 10: 10.9.7 is too old, 11.0.0 has another
// major, 10.10.0 is the lowest accepted and 10.18.0 shows that a newer minor passes.
TEST_F(KyrmcBus, FirmwareVersionCheck)
{
	const struct {
		uint32_t major, minor, revision;
		bool accepted;
	} rows[] = {
		{10, 9, 7, false},
		{11, 0, 0, false},
		{10, 10, 0, true},
		{10, 18, 0, true},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(std::to_string(row.major) + "." + std::to_string(row.minor));
		Topology t = topology({"dpni.1", "dpio.7", "dpmcp.1"});
		t.fw_major = row.major;
		t.fw_minor = row.minor;
		t.fw_revision = row.revision;
		// Each row needs a complete restart. Bus state, VFIO state, board and recorded handlers
		// all remain from the previous row, and a left-over portal would hide a refusal.
		ovx::kyrmc::reset_for_tests();
		ovx::kyrmc::forget_vfio_for_tests();
		board_.reset();
		created.clear();
		make(t);
		LogCapture log;
		ASSERT_EQ(ovx_kyrmc_scan(), 0);
		// The probe returns 0 even when the firmware is refused, so the outcome is judged by the
		// log, the handlers run and the portal pointer.
		ASSERT_EQ(ovx_kyrmc_probe(), 0);
		const std::string text = log.text();
		const std::string refusal = "kyrmc: ZEDA2 MC version not compatible! Expected 10.10.x, Detected " +
					    std::to_string(row.major) + "." + std::to_string(row.minor) + "." +
					    std::to_string(row.revision);
		if (row.accepted) {
			EXPECT_EQ(text.find("not compatible"), std::string::npos) << text;
			EXPECT_EQ(created, (std::vector<std::string>{"dpio.7"}));
			EXPECT_NE(ovx_mcp_ptr_list, nullptr);
		} else {
			size_t at = text.find(refusal);
			EXPECT_NE(at, std::string::npos) << text;
			// Searching from the position of the refusal checks the order too: the version message
			// first, the failed mapping after it.
			EXPECT_NE(text.find("kyrmc: Unable to map MC Portal", at), std::string::npos) << text;
			EXPECT_TRUE(created.empty()) << "no object handler ran";
			EXPECT_EQ(ovx_mcp_ptr_list, nullptr);
		}
		tree_.deactivate();
	}
}

TEST_F(KyrmcBus, TheHighestPortalCarriesTheCommands)
{
	make(topology({"dpni.1", "dpmcp.4", "dpmcp.1"}));
	ASSERT_EQ(ovx_kyrmc_scan(), 0);
	ASSERT_EQ(ovx_kyrmc_probe(), 0);
	ASSERT_NE(ovx_mcp_ptr_list, nullptr);
	// Probing has already sent commands through this portal, so the open and the close are counted
	// as a difference of 2.
	const uint64_t before = board_->portal_commands("dpmcp.4");
	struct mc_io io = {ovx_mcp_ptr_list[0]};
	uint16_t token = 0;
	ASSERT_EQ(dpni_open(&io, 0, 1, &token), 0);
	EXPECT_NE(token, 0);
	EXPECT_EQ(dpni_close(&io, 0, token), 0);
	EXPECT_EQ(board_->portal_commands("dpmcp.4"), before + 2);
	EXPECT_EQ(board_->portal_commands("dpmcp.1"), 1u) << "only its version query";
	EXPECT_EQ(dpni_close(&io, 0, token), -EACCES) << "a closed token";
}

TEST_F(KyrmcBus, WrappersRoundTripThroughTheFirmware)
{
	make(topology({"dpni.1", "dpbp.3", "dpio.70", "dpmcp.1"}));
	ASSERT_EQ(ovx_kyrmc_scan(), 0);
	ASSERT_EQ(ovx_kyrmc_probe(), 0);
	ASSERT_NE(ovx_mcp_ptr_list, nullptr);
	struct mc_io io = {ovx_mcp_ptr_list[0]};

	uint16_t pio = 0, bp = 0, ni = 0;
	// The id 70 lies above the portal table's limit of 64 on purpose: the check below would fail
	// if the object id were taken for the portal id.
	ASSERT_EQ(dpio_open(&io, 0, 70, &pio), 0);
	ASSERT_EQ(dpbp_open(&io, 0, 3, &bp), 0);
	ASSERT_EQ(dpni_open(&io, 0, 1, &ni), 0);
	// Passes the token variable already in use; the later calls rely on a failed open leaving the
	// dpni.1 token in it untouched.
	EXPECT_EQ(dpni_open(&io, 0, 2, &ni), -ENAVAIL) << "no dpni.2 in the container";

	dpio_attr pa{};
	ASSERT_EQ(dpio_get_attributes(&io, 0, pio, &pa), 0);
	EXPECT_EQ(pa.id, 70);
	EXPECT_LT(pa.qbman_portal_id, 64) << "portal ids fit the driver's table";
	ASSERT_EQ(dpio_set_stashing_destination(&io, 0, pio, 6), 0);
	uint8_t sdest = 0;
	ASSERT_EQ(dpio_get_stashing_destination(&io, 0, pio, &sdest), 0);
	EXPECT_EQ(sdest, 6);

	dpbp_attr ba{};
	ASSERT_EQ(dpbp_get_attributes(&io, 0, bp, &ba), 0);
	EXPECT_EQ(ba.id, 3);
	EXPECT_GE(ba.bpid, 1);
	EXPECT_LE(ba.bpid, 255);

	const uint8_t mac[6] = {0x02, 0x00, 0x00, 0xAB, 0xCD, 0xEF};
	uint8_t got[6] = {};
	ASSERT_EQ(dpni_set_primary_mac_addr(&io, 0, ni, mac), 0);
	ASSERT_EQ(dpni_get_primary_mac_addr(&io, 0, ni, got), 0);
	EXPECT_EQ(memcmp(got, mac, 6), 0);
	uint16_t qdid = 0;
	ASSERT_EQ(dpni_get_qdid(&io, 0, ni, DPNI_QUEUE_TX, &qdid), 0);
	EXPECT_EQ(qdid, 1);
	int en = -1;
	ASSERT_EQ(dpni_enable(&io, 0, ni), 0);
	ASSERT_EQ(dpni_is_enabled(&io, 0, ni, &en), 0);
	EXPECT_EQ(en, 1);
	dpni_link_state link{};
	ASSERT_EQ(dpni_get_link_state(&io, 0, ni, &link), 0);
	EXPECT_EQ(link.up, 1);
	ASSERT_EQ(dpni_reset(&io, 0, ni), 0);
	// The last byte was 0xEF before the reset, so reading 0 shows that the reset cleared the
	// address and not just the enable state.
	ASSERT_EQ(dpni_get_primary_mac_addr(&io, 0, ni, got), 0);
	EXPECT_EQ(got[5], 0) << "a reset clears the configuration";
	dpni_attr na{};
	EXPECT_EQ(dpni_get_attributes(&io, 0, ni, &na), 0);
	EXPECT_LE(na.num_queues * na.num_rx_tcs, 128);
	EXPECT_LE(na.num_tx_tcs, 16);
	// All fields are zero, so the configuration names no pool and the firmware has to refuse it.
	const dpni_pools_cfg pools{};
	EXPECT_EQ(dpni_set_pools(&io, 0, ni, &pools), -EINVAL) << "no pool";

	// The count of 1 makes a single command fail with status 12, which the wrapper turns into
	// -ENODEV; the close that follows is answered normally.
	board_->firmware().inject(DPNI_CMDID_GET_ATTR, 12, 1);
	EXPECT_EQ(dpni_get_attributes(&io, 0, ni, &na), -ENODEV);
	EXPECT_EQ(dpni_close(&io, 0, ni), 0);
}

TEST_F(KyrmcBus, QueueObjectsRoundTripThroughTheFirmware)
{
	make(topology({"dpseci.1", "dpci.2", "dpdmai.3", "dpdmux.4", "dpmcp.1"}));
	ASSERT_EQ(ovx_kyrmc_scan(), 0);
	ASSERT_EQ(ovx_kyrmc_probe(), 0);
	ASSERT_NE(ovx_mcp_ptr_list, nullptr);
	struct mc_io io = {ovx_mcp_ptr_list[0]};
	uint16_t sec = 0, ci = 0, dm = 0, mux = 0;
	ASSERT_EQ(dpseci_open(&io, 0, 1, &sec), 0);
	ASSERT_EQ(dpci_open(&io, 0, 2, &ci), 0);
	ASSERT_EQ(dpdmai_open(&io, 0, 3, &dm), 0);
	ASSERT_EQ(dpdmux_open(&io, 0, 4, &mux), 0);

	dpseci_sec_attr sa{};
	ASSERT_EQ(dpseci_get_sec_attr(&io, 0, sec, &sa), 0);
	EXPECT_EQ(sa.bytes[2], 8) << "era";
	const dpseci_rx_queue_cfg rq = {0x3 /* user context, destination */, 0, 0xC0FFEEull, {1, 7, 0}};
	ASSERT_EQ(dpseci_set_rx_queue(&io, 0, sec, 1, &rq), 0);
	dpseci_rx_queue_attr ra{};
	ASSERT_EQ(dpseci_get_rx_queue(&io, 0, sec, 1, &ra), 0);
	EXPECT_EQ(ra.user_ctx, 0xC0FFEEull);
	EXPECT_EQ(ra.dest_cfg.dest_id, 7);
	dpseci_tx_queue_attr ta{};
	ASSERT_EQ(dpseci_get_tx_queue(&io, 0, sec, 1, &ta), 0);
	// Receive and transmit sides of one queue index must have distinct frame queue ids, and the
	// next check holds the id to 24 bits.
	EXPECT_NE(ta.fqid, ra.fqid);
	EXPECT_LT(ta.fqid, 1u << 24);

	const dpci_rx_queue_cfg cq = {0x3 /* user context, destination */, 0xABCull, {0, 5, 0}, 0};
	ASSERT_EQ(dpci_set_rx_queue(&io, 0, ci, 1, &cq), 0);
	dpci_rx_queue_attr cra{};
	ASSERT_EQ(dpci_get_rx_queue(&io, 0, ci, 1, &cra), 0);
	EXPECT_EQ(cra.user_ctx, 0xABCull);
	dpci_tx_queue_attr cta{};
	ASSERT_EQ(dpci_get_tx_queue(&io, 0, ci, 1, &cta), 0);
	EXPECT_NE(cta.fqid, cra.fqid);

	// The first field is 0 here, unlike the 0x3 in the two configurations above, yet the user
	// context is still expected to read back.
	const dpdmai_rx_queue_cfg dq = {0, 0xD0D0ull, {0, 9, 0}};
	ASSERT_EQ(dpdmai_set_rx_queue(&io, 0, dm, 7, 1, &dq), 0);
	dpdmai_rx_queue_attr dra{};
	ASSERT_EQ(dpdmai_get_rx_queue(&io, 0, dm, 7, 1, &dra), 0);
	EXPECT_EQ(dra.user_ctx, 0xD0D0ull);
	// Queue 6 differs from the configured one only in its index, so a model that mixed up queues
	// would return 0xD0D0 here.
	dpdmai_rx_queue_attr other{};
	ASSERT_EQ(dpdmai_get_rx_queue(&io, 0, dm, 6, 1, &other), 0);
	EXPECT_EQ(other.user_ctx, 0u) << "another queue keeps its own";
	EXPECT_NE(other.fqid, dra.fqid);

	ASSERT_EQ(dpdmux_if_set_default(&io, 0, mux, 3), 0);
	uint16_t def = 0;
	ASSERT_EQ(dpdmux_if_get_default(&io, 0, mux, &def), 0);
	EXPECT_EQ(def, 3);
	const dpdmux_rule_cfg rule = {0, 0, 4};
	const dpdmux_cls_action act = {1};
	EXPECT_EQ(dpdmux_add_custom_cls_entry(&io, 0, mux, &rule, &act), -EINVAL) << "no custom key yet";
}

TEST_F(KyrmcBus, LinkChangeRaisesTheInterfacesInterrupt)
{
	make(topology({"dpni.1", "dpni.2", "dpmcp.1"}));
	ASSERT_EQ(ovx_kyrmc_scan(), 0);
	ASSERT_EQ(ovx_kyrmc_probe(), 0);
	struct ovx_zeda2_device *dpni1 = TAILQ_FIRST(&ovx_kyrmc_bus.device_list);
	ASSERT_STREQ(dpni1->device.name, "dpni.1");
	// Arms the interrupt the probe prepared; it has to be done before the link change below for
	// the event to reach the eventfd.
	ASSERT_EQ(ovx_zeda2_intr_enable(&dpni1->intr_handle, 0), 0);

	struct mc_io io = {ovx_mcp_ptr_list[0]};
	uint16_t t1 = 0, t2 = 0;
	ASSERT_EQ(dpni_open(&io, 0, 1, &t1), 0);
	ASSERT_EQ(dpni_open(&io, 0, 2, &t2), 0);
	ASSERT_EQ(dpni_enable(&io, 0, t1), 0);
	ASSERT_TRUE(board_->link_change("dpni.1", false));
	uint64_t n = 0;
	// An eventfd read delivers its 8-byte counter, so a full-size read shows that at least one
	// signal arrived.
	EXPECT_EQ(read(dpni1->intr_handle.fd, &n, sizeof(n)), ssize_t(sizeof(n))) << "the eventfd was signalled";
	// Starts with all bits set, so the expected 1 can only come from the firmware's answer.
	uint32_t status = 0xFFFFFFFF;
	ASSERT_EQ(dpni_get_irq_status(&io, 0, t1, 0, &status), 0);
	EXPECT_EQ(status, 1u);
	dpni_link_state ls{};
	ASSERT_EQ(dpni_get_link_state(&io, 0, t1, &ls), 0);
	EXPECT_EQ(ls.up, 0);
	// The status stays set until it is acknowledged: writing 1 clears bit 0, and the second query
	// then returns 0.
	ASSERT_EQ(dpni_clear_irq_status(&io, 0, t1, 0, 1), 0);
	ASSERT_EQ(dpni_get_irq_status(&io, 0, t1, 0, &status), 0);
	EXPECT_EQ(status, 0u);

	/* A knob for one object: the other interface's commands go through. */
	board_->firmware().inject(DPNI_CMDID_GET_ATTR, 12, 1, "dpni.2");
	dpni_attr a{};
	EXPECT_EQ(dpni_get_attributes(&io, 0, t1, &a), 0);
	EXPECT_EQ(dpni_get_attributes(&io, 0, t2, &a), -ENODEV);
	EXPECT_EQ(dpni_get_attributes(&io, 0, t2, &a), 0) << "once";
}

TEST_F(KyrmcBus, StalledFirmwareGivesUpAfterOneSecond)
{
	make(topology({"dpni.1", "dpmcp.1"}));
	ASSERT_EQ(ovx_kyrmc_scan(), 0);
	ASSERT_EQ(ovx_kyrmc_probe(), 0);
	ASSERT_NE(ovx_mcp_ptr_list, nullptr);
	struct mc_io io = {ovx_mcp_ptr_list[0]};
	// Stalled only after the probe, which itself needs firmware answers.
	board_->firmware().stall(true);
	LogCapture log;
	{
		// The one-second wait passes in virtual time, so the test does not really take a second.
		// The inner scope ends the virtual clock before the log and the recovery are checked.
		ovx::model::VirtualClock clock;
		uint16_t token = 0;
		EXPECT_EQ(dpni_open(&io, 0, 1, &token), -ETIMEDOUT);
	}
	EXPECT_NE(log.text().find("kyrmc: MC command 0x8011 (token 0) not completed within 1000000 us"),
		  std::string::npos)
		<< log.text();
	board_->firmware().stall(false);
	uint16_t token = 0;
	EXPECT_EQ(dpni_open(&io, 0, 1, &token), 0) << "the lock was released";
}

TEST_F(KyrmcBus, SlowFirmwareIsWaitedForUpToTheBound)
{
	make(topology({"dpni.1", "dpni.2", "dpmcp.1"}));
	ASSERT_EQ(ovx_kyrmc_scan(), 0);
	ASSERT_EQ(ovx_kyrmc_probe(), 0);
	struct mc_io io = {ovx_mcp_ptr_list[0]};
	const struct {
		uint64_t delay_us;
		// The first two delays lie inside the 1000000 us bound, the second only just, and the
		// third lies beyond it.
		int ret;
	} rows[] = {{500000, 0}, {990000, 0}, {1500000, -ETIMEDOUT}};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.delay_us);
		board_->firmware().delay(row.delay_us, MC_CMDID_OPEN(MC_OBJ_DPNI));
		ovx::model::VirtualClock clock;
		uint16_t token = 0;
		EXPECT_EQ(dpni_open(&io, 0, 1, &token), row.ret);
		if (row.ret == 0) {
			EXPECT_GE(clock.now_us(), row.delay_us);
			// The wait may overshoot by at most one polling pause, since completion is only
			// noticed at the next poll.
			EXPECT_LE(clock.now_us(), row.delay_us + MC_CMD_POLL_PAUSE_US);
			const uint64_t before = clock.now_us();
			EXPECT_EQ(dpni_close(&io, 0, token), 0);
			EXPECT_EQ(clock.now_us(), before) << "only opens are slow";
		}
		// Takes the delay off again, so that the following open tests recovery and not slowness.
		board_->firmware().delay(0, MC_CMDID_OPEN(MC_OBJ_DPNI));
		/* The next command replaces the one that timed out; its late answer is not taken for it. */
		EXPECT_EQ(dpni_open(&io, 0, 2, &token), 0);
		EXPECT_EQ(dpni_close(&io, 0, token), 0);
	}
	/* Per object: only dpni.2's open waits. */
	board_->firmware().delay(300000, MC_CMDID_OPEN(MC_OBJ_DPNI), "dpni.2");
	// A fresh clock starts at 0, so the first open, which is not delayed, must leave it at exactly
	// 0.
	ovx::model::VirtualClock clock;
	uint16_t t1 = 0, t2 = 0;
	ASSERT_EQ(dpni_open(&io, 0, 1, &t1), 0);
	EXPECT_EQ(clock.now_us(), 0u);
	ASSERT_EQ(dpni_open(&io, 0, 2, &t2), 0);
	EXPECT_GE(clock.now_us(), 300000u);
}

TEST_F(KyrmcBus, SlowFirmwareAndThePollerNeverWaitOnEachOther)
{
	/* Every command is delayed, so the poller races the driver's own
	 * thread for each one while that thread moves virtual time. */
	make(topology({"dpni.1", "dpmcp.1"}));
	ASSERT_EQ(ovx_kyrmc_scan(), 0);
	ASSERT_EQ(ovx_kyrmc_probe(), 0);
	struct mc_io io = {ovx_mcp_ptr_list[0]};
	// No command id is given, so the delay applies to all commands, the open included.
	board_->firmware().delay(20);
	ovx::model::VirtualClock clock;
	uint16_t token = 0;
	ASSERT_EQ(dpni_open(&io, 0, 1, &token), 0);
	for (unsigned i = 0; i < 3000; i++)
		ASSERT_EQ(dpni_set_max_frame_length(&io, 0, token, uint16_t(1500 + i % 100)), 0) << i;
	// 3000 commands of at least 20 us each make 60000 us, which shows that each one really waited.
	EXPECT_GE(clock.now_us(), 3000u * 20);
	board_->firmware().clear_knobs();
}

TEST_F(KyrmcBus, FirmwareVersionKnobReachesTheRefusal)
{
	make(topology({"dpni.1", "dpio.7", "dpmcp.1"}));
	board_->firmware().set_version(10, 9, 1);
	LogCapture log;
	ASSERT_EQ(ovx_kyrmc_scan(), 0);
	ASSERT_EQ(ovx_kyrmc_probe(), 0);
	EXPECT_NE(log.text().find("Expected 10.10.x, Detected 10.9.1"), std::string::npos) << log.text();
	EXPECT_TRUE(created.empty());
	/* A version query that fails is a refusal as well. */
	ovx::kyrmc::reset_for_tests();
	ovx::kyrmc::forget_vfio_for_tests();
	// An acceptable version is set again, so only the failing query can cause the second refusal.
	board_->firmware().set_version(10, 18, 0);
	board_->firmware().inject(DPMNG_CMDID_GET_VERSION, 12, 1);
	LogCapture log2;
	ASSERT_EQ(ovx_kyrmc_scan(), 0);
	ASSERT_EQ(ovx_kyrmc_probe(), 0);
	EXPECT_NE(log2.text().find("Unable to map MC Portal"), std::string::npos) << log2.text();
	EXPECT_TRUE(created.empty());
}

TEST_F(KyrmcBus, ChaosAnswersNeverBreakTheWrappers)
{
	make(topology({"dpni.1", "dpbp.3", "dpio.7", "dpmcp.1"}));
	ASSERT_EQ(ovx_kyrmc_scan(), 0);
	ASSERT_EQ(ovx_kyrmc_probe(), 0);
	struct mc_io io = {ovx_mcp_ptr_list[0]};
	uint16_t ni = 0, bp = 0;
	ASSERT_EQ(dpni_open(&io, 0, 1, &ni), 0);
	ASSERT_EQ(dpbp_open(&io, 0, 3, &bp), 0);
	// Both objects are opened first, so their tokens are valid and later errors come from the
	// confused answers, not from a failed open.
	board_->firmware().chaos(43, ovx::zeda2_model::Firmware::any_cmd, "dpni.1");
	ovx::model::VirtualClock clock;
	unsigned failed = 0;
	for (unsigned i = 0; i < 500; i++) {
		dpni_attr a{};
		dpni_link_state ls{};
		dpni_queue q{};
		dpni_queue_id qid{};
		const int r1 = dpni_get_attributes(&io, 0, ni, &a);
		const int r2 = dpni_get_link_state(&io, 0, ni, &ls);
		const int r3 = dpni_get_queue(&io, 0, ni, DPNI_QUEUE_RX, 0, 0, &q, &qid);
		for (int r : {r1, r2, r3}) {
			// Whatever the answer, a wrapper may return only 0 or a negative error, never a
			// positive number.
			EXPECT_LE(r, 0);
			failed += r != 0;
		}
	}
	// All 1500 commands together must stay below the time a single timeout would take.
	EXPECT_LT(clock.now_us(), 1000000u) << "a chaos answer is never left pending";
	EXPECT_GT(failed, 0u) << "some answers carry an error status";
	dpbp_attr ba{};
	EXPECT_EQ(dpbp_get_attributes(&io, 0, bp, &ba), 0) << "only dpni.1 is confused";
	EXPECT_EQ(ba.id, 3);
	board_->firmware().clear_knobs();
	dpni_attr a{};
	EXPECT_EQ(dpni_get_attributes(&io, 0, ni, &a), 0);
}

TEST_F(KyrmcBus, StalledCommandOfOneObject)
{
	make(topology({"dpni.1", "dpni.2", "dpmcp.1"}));
	ASSERT_EQ(ovx_kyrmc_scan(), 0);
	ASSERT_EQ(ovx_kyrmc_probe(), 0);
	struct mc_io io = {ovx_mcp_ptr_list[0]};
	/* A status of "ready" for ever: the firmware never completes dpni.2's open. */
	board_->firmware().inject(MC_CMDID_OPEN(MC_OBJ_DPNI), 1, 0, "dpni.2");
	ovx::model::VirtualClock clock;
	uint16_t token = 0;
	LogCapture log;
	// The injected status of 1 with a count of 0 never wears off, so the open waits out its full
	// bound. The open of dpni.1 afterwards shows that the shared portal is usable again.
	EXPECT_EQ(dpni_open(&io, 0, 2, &token), -ETIMEDOUT);
	EXPECT_GE(clock.now_us(), 1000000u);
	EXPECT_EQ(dpni_open(&io, 0, 1, &token), 0);
}

// Written without the fixture, because here a DMA fault is provoked on purpose and the guard's
// check is itself the thing under test.
TEST(KyrmcFaultGuard, AnUnclaimedFirmwareDmaFaultFailsTheTest)
{
	ovx::zeda2_model::Topology t;
	t.objects = {"dpni.1"};
	ovx::zeda2_model::Firmware fw(t); /* no DMA map at all */
	// Discards faults counted earlier in the process, so that the count of 1 below belongs to this
	// test alone.
	ovx::zeda2_model::claim_dma_faults();
	// The command is built by hand: the command id sits in bits 48 and up of the first word, and
	// the object id 1 is the first parameter word.
	uint64_t open[8] = {uint64_t(MC_CMDID_OPEN(MC_OBJ_DPNI)) << 48 | 0x10000u, 1};
	ASSERT_EQ(fw.execute(open), 0);
	// Execution wrote the token into the open command's header, in bits 32 to 47; the mask carries
	// it over so that this command addresses the opened object.
	uint64_t dist[8] = {uint64_t(DPNI_CMDID_SET_RX_TC_DIST) << 48 | (open[0] & 0xFFFF00000000ull) | 0x10000u};
	// The constant is a byte offset within the parameters, so it is divided by 8 to get a word
	// index and moved by 1 past the header. Without a DMA map the address 0x1000 cannot be
	// resolved.
	dist[1 + DPNI_P_DIST_KEY_IOVA / 8] = 0x1000;
	EXPECT_EQ(fw.execute(dist), 5);
	EXPECT_EQ(ovx::zeda2_model::unclaimed_dma_faults(), 1u);
	// The guard's failure is caught here and required to happen, so the test passes only if the
	// guard reports the fault.
	EXPECT_NONFATAL_FAILURE(zeda2_test::expect_no_dma_faults(), "outside the container's DMA map");
	EXPECT_EQ(ovx::zeda2_model::unclaimed_dma_faults(), 0u) << "the guard claimed it";
}

} // namespace
