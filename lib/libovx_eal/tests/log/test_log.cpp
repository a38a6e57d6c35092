/*
 * Checks the log type registry, the level filters, the dump and the log macro, all of which work
 * on one process-wide table, ovx_logs. Types registered and levels set by one test stay for the
 * next, so tests read the current count instead of assuming an id, and put back shared levels that
 * later tests depend on. LogCapture turns the output into a string for exact comparison. The test
 * that fills the table does so in a child process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "ovx_log.h"

namespace {

/* Constructors run log facility first, then buses, then the rest: a bus
 * constructor can already register a log type. */
int ctor_order[2];
// Zero from static initialization, which is complete before any constructor runs, so the
// constructors below can already use it as an index.
int ctor_count;
// Stays at -100 if the bus constructor does not run, which fails the id check in the test. The
// initializer must remain a constant: one computed at run time could overwrite the id after the
// constructor stored it.
int bus_ctor_logtype = -100;

// Stands before the bus constructor in the source but must run after it, so the recorded order
// comes from the priorities and not from the position in the file.
OVX_INIT(test_last_ctor) { ctor_order[ctor_count++] = 2; }

OVX_INIT_PRIO(test_bus_ctor, OVX_PRIO_BUS)
{
	ctor_order[ctor_count++] = 1;
	bus_ctor_logtype = ovx_log_register("test.ctor.bus");
}

TEST(LogRegistry, ConstructorsRunLogThenBusThenRest)
{
	ASSERT_EQ(ctor_count, 2);
	EXPECT_EQ(ctor_order[0], 1);
	EXPECT_EQ(ctor_order[1], 2);
	EXPECT_GE(bus_ctor_logtype, OVX_LOGTYPE_FIRST_EXT_ID);
	// Getting the same id again shows that the registry kept the early entry and was not set up
	// anew after the constructor ran.
	EXPECT_EQ(ovx_log_register("test.ctor.bus"), bus_ctor_logtype);
}

TEST(LogRegistry, BuiltInTypesKeepTheirIds)
{
	static const struct {
		int id;
		const char *name;
	} rows[] = {{0, "eal"},	      {1, "malloc"},	{2, "ring"},	  {3, "mempool"},   {4, "timer"},
		    {5, "pmd"},	      {6, "hash"},	{7, "lpm"},	  {8, "kni"},	    {9, "acl"},
		    {10, "power"},    {11, "meter"},	{12, "sched"},	  {13, "port"},	    {14, "table"},
		    {15, "pipeline"}, {16, "mbuf"},	{17, "cryptodev"}, {18, "efd"},	    {19, "eventdev"},
		    {24, "user1"},    {25, "user2"},	{26, "user3"},	  {27, "user4"},    {28, "user5"},
		    {29, "user6"},    {30, "user7"},	{31, "user8"}};
	for (const auto &r : rows) {
		// Registering a name that exists acts as a lookup: it returns the fixed id and adds
		// nothing.
		EXPECT_EQ(ovx_log_register(r.name), r.id) << r.name;
		EXPECT_EQ(ovx_log_get_level(r.id), (int)OVX_LOG_DEBUG) << r.name;
	}
	/* Ids 20..23 exist but have no name: no level, not listed. */
	for (uint32_t id = 20; id <= 23; id++)
		EXPECT_EQ(ovx_log_get_level(id), 0);
	// Ids 0 to 31 are always counted; types added by constructors and other tests come on top,
	// hence no exact number.
	EXPECT_GE(ovx_logs.dynamic_types_len, 32u);
	EXPECT_EQ(ovx_log_get_global_level(), OVX_LOG_INFO);
}

TEST(LogRegistry, RegisterGivesNextIdOnceAndSameIdAgain)
{
	// Ids are table indexes, so the next id equals the current count: with 40 types the new one
	// gets id 40 and the count becomes 41.
	uint64_t before = ovx_logs.dynamic_types_len;
	ASSERT_GE(before, (uint64_t)OVX_LOGTYPE_FIRST_EXT_ID);
	int id = ovx_log_register("test.log.fresh");
	EXPECT_EQ(id, (int)before);
	EXPECT_EQ(ovx_log_register("test.log.fresh"), id);
	EXPECT_EQ(ovx_logs.dynamic_types_len, before + 1);
	EXPECT_EQ(ovx_log_get_level(id), (int)OVX_LOG_DEBUG);
}

/* Runs in a child process: a full table would starve the other tests. */
TEST(LogRegistry, TableIsFixedAndFullTableRefuses)
{
	EXPECT_EXIT(
		{
			ovx_log_dynamic_type *table = ovx_logs.dynamic_types;
			const char *eal_name = table[0].name;
			char name[32];
			int last = -1;
			for (int i = 0; (uint64_t)ovx_logs.dynamic_types_len < OVX_LOG_MAX_TYPES; i++) {
				// The number only makes the names distinct. The loop ends on the table's count,
				// because earlier registrations already hold some of the slots.
				snprintf(name, sizeof(name), "test.fill.%d", i);
				last = ovx_log_register(name);
				if (last < 0)
					break;
			}
			bool ok = last == OVX_LOG_MAX_TYPES - 1 && ovx_log_register("test.one.too.many") == -12 &&
				  ovx_logs.dynamic_types_len == (uint64_t)OVX_LOG_MAX_TYPES &&
				  ovx_log_register("eal") == 0 && /* existing names are still found */
				  ovx_logs.dynamic_types == table && table[0].name == eal_name; /* nothing moved */
			fprintf(stderr, "last %d count %lu\n", last, (unsigned long)ovx_logs.dynamic_types_len);
			exit(ok ? 0 : 1);
		},
		testing::ExitedWithCode(0), "");
}

/* Late registrations (plug-ins) while other threads log: with a table that
 * moves, the sanitizers report readers touching freed memory. */
TEST(LogRegistry, RegisterWhileOtherThreadsLog)
{
	LogCapture cap(LogCapture::KEEP_LEVEL);
	ovx_log_set_global_level(OVX_LOG_DEBUG);
	ovx_log_set_level(OVX_LOGTYPE_EAL, 0); /* the readers filter, never write */
	std::atomic<bool> stop{false};
	std::vector<std::thread> readers;
	for (int t = 0; t < 4; t++)
		readers.emplace_back([&] {
			while (!stop.load()) {
				// n - 1 is the newest id this thread can see, the entry most at risk if the count
				// became visible before the entry was filled in.
				uint32_t n = (uint32_t)__atomic_load_n(&ovx_logs.dynamic_types_len, __ATOMIC_ACQUIRE);
				ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_EAL, "x");
				EXPECT_GE(ovx_log_get_level(n - 1), 0);
			}
		});
	char name[32];
	for (int i = 0; i < 300; i++) {
		snprintf(name, sizeof(name), "test.late.%d", i);
		EXPECT_GE(ovx_log_register(name), 0);
	}
	// The readers loop until they see this, so it must come before the joins.
	stop = true;
	for (auto &t : readers)
		t.join();
	// Undoes the 0 set above, which would otherwise silence EAL messages in later tests.
	ovx_log_set_level(OVX_LOGTYPE_EAL, OVX_LOG_DEBUG);
}

TEST(LogFilter, LevelsTypesAndResults)
{
	LogCapture cap(LogCapture::KEEP_LEVEL);
	int id = ovx_log_register("test.filter");
	ASSERT_GE(id, 0);

	/* Debug is above the default global level 7. */
	EXPECT_EQ(ovx_log(OVX_LOG_DEBUG, id, "hidden\n"), 0);
	EXPECT_EQ(cap.text(), "");
	ovx_log_set_global_level(OVX_LOG_DEBUG);
	// The result is the number of characters written, 8 for "shown 1" and its newline. A filtered
	// message gives 0 and an unknown type gives -1.
	EXPECT_EQ(ovx_log(OVX_LOG_DEBUG, id, "shown %d\n", 1), 8);
	EXPECT_EQ(cap.text(), "shown 1\n");
	EXPECT_EQ(ovx_log_cur_msg_loglevel(), (int)OVX_LOG_DEBUG);
	EXPECT_EQ(ovx_log_cur_msg_logtype(), id);

	/* The type's own limit; a filtered message is not the last message. */
	ASSERT_EQ(ovx_log_set_level(id, OVX_LOG_ERR), 0);
	// Larger numbers are less severe: a warning lies above this type's error limit and is dropped,
	// although the global limit would let it pass.
	EXPECT_EQ(ovx_log(OVX_LOG_WARNING, id, "filtered\n"), 0);
	EXPECT_EQ(ovx_log_cur_msg_loglevel(), (int)OVX_LOG_DEBUG);
	EXPECT_EQ(ovx_log(OVX_LOG_ERR, id, "e\n"), 2);

	/* A limit of 0 lets nothing pass. */
	ovx_log_set_global_level(0);
	EXPECT_EQ(ovx_log(OVX_LOG_EMERG, id, "none\n"), 0);
	ovx_log_set_global_level(OVX_LOG_DEBUG);

	/* Unknown types, including the id equal to the count. */
	uint32_t count = (uint32_t)ovx_logs.dynamic_types_len;
	EXPECT_EQ(ovx_log(OVX_LOG_ERR, count, "x\n"), -1);
	EXPECT_EQ(ovx_log(OVX_LOG_ERR, UINT32_MAX, "x\n"), -1);
	// The capture spans the whole test, so this also proves that none of the filtered or refused
	// messages left any text.
	EXPECT_EQ(cap.text(), "shown 1\ne\n");
}

TEST(LogFilter, SetLevelChecks)
{
	int id = ovx_log_register("test.levels");
	uint32_t count = (uint32_t)ovx_logs.dynamic_types_len;
	// Debug, 8, is the highest level a type accepts; 9 is refused and the old level stays.
	EXPECT_EQ(ovx_log_set_level(id, 9), -1);
	EXPECT_EQ(ovx_log_get_level(id), (int)OVX_LOG_DEBUG);
	EXPECT_EQ(ovx_log_set_level(id, 0), 0);
	EXPECT_EQ(ovx_log_get_level(id), 0);
	EXPECT_EQ(ovx_log_set_level(count, 3), -1);
	EXPECT_EQ(ovx_log_get_level(count), -1);
	/* The global level takes any value. */
	ovx_log_set_global_level(1000);
	EXPECT_EQ(ovx_log_get_global_level(), 1000u);
	ovx_log_set_global_level(OVX_LOG_INFO);
}

TEST(LogFilter, RegexpIsUnanchoredAndOnlyTouchesCurrentTypes)
{
	int net = ovx_log_register("pmd.net.zeda2");
	int other = ovx_log_register("bus.vdev");
	int mid = ovx_log_register("lib.xpmdx");
	// All four types start at 1, so a later 6 shows exactly which names the pattern matched.
	ASSERT_EQ(ovx_log_set_level(net, 1), 0);
	ASSERT_EQ(ovx_log_set_level(OVX_LOGTYPE_PMD, 1), 0);
	ASSERT_EQ(ovx_log_set_level(mid, 1), 0);
	ASSERT_EQ(ovx_log_set_level(other, 1), 0);

	EXPECT_EQ(ovx_log_set_level_regexp("pmd", 6), 0);
	EXPECT_EQ(ovx_log_get_level(net), 6);
	EXPECT_EQ(ovx_log_get_level(OVX_LOGTYPE_PMD), 6);
	EXPECT_EQ(ovx_log_get_level(mid), 6);
	EXPECT_EQ(ovx_log_get_level(other), 1);

	/* Basic syntax: ^ anchors, \( groups, + is a literal. */
	EXPECT_EQ(ovx_log_set_level_regexp("^pmd\\.n", 2), 0);
	// Only names that begin with "pmd.n" change: "pmd.net.zeda2" goes to 2, while "lib.xpmdx" has
	// pmd in the middle and keeps 6.
	EXPECT_EQ(ovx_log_get_level(net), 2);
	EXPECT_EQ(ovx_log_get_level(mid), 6);

	// The earlier "pmd" call is not remembered for new names: this type starts at debug, not at 6.
	int later = ovx_log_register("pmd.later");
	EXPECT_EQ(ovx_log_get_level(later), (int)OVX_LOG_DEBUG);

	EXPECT_EQ(ovx_log_set_level_regexp("pmd", 9), -1);
	// An unclosed group is not a valid expression. Like the level 9 above, it is refused without
	// touching any type, so net keeps 2.
	EXPECT_EQ(ovx_log_set_level_regexp("\\(", 5), -1);
	EXPECT_EQ(ovx_log_get_level(net), 2);
}

TEST(LogDump, ListsNamedTypesWithLevelNames)
{
	LogCapture cap(LogCapture::KEEP_LEVEL);
	int id = ovx_log_register("test.dump");
	ovx_log_set_level(id, OVX_LOG_NOTICE);
	ovx_log_set_level(OVX_LOGTYPE_RING, 0);
	ovx_log_dump(cap.stream());
	std::string t = cap.text();
	// Searching backwards from position 0 can only match at the very start, so this tests that the
	// dump begins with these lines.
	EXPECT_EQ(t.rfind("global log level is info\nid 0: eal, level is debug\nid 1: malloc, level is debug\n"
			  "id 2: ring, level is disabled\n",
			  0),
		  0u)
		<< t;
	// Id 24 follows directly after 19, so the unnamed ids between them take no line.
	EXPECT_NE(t.find("id 19: eventdev, level is debug\nid 24: user1, level is debug\n"), std::string::npos);
	EXPECT_NE(t.find("id " + std::to_string(id) + ": test.dump, level is notice\n"), std::string::npos);
	EXPECT_EQ(t.find("id 20:"), std::string::npos);
	ovx_log_set_level(OVX_LOGTYPE_RING, OVX_LOG_DEBUG);

	static const char *const names[] = {"disabled", "emerg",  "alert", "critical", "error",
					    "warning",	"notice", "info",  "debug",    "unknown"};
	for (uint32_t l = 0; l < 10; l++)
		EXPECT_STREQ(ovx_loglevel_to_string(l), names[l]);
	EXPECT_STREQ(ovx_loglevel_to_string(UINT32_MAX), "unknown");
}

TEST(LogStream, DefaultIsStandardErrorUntilStartUp)
{
	testing::internal::CaptureStderr();
	// No stream has been set at this point, so the message falls back to standard error.
	EXPECT_GT(ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "EAL: to stderr\n"), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "EAL: to stderr\n");
}

TEST(LogMacro, AddsTheTypePrefix)
{
	LogCapture cap(LogCapture::KEEP_LEVEL);
	EXPECT_GT(OVX_LOG(ERR, EAL, "no memory for %s\n", "x"), 0);
	OVX_LOG(ERR, PMD, "plain\n");
	EXPECT_EQ(cap.text(), "EAL: no memory for x\nPMD: plain\n");
}

} // namespace
