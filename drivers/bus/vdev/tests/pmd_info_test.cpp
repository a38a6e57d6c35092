/* Driver information records: their form, and the records the executable file carries. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kyrmc_private.h"
#include "ovx_bus_kyrmc.h"
#include "ovx_bus_zeda.h"
#include "ovx_bus_pci.h"
#include "ovx_bus_vdev.h"
#include "ovx_pmd_info.h"

namespace {

/* ---- the PCI form, built at compile time ------------------------------ */

struct test_pci_id {
	uint32_t class_id;
	uint16_t vendor_id;
	uint16_t device_id;
	uint16_t subsystem_vendor_id;
	uint16_t subsystem_device_id;
};

constexpr test_pci_id one_id[] = {{0xffffff, 0x177d, 0x0001, 0xffff, 0xffff}, {0, 0, 0, 0, 0}};
constexpr test_pci_id two_ids[] = {
	{0xffffff, 0x1af4, 0x1000, 0xffff, 0xffff}, {0xffffff, 0x1af4, 0x1041, 0xffff, 0xffff}, {0, 0, 0, 0, 0}};
constexpr test_pci_id no_ids[] = {{0, 0, 0, 0, 0}};

/* The records are whole objects in read-only data, as a driver's are: built
 * at run time from immediates, their bytes would sit scattered in the code. */
#define RECORD(var, name, params, kmod, table) \
	constexpr auto var = ovx_pmd_info::build<ovx_pmd_info::length(name, params, kmod, table)>( \
		name, params, kmod, table)

RECORD(skeleton_pci, "event_skeleton_pci", nullptr, nullptr, one_id);
RECORD(two_id_kmod, "net_v", nullptr, "* igb_uio | vfio-pci", two_ids);
RECORD(params_kmod, "net_p", "a=<int>", "* igb_uio | uio_pci_generic | vfio-pci", one_id);
RECORD(kmod_no_ids, "net_e", nullptr, "m", no_ids);

/* The prefix is added here, so that no text of this test reads as a record of its own. */
std::string rec(const char *members)
{
	return std::string(OVX_PMD_INFO_PREFIX) + members;
}

TEST(PmdInfoForm, PciIdListsAndMemberOrder)
{
	EXPECT_EQ(skeleton_pci.text,
		  rec("{\"name\" : \"event_skeleton_pci\", \"pci_ids\" : [[6013, 1, 65535, 65535] ]}"));
	EXPECT_EQ(two_id_kmod.text,
		  rec("{\"name\" : \"net_v\", \"kmod\" : \"* igb_uio | vfio-pci\", \"pci_ids\" : "
		      "[[6900, 4096, 65535, 65535],[6900, 4161, 65535, 65535] ]}"));
	EXPECT_EQ(params_kmod.text,
		  rec("{\"name\" : \"net_p\", \"params\" : \"a=<int>\", \"kmod\" : \"* igb_uio | "
		      "uio_pci_generic | vfio-pci\", \"pci_ids\" : [[6013, 1, 65535, 65535] ]}"));
	EXPECT_EQ(kmod_no_ids.text, rec("{\"name\" : \"net_e\", \"kmod\" : \"m\", \"pci_ids\" : []}"));
	EXPECT_EQ(sizeof(skeleton_pci.text), strlen(skeleton_pci.text) + 1) << "sized to the text";
}

/* ---- reading the records back out of the executable ------------------ */

/* The parsed members of one record; a parse failure leaves `error` set. */
struct Record {
	std::string text; /* after the prefix */
	std::vector<std::string> keys;
	std::map<std::string, std::string> strings;
	std::vector<std::vector<unsigned long>> ids;
	std::string error;
};

class Parser {
public:
	explicit Parser(std::string_view s) : s_(s) {}

	Record parse()
	{
		Record r;
		r.text = std::string(s_);
		if (!object(r) && r.error.empty())
			r.error = "malformed at " + std::to_string(i_);
		if (r.error.empty() && i_ != s_.size())
			r.error = "trailing text";
		return r;
	}

private:
	void ws()
	{
		while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t'))
			i_++;
	}
	bool eat(char c)
	{
		ws();
		if (i_ < s_.size() && s_[i_] == c) {
			i_++;
			return true;
		}
		return false;
	}
	std::optional<std::string> string()
	{
		if (!eat('"'))
			return std::nullopt;
		std::string out;
		while (i_ < s_.size() && s_[i_] != '"') {
			if (s_[i_] == '\\' || static_cast<unsigned char>(s_[i_]) < 0x20)
				return std::nullopt; /* the records are written without escapes */
			out += s_[i_++];
		}
		if (i_ == s_.size())
			return std::nullopt;
		i_++;
		return out;
	}
	std::optional<unsigned long> number()
	{
		ws();
		size_t start = i_;
		while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
			i_++;
		if (start == i_ || i_ - start > 6)
			return std::nullopt;
		return std::stoul(std::string(s_.substr(start, i_ - start)));
	}
	bool ids(Record &r)
	{
		if (!eat('['))
			return false;
		if (eat(']'))
			return true;
		do {
			if (!eat('['))
				return false;
			std::vector<unsigned long> entry;
			do {
				auto n = number();
				if (!n)
					return false;
				entry.push_back(*n);
			} while (eat(','));
			if (!eat(']'))
				return false;
			r.ids.push_back(entry);
		} while (eat(','));
		return eat(']');
	}
	bool object(Record &r)
	{
		if (!eat('{'))
			return false;
		do {
			auto key = string();
			if (!key || !eat(':'))
				return false;
			r.keys.push_back(*key);
			if (*key == "pci_ids") {
				if (!ids(r))
					return false;
			} else {
				auto value = string();
				if (!value)
					return false;
				r.strings[*key] = *value;
			}
		} while (eat(','));
		return eat('}');
	}

	std::string_view s_;
	size_t i_ = 0;
};

/* The record as the form writes it, from its parsed members. */
std::string canonical(const Record &r)
{
	std::string s = "{\"name\" : \"" + r.strings.at("name") + "\"";
	for (const char *key : {"params", "kmod"}) {
		auto it = r.strings.find(key);
		if (it != r.strings.end())
			s += std::string(", \"") + key + "\" : \"" + it->second + "\"";
	}
	s += ", \"pci_ids\" : [";
	for (size_t i = 0; i < r.ids.size(); i++) {
		s += i ? ",[" : "[";
		for (size_t j = 0; j < r.ids[i].size(); j++)
			s += (j ? ", " : "") + std::to_string(r.ids[i][j]);
		s += "]";
	}
	s += r.ids.empty() ? "]}" : " ]}";
	return s;
}

/* Every "PMD_INFO_STRING= " text of an executable file, as `strings` shows them. */
std::vector<Record> records_in_file(const char *path)
{
	std::ifstream f(path, std::ios::binary);
	std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
	const std::string prefix = "PMD_INFO_STRING= ";
	std::vector<Record> out;
	for (size_t pos = bytes.find(prefix); pos != std::string::npos; pos = bytes.find(prefix, pos + 1)) {
		size_t start = pos + prefix.size();
		size_t end = start;
		while (end < bytes.size() && bytes[end] != '\0' && bytes[end] != '\n')
			end++;
		std::string_view text(bytes.data() + start, end - start);
		if (text.empty() || text.front() != '{')
			continue; /* the prefix itself, as used by the builder */
		out.push_back(Parser(text).parse());
	}
	return out;
}

std::vector<Record> records_in_executable()
{
	return records_in_file("/proc/self/exe");
}

TEST(PmdInfoRecords, EveryRecordIsWellFormed)
{
	std::vector<Record> records = records_in_executable();
	ASSERT_FALSE(records.empty());
	for (const Record &r : records) {
		SCOPED_TRACE(r.text);
		ASSERT_EQ(r.error, "");
		/* The members come in the order name, params, kmod, pci_ids. */
		ASSERT_GE(r.keys.size(), 2u);
		EXPECT_EQ(r.keys.front(), "name");
		EXPECT_EQ(r.keys.back(), "pci_ids");
		std::vector<std::string> order = {"name", "params", "kmod", "pci_ids"};
		size_t at = 0;
		for (const std::string &k : r.keys) {
			while (at < order.size() && order[at] != k)
				at++;
			EXPECT_LT(at, order.size()) << "member " << k << " out of order or unknown";
		}
		for (const auto &entry : r.ids) {
			EXPECT_EQ(entry.size(), 4u);
			for (unsigned long v : entry)
				EXPECT_LE(v, 65535u);
		}
		EXPECT_EQ(r.text, canonical(r)) << "blanks and separators as the form writes them";
	}
}

/* The registered name of every driver of every bus and of the bus's
 * object handlers, in registration order. */
std::vector<std::string> registered_drivers()
{
	std::vector<std::string> names;
	ovx_vdev_driver *vdrv;
	TAILQ_FOREACH(vdrv, &vdev_driver_list, next)
		names.push_back(vdrv->driver.name);
	ovx_pci_driver *pdrv;
	TAILQ_FOREACH(pdrv, &ovx_pci_bus.driver_list, next)
		names.push_back(pdrv->driver.name);
	ovx_zeda2_driver *kdrv;
	TAILQ_FOREACH(kdrv, &ovx_kyrmc_bus.driver_list, next)
		names.push_back(kdrv->driver.name);
	ovx_zeda2_object *obj;
	TAILQ_FOREACH(obj, &ovx::kyrmc::zeda2_obj_list, next)
		names.push_back(obj->name);
	ovx_zeda_driver *zdrv;
	TAILQ_FOREACH(zdrv, &ovx_zeda_bus.driver_list, next)
		names.push_back(zdrv->driver.name);
	return names;
}

/* The crypto scheduler keeps its parameter text to itself: it publishes
 * no record, and tools learn its arguments from its documentation. */
const std::set<std::string> without_record = {"crypto_scheduler"};

std::map<std::string, std::vector<std::string>> records_by_name(const std::vector<Record> &records)
{
	std::map<std::string, std::vector<std::string>> by_name;
	for (const Record &r : records)
		if (r.error.empty())
			by_name[r.strings.at("name")].push_back(r.text);
	return by_name;
}

/* rovan's file against the drivers the framework registers (this program
 * links the same framework whole), both ways: a driver without its record,
 * and a record of no driver. */
TEST(PmdInfoRecords, EveryRegisteredDriverHasItsRecord)
{
	std::map<std::string, std::vector<std::string>> by_name = records_by_name(records_in_file(ROVAN_BIN));
	const std::vector<std::string> drivers = registered_drivers();
	for (const std::string &name : drivers) {
		SCOPED_TRACE(name);
		if (without_record.count(name) != 0) {
			EXPECT_EQ(by_name.count(name), 0u);
			continue;
		}
		ASSERT_EQ(by_name.count(name), 1u) << "no record for this driver";
		for (const std::string &t : by_name[name])
			EXPECT_EQ(t, by_name[name].front()) << "one text per driver";
	}
	const std::set<std::string> known(drivers.begin(), drivers.end());
	for (const auto &[name, texts] : by_name)
		EXPECT_EQ(known.count(name), 1u) << "a record of no registered driver: " << texts.front();
	EXPECT_GE(drivers.size(), 20u);

	/* Texts the drivers' own descriptions give, byte for byte. */
	const std::map<std::string, std::string> expected = {
		{"net_null", "{\"name\" : \"net_null\", \"params\" : \"size=<int> copy=<int>\", \"pci_ids\" : []}"},
		{"net_ring",
		 "{\"name\" : \"net_ring\", \"params\" : \"nodeaction=name:node:action(ATTACH|CREATE)\", "
		 "\"pci_ids\" : []}"},
		{"dpio", "{\"name\" : \"dpio\", \"pci_ids\" : []}"},
		{"dpbp", "{\"name\" : \"dpbp\", \"pci_ids\" : []}"},
		{"dpci", "{\"name\" : \"dpci\", \"pci_ids\" : []}"},
		{"dpcon", "{\"name\" : \"dpcon\", \"pci_ids\" : []}"},
		{"net_zeda2", "{\"name\" : \"net_zeda2\", \"pci_ids\" : []}"},
	};
	for (const auto &[name, text] : expected) {
		ASSERT_EQ(by_name.count(name), 1u) << name;
		EXPECT_EQ(by_name[name].front(), text);
	}
}

} // namespace
