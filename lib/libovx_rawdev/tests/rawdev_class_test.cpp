// The raw device class against a recording driver: ids, pass-through
// calls, the life cycle and the table limit.
#include <gtest/gtest.h>

#include <errno.h>
#include <string>
#include <vector>

#include "log_capture.h"
#include "ovx_rawdev.h"
#include "ovx_rawdev_pmd.h"
#include "ovx_test_env.h"

namespace {

// Drives the raw device layer through one shared table of stub callbacks and checks what comes
// back. The stubs are steered from the tests: the configure stub returns the int its argument
// points to, and close_ret sets the result of the close stub. Devices come from make(), which
// attaches the table, while later calls mostly use the literal id 0, so a test needs its first
// device to land in slot 0.
int calls_unload = 0;
int close_ret = 0;
int m_ok(ovx_rawdev *)
{
	return 0;
}
void m_stop(ovx_rawdev *) {}
int m_close(ovx_rawdev *)
{
	return close_ret;
}
int m_unload(ovx_rawdev *)
{
	calls_unload++;
	return 0;
}
int m_configure(const ovx_rawdev *, ovx_rawdev_obj_t cfg)
{
	return cfg == nullptr ? -EINVAL : *static_cast<int *>(cfg);
}
// Ignores the array and reports everything as taken, so a test can pass a null array and still see
// its count come back.
int m_enq(ovx_rawdev *, ovx_rawdev_buf **, unsigned int count, ovx_rawdev_obj_t)
{
	return int(count);
}

const ovx_rawdev_ops ops = [] {
	ovx_rawdev_ops o{};
	o.dev_configure = m_configure;
	o.dev_start = m_ok;
	o.dev_stop = m_stop;
	o.dev_close = m_close;
	o.enqueue_bufs = m_enq;
	o.firmware_unload = m_unload; // and no firmware_load
	return o;
}();

class RawClass : public testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		ASSERT_GE(args.init(), 0);
		// close_ret is global, so a test that stopped early with an error set would otherwise pass
		// it on to the next.
		close_ret = 0;
	}
	static ovx_rawdev *make(const std::string &name)
	{
		ovx_rawdev *d = ovx_rawdev_pmd_allocate(name.c_str(), 16, 0);
		if (d != nullptr)
			d->dev_ops = &ops;
		return d;
	}
};

TEST_F(RawClass, InvalidIdsAndEmptySlots)
{
	ovx_rawdev *d = make("raw_a");
	ASSERT_NE(d, nullptr);
	// 1 is in range but unallocated, OVX_RAWDEV_MAX_DEVS is the first id past the table, and 65535
	// is the largest 16-bit id.
	const uint16_t bad[] = {1, OVX_RAWDEV_MAX_DEVS, 65535};
	for (uint16_t id : bad) {
		LogCapture log;
		EXPECT_EQ(ovx_rawdev_socket_id(id), -EINVAL) << id;
		EXPECT_EQ(ovx_rawdev_xstats_get(id, nullptr, nullptr, 0), -ENODEV);
		EXPECT_EQ(ovx_rawdev_xstats_by_name_get(id, "x", nullptr), 0u);
		EXPECT_TRUE(log.has("Invalid dev_id=" + std::to_string(id))) << log.text();
	}
	EXPECT_EQ(ovx_rawdev_get_attr(0, "a", nullptr), -ENOTSUP);
	EXPECT_EQ(ovx_rawdev_dump(0, stdout), -ENOTSUP);
	EXPECT_EQ(ovx_rawdev_selftest(0), -ENOTSUP);
	int image = 1;
	// The load slot is empty for both calls, so the differing results show that the null image is
	// checked first.
	EXPECT_EQ(ovx_rawdev_firmware_load(0, nullptr), -EINVAL);
	EXPECT_EQ(ovx_rawdev_firmware_load(0, &image), -ENOTSUP);
	EXPECT_EQ(ovx_rawdev_firmware_unload(0), 0); // no load slot, still called
	EXPECT_EQ(calls_unload, 1);
	EXPECT_EQ(ovx_rawdev_enqueue_buffers(0, nullptr, 3, nullptr), 3);
	// Starts at 5 so that the -1 written on failure can be told from an untouched value.
	unsigned id = 5;
	EXPECT_EQ(ovx_rawdev_xstats_by_name_get(0, "x", &id), uint64_t(int64_t(-ENOTSUP)));
	EXPECT_EQ(id, unsigned(-1));
	// The errors come back as 16-bit ids: 65536 - 19 (ENODEV) is 65517, and 65536 - 22 (EINVAL) is
	// 65514.
	EXPECT_EQ(ovx_rawdev_get_dev_id("raw_none"), 65517);
	EXPECT_EQ(ovx_rawdev_get_dev_id(nullptr), 65514);
}

TEST_F(RawClass, LifeCycle)
{
	ovx_rawdev *d = make("raw_b");
	ASSERT_NE(d, nullptr);
	ovx_rawdev_info info{};
	int cfg_ret = -EIO;
	// The driver gets this pointer, so changing cfg_ret later changes the next configure result
	// without touching info.
	info.dev_private = &cfg_ret;
	{
		LogCapture log;
		EXPECT_EQ(ovx_rawdev_configure(0, &info), -EIO);
		EXPECT_TRUE(log.has("dev0 dev_configure = -5")) << log.text();
	}
	cfg_ret = 0;
	EXPECT_EQ(ovx_rawdev_configure(0, &info), 0);
	EXPECT_EQ(ovx_rawdev_configure(0, nullptr), -EINVAL);
	EXPECT_EQ(ovx_rawdev_info_get(0, &info), -ENOTSUP);
	ASSERT_EQ(ovx_rawdev_start(0), 0);
	{
		LogCapture log;
		EXPECT_EQ(ovx_rawdev_start(0), 0);
		EXPECT_TRUE(log.has("Device with dev_id=0already started")) << log.text();
	}
	// A started device refuses configure, close and release alike, and the refused release leaves
	// it attached.
	EXPECT_EQ(ovx_rawdev_configure(0, &info), -EBUSY);
	EXPECT_EQ(ovx_rawdev_close(0), -EBUSY);
	EXPECT_EQ(ovx_rawdev_pmd_release(d), -EBUSY);
	EXPECT_TRUE(d->attached);
	ovx_rawdev_stop(0);
	{
		LogCapture log;
		ovx_rawdev_stop(0);
		EXPECT_TRUE(log.has("already stopped")) << log.text();
	}
	// A failing driver close aborts the release: the device stays counted and the same pointer can
	// be released again.
	close_ret = -EIO;
	EXPECT_EQ(ovx_rawdev_pmd_release(d), -EIO);
	EXPECT_EQ(ovx_rawdev_count(), 1);
	close_ret = 0;
	EXPECT_EQ(ovx_rawdev_pmd_release(d), 0);
	EXPECT_EQ(ovx_rawdev_count(), 0);
	EXPECT_EQ(ovx_rawdev_pmd_release(d), -EINVAL);
}

TEST_F(RawClass, TableLimitAndSparseIds)
{
	std::vector<ovx_rawdev *> devs;
	for (unsigned i = 0; i < OVX_RAWDEV_MAX_DEVS; i++) {
		devs.push_back(make("raw_" + std::to_string(i)));
		ASSERT_NE(devs.back(), nullptr) << i;
	}
	{
		LogCapture log;
		EXPECT_EQ(make("raw_64"), nullptr);
		EXPECT_TRUE(log.has("Reached maximum number of raw devices")) << log.text();
	}
	{
		LogCapture log;
		// The table is still full here, yet the duplicate name is what gets reported.
		EXPECT_EQ(make("raw_7"), nullptr);
		EXPECT_TRUE(log.has("already allocated")) << log.text();
	}
	// Releasing device 0 leaves device 63 reachable by name.
	ASSERT_EQ(ovx_rawdev_pmd_release(devs[0]), 0);
	EXPECT_EQ(ovx_rawdev_get_dev_id("raw_63"), 63);
	// Slot 0 is the only free one, so the new device has to take id 0 again.
	ovx_rawdev *again = make("raw_again");
	ASSERT_NE(again, nullptr);
	EXPECT_EQ(again->dev_id, 0);
}

} // namespace
