/* The device-table kit of the device classes, on tables of its own: the
 * zone binding is exercised by each class's tests. */
#include <gtest/gtest.h>

#include <string.h>

#include "ovx_dev_registry.h"

namespace {

struct with_data_block {
	char name[8];
};
struct with_data {
	with_data_block *data;
	unsigned char attached;
};
struct named {
	char name[8];
	unsigned char attached;
};

TEST(DevRegistry, ValidityNamesAndFreeIndexesOverTheWholeTable)
{
	with_data_block blocks[3] = {{"a"}, {"b"}, {"c"}};
	with_data devs[4] = {{&blocks[0], 1}, {nullptr, 0}, {&blocks[2], 1}, {&blocks[1], 1}};
	ovx::dev_registry::table<with_data> t{devs, 4};
	EXPECT_TRUE(t.valid(0));
	EXPECT_FALSE(t.valid(1)) << "released";
	EXPECT_TRUE(t.valid(3)) << "past a released record";
	EXPECT_FALSE(t.valid(4));
	EXPECT_FALSE(t.valid(0xFFFFFFFFu));
	devs[3].data = nullptr;
	EXPECT_FALSE(t.valid(3)) << "attached without its data block";
	devs[3].data = &blocks[1];

	EXPECT_EQ(t.find_named("c", 8), &devs[2]) << "found past the gap";
	EXPECT_EQ(t.find_named("b", 8), &devs[3]);
	EXPECT_EQ(t.find_named("d", 8), nullptr);
	EXPECT_EQ(t.find_named(nullptr, 8), nullptr);
	EXPECT_EQ(t.free_index(), 1) << "a released index is taken again first";
	devs[1] = {&blocks[1], 1};
	EXPECT_EQ(t.free_index(), -1);

	named raw[2] = {{"raw0", 1}, {"raw1", 0}};
	ovx::dev_registry::table<named> r{raw, 2};
	EXPECT_TRUE(r.valid(0));
	EXPECT_FALSE(r.valid(1));
	EXPECT_EQ(r.find_named("raw0", sizeof(raw[0].name)), &raw[0]);
	EXPECT_EQ(r.find_named("raw1", sizeof(raw[0].name)), nullptr) << "a released record has no name";
	EXPECT_EQ(r.find_named("raw0-long", sizeof(raw[0].name)), nullptr) << "compared over the whole name";
	EXPECT_EQ(r.free_index(), 1);
}

} // namespace
