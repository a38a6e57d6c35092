/*
 * Scripted register fakes: a run that follows the table, each way a driver
 * can leave it (with the step the report names), delays in virtual time,
 * and the offsets around the script staying plain memory.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model_clock.h"
#include "model_script.h"
#include "ovx_cycles.h"
#include "ovx_io.h"

namespace {

using ovx::model::RegKind;
using ovx::model::RegWindow;
using ovx::model::Script;
using ovx::model::ScriptStep;
using ovx::model::VirtualClock;

constexpr uint32_t CTRL = 0x0000, STATUS = 0x0008, OTHER = 0x0100;

/* A driver action on the routed window. */
struct Act {
	enum { rd, wr, wait } what;
	uint32_t off, value; /* wr: written; rd: expected answer; wait: us */
};

// Plays the driver's part through the register seam, so each access reaches the register file's
// callbacks. The trace adds the index of the action to a failure, and a read that gets another
// answer does not stop the rest.
void play(RegWindow &w, const std::vector<Act> &acts)
{
	for (size_t i = 0; i < acts.size(); i++) {
		SCOPED_TRACE(i);
		const Act &a = acts[i];
		switch (a.what) {
		case Act::rd:
			EXPECT_EQ(ovx_io_read32(w.view() + a.off), a.value);
			break;
		case Act::wr:
			ovx_io_write32(w.view() + a.off, a.value);
			break;
		case Act::wait:
			ovx_delay_us(a.value);
			break;
		}
	}
}

TEST(ModelScript, FollowedToTheEnd)
{
	// ovx_delay_us() moves this clock instead of sleeping, so it must exist before the first wait.
	VirtualClock clock;
	RegWindow w(0x1000);
	ASSERT_TRUE(w.ok());
	w.regs().set(CTRL, 0xff00);
	// A write step compares only the masked bits: 0x1d & 0x30 is 0x10, so the write below matches.
	// A read step lays its masked bits over the held value, so 0x1d answers as 0x9d three times;
	// with mask 0 the held value comes back unchanged.
	Script s(w.regs(), {
				   ScriptStep::write(CTRL, 0x10, 0x30),
				   ScriptStep::delay(10),
				   ScriptStep::read(CTRL, 0x80, 0x80, 3),
				   ScriptStep::read(STATUS, 0, 0), /* the held value */
				   ScriptStep::delay(5),
			   });
	EXPECT_FALSE(s.done());
	// The two waits of 4 and 6 us add up to the scripted 10, and the accesses to OTHER use up no
	// step.
	play(w, {
			{Act::wr, CTRL, 0x1d},
			{Act::rd, OTHER, 0},
			{Act::wr, OTHER, 7}, /* unscripted: plain memory */
			{Act::wait, 0, 4},
			{Act::wait, 0, 6},
			{Act::rd, CTRL, 0x9d},
			{Act::rd, CTRL, 0x9d},
			{Act::rd, CTRL, 0x9d},
			{Act::rd, STATUS, 0},
		});
	EXPECT_FALSE(s.done()) << "the trailing delay has not passed";
	// Position 4 is the trailing delay, counting from 0. No access follows it, so done() has to
	// notice by itself that the time has passed.
	EXPECT_EQ(s.position(), 4u);
	ovx_delay_us(5);
	EXPECT_TRUE(s.done()) << s.report();
	EXPECT_EQ(w.regs().get(OTHER), 7u);
	EXPECT_EQ(w.regs().get(CTRL), 0x9du) << "the answer is what the register holds";
}

TEST(ModelScript, LeavingTheScript)
{
	const std::vector<ScriptStep> steps = {
		ScriptStep::write(CTRL, 0x1, 0x1),
		ScriptStep::delay(100),
		ScriptStep::read(STATUS, 0x2, ~0u, 2),
	};
	// Each report piece names the step that was due when the driver left the script. In the first
	// row 0x2 & 0x1 is 0 where 1 is expected; in the delay row 99 us have passed of 100. The
	// values given for reads are what the register answers, so play() itself stays quiet and only
	// the report shows the mismatch.
	struct Case {
		const char *what;
		std::vector<Act> acts;
		const char *report; /* a piece of the report */
	} cases[] = {
		{"wrong value under the mask", {{Act::wr, CTRL, 0x2}}, "step 0 (write 0x00000 of 0x00000001"},
		{"read where a write is due", {{Act::rd, CTRL, 0}}, "step 0 (write"},
		{"wrong offset", {{Act::wr, STATUS, 1}}, "driver wrote 0x00000001 to 0x00008"},
		{"delay too short", {{Act::wr, CTRL, 1}, {Act::wait, 0, 99}, {Act::rd, STATUS, 0}},
		 "step 1 (delay of 100 us): the next access came after 99 us"},
		{"one repeat short, then a write", {{Act::wr, CTRL, 1}, {Act::wait, 0, 100}, {Act::rd, STATUS, 2},
						    {Act::wr, CTRL, 0}},
		 "repeat 2 of 2"},
		{"past the end", {{Act::wr, CTRL, 1}, {Act::wait, 0, 100}, {Act::rd, STATUS, 2}, {Act::rd, STATUS, 2},
				  {Act::rd, CTRL, 1}},
		 "end of script: the driver read 0x00000"},
		{"stopped early", {{Act::wr, CTRL, 1}}, "stopped before step 1"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// Clock, window and script are new for each row, so time and register values do not carry
		// over.
		VirtualClock clock;
		RegWindow w(0x1000);
		Script s(w.regs(), steps);
		play(w, c.acts);
		// This holds for the past-the-end row too: an extra access undoes a script whose steps
		// were all met.
		EXPECT_FALSE(s.done());
		EXPECT_NE(s.report().find(c.report), std::string::npos) << s.report();
	}
}

TEST(ModelScript, AfterAMismatchTheOffsetsArePlainMemory)
{
	VirtualClock clock;
	RegWindow w(0x1000);
	{
		// The script wants a read first, so the write of 0x3 is the mismatch, and the read and
		// write behind it are the two later accesses counted.
		Script s(w.regs(), {ScriptStep::read(CTRL, 0x5)});
		play(w, {{Act::wr, CTRL, 0x3}, {Act::rd, CTRL, 0x3}, {Act::wr, CTRL, 0x4}});
		EXPECT_TRUE(s.failed());
		EXPECT_NE(s.report().find("2 scripted-offset accesses after it"), std::string::npos) << s.report();
		EXPECT_NE(s.report().find("write 0x00000 0x00000003"), std::string::npos) << "the history";
	}
	/* The register file outlives the script: its values stay, its callbacks go. */
	EXPECT_EQ(ovx_io_read32(w.view() + CTRL), 0x4u);
	ovx_io_write32(w.view() + CTRL, 0x9);
	EXPECT_EQ(w.regs().get(CTRL), 0x9u);
}

TEST(ModelScript, DelayWithoutAClockIsAMismatch)
{
	RegWindow w(0x1000);
	// A delay cannot be measured without a clock, so the read behind it fails the script but still
	// gets the held value 0.
	Script s(w.regs(), {ScriptStep::delay(1), ScriptStep::read(CTRL, 0)});
	EXPECT_EQ(ovx_io_read32(w.view() + CTRL), 0u);
	EXPECT_NE(s.report().find("no virtual clock"), std::string::npos) << s.report();
}

TEST(ModelScript, ScriptedOffsetsReplaceTheirKindOthersKeepIt)
{
	RegWindow w(0x1000);
	w.regs().declare({STATUS, 0x3, RegKind::rc});
	w.regs().declare({OTHER, 0xf, RegKind::w1c});
	// The script is built after the declarations and takes over STATUS only. OTHER keeps
	// write-1-to-clear, so writing 0x1 turns 0xf into 0xe.
	Script s(w.regs(), {ScriptStep::read(STATUS, 0x3), ScriptStep::read(STATUS, 0x3)});
	EXPECT_EQ(ovx_io_read32(w.view() + STATUS), 0x3u);
	EXPECT_EQ(ovx_io_read32(w.view() + STATUS), 0x3u) << "no longer read-to-clear";
	ovx_io_write32(w.view() + OTHER, 0x1);
	EXPECT_EQ(w.regs().get(OTHER), 0xeu) << "the unscripted register keeps its kind";
	EXPECT_TRUE(s.done()) << s.report();
}

} // namespace
