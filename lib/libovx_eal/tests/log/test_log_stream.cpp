/*
 * Checks the default log stream made by ovx_eal_log_init, which passes each message to standard
 * output and to syslog. The fixture installs a fake sink that stores syslog calls in globals, runs
 * the start-up step, and detaches both again after the test. Tests then compare the captured
 * standard output with the stored records.
 */
#include <gtest/gtest.h>
#include <syslog.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "eal_log.h"
#include "ovx_hexdump.h"
#include "ovx_log.h"

using ovx::eal::eal_log_get_default;

namespace {

struct SyslogRecord {
	int priority;
	std::string text;
};

// Guards records because a test may log from another thread. The tests read records without it
// only after the writing thread is done or joined.
std::mutex records_lock;
std::vector<SyslogRecord> records;
std::string open_identity;
int open_option = -1;
int open_facility = -1;

void fake_open(const char *identity, int option, int facility)
{
	open_identity = identity;
	open_option = option;
	open_facility = facility;
}

void fake_write(int priority, const char *text)
{
	std::lock_guard<std::mutex> g(records_lock);
	records.push_back({priority, text});
}

const ovx_log_syslog_sink fake_sink = {fake_open, fake_write};

/* The stream start-up makes, with syslog going to memory. */
class StartedLog : public testing::Test {
protected:
	void SetUp() override
	{
		records.clear();
		// The sink goes in before the start-up call, because that call opens syslog and fake_open
		// has to see it.
		ovx_log_set_syslog_sink(&fake_sink);
		ASSERT_EQ(ovx_eal_log_init("kova_test", LOG_LOCAL3), 0);
		ASSERT_NE(eal_log_get_default(), nullptr);
	}
	void TearDown() override
	{
		eal_log_set_default(nullptr);
		ovx_log_set_syslog_sink(nullptr);
	}
};

TEST_F(StartedLog, OpensSyslogWithIdentityAndFacility)
{
	EXPECT_EQ(open_identity, "kova_test");
	EXPECT_EQ(open_option, LOG_NDELAY | LOG_PID);
	EXPECT_EQ(open_facility, LOG_LOCAL3);
}

TEST_F(StartedLog, MessageGoesOnceToStdoutAndOnceToSyslog)
{
	testing::internal::CaptureStdout();
	// The results count characters with the newline: 11 for "EAL: one 1" and 9 for "EAL: two".
	EXPECT_EQ(ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "EAL: one %d\n", 1), 11);
	EXPECT_EQ(ovx_log(OVX_LOG_EMERG, OVX_LOGTYPE_EAL, "EAL: two\n"), 9);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "EAL: one 1\nEAL: two\n");
	ASSERT_EQ(records.size(), 2u);
	EXPECT_EQ(records[0].priority, LOG_ERR);
	EXPECT_EQ(records[0].text, "EAL: one 1\n");
	EXPECT_EQ(records[1].priority, LOG_EMERG);
	EXPECT_EQ(records[1].text, "EAL: two\n");
}

TEST_F(StartedLog, ApplicationStreamTakesPrecedence)
{
	char *buf = nullptr;
	size_t len = 0;
	FILE *f = open_memstream(&buf, &len);
	ovx_openlog_stream(f);
	testing::internal::CaptureStdout();
	ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "mine\n");
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	// The log must let go of the stream before it is closed. The buffer is compared only after
	// fclose, which brings buf and len up to date.
	ovx_openlog_stream(nullptr);
	fclose(f);
	EXPECT_EQ(std::string(buf, len), "mine\n");
	free(buf);
	EXPECT_TRUE(records.empty());
}

/* A thread that has never logged through ovx_vlog has message level 0:
 * its text must reach syslog at a valid priority, not at -1. */
TEST_F(StartedLog, SyslogPriorityIsClampedForDirectWriters)
{
	testing::internal::CaptureStdout();
	// The message level is kept per thread, so a new thread is needed: this one may have logged in
	// an earlier test.
	std::thread([] {
		static const unsigned char bytes[2] = {0x41, 0x42};
		// Writes straight to the stream and so sets no message level.
		ovx_hexdump(eal_log_get_default(), "raw", bytes, 2);
	}).join();
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(out.find("raw at ["), std::string::npos);
	ASSERT_FALSE(records.empty());
	for (const auto &r : records) {
		EXPECT_EQ(r.priority, LOG_DEBUG) << r.text;
	}
}

TEST_F(StartedLog, LevelsMapToPrioritiesOneBelow)
{
	// At the info level the debug message would be dropped, leaving 7 records instead of 8.
	ovx_log_set_global_level(OVX_LOG_DEBUG);
	testing::internal::CaptureStdout();
	for (uint32_t level = OVX_LOG_EMERG; level <= OVX_LOG_DEBUG; level++)
		ovx_log(level, OVX_LOGTYPE_EAL, "m\n");
	testing::internal::GetCapturedStdout();
	ASSERT_EQ(records.size(), 8u);
	// Levels 1 to 8 arrive as priorities 0 to 7.
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(records[i].priority, i);
	ovx_log_set_global_level(OVX_LOG_INFO);
}

TEST_F(StartedLog, LongMessageIsWholeOnStdoutAndBoundedInSyslog)
{
	std::string big(10000, 'x');
	testing::internal::CaptureStdout();
	ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "%s", big.c_str());
	EXPECT_EQ(testing::internal::GetCapturedStdout(), big);
	ASSERT_FALSE(records.empty());
	// Only the size of each record is checked; how many records the 10000 characters give is left
	// open.
	for (const auto &r : records)
		EXPECT_LE(r.text.size(), 8192u);
}

} // namespace
