/*
 * DPRC values and container entry names into the bus scan, over a fake
 * sysfs tree: the input's first line is DPRC, every further line an entry
 * of dprc.2's directory. The scan never breaks, lists nothing unless DPRC
 * names a container itself (dprc.2, or its sibling dprc.3 with dpni.9; no
 * other directory, however the value is spelled, though more siblings hold
 * entries), and lists only entries the bus parser takes, in type then id
 * order. Every line also goes to the parser as a device argument's name
 * would: it takes only a type, a dot and an id, shorter than a device
 * name, and writes only the caller's buffer.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fake_pci_tree.h"
#include "kyrmc_private.h"
#include "ovx_bus_kyrmc.h"
#include "ovx_devargs.h"
#include "ovx_log.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t MAX_ENTRIES = 32, MAX_NAME = 255;

struct Tree {
	ovx::platform::FakePciTree tree;
	std::string base, dprc;
	Tree()
	{
		base = tree.path("/sys/bus/kyr-mc/devices");
		dprc = base + "/dprc.2";
		const std::string group = tree.path("/sys/kernel/iommu_groups/42");
		std::error_code ec;
		fs::create_directories(group, ec);
		fs::create_directories(dprc, ec);
		tree.symlink_file(group, dprc + "/iommu_group");
		/* What a value that escapes the container would reach. */
		for (const char *sibling : {"/x/dpni.9", "/../x/dpni.9", "/dprc.3/dpni.9", "/dprc.20/dpni.9"}) {
			fs::create_directories(base + sibling, ec);
		}
		tree.symlink_file(group, base + "/dprc.3/iommu_group");
		tree.activate();
		ovx_log_set_global_level(OVX_LOG_CRIT);
	}
};

std::vector<std::string> lines(const uint8_t *data, size_t size)
{
	std::vector<std::string> out(1);
	for (size_t i = 0; i < size && out.size() <= MAX_ENTRIES + 1; i++) {
		if (data[i] == '\n')
			out.emplace_back();
		else if (data[i] != '\0' && out.back().size() < MAX_NAME)
			out.back().push_back(char(data[i]));
	}
	return out;
}

/* What the parser may take: exactly a type, a dot and a decimal id, in
 * fewer characters than a device name holds. */
bool bus_name(const std::string &n)
{
	static const char *const types[] = {"dpni", "dpseci", "dpcon", "dpbp", "dpio",
					    "dpci", "dpmcp", "dpdmai", "dpdmux"};
	const size_t dot = n.find('.');
	if (dot == std::string::npos || n.size() >= OVX_DEV_NAME_MAX_LEN || dot + 1 == n.size())
		return false;
	bool typed = false;
	for (const char *t : types)
		typed |= n.compare(0, dot, t) == 0;
	return typed && n.find_first_not_of("0123456789", dot + 1) == std::string::npos;
}

/* Every line as a device argument's name would reach the parser, into a
 * device name's buffer with guards on both sides. */
void parse_each(const std::vector<std::string> &in)
{
	for (const std::string &n : in) {
		struct {
			char before[8];
			char name[OVX_DEV_NAME_MAX_LEN];
			char after[8];
		} buf;
		memset(&buf, 0x5A, sizeof(buf));
		const int r = ovx_kyrmc_parse(n.c_str(), buf.name);
		if (r == 0 && (!bus_name(n) || n != buf.name))
			abort(); /* taken, but not a name of the bus, or not copied whole */
		for (size_t i = 0; i < sizeof(buf.before); i++)
			if (buf.before[i] != 0x5A || buf.after[i] != 0x5A)
				abort(); /* written outside the caller's buffer */
	}
}

/* A name a sysfs directory can hold. */
bool entry_name(const std::string &n)
{
	return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos && n != "iommu_group";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static Tree t;
	const std::vector<std::string> in = lines(data, size);
	parse_each(in);
	std::error_code ec;
	for (const auto &e : fs::directory_iterator(t.dprc, ec))
		if (e.path().filename() != "iommu_group")
			fs::remove_all(e.path(), ec);
	std::vector<std::string> entries, sibling = {"dpni.9"};
	for (size_t i = 1; i < in.size(); i++)
		if (entry_name(in[i]) && fs::create_directory(t.dprc + "/" + in[i], ec))
			entries.push_back(in[i]);

	ovx::kyrmc::reset_for_tests();
	setenv("DPRC", in[0].c_str(), 1);
	if (ovx_kyrmc_scan() != 0)
		abort();

	const struct ovx_zeda2_device *prev = nullptr;
	size_t listed = 0;
	struct ovx_zeda2_device *dev;
	TAILQ_FOREACH(dev, &ovx_kyrmc_bus.device_list, next)
	{
		listed++;
		if (in[0] != "dprc.2" && in[0] != "dprc.3")
			abort(); /* a directory DPRC does not name */
		const std::string name = dev->device.name;
		bool known = false;
		for (const auto &e : in[0] == "dprc.2" ? entries : sibling)
			known |= e == name;
		if (!known || ovx_kyrmc_parse(name.c_str(), nullptr) != 0)
			abort();
		if (prev != nullptr && (prev->dev_type > dev->dev_type ||
					(prev->dev_type == dev->dev_type && prev->object_id > dev->object_id)))
			abort();
		prev = dev;
	}
	if (listed > (in[0] == "dprc.2" ? entries.size() : sibling.size()))
		abort();
	ovx::kyrmc::reset_for_tests();
	unsetenv("DPRC");
	return 0;
}
