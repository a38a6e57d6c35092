/*
 * rovan's command line, through the program itself: each row gives the
 * application options, texts the output must hold (and must not hold) and
 * the exit status.
 */
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_test_env.h"
#include "rovan_spawn.h"

namespace {

// One line of the usage text stands for the whole of it. Rows put it in expect where a refusal
// must print the usage, and in absent where the options must pass or the refusal must come without
// it.
const char USAGE_TEXT[] = "  -p PORTMASK: Hexadecimal bitmask of ports to configure\n";
// Matched as a substring of the output, so it is kept without the line's ending. Rows that accept
// the options may list it as absent, to tell a parse failure from a later configuration failure.
const char INVALID[] = "Invalid ROVAN parameters";

// Each text is searched for in the whole output by itself, so a row says nothing about the order
// of its lines. The name becomes part of the test's name: it must be unique in the table and hold
// only letters, digits and underscores, or GoogleTest rejects the instantiation.
struct OptionCase {
	const char *name;
	std::vector<std::string> app_args;
	// All of these must occur, compared byte for byte, doubled spaces and trailing newlines
	// included.
	std::vector<std::string> expect;
	// None of these may occur. An empty string here would fail every run, because find() locates
	// it at position 0.
	std::vector<std::string> absent;
	int exit_code;
};

// Builds the runtime's part of the command line, up to and including the "--" that parts it from
// the application's options. The "--" must stay last: callers append application options behind
// it, and run_event_app inserts one more device just before it.
std::vector<std::string> eal_args(const std::string &prefix, unsigned mem_mb)
{
	// Two lcores and two null devices fix what the rows can rely on: lcores 0 and 1 and ports 0
	// and 1 exist, while lcore 2 or port 5 does not.
	return {"-l", "0,1", "--no-pci", "--no-huge", "-m", std::to_string(mem_mb), "--file-prefix", prefix,
		"--vdev=net_null0", "--vdev=net_null1", "--"};
}

// The 64 MB default is enough for runs that end in the option or configuration checks. It cannot
// hold the IPv4 route table, which needs one block of 65 MiB, so tests that must get through the
// port set-up pass 1024.
rovan_run_result run_app(const std::vector<std::string> &app_args, unsigned mem_mb = 64,
			 const rovan_run_options &opt = {})
{
	// The same prefix goes to the program and to the cleanup below; if the two differed, the run's
	// files would stay behind.
	const std::string prefix = rovan_unique_prefix("o");
	std::vector<std::string> args = eal_args(prefix, mem_mb);
	args.insert(args.end(), app_args.begin(), app_args.end());
	rovan_run_result r = rovan_spawn(args, opt);
	// Done before the result goes back, so an assertion that fails in the caller cannot skip the
	// cleanup.
	ovx_test::cleanup_runtime_files(prefix);
	return r;
}

// Joins n copies of fmt with commas, the index filled in for %d: tuples("(0,%d,1)", 3) gives
// "(0,0,1),(0,1,1),(0,2,1)". A fmt without %d is allowed and repeats the same tuple, as the
// 1025-tuple row does. An n of 0 gives an empty string.
std::string tuples(const char *fmt, int n)
{
	std::string s;
	char buf[64];
	for (int i = 0; i < n; i++) {
		// snprintf cuts a tuple that does not fit into buf, so a longer format needs a larger
		// buffer; the row would otherwise test a malformed tuple instead of the intended limit.
		snprintf(buf, sizeof(buf), fmt, i);
		s += (i ? "," : "") + std::string(buf);
	}
	return s;
}

// Gives the option n times with its argument as a separate word, so n = 17 makes 34 words. This
// reaches a limit on the number of options, where tuples() reaches a limit inside a single
// argument.
std::vector<std::string> repeat_option(const char *opt, const std::string &arg, int n)
{
	std::vector<std::string> v;
	for (int i = 0; i < n; i++) {
		v.push_back(opt);
		v.push_back(arg);
	}
	return v;
}

/* Accepted options print their line; the default tuple table then needs
 * lcore 2, which these runs do not have, so each ends at that check. */
const char NO_LCORE2[] = "error: lcore 2 is not enabled in lcore mask";

// Limits are tested from both sides where a row can show it: burst 32 passes and 33 fails,
// 0x400000 hash entries pass and 0x400001 fail, 16 adapter queues pass and 17 fail, link lcore 15
// passes and 16 fails. When a limit changes, both rows and the texts that quote it have to move
// together.
const std::vector<OptionCase> &option_cases()
{
	// Some values look valid once mangled. 0x100000003 cut to 32 bits would be the good mask 3,
	// and 0x100000004 would be 4 entries, so the range must be checked before narrowing. After
	// --enable-jumbo, -P is consumed as a possible length option, which is why promiscuous mode
	// must not be reported. A queue number of 128 fits the 0 to 255 field range and so fails only
	// in the later lcore check, not as an invalid config.
	static const std::vector<OptionCase> cases = {
		/* ---- accepted, then the default tuples fail the lcore check ---- */
		{"PromiscuousAndModes", {"-p", "0x3", "-P", "-L"},
		 {"ROVAN: Promiscuous mode selected\n", "ROVAN: Longest-prefix match selected\n", NO_LCORE2,
		  "check_lcore_params failed"}, {}, 1},
		{"ExactMatchIpv6HashNum", {"-p", "3", "-E", "--ipv6", "--hash-entry-num", "0x400000"},
		 {"ROVAN: Exact match selected\n", "ROVAN: IPV6 is specified\n\n", NO_LCORE2}, {INVALID}, 1},
		{"DefaultModeIsLpm", {"-p", "0xffffffff"}, {"ROVAN: LPM or EM none selected, default LPM on\n", NO_LCORE2},
		 {USAGE_TEXT}, 1},
		{"NoNumaPtypePool", {"-p", "1", "--no-numa", "--parse-ptype", "--disable-per-port-pool"},
		 {"ROVAN: NUMA is disabled\n", "soft parse-ptype is enabled\n", "per port buffer pool is enabled\n",
		  NO_LCORE2}, {}, 1},
		{"JumboWithLength", {"-p", "1", "--enable-jumbo", "--max-pkt-len", "9600"},
		 {"ROVAN: Jumbo frame is enabled - disabling simple TX path\n",
		  "ROVAN: Set jumbo frame max packet len to  9600\n", NO_LCORE2}, {}, 1},
		{"JumboConsumesNextOption", {"-p", "1", "--enable-jumbo", "-P"},
		 {"ROVAN: Set jumbo frame max packet len to  1518\n", NO_LCORE2},
		 {"Promiscuous mode selected"}, 1},
		{"BurstEight", {"-p", "1", "-b", "8"}, {NO_LCORE2}, {"invalid burst size"}, 1},
		{"BurstWholeBuffer", {"-p", "1", "-b", "32"}, {NO_LCORE2}, {"invalid burst size"}, 1},
		{"BurstOne", {"-p", "1", "-b", "1"}, {NO_LCORE2}, {"invalid burst size"}, 1},
		{"LinkBeforeEventdev", {"-p", "1", "-l", "(0,0,0,15)", "-e", "(0,1,2)"}, {NO_LCORE2}, {USAGE_TEXT}, 1},
		{"EthDestAccepted", {"-p", "1", "--eth-dest=3,00:11:22:33:44:55"}, {NO_LCORE2}, {"eth-dest"}, 1},
		{"EventOptionsAccepted",
		 {"-p", "1", "-e", "(0,1,2)", "-a", "(0,0,1,0,0,0),(1,0,1,0,0,0)", "-a", "(0,1,1,0,0,0)", "-l",
		  "(0,0,0,15)"},
		 {NO_LCORE2}, {USAGE_TEXT}, 1},
		{"SixteenAdapterQueues", {"-p", "1", "-a", tuples("(0,%d,1,0,0,0)", 16)}, {NO_LCORE2}, {USAGE_TEXT}, 1},

		/* ---- refused with the usage text ---- */
		{"PortmaskZero", {"-p", "0"}, {"ROVAN: Invalid portmask\n", USAGE_TEXT, INVALID}, {}, 1},
		{"PortmaskNotHex", {"-p", "zz"}, {"ROVAN: Invalid portmask\n", INVALID}, {}, 1},
		{"PortmaskTrailing", {"-p", "3g"}, {"ROVAN: Invalid portmask\n", INVALID}, {}, 1},
		{"PortmaskEmpty", {"-p", ""}, {"ROVAN: Invalid portmask\n", INVALID}, {}, 1},
		{"PortmaskMinusOne", {"-p", "-1"}, {"ROVAN: Invalid portmask\n", USAGE_TEXT, INVALID}, {}, 1},
		{"PortmaskAbove32Bits", {"-p", "0x100000003"}, {"ROVAN: Invalid portmask\n", USAGE_TEXT, INVALID}, {},
		 1},
		{"BurstZero", {"-p", "1", "-b", "0"}, {"invalid burst size\n", USAGE_TEXT, INVALID}, {}, 1},
		{"BurstNotNumber", {"-p", "1", "-b", "abc"}, {"invalid burst size\n", USAGE_TEXT, INVALID}, {}, 1},
		{"BurstTrailing", {"-p", "1", "-b", "3x"}, {"invalid burst size\n", USAGE_TEXT, INVALID}, {}, 1},
		{"BurstAboveMax", {"-p", "1", "-b", "33"}, {"invalid burst size\n", USAGE_TEXT, INVALID}, {}, 1},
		{"BurstRaisedAgain", {"-p", "1", "-b", "8", "-b", "16"}, {"invalid burst size\n", INVALID}, {}, 1},
		{"BurstNegative", {"-p", "1", "-b", "-1"}, {"invalid burst size\n", INVALID}, {}, 1},
		{"HashEntriesTooMany", {"-p", "1", "--hash-entry-num", "0x400001"},
		 {"ROVAN: Invalid hash entry number\n", INVALID}, {}, 1},
		{"HashEntriesAbove32Bits", {"-p", "1", "--hash-entry-num", "0x100000004"},
		 {"ROVAN: Invalid hash entry number\n", INVALID}, {}, 1},
		{"HashEntriesZero", {"-p", "1", "--hash-entry-num", "0"}, {"ROVAN: Invalid hash entry number\n", INVALID},
		 {}, 1},
		{"PktLenTooLong", {"-p", "1", "--enable-jumbo", "--max-pkt-len", "9601"},
		 {"ROVAN: Invalid packet length\n", USAGE_TEXT, INVALID}, {"Set jumbo frame max packet len"}, 1},
		{"PktLenTooShort", {"-p", "1", "--enable-jumbo", "--max-pkt-len", "63"},
		 {"ROVAN: Invalid packet length\n", INVALID}, {}, 1},
		{"PktLenNotNumber", {"-p", "1", "--enable-jumbo", "--max-pkt-len", "100x"},
		 {"ROVAN: Invalid packet length\n", INVALID}, {}, 1},
		{"ConfigUnclosed", {"-p", "1", "--config", "(0,0,1"}, {"ROVAN: Invalid config\n", INVALID}, {}, 1},
		{"ConfigFourFields", {"-p", "1", "--config", "(0,0,1,2)"}, {"ROVAN: Invalid config\n", INVALID}, {}, 1},
		{"ConfigTwoFields", {"-p", "1", "--config", "(0,0)"}, {"ROVAN: Invalid config\n", INVALID}, {}, 1},
		{"ConfigFieldAbove255", {"-p", "1", "--config", "(0,0,256)"}, {"ROVAN: Invalid config\n", INVALID}, {}, 1},
		{"ConfigFieldNotNumber", {"-p", "1", "--config", "(0,0,1x)"}, {"ROVAN: Invalid config\n", INVALID}, {}, 1},
		{"ConfigFieldEmpty", {"-p", "1", "--config", "(0,,1)"}, {"ROVAN: Invalid config\n", INVALID}, {}, 1},
		{"ConfigGroupTooLong", {"-p", "1", "--config", "(0,0," + std::string(300, '0') + "1)"},
		 {"ROVAN: Invalid config\n", INVALID}, {}, 1},
		{"ConfigTooManyTuples", {"-p", "1", "--config", tuples("(0,0,1)", 1025)},
		 {"exceeded max number of lcore params: 1024\n", "ROVAN: Invalid config\n", INVALID}, {}, 1},
		{"EventdevTooMany", {"-p", "1", "-e", tuples("(%d,1,1)", 17)},
		 {"exceeded max number of eventdev params: 16\n", "invalid event device configuration\n", INVALID}, {}, 1},
		{"EventdevBadTuple", {"-p", "1", "-e", "(0,1)"}, {"invalid event device configuration\n", INVALID}, {}, 1},
		{"AdapterSeventeenQueues", {"-p", "1", "-a", tuples("(0,%d,1,0,0,0)", 17)},
		 {"invalid Rx adapter configuration\n", INVALID}, {}, 1},
		{"AdapterSeventeenOptions", repeat_option("-a", "(0,0,1,0,0,0)", 17),
		 {"exceeded max number of eventdev params: 16\n", INVALID}, {}, 1},
		{"AdapterBadTuple", {"-p", "1", "-a", "(0,0,1,0,0)"}, {"invalid Rx adapter configuration\n", INVALID}, {},
		 1},
		{"LinkWithoutEventdev", {"-p", "1", "-l", "(0,0,0,0)"},
		 {"invalid Link configuration\n", USAGE_TEXT, INVALID}, {"event mode is not available"}, 1},
		{"LinkLcoreSixteen", {"-p", "1", "-l", "(0,0,0,16)"}, {"invalid Link configuration\n", INVALID}, {}, 1},
		{"LinkLcore255", {"-p", "1", "-l", "(0,0,0,255)"}, {"invalid Link configuration\n", INVALID}, {}, 1},
		{"LinkTooMany", {"-p", "1", "-l", tuples("(%d,0,0,1)", 17)},
		 {"exceeded max number of eventdev params: 16\n", "invalid Link configuration\n", INVALID}, {}, 1},
		{"UnknownOption", {"-p", "1", "--no-such-option"}, {USAGE_TEXT, INVALID}, {}, 1},
		{"LpmAndEm", {"-p", "1", "-L", "-E"},
		 {"ROVAN: LPM and EM are mutually exclusive, select only one\n", INVALID}, {USAGE_TEXT}, 1},

		/* ---- refused without the usage text ---- */
		{"EthDestPortTooLarge", {"-p", "1", "--eth-dest=32,00:11:22:33:44:55"},
		 {"eth-dest: port 32 >= OVX_MAX_ETHPORTS(32)"}, {USAGE_TEXT}, 1},
		{"EthDestNoComma", {"-p", "1", "--eth-dest=3;00:11:22:33:44:55"},
		 {"Invalid eth-dest: 3;00:11:22:33:44:55"}, {USAGE_TEXT}, 1},
		{"EthDestBadAddress", {"-p", "1", "--eth-dest=3,00:11:22:33:44"},
		 {"Invalid ethernet address: 00:11:22:33:44"}, {USAGE_TEXT}, 1},

		/* ---- the (port, queue, lcore) checks ---- */
		{"QueueNumberTooLarge", {"-p", "3", "--config", "(0,128,1)"},
		 {"invalid queue number: 128\n", "check_lcore_params failed"}, {}, 1},
		{"LcoreNotEnabled", {"-p", "3", "--config", "(0,0,5)"},
		 {"error: lcore 5 is not enabled in lcore mask\n", "check_lcore_params failed"}, {}, 1},
		{"LcoreAbove15", {"-p", "3", "--config", "(0,0,200)"},
		 {"error: lcore 200 is not enabled in lcore mask\n", "check_lcore_params failed"}, {}, 1},
		{"TooManyQueuesForLcore", {"-p", "3", "--config", tuples("(0,%d,1)", 17)},
		 {"error: too many queues (17) for lcore: 1\n", "init_lcore_rx_queues failed"}, {}, 1},
		{"PortOutsideMask", {"-p", "1", "--config", "(1,0,1)"},
		 {"port 1 is not enabled in port mask\n", "check_port_config failed"}, {}, 1},
		{"PortBeyondMaskWidth", {"-p", "0xffffffff", "--config", "(40,0,1)"},
		 {"port 40 is not enabled in port mask\n", "check_port_config failed"}, {}, 1},
		{"PortNotPresent", {"-p", "0xffffffff", "--config", "(5,0,1)"},
		 {"port 5 is not present on the board\n", "check_port_config failed"}, {}, 1},
		{"QueueOutOfSequence", {"-p", "3", "--config", "(0,1,1),(0,0,1)"},
		 {"queue ids of the port 0 must be in sequence and must start with 0"}, {}, 1},
	};
	return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OptionCase. Without it a failure would dump the struct's raw bytes instead of the row's name.
void PrintTo(const OptionCase &c, std::ostream *os)
{
	*os << c.name;
}

// Holds no state: each row starts its own process, and the fixture only carries the parameter type
// that TEST_P needs.
class RovanOptions : public ::testing::TestWithParam<OptionCase> {};

// Runs the program once for a row, then compares the exit status and the texts. The full output
// goes with every failure, since the child's output is not otherwise part of the test's report.
TEST_P(RovanOptions, MessageAndStatus)
{
	const OptionCase &c = GetParam();
	rovan_run_result r = run_app(c.app_args);
	// Stops here on a timeout, because the status and a cut-off output would only add misleading
	// failures. The checks after it are EXPECTs, so one run reports all missing and unexpected
	// texts together.
	ASSERT_FALSE(r.timed_out) << r.output;
	EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
	for (const std::string &e : c.expect)
		EXPECT_NE(r.output.find(e), std::string::npos) << "missing: " << e << "\n" << r.output;
	for (const std::string &a : c.absent)
		EXPECT_EQ(r.output.find(a), std::string::npos) << "unexpected: " << a << "\n" << r.output;
}

// The lambda names each test after its row instead of its index, so adding a row in the middle
// does not rename the others and a filter can pick one by name.
INSTANTIATE_TEST_SUITE_P(Table, RovanOptions, ::testing::ValuesIn(option_cases()),
			 [](const ::testing::TestParamInfo<OptionCase> &i) { return std::string(i.param.name); });

/* ---- errors that name their reason -------------------------------------- */

/* A refused start-up keeps the message it always gave and adds the line
 * that says what to change; `eal` replaces the runtime's options (the file
 * prefix is added). */
struct ReasonCase {
	const char *name;
	// Must hold neither "--file-prefix" nor "--": the test appends both behind these options.
	std::vector<std::string> eal;
	std::vector<std::string> app_args;
	std::string kept;   /* the refusal as it stands */
	// May stop short of the line's end where the rest varies. The route table rows end at "free
	// one there is ", because the size of the largest free block depends on the run.
	std::string reason; /* the line added to it */
	// Texts that would show start-up going on past the refusal, such as a port being initialised.
	std::vector<std::string> absent;
};

// The order matters: with_mem replaces the element at index 5, the value after "-m". An option
// inserted ahead of it shifts that index.
const std::vector<std::string> TWO_NULLS = {"-l", "0,1", "--no-pci", "--no-huge", "-m", "256",
					    "--vdev=net_null0", "--vdev=net_null1"};
// Queue 0 of both ports is served by lcore 1. --parse-ptype is required because the null devices
// report no packet types and start-up would stop at that check instead of the one under test.
const std::vector<std::string> TWO_PORTS = {"-p", "0x3", "--config=(0,0,1),(1,0,1)", "--parse-ptype"};

// Returns a copy of TWO_NULLS with another memory size, to make one particular table allocation
// fail.
std::vector<std::string> with_mem(const char *mb)
{
	std::vector<std::string> v = TWO_NULLS;
	// Counting from 0: "-l", "0,1", "--no-pci", "--no-huge", "-m", then the size at index 5.
	v[5] = mb;
	return v;
}

// Takes v by value, so the shared constant passed in keeps its contents and only the copy grows.
std::vector<std::string> plus(std::vector<std::string> v, const std::vector<std::string> &more)
{
	v.insert(v.end(), more.begin(), more.end());
	return v;
}

// The memory sizes choose which table fails. With 64 MB no block of 65 MiB can exist, so the IPv4
// route table is refused. With 100 MB that one fits, but the 128 MiB block for IPv6 cannot. A
// change in table size or allocation order means choosing these sizes again.
const std::vector<ReasonCase> &reason_cases()
{
	// The last two rows fail in the runtime, before the application's own options matter. The
	// /proc row leaves out --no-huge, since it needs the huge page set-up to run: /proc is a
	// directory that exists but is not a hugetlbfs mount.
	static const std::vector<ReasonCase> cases = {
		{"PortmaskNotHex", TWO_NULLS, {"-p", "zz"}, "ROVAN: Invalid portmask\n",
		 "ROVAN: -p takes a hexadecimal port mask from 0x1 to 0xffffffff, not \"zz\"\n", {}},
		{"BurstZero", TWO_NULLS, {"-p", "3", "-b", "0"}, "invalid burst size\n",
		 "ROVAN: -b takes a decimal burst size from 1 to 32, not \"0\"\n", {}},
		{"BurstAboveTheOneBefore", TWO_NULLS, {"-p", "3", "-b", "8", "-b", "16"}, "invalid burst size\n",
		 "ROVAN: -b takes a decimal burst size from 1 to 8, not \"16\"\n", {}},
		{"HashEntriesNotHex", TWO_NULLS, {"-p", "3", "--hash-entry-num", "zz"}, "ROVAN: Invalid hash entry number\n",
		 "ROVAN: --hash-entry-num takes a hexadecimal number from 0x1 to 0x400000, not \"zz\"\n", {}},
		{"PktLenTooLong", TWO_NULLS, {"-p", "3", "--enable-jumbo", "--max-pkt-len", "99999"},
		 "ROVAN: Invalid packet length\n",
		 "ROVAN: --max-pkt-len takes a decimal length from 64 to 9600, not \"99999\"\n", {}},
		{"PktLenWithoutJumbo", TWO_NULLS, {"-p", "3", "--max-pkt-len", "9000"}, USAGE_TEXT,
		 "ROVAN: --max-pkt-len needs --enable-jumbo right before it\n", {}},
		{"ConfigFieldAbove255", TWO_NULLS, {"-p", "3", "--config", "(0,0,256)"}, "ROVAN: Invalid config\n",
		 "ROVAN: --config takes groups (port,queue,lcore) of numbers from 0 to 255\n", {}},
		{"Ipv4RouteTableTooBig", with_mem("64"), TWO_PORTS, "Unable to create the rovan LPM table on socket 0\n",
		 "ROVAN: the IPv4 route table needs one block of 65 MiB of contiguous memory on socket 0, the largest "
		 "free one there is ",
		 {}},
		{"Ipv6RouteTableTooBig", with_mem("100"), TWO_PORTS, "Unable to create the rovan LPM table on socket 0\n",
		 "ROVAN: the IPv6 route table needs one block of 128 MiB of contiguous memory on socket 0, the largest "
		 "free one there is ",
		 {}},
		{"HashTableTooBig", with_mem("200"), plus(TWO_PORTS, {"-E"}),
		 "Unable to create the rovan hash on socket 0\n",
		 "ROVAN: the IPv4 exact-match table needs blocks of up to 129 MiB of contiguous memory on socket 0", {}},
		/* A device the operator named must not silently leave the others
		 * to be numbered from 0. */
		{"DeviceWithUnknownKey", {"-l", "0,1", "--no-pci", "--no-huge", "-m", "256", "--vdev=net_null0,bogus=1",
					 "--vdev=net_null1"},
		 TWO_PORTS, "EAL: Bus (vdev) probe failed.\n",
		 "ROVAN: --vdev net_null0 did not become a device: PMD: Error parsing device, invalid key <bogus>\n",
		 {"Initializing port", "is not present on the board"}},
		{"HugeDirNotHugetlbfs", {"-l", "0,1", "--no-pci", "--huge-dir", "/proc", "-m", "64"}, {"-p", "1"},
		 "Cannot get hugepage information.",
		 "EAL: --huge-dir /proc is not the mount point of a hugetlbfs of any page size\n", {}},
	};
	return cases;
}

void PrintTo(const ReasonCase &c, std::ostream *os)
{
	*os << c.name;
}

// Separate from RovanOptions because its parameter type differs; that also lets both
// instantiations use the prefix "Table" without a clash.
class RovanRefusalReason : public ::testing::TestWithParam<ReasonCase> {};

// Looks for the old message and the added line separately, so the test does not fix which of them
// comes first.
TEST_P(RovanRefusalReason, KeepsTheMessageAndNamesTheReason)
{
	const ReasonCase &c = GetParam();
	const std::string prefix = rovan_unique_prefix("r");
	std::vector<std::string> args = c.eal;
	// Goes in after the row's runtime options and before the application's, because "--" ends the
	// runtime's part of the command line.
	args.insert(args.end(), {"--file-prefix", prefix, "--"});
	args.insert(args.end(), c.app_args.begin(), c.app_args.end());
	rovan_run_result r = rovan_spawn(args);
	ovx_test::cleanup_runtime_files(prefix);
	ASSERT_FALSE(r.timed_out) << r.output;
	// The expected status is fixed at 1 instead of being a field, as every row of this table is a
	// refusal.
	EXPECT_EQ(r.exit_code, 1) << r.output;
	EXPECT_NE(r.output.find(c.kept), std::string::npos) << "missing: " << c.kept << "\n" << r.output;
	EXPECT_NE(r.output.find(c.reason), std::string::npos) << "missing: " << c.reason << "\n" << r.output;
	for (const std::string &a : c.absent)
		EXPECT_EQ(r.output.find(a), std::string::npos) << "unexpected: " << a << "\n" << r.output;
}

INSTANTIATE_TEST_SUITE_P(Table, RovanRefusalReason, ::testing::ValuesIn(reason_cases()),
			 [](const ::testing::TestParamInfo<ReasonCase> &i) { return std::string(i.param.name); });

/* An operator whose home directory is gone: one line naming it, no panic. */
TEST(RovanStartup, MissingHomeDirectoryIsOneLine)
{
	// The process id makes it unlikely that the directory exists, and the same string is used
	// below to match the message.
	const std::string home = "/nonexistent/kova-" + std::to_string(getpid());
	rovan_run_options opt;
	opt.env = {"HOME=" + home};
	if (geteuid() == 0)
		opt.uid = 65534; /* as root the run-time directory is /var/run */
	const std::string prefix = rovan_unique_prefix("h");
	rovan_run_result r = rovan_spawn({"-l", "0,1", "--no-pci", "--no-huge", "-m", "256", "--file-prefix", prefix,
					  "--vdev=net_null0", "--", "-p", "1"},
					 opt);
	ASSERT_FALSE(r.timed_out) << r.output;
	// A panic ends in an abort, which would show as a terminating signal; a plain exit with status
	// 1 leaves this at 0.
	EXPECT_EQ(r.term_signal, 0) << r.output;
	EXPECT_EQ(r.exit_code, 1) << r.output;
	// Matches the whole line from "EAL:" to the newline, with the system's text for ENOENT, so the
	// path and the reason must stand together on one line.
	EXPECT_NE(r.output.find("EAL: Run-time directory " + home + ": No such file or directory\n"), std::string::npos)
		<< r.output;
	EXPECT_EQ(r.output.find("PANIC"), std::string::npos) << r.output;
	EXPECT_NE(r.output.find("Invalid EAL parameters"), std::string::npos) << r.output;
}

/* "rovan ... | head": the reader goes away during start-up, or while
 * rovan forwards and before the operator stops it. Either way rovan
 * closes its ports and ends as on SIGTERM, not by the write's signal. */
TEST(RovanStartup, ClosedOutputEndsAsOnSigterm)
{
	// The reader leaves either after head_lines lines or once head_until has appeared; a row sets
	// one of them and leaves the other at -1 or "". A signum of 0 means that the test asks for no
	// signal.
	struct row {
		const char *what;
		int head_lines;
		const char *head_until;
		int signum;
	};
	const row rows[] = {
		{"the reader takes one line", 1, "", 0},
		{"the reader goes while rovan forwards, then SIGTERM", -1, "Port1 Link Up", SIGTERM},
	};
	for (const row &c : rows) {
		SCOPED_TRACE(c.what);
		rovan_run_options opt;
		opt.timeout_s = 30;
		opt.head_lines = c.head_lines;
		opt.head_until = c.head_until;
		opt.term_after_s = 10;
		// The signal waits for the same text that makes the reader go away, so SIGTERM comes when
		// rovan's output may already be closed. The first row skips this: there the closed output
		// alone has to end the program.
		if (c.signum != 0) {
			opt.signal_after = c.head_until;
			opt.signum = c.signum;
		}
		rovan_run_result r = run_app(TWO_PORTS, 1024, opt);
		ASSERT_FALSE(r.timed_out) << r.output;
		// SIGPIPE kills a process by default, and that would show up here as a non-zero signal.
		// Together with status 0 below, this demands an orderly end in both rows.
		EXPECT_EQ(r.term_signal, 0) << r.output;
		EXPECT_EQ(r.exit_code, 0) << r.output;
	}
}

/* Accepted sequences the checks must let through reach the port set-up. */
TEST(RovanStartup, QueueOrderIsPerPort)
{
	// Port 0's queues 0 and 1 are listed with port 1's queue 0 between them. The sequence rule
	// counts for each port separately, so this order must pass, whereas "(0,1,1),(0,0,1)" is
	// refused in the option table.
	rovan_run_options opt;
	// Start-up has passed the option checks and the port set-up by the time this text appears, so
	// stopping here is enough and avoids waiting for the links.
	opt.signal_after = "Checking link status";
	opt.signum = SIGTERM;
	rovan_run_result r = run_app({"-p", "0x3", "--config", "(0,0,1),(1,0,1),(0,1,1)", "--parse-ptype"}, 1024, opt);
	ASSERT_FALSE(r.timed_out) << r.output;
	EXPECT_EQ(r.exit_code, 0) << r.output;
	// Port 0 has two receive queues in the config. The two transmit queues match the two enabled
	// lcores, not the receive queues: FirstRunStopsOnSigint expects nb_txq=2 with a single receive
	// queue.
	EXPECT_NE(r.output.find("Creating queues: nb_rxq=2 nb_txq=2... "), std::string::npos) << r.output;
	// 15 is the number of SIGTERM, the signal requested above.
	EXPECT_NE(r.output.find("Signal 15 received, preparing to exit...\n"), std::string::npos) << r.output;
}

/* Without software packet types, ports that report none stop start-up. */
TEST(RovanStartup, PortWithoutPacketTypesNeedsParsePtype)
{
	// No signal is requested, because the program has to end by itself at the packet type check.
	// The 1024 MB keep a lack of memory from ending it sooner.
	rovan_run_result r = run_app({"-p", "0x3", "--config", "(0,0,1),(1,0,1)"}, 1024);
	ASSERT_FALSE(r.timed_out) << r.output;
	EXPECT_EQ(r.exit_code, 1) << r.output;
	EXPECT_NE(r.output.find("port 0 cannot parse packet type, please add --parse-ptype\n"), std::string::npos)
		<< r.output;
	EXPECT_NE(r.output.find("ptype check fails"), std::string::npos) << r.output;
}

/* A mask wider than the ports present: only present ports get routes (a
 * route to a missing port would hand packets to a port without queues). */
TEST(RovanStartup, MaskBeyondPresentPortsRoutesOnlyPresentOnes)
{
	rovan_run_options opt;
	opt.signal_after = "Checking link status";
	opt.signum = SIGINT;
	// The mask 0xff names ports 0 to 7, but the run has only the two null devices, so ports 2 to 7
	// are enabled and missing.
	rovan_run_result r = run_app({"-p", "0xff", "--config", "(0,0,1),(1,0,1)", "--parse-ptype"}, 1024, opt);
	ASSERT_FALSE(r.timed_out) << r.output;
	EXPECT_EQ(r.exit_code, 0) << r.output;
	EXPECT_NE(r.output.find("LPM: Adding route 0x02010100 / 24 (1)\n"), std::string::npos) << r.output;
	EXPECT_EQ(r.output.find("LPM: Adding route 0x03010100"), std::string::npos) << r.output;
	EXPECT_EQ(r.output.find("LPM: Adding route IPV6 / 48 (2)"), std::string::npos) << r.output;
	EXPECT_NE(r.output.find("Bye...\n"), std::string::npos) << r.output;
}

/* With shared pools one pool per socket serves every port. */
TEST(RovanStartup, SharedPoolIsMadeOnce)
{
	rovan_run_options opt;
	opt.signal_after = "Checking link status";
	opt.signum = SIGINT;
	// Both ports sit on socket 0 and use lcore 1, so separate pools for the ports would print the
	// allocation line twice.
	rovan_run_result r =
		run_app({"-p", "0x3", "--config", "(0,0,1),(1,0,1)", "--parse-ptype", "--disable-per-port-pool"}, 1024, opt);
	ASSERT_FALSE(r.timed_out) << r.output;
	EXPECT_EQ(r.exit_code, 0) << r.output;
	const std::string line = "Allocated mbuf pool on socket 0\n";
	const size_t first = r.output.find(line);
	// Must stop the test when the line is missing: npos + 1 wraps to 0, and the search below would
	// then start from the beginning and pass.
	ASSERT_NE(first, std::string::npos) << r.output;
	// Starting one character after the first match skips that match but finds any later one.
	EXPECT_EQ(r.output.find(line, first + 1), std::string::npos) << "a second pool was made\n" << r.output;
}

/* The newcomer's first run: start-up, the loops, SIGINT, an orderly stop. */
TEST(RovanStartup, FirstRunStopsOnSigint)
{
	rovan_run_options opt;
	// Port 1 is the last port, so the signal is sent only after both links have been reported, and
	// the "Port0 Link Up" line is already in the output.
	opt.signal_after = "Port1 Link Up";
	opt.signum = SIGINT;
	rovan_run_result r = run_app({"-p", "0x3", "--config=(0,0,1),(1,0,1)", "--parse-ptype"}, 1024, opt);
	ASSERT_FALSE(r.timed_out) << r.output;
	EXPECT_EQ(r.exit_code, 0) << r.output;
	// Each text is searched for independently, so the list follows the order of start-up for the
	// reader only; a changed order would not fail the test.
	for (const char *line : {
		     "soft parse-ptype is enabled\n",
		     "ROVAN: LPM or EM none selected, default LPM on\n",
		     "Initializing port 0 ... Creating queues: nb_rxq=1 nb_txq=2... ",
		     "Destination:02:00:00:00:00:00, ",
		     "Allocated mbuf pool on socket 0\n",
		     "LPM: Adding route 0x01010100 / 24 (0)\n",
		     "LPM: Adding route 0x02010100 / 24 (1)\n",
		     "LPM: Adding route IPV6 / 48 (1)\n",
		     "txq=0,0,0 txq=1,1,0 \n",
		     "Initializing rx queues on lcore 1 ... rxq=0,0,0 rxq=1,0,0 \n",
		     "Port 0: softly parse packet type info\n",
		     "\nChecking link status",
		     "done\n",
		     "Port0 Link Up. Speed",
		     "\n\nSignal 2 received, preparing to exit...\n",
		     "Closing port 0... Done\n",
		     "Closing port 1... Done\n",
		     "Bye...\n",
	     })
		EXPECT_NE(r.output.find(line), std::string::npos) << "missing: " << line << "\n" << r.output;
	EXPECT_EQ(r.output.find("LPM: Adding route 0x03010100"), std::string::npos) << "route to a disabled port";
	EXPECT_EQ(r.output.find("zeda2 mux"), std::string::npos) << "no zeda2 port, so no mux to miss";
}

/* Event mode over the internal-port event device: the event devices,
 * adapters and links are built from -e, -a and -l before the ports start;
 * a refused step ends start-up with its message. */
rovan_run_result run_event_app(const std::vector<std::string> &app_args, const rovan_run_options &opt = {})
{
	const std::string prefix = rovan_unique_prefix("e");
	std::vector<std::string> args = eal_args(prefix, 1024);
	// end() - 1 is the "--" that closes eal_args, so the device lands among the runtime's options.
	// Appended at the end, it would be handed to the application instead.
	args.insert(args.end() - 1, "--vdev=event_inport0");
	// Calls end() anew, since the insertion above may have moved the vector's storage and made
	// older iterators invalid.
	args.insert(args.end(), app_args.begin(), app_args.end());
	rovan_run_result r = rovan_spawn(args, opt);
	ovx_test::cleanup_runtime_files(prefix);
	return r;
}

// One event device, an adapter queue for each of the two ports and one link: the working set-up
// from which the refused rows below depart.
TEST(RovanEventStartup, EventModeRunsAndStopsOnSigint)
{
	rovan_run_options opt;
	opt.signal_after = "Port1 Link Up";
	opt.signum = SIGINT;
	rovan_run_result r = run_event_app({"-p", "0x3", "--config=(0,0,1),(1,0,1)", "--parse-ptype", "-e", "(0,1,1)",
					    "-a", "(0,0,1,0,0,0),(1,0,1,0,0,0)", "-l", "(0,0,0,1)"},
					   opt);
	ASSERT_FALSE(r.timed_out) << r.output;
	EXPECT_EQ(r.exit_code, 0) << r.output;
	// The refused rows end with "event dev configure: err=...", so its absence shows that this
	// configuration went through.
	EXPECT_EQ(r.output.find("event dev configure"), std::string::npos) << r.output;
	EXPECT_NE(r.output.find("Bye...\n"), std::string::npos) << r.output;
}

// Each row breaks one step of the event set-up and checks both the step's own message and the
// error code reported for the whole configuration.
TEST(RovanEventStartup, RefusedStepsEndStartUp)
{
	struct row {
		const char *what;
		std::vector<std::string> event_args;
		const char *message;
		const char *err;
	};
	// On Linux -17 is -EEXIST, for the adapter that is created twice, and -22 is -EINVAL, for the
	// rest. The last row uses device 7 in all three options, so they agree with each other and
	// only the device itself is missing.
	const row rows[] = {
		{"a second -a option reuses adapter 0",
		 {"-e", "(0,1,1)", "-a", "(0,0,1,0,0,0)", "-a", "(1,0,1,0,0,0)", "-l", "(0,0,0,1)"},
		 "Error in event eth adapter creation\n", "event dev configure: err=-17\n"},
		{"a link to a port the device lacks", {"-e", "(0,1,1)", "-a", "(0,0,1,0,0,0)", "-l", "(3,0,0,1)"},
		 "Error in event port linking\n", "event dev configure: err=-22\n"},
		{"an adapter queue the port lacks", {"-e", "(0,1,1)", "-a", "(0,5,1,0,0,0)", "-l", "(0,0,0,1)"},
		 "Error in adding eth queue in event adapter\n", "event dev configure: err=-22\n"},
		{"an event device that does not exist", {"-e", "(7,1,1)", "-a", "(0,0,1,0,0,7)", "-l", "(0,0,7,1)"},
		 "Error in getting event device info, devid: 7\n", "event dev configure: err=-22\n"},
	};
	for (const row &c : rows) {
		SCOPED_TRACE(c.what);
		std::vector<std::string> args = {"-p", "0x3", "--config=(0,0,1),(1,0,1)", "--parse-ptype"};
		args.insert(args.end(), c.event_args.begin(), c.event_args.end());
		// Runs without a stop signal: a configuration that was accepted by mistake would not exit
		// with status 1, and the checks below would catch it.
		rovan_run_result r = run_event_app(args);
		ASSERT_FALSE(r.timed_out) << r.output;
		EXPECT_EQ(r.exit_code, 1) << r.output;
		EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
		EXPECT_NE(r.output.find(c.err), std::string::npos) << r.output;
	}
}

} // namespace
