/*
 * Checks the CPU flag queries and the start-up check built on them, first on the processor running
 * the test and then on faked feature words. A helper builds words with one flag's bit cleared, the
 * override puts them in place of the real ones, and the support check then answers from them. The
 * override outlives the call that sets it, so tests using it run on a fixture that takes it away
 * again.
 */
#include <gtest/gtest.h>

#include <string>

#include "eal_cpuflags.h"
#include "ovx_cpuflags.h"

using ovx::eal::eal_cpu_required_flags;
using ovx::eal::eal_cpu_feature_words_override;

namespace {

TEST(CpuFlags, NamesAndUnknownFlags)
{
	// Indexed by flag number, so the order must follow the enum. A flag added there without a name
	// here makes the loop read past the end of the array.
	static const char *const names[] = {"FP",   "NEON", "EVTSTRM", "AES",	  "PMULL",
					    "SHA1", "SHA2", "CRC32",   "ATOMICS", "AARCH64"};
	for (int f = 0; f < OVX_CPUFLAG_NUMFLAGS; f++) {
		EXPECT_STREQ(ovx_cpu_get_flag_name((enum ovx_cpu_flag)f), names[f]);
		int v = ovx_cpu_get_flag_enabled((enum ovx_cpu_flag)f);
		EXPECT_TRUE(v == 0 || v == 1) << names[f];
	}
	EXPECT_EQ(ovx_cpu_get_flag_enabled((enum ovx_cpu_flag)10), -2);
	EXPECT_EQ(ovx_cpu_get_flag_name((enum ovx_cpu_flag)10), nullptr);
	EXPECT_EQ(ovx_cpu_get_flag_enabled((enum ovx_cpu_flag)-1), -2);
}

TEST(CpuFlags, ThisProcessorPassesTheStartUpCheck)
{
#if defined(__aarch64__)
	EXPECT_EQ(ovx_cpu_get_flag_enabled(OVX_CPUFLAG_AARCH64), 1);
	EXPECT_EQ(ovx_cpu_get_flag_enabled(OVX_CPUFLAG_FP), 1);
	EXPECT_EQ(ovx_cpu_get_flag_enabled(OVX_CPUFLAG_NEON), 1);
	EXPECT_EQ(ovx_cpu_get_flag_enabled(OVX_CPUFLAG_CRC32), 1);
#else
	EXPECT_EQ(ovx_cpu_get_flag_enabled(OVX_CPUFLAG_AARCH64), 0);
	EXPECT_EQ(ovx_cpu_get_flag_enabled(OVX_CPUFLAG_NEON), 0);
	EXPECT_EQ(ovx_cpu_get_flag_enabled(OVX_CPUFLAG_FP), 1);
#endif
	testing::internal::CaptureStderr();
	EXPECT_EQ(ovx_cpu_is_supported(), 1);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
	// Returning at all is the test: on an unsupported processor this call ends the process with
	// code 1.
	ovx_cpu_check_supported();
}

/* Feature words with every bit set except the one of `missing`. */
eal_cpu_feature_words words_without(enum ovx_cpu_flag missing)
{
	eal_cpu_feature_words w;
	for (auto &x : w.w)
		x = ~0ULL;
	const ovx_cpu_feature_entry &e = ovx_cpu_feature_table[missing];
	// A flag whose entry names no register has no bit to clear and gets words with every bit set;
	// without this test the marker would be used as an array index.
	if (e.reg != EAL_CPU_REG_NONE)
		w.w[e.reg] &= ~(1ULL << e.bit);
	return w;
}

class FakeFeatures : public testing::Test {
protected:
	void TearDown() override { eal_cpu_feature_words_override(nullptr); }
};

TEST_F(FakeFeatures, MissingCrc32IsNamed)
{
	eal_cpu_feature_words w = words_without(OVX_CPUFLAG_CRC32);
	eal_cpu_feature_words_override(&w);
	EXPECT_EQ(ovx_cpu_get_flag_enabled(OVX_CPUFLAG_CRC32), 0);
	testing::internal::CaptureStderr();
	EXPECT_EQ(ovx_cpu_is_supported(), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
		  "ERROR: This system does not support \"CRC32\".\n"
		  "Please check that OVX_MACHINE is set correctly.\n");
}

TEST_F(FakeFeatures, FirstMissingRequiredFlagIsTheOneNamed)
{
	eal_cpu_feature_words none = {};
	eal_cpu_feature_words_override(&none);
	testing::internal::CaptureStderr();
	EXPECT_EQ(ovx_cpu_is_supported(), 0);
	std::string first = ovx_cpu_get_flag_name(eal_cpu_required_flags[0]);
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
		  "ERROR: This system does not support \"" + first +
			  "\".\nPlease check that OVX_MACHINE is set correctly.\n");

	// Everything present but EVTSTRM still passes, so that flag can be queried but is not
	// required.
	eal_cpu_feature_words all = words_without(OVX_CPUFLAG_EVTSTRM);
	eal_cpu_feature_words_override(&all);
	EXPECT_EQ(ovx_cpu_is_supported(), 1);
}

TEST_F(FakeFeatures, CheckSupportedExitsWithOne)
{
	// The block runs in a child process, so neither its override nor the exit reaches this one;
	// the pattern is matched against the child's stderr.
	EXPECT_EXIT(
		{
			eal_cpu_feature_words none = {};
			eal_cpu_feature_words_override(&none);
			ovx_cpu_check_supported();
		},
		testing::ExitedWithCode(1), "does not support");
}

} // namespace
