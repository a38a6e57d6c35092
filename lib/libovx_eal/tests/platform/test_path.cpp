/* The path seam: resolution under a root, and the runtime's reads through it. */
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <ovx_eal.h>
#include <ovx_platform.h>

#include "eal_filesystem.h"
#include "eal_private.h"

using ovx::eal::eal_cpu_topology_path;

namespace {

// The root is process-wide state; resetting it in a destructor also covers a test that a failed
// ASSERT ends early.
struct RootGuard {
	~RootGuard() { ovx_platform_set_root(nullptr); }
};

// An error comes back as text such as "<-22>", which equals no expected path, so a failure shows
// its code in the test output.
std::string resolve(const char *path)
{
	char buf[OVX_SYS_PATH_MAX];
	int n = ovx_sys_path(buf, sizeof(buf), "%s", path);
	return n < 0 ? "<" + std::to_string(n) + ">" : std::string(buf);
}

} // namespace

TEST(PlatformPath, ResolvesUnderRoot)
{
	RootGuard g;
	struct Case {
		const char *root;
		const char *path;
		const char *want;
	} cases[] = {
		{nullptr, "/sys/module/vfio", "/sys/module/vfio"},
		{"/", "/dev/vfio/3", "/dev/vfio/3"},
		{"/tmp/fake", "/sys/module/vfio", "/tmp/fake/sys/module/vfio"},
		{"/tmp/fake/", "/dev/vfio/vfio", "/tmp/fake/dev/vfio/vfio"},
		/* Already resolved: unchanged, so a path may pass twice. */
		{"/tmp/fake", "/tmp/fake/sys/bus/pci/devices", "/tmp/fake/sys/bus/pci/devices"},
		{"/tmp/fake", "/tmp/fake", "/tmp/fake"},
		/* A sibling that only shares the characters is not under the root. */
		{"/tmp/fake", "/tmp/fakeroot/x", "/tmp/fake/tmp/fakeroot/x"},
		{"/tmp/fake", "relative/path", "relative/path"},
	};
	for (const Case &c : cases) {
		ASSERT_EQ(ovx_platform_set_root(c.root), 0) << (c.root ? c.root : "null");
		EXPECT_EQ(resolve(c.path), c.want) << "root " << (c.root ? c.root : "null");
	}
	ASSERT_EQ(ovx_platform_set_root("/tmp/fake"), 0);
	EXPECT_STREQ(ovx_platform_root(), "/tmp/fake");
	EXPECT_EQ(ovx_platform_root_is_set(), 1);
	// The reverse of resolution: the root is stripped, the root itself becomes "/" rather than an
	// empty string, and a path outside it is returned unchanged.
	EXPECT_STREQ(ovx_sys_path_logical("/tmp/fake/dev/vfio/3"), "/dev/vfio/3");
	EXPECT_STREQ(ovx_sys_path_logical("/tmp/fake"), "/");
	EXPECT_STREQ(ovx_sys_path_logical("/dev/vfio/3"), "/dev/vfio/3");
	// Setting "/" counts as having no root, so the flag reads 0 although the call succeeds.
	ASSERT_EQ(ovx_platform_set_root("/"), 0);
	EXPECT_STREQ(ovx_platform_root(), "/");
	EXPECT_EQ(ovx_platform_root_is_set(), 0);
}

TEST(PlatformPath, RefusesBadRootsAndLongPaths)
{
	RootGuard g;
	EXPECT_EQ(ovx_platform_set_root("tmp/fake"), -EINVAL);
	// One slash plus OVX_SYS_PATH_MAX letters is longer than the limit whatever its value.
	std::string long_root = "/" + std::string(OVX_SYS_PATH_MAX, 'a');
	EXPECT_EQ(ovx_platform_set_root(long_root.c_str()), -ENAMETOOLONG);
	EXPECT_STREQ(ovx_platform_root(), "/") << "a refused root leaves the old one";

	ASSERT_EQ(ovx_platform_set_root("/tmp/fake"), 0);
	// The resolved path "/tmp/fake/sys/module/vfio" has 25 characters and cannot fit in 16 bytes.
	char small[16];
	EXPECT_EQ(ovx_sys_path(small, sizeof(small), "/sys/module/%s", "vfio"), -ENAMETOOLONG);
	EXPECT_STREQ(small, "") << "a cut path is never handed out";
	EXPECT_EQ(ovx_sys_path(nullptr, 10, "/x"), -EINVAL);
}

/* The runtime's own device-path reads follow the root: the module check
 * and the CPU topology. */
TEST(PlatformPath, RuntimeReadsFollowTheRoot)
{
	RootGuard g;
	// A writable array, because mkdtemp replaces the X characters in place; root is therefore
	// built only after the call.
	char tmpl[] = "/tmp/ovx-root-XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	const std::filesystem::path root = tmpl;
	std::filesystem::create_directories(root / "sys/module/fake_mod");

	ASSERT_EQ(ovx_platform_set_root(tmpl), 0);
	EXPECT_EQ(ovx_eal_check_module("fake_mod"), 1);
	EXPECT_EQ(ovx_eal_check_module("vfio_not_there"), 0);
	char buf[OVX_PATH_MAX];
	ASSERT_EQ(eal_cpu_topology_path(buf, sizeof(buf), 3), 0);
	// No cpu3 directory was created: the call only builds the path and does not need the file to
	// exist.
	EXPECT_EQ(std::string(buf), root.string() + "/sys/devices/system/cpu/cpu3/topology/core_id");

	// Separates two answers: 0 means the module is absent from an existing /sys/module, -1 that
	// the directory itself cannot be found.
	std::filesystem::remove_all(root / "sys");
	EXPECT_EQ(ovx_eal_check_module("fake_mod"), -1) << "no /sys/module under the root";
	std::filesystem::remove_all(root);
}
