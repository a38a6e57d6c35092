/* A VFIO stand-in with a small sysfs directory of devices and their
 * "iommu_group" links, for tests of the container and group layer. */
#ifndef EAL_TEST_VFIO_FIXTURE_H
#define EAL_TEST_VFIO_FIXTURE_H

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <linux/vfio.h>

#include <vfio_model.h>
#include <vfio_model_pci.h>

class VfioTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		char tmpl[] = "/tmp/ovx-vfio-sysfs-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		sysfs_ = tmpl;
		close_leftovers();
		ASSERT_EQ(vfio_model::install(), 0);
	}
	void TearDown() override
	{
		vfio_model::uninstall();
		std::filesystem::remove_all(sysfs_);
	}

	/* The sysfs directory of a device, with an iommu_group link whose target
	 * ends in `link_tail` ("5", or something unparsable). */
	void sysfs_entry(const std::string &name, const std::string &link_tail)
	{
		std::filesystem::create_directories(sysfs_ + "/" + name);
		std::filesystem::create_symlink("../../../kernel/iommu_groups/" + link_tail,
						sysfs_ + "/" + name + "/iommu_group");
	}

	/* A PCI function in group `group` (the group made on first use). */
	void add_pci(const std::string &name, int group,
		     vfio_model::GroupDesc gs = vfio_model::GroupDesc())
	{
		vfio_model::add_group(group, gs); /* -EEXIST for the second device */
		vfio_model::PciFunction f;
		f.addr = name;
		f.iommu_group = group;
		f.bars[0].len = 16384;
		ASSERT_EQ(vfio_model::add_device(vfio_model::pci_function(f)), 0);
		sysfs_entry(name, std::to_string(group));
	}

	const char *sysfs() const { return sysfs_.c_str(); }

	/* Descriptors an earlier test of this program left in the group table
	 * (start-up resets the table without closing them). */
	static void close_leftovers()
	{
		std::vector<int> fds;
		for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd"))
			fds.push_back(atoi(e.path().filename().c_str()));
		for (int fd : fds)
			if (vfio_model::kind_of(fd) != vfio_model::Kind::none)
				close(fd);
	}

	std::string sysfs_;
};

/* How many of this process's descriptors refer to the model object. */
inline int open_descriptors_of(vfio_model::Kind kind, const std::string &name)
{
	int n = 0;
	for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
		int fd = atoi(e.path().filename().c_str());
		if (vfio_model::kind_of(fd) == kind && vfio_model::name_of(fd) == name)
			n++;
	}
	return n;
}

#endif
