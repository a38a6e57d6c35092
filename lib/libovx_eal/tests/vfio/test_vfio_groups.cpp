/* The group table and device set-up and release, against the VFIO stand-in.
 * No runtime start: the process is a primary with an empty memory layout. */
#include <errno.h>
#include <unistd.h>

#include <thread>

#include <linux/vfio.h>

#include <ovx_devfile.h>
#include <ovx_vfio.h>

#include "eal_vfio.h"
#include "log_capture.h"
#include "vfio_fixture.h"

using ovx::eal::vfio_forget_group_no;

using vfio_model::Kind;

namespace {

// The device info is dropped because these tests look only at the descriptor and the result: 0
// when set up, 1 when VFIO does not manage the device, -1 on an error.
int setup(const char *base, const char *name, int *fd)
{
	vfio_device_info info = {};
	return ovx_vfio_setup_device(base, name, fd, &info);
}

} // namespace

TEST_F(VfioTest, DevicesShareTheirGroupUntilTheLastIsReleased)
{
	add_pci("0000:05:00.0", 5);
	add_pci("0000:05:00.1", 5);
	ASSERT_EQ(ovx_vfio_enable("vfio"), 0);
	ASSERT_EQ(ovx_vfio_is_enabled("vfio"), 1);
	const int container = vfio_get_container_fd();
	EXPECT_GE(container, 0);
	ovx_devfile_close(container); /* a fresh one: the process keeps its own */

	int a = -1, b = -1;
	ASSERT_EQ(setup(sysfs(), "0000:05:00.0", &a), 0);
	EXPECT_EQ(vfio_model::kind_of(a), Kind::device);
	EXPECT_EQ(vfio_model::name_of(a), "0000:05:00.0");
	vfio_model::ContainerState cs;
	ASSERT_EQ(vfio_model::group_container_state(5, &cs), 0);
	EXPECT_EQ(cs.iommu_type, VFIO_TYPE1_IOMMU);
	EXPECT_EQ(cs.set_iommu_tries, 1u);

	/* The second device neither opens the group again nor re-selects. */
	const int gfd = vfio_get_group_fd(5);
	// A known group gives back the stored descriptor, so asking twice must not change the number
	// or open the node again.
	EXPECT_EQ(vfio_get_group_fd(5), gfd);
	ASSERT_EQ(setup(sysfs(), "0000:05:00.1", &b), 0);
	ASSERT_EQ(vfio_model::group_container_state(5, &cs), 0);
	EXPECT_EQ(cs.set_iommu_tries, 1u);
	EXPECT_EQ(open_descriptors_of(Kind::group, "5"), 2) << "the model's own and the table's";

	// Over the two releases the count of open descriptors goes 2, 2, 1: the group stays open for
	// the second device, and what remains at the end is the model's own.
	EXPECT_EQ(ovx_vfio_release_device(sysfs(), "0000:05:00.0", a), 0);
	EXPECT_EQ(open_descriptors_of(Kind::group, "5"), 2) << "one device still uses the group";
	EXPECT_EQ(vfio_get_group_fd(5), gfd);
	EXPECT_EQ(ovx_vfio_release_device(sysfs(), "0000:05:00.1", b), 0);
	EXPECT_EQ(open_descriptors_of(Kind::group, "5"), 1) << "closed with its last device";
	// By now gfd is only a stale number, and the call must refuse it because no table entry holds
	// it any more.
	EXPECT_EQ(ovx_vfio_clear_group(gfd), -1) << "already forgotten";
}

TEST_F(VfioTest, DevicesVfioDoesNotManage)
{
	vfio_model::add_group(9, {vfio_model::GroupNode::noiommu, true});
	add_pci("0000:09:00.0", 9);
	vfio_model::add_group(10, {vfio_model::GroupNode::missing, true});
	// Bus numbers are hexadecimal but group numbers are decimal, so device 0a belongs to group 10.
	// Its link resolves, yet no node exists to open.
	sysfs_entry("0000:0a:00.0", "10");
	std::filesystem::create_directories(sysfs_ + "/0000:0b:00.0"); /* no link */
	// Digits followed by other text must be an error, not be taken as group 12; the empty name
	// below has no digits at all.
	sysfs_entry("0000:0c:00.0", "12x");
	sysfs_entry("0000:0d:00.0", "");
	ASSERT_EQ(ovx_vfio_enable("vfio"), 0);

	// The two "skipping" lines differ in the blanks after "EAL:", which tells a group without a
	// node (two) from a device without a group link (three). A null log means that the text is not
	// checked.
	struct Case {
		const char *dev;
		int setup;
		const char *log;
	} cases[] = {
		{"0000:09:00.0", 0, nullptr}, /* through /dev/vfio/noiommu-9 */
		{"0000:0a:00.0", 1, "EAL:  0000:0a:00.0 not managed by VFIO driver, skipping\n"},
		{"0000:0b:00.0", 1, "EAL:   0000:0b:00.0 not managed by VFIO driver, skipping\n"},
		{"0000:0c:00.0", -1, "EAL:   0000:0c:00.0 error parsing IOMMU number!\n"},
		{"0000:0d:00.0", -1, "EAL:   0000:0d:00.0 error parsing IOMMU number!\n"},
	};
	for (const Case &c : cases) {
		LogCapture log;
		int fd = -1;
		EXPECT_EQ(setup(sysfs(), c.dev, &fd), c.setup) << c.dev;
		if (c.log) {
			EXPECT_TRUE(log.has(c.log)) << c.dev << ": " << log.text();
		}
		if (c.setup == 0) {
			EXPECT_EQ(ovx_vfio_release_device(sysfs(), c.dev, fd), 0);
		}
	}
	// A missing node gives 0, while a full table gives -1, so a caller needing a descriptor must
	// test for a value above 0.
	EXPECT_EQ(vfio_get_group_fd(10), 0) << "neither node exists";
	int no = -1;
	// The result 1 only says that a number was found; the number itself comes back through the
	// pointer.
	EXPECT_EQ(vfio_get_group_no(sysfs(), "0000:09:00.0", &no), 1);
	EXPECT_EQ(no, 9);
}

TEST_F(VfioTest, GroupTableHoldsSixtyFourGroups)
{
	// Creates one group more than the table can hold, so the last one is refused for want of a
	// slot and not for want of a node.
	for (int g = 0; g <= VFIO_MAX_GROUPS; g++)
		ASSERT_EQ(vfio_model::add_group(g), 0);
	ASSERT_EQ(ovx_vfio_enable("vfio"), 0);
	for (int g = 0; g < VFIO_MAX_GROUPS; g++)
		ASSERT_GT(vfio_get_group_fd(g), 0) << g;
	LogCapture log;
	EXPECT_EQ(vfio_get_group_fd(VFIO_MAX_GROUPS), -1);
	EXPECT_TRUE(log.has("EAL: Maximum number of VFIO groups reached!\n"));
	// Looking up a known group must not depend on a free slot, so it has to work while the table
	// is full.
	EXPECT_GT(vfio_get_group_fd(3), 0) << "a known group is still found";
	EXPECT_EQ(vfio_forget_group_no(3), 0);
	EXPECT_GT(vfio_get_group_fd(VFIO_MAX_GROUPS), 0) << "a freed slot is reused";
}

/* A group that fails set-up is closed and forgotten, unless devices set up
 * earlier still use it: their descriptors need it. */
TEST_F(VfioTest, FailedSetUpForgetsOnlyAnUnusedGroup)
{
	add_pci("0000:05:00.0", 5);
	sysfs_entry("0000:05:00.7", "5"); /* the group has no such device */
	// Group 6 can be opened but reports itself as not viable, so set-up fails at a point where the
	// descriptor is already open and has to be closed again.
	vfio_model::add_group(6, {vfio_model::GroupNode::normal, false});
	sysfs_entry("0000:06:00.0", "6");
	ASSERT_EQ(ovx_vfio_enable("vfio"), 0);

	{
		LogCapture log;
		int fd = -1;
		EXPECT_EQ(setup(sysfs(), "0000:06:00.0", &fd), -1);
		EXPECT_TRUE(log.has("EAL:   0000:06:00.0 VFIO group is not viable!\n"));
		EXPECT_EQ(open_descriptors_of(Kind::group, "6"), 1) << "closed and forgotten";
	}
	int a = -1, bad = -1;
	ASSERT_EQ(setup(sysfs(), "0000:05:00.0", &a), 0);
	{
		LogCapture log;
		EXPECT_EQ(setup(sysfs(), "0000:05:00.7", &bad), -1);
		EXPECT_TRUE(log.has("EAL: Getting a vfio_dev_fd for 0000:05:00.7 failed\n"));
	}
	EXPECT_EQ(open_descriptors_of(Kind::group, "5"), 2) << "the first device keeps the group";
	// The zeroed structure asks for region 0. VFIO requires argsz to be filled in before the call,
	// as it tells the driver how much it may write.
	vfio_region_info ri = {};
	ri.argsz = sizeof(ri);
	// An answer here shows that the first device's descriptor still works after its neighbour in
	// the same group failed.
	EXPECT_EQ(ovx_devfile_ioctl(a, VFIO_DEVICE_GET_REGION_INFO, &ri), 0);
	EXPECT_EQ(ri.size, 16384u);
	EXPECT_EQ(ovx_vfio_release_device(sysfs(), "0000:05:00.0", a), 0);
	EXPECT_EQ(open_descriptors_of(Kind::group, "5"), 1);
}

TEST_F(VfioTest, EnableAndModuleAnswers)
{
	struct Case {
		const char *what;
		vfio_model::Options opt;
		int enabled;
		const char *log;
	} cases[] = {
		{"loaded", {}, 1, "EAL: VFIO support initialized\n"},
		{"no module", [] { vfio_model::Options o; o.vfio_loaded = false; return o; }(), 0,
		 "EAL: VFIO modules not loaded, skipping VFIO support...\n"},
		{"no IOMMU type", [] { vfio_model::Options o; o.extensions = 0; return o; }(), 0,
		 "EAL:   no supported IOMMU extensions found!\n"},
		{"API version", [] { vfio_model::Options o; o.api_version = 1; return o; }(), 0,
		 "EAL:   unsupported VFIO API version!\n"},
	};
	for (const Case &c : cases) {
		// A model takes its options when installed, so each case replaces the one before it.
		vfio_model::uninstall();
		ASSERT_EQ(vfio_model::install(c.opt), 0);
		LogCapture log;
		// Enabling returns 0 even where VFIO cannot be used; only the query on the next line tells
		// the cases apart.
		EXPECT_EQ(ovx_vfio_enable("vfio"), 0) << c.what;
		EXPECT_EQ(ovx_vfio_is_enabled("vfio"), c.enabled) << c.what;
		EXPECT_TRUE(log.has(c.log)) << c.what << ": " << log.text();
	}
	vfio_model::uninstall();
	ASSERT_EQ(vfio_model::install(), 0);
	ASSERT_EQ(ovx_vfio_enable("vfio"), 0);
	EXPECT_EQ(ovx_vfio_is_enabled("vfio_pci"), 1);
	// Changed on the running model with no new enable call: the answer for vfio_pci must follow
	// the module's present state, not one remembered from start-up.
	vfio_model::options().vfio_pci_loaded = false;
	EXPECT_EQ(ovx_vfio_is_enabled("vfio_pci"), 0);

	// The answer is 1 only with the module loaded and the mode on; a mode that is on without the
	// module gives -1, the same as a mode that is off.
	struct Noiommu {
		bool loaded, on;
		int want;
	} modes[] = {{true, true, 1}, {true, false, -1}, {false, true, -1}};
	for (const Noiommu &m : modes) {
		vfio_model::options().vfio_loaded = m.loaded;
		vfio_model::options().noiommu_mode = m.on;
		EXPECT_EQ(ovx_vfio_noiommu_is_enabled(), m.want) << m.loaded << m.on;
	}
}

/* The sharing thread and the master thread use the table at once. */
TEST_F(VfioTest, TableIsSafeFromTwoThreads)
{
	for (int g = 20; g < 24; g++)
		ASSERT_EQ(vfio_model::add_group(g), 0);
	ASSERT_EQ(ovx_vfio_enable("vfio"), 0);
	// i & 1 switches between two neighbouring groups, so one thread uses 20 and 21 and the other
	// 22 and 23. They share no group, only the table, where both keep taking and freeing slots.
	auto churn = [](int first) {
		for (int i = 0; i < 200; i++) {
			int g = first + (i & 1);
			if (vfio_get_group_fd(g) <= 0)
				ADD_FAILURE() << "group " << g;
			vfio_forget_group_no(g);
		}
	};
	std::thread t(churn, 20);
	churn(22);
	// The counts below are settled only once both loops have ended. Each group was opened and
	// forgotten 100 times, so a missed close would leave more than the model's own descriptor.
	t.join();
	for (int g = 20; g < 24; g++)
		EXPECT_EQ(open_descriptors_of(Kind::group, std::to_string(g)), 1) << "nothing leaked";
}
