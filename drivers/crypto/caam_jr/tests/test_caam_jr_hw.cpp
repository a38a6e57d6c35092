/* Finding job rings through UIO, and driving a ring's registers, on the engine model. */
#include <errno.h>

#include "caam_jr_regs.h"
#include "jr_fixture.h"
#include "model_script.h"
#include "ovx_devfile.h"

using ovx::model::Script;
using ovx::model::ScriptStep;
namespace reg = caam_jr_reg;

namespace {

class JrUio : public JrWorld {};

TEST_F(JrUio, NoJobRingAmongTheUioDevicesGivesNone)
{
	add_other_uio(0, "uio_pci_generic");
	// Shares the "kyr-" prefix with the job rings but lacks the "jr" part, so the scan must pass
	// it over.
	add_other_uio(1, "kyr-qman");
	LogCapture log;
	// The result is the number of rings found, so an empty scan gives 0 and not an error; the
	// probe below turns that into -1.
	EXPECT_EQ(sec_configure(), 0);
	EXPECT_TRUE(log.has("caam_jr: ! No SEC Job Rings assigned for userspace usage!\n")) << log.text();
	EXPECT_EQ(probe("crypto_caam_jr0"), -1);
	EXPECT_TRUE(log.has("caam_jr: No job ring detected on UIO !!!!\n")) << log.text();
}

TEST_F(JrUio, RingIdComesFromTheNameAndTheDeviceFromTheEntry)
{
	add_other_uio(2, "something-else");
	// The entry number 5 and the name's 3 differ on purpose: if the driver mixed up the two
	// sources, jr_id and uio_minor_number would come out swapped.
	add_ring(5, "kyr-jr3", "0x1000");
	ASSERT_EQ(probe("crypto_caam_jr0"), 0);
	const caam_jr_job_ring *r = ring("crypto_caam_jr0");
	ASSERT_NE(r, nullptr);
	ASSERT_NE(r->uio, nullptr);
	EXPECT_EQ(r->uio->jr_id, 3u);
	EXPECT_EQ(r->uio->uio_minor_number, 5u);
	// 0x1000 is 4096. Parsed as decimal, the text would stop at the x and give 0.
	EXPECT_EQ(r->uio->map_size, 4096u) << "\"0x1000\" is hexadecimal";
	EXPECT_EQ(uio_.open_count(5), 1) << "opened through /dev/uio5";
	// rings_ is indexed by the order of add_ring calls, not by UIO number, so the ring at uio5 is
	// rings_[0].
	EXPECT_EQ(rings_[0]->window().mappings(), 1u);
	EXPECT_EQ(ovx_vdev_uninit("crypto_caam_jr0"), 0);
	EXPECT_EQ(uio_.open_count(5), 0);
	EXPECT_EQ(rings_[0]->window().mappings(), 0u) << "unmapped through the claim's munmap";
}

/* The tables hold four rings: the rest are reported, never written past the end. */
TEST_F(JrUio, RingsPastTheFourthAreReportedAndNotRecorded)
{
	for (unsigned i = 0; i < 6; i++)
		add_ring(i, "kyr-jr" + std::to_string(i));
	LogCapture log;
	// Six rings are present but the result counts the four that were recorded.
	EXPECT_EQ(sec_configure(), 4);
	const std::string t = log.text();
	EXPECT_NE(t.find("not used: at most 4 job rings are supported"), std::string::npos) << t;
	/* the directory's order is the file system's: which four is not fixed */
	unsigned seen = 0;
	for (const caam_jr_uio_job_ring &e : g_uio_job_ring) {
		// The scan fills in the entries without opening them; a descriptor appears when a probe
		// claims the ring.
		EXPECT_EQ(e.uio_fd, CAAM_JR_FREE_FD);
		// Holds because the loop above gives ring i both the UIO number i and the name kyr-jr
		// followed by i.
		EXPECT_EQ(e.jr_id, e.uio_minor_number);
		// One bit for each ring id, so a ring recorded twice would lower the count. Rings 0, 2, 3
		// and 5, for example, give 1 + 4 + 8 + 32 = 45, which has four bits set.
		seen |= 1u << e.jr_id;
	}
	EXPECT_EQ(__builtin_popcount(seen), 4);
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(probe("crypto_caam_jr" + std::to_string(i)), 0) << i;
	EXPECT_EQ(probe("crypto_caam_jr4"), -1);
}

/* A size that cannot be mapped leaves the entry free again, and the descriptor closed. */
struct MapSizeCase {
	// Becomes the last part of the test's name, so it must be unique and made of letters, digits
	// or underscores.
	const char *name;
	// What the device's map size file contains, including any newline.
	const char *text;
	// Part of the log message that tells this refusal from the others.
	const char *why;
};

// googletest finds this by argument lookup, so it has to stay in the type's namespace; without it
// a failure would print the struct's raw bytes.
void PrintTo(const MapSizeCase &c, std::ostream *os)
{
	*os << c.name;
}

class JrMapSize : public JrWorld, public ::testing::WithParamInterface<MapSizeCase> {};

TEST_P(JrMapSize, RefusesTheRing)
{
	add_ring(0, "kyr-jr0", GetParam().text);
	LogCapture log;
	// A ring was found but could not be mapped, hence -ENXIO and not the -1 of a probe that finds
	// no ring.
	EXPECT_EQ(probe("crypto_caam_jr0"), -ENXIO);
	EXPECT_TRUE(log.has(GetParam().why)) << log.text();
	EXPECT_TRUE(log.has("caam_jr: Failed to map SEC registers\n")) << log.text();
	EXPECT_EQ(uio_.open_count(0), 0);
	EXPECT_EQ(g_uio_jr_num, 0);
}

// Each text fails at a different step: "zz" does not parse, 0x10 parses to 16 bytes, which is less
// than the register page, and the empty file fails on reading.
INSTANTIATE_TEST_SUITE_P(Texts, JrMapSize,
			 ::testing::Values(MapSizeCase{"NotANumber", "zz\n", "is no number"},
					   MapSizeCase{"SmallerThanTheRegisters", "0x10\n", "holds no register page"},
					   MapSizeCase{"Empty", "", "Error reading from file"}),
			 [](const ::testing::TestParamInfo<MapSizeCase> &i) { return std::string(i.param.name); });

TEST_F(JrUio, InterruptSwitchWritesReachTheDevice)
{
	add_ring(0, "kyr-jr0");
	ASSERT_EQ(probe("crypto_caam_jr0"), 0);
	// Starts at a value that is neither 0 nor 1, so a read that leaves it untouched fails the
	// check below.
	uint32_t v = 7;
	/* the reset at probe switched the interrupt off */
	ASSERT_TRUE(uio_.read_control(0, &v, 1000));
	EXPECT_EQ(v, 0u);
	const int fd = ring("crypto_caam_jr0")->irq_fd;
	// A UIO device takes its interrupt switch as a 32-bit write to its descriptor: 1 switches on,
	// 0 switches off.
	EXPECT_EQ(caam_jr_enable_irqs(fd), 0);
	ASSERT_TRUE(uio_.read_control(0, &v, 1000));
	EXPECT_EQ(v, 1u);
	LogCapture log;
	// An invalid descriptor makes the write fail, which must come back as -1 with a log line.
	EXPECT_EQ(caam_jr_disable_irqs(-1), -1);
	EXPECT_TRUE(log.has("Failed to request SEC engine to disable job done and IRQs")) << log.text();
}

class JrRegs : public JrWorld {};

TEST_F(JrRegs, HaltThatNeverEndsFailsAfterEveryTry)
{
	add_ring(0, "kyr-jr0").halt_never_ends(true);
	LogCapture log;
	const uint64_t t0 = clock_->now_us();
	EXPECT_EQ(probe("crypto_caam_jr0"), -ENXIO);
	EXPECT_TRUE(log.has("caam_jr: 0x4, 0\n")) << log.text();
	EXPECT_TRUE(log.has("caam_jr: Failed to reset hardware job ring\n")) << log.text();
	// The probe may not give up before SEC_TIMEOUT polls have passed, each SEC_POLL_US long.
	EXPECT_GE(clock_->now_us() - t0, uint64_t(SEC_TIMEOUT) * SEC_POLL_US);
	/* the ring went back: once it halts, the next probe takes it */
	rings_[0]->halt_never_ends(false);
	// Both of the model's switches are off before the retry, so that neither the halt nor the
	// reset can hold it up.
	rings_[0]->reset_never_ends(false);
	EXPECT_EQ(g_job_rings_no, 0);
	EXPECT_EQ(uio_.open_count(0), 0);
	EXPECT_EQ(probe("crypto_caam_jr1"), 0);
}

TEST_F(JrRegs, ResetWhoseBitStaysSetFails)
{
	add_ring(0, "kyr-jr0").reset_never_ends(true);
	LogCapture log;
	EXPECT_EQ(probe("crypto_caam_jr0"), -ENXIO);
	// This text says "hw" where the halt test's says "hardware": they are two separate messages,
	// and each test depends on its own.
	EXPECT_TRUE(log.has("caam_jr: Failed to reset hw job ring")) << log.text();
	rings_[0]->reset_never_ends(false);
	EXPECT_EQ(probe("crypto_caam_jr1"), 0) << "a failed reset gives the ring back";
}

/* Both sizes 512, each base high word before its low word, read back after. */
TEST_F(JrRegs, ResetProgramsTheRingsInOrder)
{
	ovx::sec_model::JobRing &jr = add_ring(0, "kyr-jr0");
	// Installed before the probe because the probe performs the reset. The ring addresses are not
	// known yet, so the base steps check the order of the accesses and the values are compared
	// afterwards.
	Script script(jr.regs(), {
		ScriptStep::write(reg::IRS, 512), ScriptStep::write(reg::ORS, 512),
		ScriptStep::write(reg::IRBA_HI, 0, 0), ScriptStep::write(reg::IRBA_LO, 0, 0),
		ScriptStep::read(reg::IRBA_HI, 0, 0), ScriptStep::read(reg::IRBA_LO, 0, 0),
		ScriptStep::write(reg::ORBA_HI, 0, 0), ScriptStep::write(reg::ORBA_LO, 0, 0),
		ScriptStep::read(reg::ORBA_HI, 0, 0), ScriptStep::read(reg::ORBA_LO, 0, 0),
	});
	ASSERT_EQ(probe("crypto_caam_jr0"), 0);
	EXPECT_TRUE(script.done()) << script.report();
	const caam_jr_job_ring *r = ring("crypto_caam_jr0");
	// Joins the two halves of a base register: high 0x1 and low 0x80000000 give 0x180000000. The
	// cast comes before the shift, which would otherwise be done in 32 bits.
	auto base = [&](uint32_t hi, uint32_t lo) { return uint64_t(jr.regs().get(hi)) << 32 | jr.regs().get(lo); };
	EXPECT_EQ(base(reg::IRBA_HI, reg::IRBA_LO), caam_jr_mem_vtop(r->input_ring));
	EXPECT_EQ(base(reg::ORBA_HI, reg::ORBA_LO), caam_jr_mem_vtop(r->output_ring));
	// Without this, a translation that returned 0 would agree with registers that were left at 0.
	EXPECT_NE(caam_jr_mem_vtop(r->input_ring), 0u);
}

TEST_F(JrRegs, CoalescingParametersAndSwitch)
{
	ovx::sec_model::JobRing &jr = add_ring(0, "kyr-jr0");
	ASSERT_EQ(probe("crypto_caam_jr0"), 0);
	caam_jr_job_ring *r = ring("crypto_caam_jr0");
	ASSERT_EQ(hw_job_ring_enable_coalescing(r), 0);
	EXPECT_EQ(jr.regs().get(reg::JRCFG), reg::JRCFG_ICEN);
	// Writes the whole register: 100 << 16 | 8 << 8 is 0x00640800, without the enable bit. Code
	// that wants coalescing on must therefore enable it after setting the parameters.
	ASSERT_EQ(hw_job_ring_set_coalescing_param(r, 100, 8), 0);
	EXPECT_EQ(jr.regs().get(reg::JRCFG), 100u << 16 | 8u << 8) << "the enable bit cleared";
	ASSERT_EQ(hw_job_ring_enable_coalescing(r), 0);
	ASSERT_EQ(hw_job_ring_disable_coalescing(r), 0);
	// Enabling and then disabling touches the one bit and leaves both parameters as they were.
	EXPECT_EQ(jr.regs().get(reg::JRCFG), 100u << 16 | 8u << 8);
	// A zeroed ring has no register base. Setting parameters on it fails with -1, while shutting
	// it down counts as done.
	caam_jr_job_ring none{};
	LogCapture log;
	EXPECT_EQ(hw_job_ring_set_coalescing_param(&none, 1, 1), -1);
	EXPECT_EQ(hw_shutdown_job_ring(&none), 0) << "nothing to shut down";
	EXPECT_TRUE(log.has("has reg base addr as NULL.driver not init")) << log.text();
}

TEST_F(JrRegs, ErrorWordsAreDecodedForTheLog)
{
	verbose();
	// Zeroed, with no registers behind it: the decoders have to work from the word they are given.
	caam_jr_job_ring r{};
	struct Case {
		// Picks the function under test: true for hw_job_ring_error_print, false for
		// hw_handle_job_ring_error.
		bool jrint;
		uint32_t word;
		// Fragments that must all appear; further output does not fail the case. For 0x0A120014
		// the top byte 0x0A is logged as the error and the next byte, 0x12, as the descriptor
		// index.
		std::vector<std::string> lines;
	} cases[] = {
		{true, 0x200, {"caam_jr:  Unknown SEC JR Error :512\n"}},
		{true, 0x900, {"caam_jr: Added too many jobs on job ring ["}},
		{false, ovx::sec_model::job_status_word({ovx::sec_model::outcome::ok, 0, 0, true, ""}),
		 {"caam_jr: DECO Status Source\n", "caam_jr: hw_handle_deco_err(): JMP: 0, Descriptor Index: 0x0\n",
		  "caam_jr: hw_handle_deco_err():  Warning: Descriptor completed normally,but 3GPP HFN matches or exceeds "
		  "the Threshold \n"}},
		{false, 0x0A120014, {"caam_jr: DECO Status Source\n", "JMP: 1, Descriptor Index: 0x12\n",
				     "hw_handle_deco_err(): Error 0x000a not implemented\n"}},
		{false, 0x07000007, {"caam_jr: Jump Halt Condition Codes\n", "Condition: 0x7\n"}},
		{false, 0x5, {"caam_jr: Unknown SSRC\n"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.word);
		// A new capture for each word, so a line logged for an earlier case cannot satisfy a later
		// one.
		LogCapture log;
		if (c.jrint)
			hw_job_ring_error_print(&r, c.word);
		else
			hw_handle_job_ring_error(&r, c.word);
		for (const std::string &l : c.lines)
			EXPECT_TRUE(log.has(l)) << l << " in " << log.text();
	}
}

} // namespace
