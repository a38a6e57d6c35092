// The crypto scheduler: device arguments, control calls, the capability
// merge, and the round-robin, packet-size and fail-over modes with and
// without ordering, over null devices and the test device.
#include <errno.h>

#include "../scheduler_pmd_private.h"
#include "log_capture.h"
#include "scheduler_fixture.h"
#include "test_cryptodev.h"

namespace {

using ovx::scheduler::priv_of;

// Two tables drive the test: the first pairs an argument string with the return code and message
// expected from creating the device, the second pairs core arguments with the worker pool they
// must leave behind.
TEST_F(SchedulerTest, DeviceArguments)
{
	start_runtime();
	// The two lengths sit on either side of the name limit: 63 characters are refused and 62 are
	// accepted.
	const std::string n62(62, 'n'), n63(63, 'n');
	// Nine is one more than the eight slaves a scheduler can hold. Naming the same device nine
	// times shows that the arguments are refused for their number, before any question of
	// duplicates.
	std::string nine;
	for (int i = 0; i < 9; i++)
		nine += "slave=crypto_null0,";
	// A null log means that only the return code is checked. The rows that expect 0 leave a device
	// behind, which the loop has to remove.
	struct {
		std::string args;
		int ret;
		const char *log;
	} cases[] = {
		{nine + "mode=round-robin", -EINVAL, "Too many slaves."},
		{"mode=round_robin", -EINVAL, "Unrecognized input."},
		{"ordering=on", -EINVAL, "Unrecognized input."},
		{"max_nb_queue_pairs=-1", -EINVAL, "Argument has to be positive."},
		{"coremask=0xG1,mode=multi-core", -EINVAL, nullptr},
		{"colour=red", -EINVAL, nullptr},
		{"name=" + n63, -EINVAL, "should be less than 63 bytes"},
		{"max_nb_queue_pairs=abc", 0, "Packet ordering = disable"},
		{"name=" + n62, 0, nullptr},
	};
	int k = 0;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.args);
		LogCapture log;
		// The counter gives every row its own device name, crypto_scheduler90, crypto_scheduler91
		// and so on, so a row cannot fail because an earlier name is still taken.
		const std::string vdev = "crypto_scheduler9" + std::to_string(k++);
		EXPECT_EQ(ovx_vdev_init(vdev.c_str(), c.args.c_str()), c.ret);
		if (c.log != nullptr) {
			EXPECT_TRUE(log.has(c.log)) << log.text();
		}
		if (c.ret == 0) {
			// Searching backwards from position 0 can match only at the start, so this asks
			// whether the string begins with "name=". Such a device is registered under the name
			// in its arguments, not under the one passed to init, and has to be looked up by it.
			struct ovx_cryptodev *d = ovx_cryptodev_pmd_get_named_dev(c.args.rfind("name=", 0) == 0
											   ? n62.c_str()
											   : vdev.c_str());
			ASSERT_NE(d, nullptr);
			EXPECT_EQ(ovx_cryptodev_pmd_destroy(d), 0);
		}
	}

	// The mask 0x6 is binary 110, which selects cores 1 and 2. When a list follows the mask, the
	// pool holds only the core from the list. A dash does not span a range here: 1-3 gives cores 1
	// and 3, without 2.
	struct {
		const char *args;
		std::vector<uint16_t> workers;
	} cores[] = {
		{"mode=multi-core,coremask=0x6,corelist=3", {3}},
		{"mode=multi-core,coremask=0x6", {1, 2}},
		{"mode=multi-core,coremask=GG0003", {0, 1}},
		{"mode=multi-core,corelist=1-3", {1, 3}},
		{"mode=multi-core,corelist=2:20:4", {2, 4}},
	};
	for (const auto &c : cores) {
		SCOPED_TRACE(c.args);
		ASSERT_EQ(ovx_vdev_init("crypto_scheduler8", c.args), 0);
		struct ovx_cryptodev *d = ovx_cryptodev_pmd_get_named_dev("crypto_scheduler8");
		ASSERT_NE(d, nullptr);
		auto *p = priv_of(d);
		// Only the first nb_wc entries of the pool count, and comparing them as a vector checks
		// number, values and order together.
		EXPECT_EQ(std::vector<uint16_t>(p->wc_pool, p->wc_pool + p->nb_wc), c.workers);
		// The same device name serves every row, so it must be released before the next init.
		EXPECT_EQ(ovx_vdev_uninit("crypto_scheduler8"), 0);
	}
}

TEST_F(SchedulerTest, SlaveOrderAndLimitsFromArguments)
{
	start_runtime();
	// A then B: the last name is attached first, so B is the primary.
	ASSERT_EQ(make_scheduler("slave=crypto_null0,slave=crypto_null1,mode=fail-over"), 0);
	uint8_t slaves[8];
	ASSERT_EQ(ovx_cryptodev_scheduler_slaves_get(sched, slaves), 2);
	EXPECT_EQ(slaves[0], null1);
	EXPECT_EQ(slaves[1], null0);
	// A null array is allowed and asks for the count alone.
	EXPECT_EQ(ovx_cryptodev_scheduler_slaves_get(sched, nullptr), 2);
	EXPECT_EQ(ovx_cryptodev_scheduler_mode_get(sched), CDEV_SCHED_MODE_FAILOVER);
	ovx_cryptodev_info info;
	ovx_cryptodev_info_get(sched, &info);
	EXPECT_EQ(info.sym.max_nb_sessions, 2048u);
	EXPECT_EQ(info.feature_flags, 0x205u);
	EXPECT_EQ(ovx_cryptodev_queue_pair_start(sched, 0), -ENOTSUP);

	// Remove detaches every slave before the device goes.
	EXPECT_EQ(ovx_vdev_uninit("crypto_scheduler0"), 0);
	// An id of -1 means that no device is registered under the name any more.
	EXPECT_EQ(ovx_cryptodev_get_dev_id("crypto_scheduler0"), -1);

	LogCapture log;
	// Init accepts a slave name that matches no device, because the name is looked up only at
	// configure. The 70 characters are stored cut to 63; the newline expected right after them in
	// the message proves where the name ends.
	std::string longname(70, 's');
	ASSERT_EQ(ovx_vdev_init("crypto_scheduler1", ("slave=" + longname).c_str()), 0);
	ovx_cryptodev_config c = {0, 1};
	EXPECT_EQ(ovx_cryptodev_configure(uint8_t(ovx_cryptodev_get_dev_id("crypto_scheduler1")), &c), -EINVAL);
	EXPECT_TRUE(log.has("Failed to locate slave dev " + std::string(63, 's') + "\n")) << log.text();
}

// A test device whose capabilities the test sets, to exercise the merge.
const ovx_cryptodev_capabilities *custom_caps[OVX_CRYPTO_MAX_DEVS];
// Takes the test device's usual answer and replaces only the capabilities, chosen by device id. A
// device switched to these operations therefore needs its custom_caps entry set before it is
// attached, or it reports a null table.
void custom_info(ovx_cryptodev *dev, ovx_cryptodev_info *info)
{
	test_crypto::info_get(dev, info);
	info->capabilities = custom_caps[dev->data->dev_id];
}
// Filled in by the test as a copy of the test device's operations with one entry replaced. Devices
// keep a pointer to it, so it lives outside the test body.
ovx_cryptodev_ops custom_ops;

// The digest range is minimum, maximum and step, so (12, 20) offers every size from 12 to 20
// bytes. The fields not set here keep the values of the template.
ovx_cryptodev_capabilities auth_cap(uint32_t algo, uint16_t dmin, uint16_t dmax)
{
	ovx_cryptodev_capabilities c = test_crypto::cap(OVX_CRYPTO_SYM_XFORM_AUTH);
	c.sym.auth.algo = algo;
	c.sym.auth.digest_size = {dmin, dmax, 1};
	return c;
}
// Only the algorithm differs from the template, so two entries made here for the same algorithm
// are identical and the merge has no ranges to narrow.
ovx_cryptodev_capabilities cipher_cap(uint32_t algo)
{
	ovx_cryptodev_capabilities c = test_crypto::cap(OVX_CRYPTO_SYM_XFORM_CIPHER);
	c.sym.cipher.algo = algo;
	return c;
}

TEST_F(SchedulerTest, ControlCallsAndCapabilityMerge)
{
	start_runtime();
	custom_ops = test_crypto::ops;
	custom_ops.dev_infos_get = custom_info;
	ASSERT_EQ(make_scheduler(""), 0);

	std::vector<uint8_t> t;
	// One device more than the scheduler can hold, so that the ninth attach meets the limit.
	for (int i = 0; i < 9; i++) {
		ovx_cryptodev *d = test_crypto::create(("crypto_test" + std::to_string(i)).c_str());
		ASSERT_NE(d, nullptr);
		t.push_back(d->data->dev_id);
	}
	{
		LogCapture log;
		EXPECT_EQ(ovx_cryptodev_scheduler_slave_detach(sched, t[0]), -ENOTSUP);
		EXPECT_TRUE(log.has("Cannot find slave")) << log.text();
	}
	for (int i = 0; i < 8; i++)
		ASSERT_EQ(ovx_cryptodev_scheduler_slave_attach(sched, t[i]), 0) << i;
	{
		LogCapture log;
		EXPECT_EQ(ovx_cryptodev_scheduler_slave_attach(sched, t[8]), -ENOMEM);
		EXPECT_TRUE(log.has("Too many slaves attached")) << log.text();
	}
	// Detaching the first moves the others down.
	ASSERT_EQ(ovx_cryptodev_scheduler_slave_detach(sched, t[0]), 0);
	uint8_t slaves[8];
	ASSERT_EQ(ovx_cryptodev_scheduler_slaves_get(sched, slaves), 7);
	// Seven slaves remain, t[1] to t[7], in slots 0 to 6 with their order unchanged.
	EXPECT_EQ(slaves[0], t[1]);
	EXPECT_EQ(slaves[6], t[7]);
	{
		LogCapture log;
		// A slot is free at this point, so the refusal comes from the duplicate and not from a
		// full table.
		EXPECT_EQ(ovx_cryptodev_scheduler_slave_attach(sched, t[1]), -ENOTSUP);
		EXPECT_TRUE(log.has("Slave already added")) << log.text();
	}
	{
		LogCapture log;
		EXPECT_EQ(ovx_cryptodev_scheduler_slave_attach(sched, 60), -EINVAL) << "no device there";
		EXPECT_EQ(ovx_cryptodev_scheduler_slave_attach(sched, sched), -EINVAL) << "itself";
		EXPECT_TRUE(log.has("Invalid slave")) << log.text();
	}
	// Calls on a device of another driver.
	EXPECT_EQ(ovx_cryptodev_scheduler_mode_set(null0, CDEV_SCHED_MODE_ROUNDROBIN), -ENOTSUP);
	EXPECT_EQ(ovx_cryptodev_scheduler_slaves_get(null0, nullptr), -ENOTSUP);
	EXPECT_EQ(ovx_cryptodev_scheduler_ordering_get(null0), -ENOTSUP);

	EXPECT_EQ(ovx_cryptodev_scheduler_mode_set(sched, 1), -ENOTSUP);
	EXPECT_EQ(ovx_cryptodev_scheduler_mode_set(sched, 6), -ENOTSUP);
	ASSERT_EQ(ovx_cryptodev_scheduler_mode_set(sched, CDEV_SCHED_MODE_PKT_SIZE_DISTR), 0);
	// The context pointer is kept to show that setting the mode already in force does not load it
	// a second time.
	void *ctx = priv_of(ovx_cryptodev_pmd_get_dev(sched))->private_ctx;
	ASSERT_EQ(ovx_cryptodev_scheduler_mode_set(sched, CDEV_SCHED_MODE_PKT_SIZE_DISTR), 0);
	EXPECT_EQ(priv_of(ovx_cryptodev_pmd_get_dev(sched))->private_ctx, ctx) << "not reloaded";
	EXPECT_EQ(ovx_cryptodev_scheduler_ordering_set(sched, 256), 0);
	EXPECT_EQ(ovx_cryptodev_scheduler_ordering_get(sched), 0);

	uint32_t threshold = 100;
	EXPECT_EQ(ovx_cryptodev_scheduler_option_set(sched, CDEV_SCHED_OPTION_NOT_SET, &threshold), -EINVAL);
	EXPECT_EQ(ovx_cryptodev_scheduler_option_set(sched, 2, &threshold), -EINVAL);
	EXPECT_EQ(ovx_cryptodev_scheduler_option_set(sched, CDEV_SCHED_OPTION_THRESHOLD, nullptr), -EINVAL);
	{
		LogCapture log;
		EXPECT_EQ(ovx_cryptodev_scheduler_option_set(sched, CDEV_SCHED_OPTION_THRESHOLD, &threshold), -EINVAL);
		EXPECT_TRUE(log.has("Threshold is not power of 2")) << log.text();
	}
	// 256 is a power of two and passes where 100 did not. The variable is cleared before reading
	// back, so a 256 can only have come from the scheduler.
	threshold = 256;
	ASSERT_EQ(ovx_cryptodev_scheduler_option_set(sched, CDEV_SCHED_OPTION_THRESHOLD, &threshold), 0);
	threshold = 0;
	ASSERT_EQ(ovx_cryptodev_scheduler_option_get(sched, CDEV_SCHED_OPTION_THRESHOLD, &threshold), 0);
	EXPECT_EQ(threshold, 256u);

	// A mode name may have at most 63 characters. The descriptor only borrows these strings, so
	// they must outlive the calls that use it.
	std::string n63(63, 'm'), n64(64, 'm');
	ovx_cryptodev_scheduler_mode_ops no_ops{};
	ovx_cryptodev_scheduler_mode_desc desc = {n64.c_str(), "d", 9, &no_ops};
	EXPECT_EQ(ovx_cryptodev_scheduler_load_user_scheduler(sched, &desc), -EINVAL);
	desc.name = n63.c_str();
	EXPECT_EQ(ovx_cryptodev_scheduler_load_user_scheduler(sched, &desc), 0);
	// The mode reported is the number from the loaded descriptor, although mode_set accepts only
	// the modes it knows.
	EXPECT_EQ(ovx_cryptodev_scheduler_mode_get(sched), 9);

	// The merge: drop the slaves, then build two with chosen capabilities.
	while (ovx_cryptodev_scheduler_slaves_get(sched, slaves) > 0)
		ASSERT_EQ(ovx_cryptodev_scheduler_slave_detach(sched, slaves[0]), 0);
	// The first and second tables share SHA1-HMAC and CTR but list them in opposite order, so the
	// merge has to match entries by content and not by position. The empty last element ends a
	// table.
	const ovx_cryptodev_capabilities first[] = {auth_cap(OVX_CRYPTO_AUTH_SHA1_HMAC, 12, 20),
						    cipher_cap(OVX_CRYPTO_CIPHER_AES_CBC),
						    cipher_cap(OVX_CRYPTO_CIPHER_AES_CTR), {}};
	const ovx_cryptodev_capabilities second[] = {cipher_cap(OVX_CRYPTO_CIPHER_AES_CTR),
						     auth_cap(OVX_CRYPTO_AUTH_SHA1_HMAC, 16, 32), {}};
	const ovx_cryptodev_capabilities other[] = {cipher_cap(OVX_CRYPTO_CIPHER_3DES_CBC), {}};
	const ovx_cryptodev_capabilities empty[] = {{}};
	const ovx_cryptodev_capabilities *sets[] = {first, second, other, empty};
	// Only the first four devices get a chosen table: t[0] and t[1] overlap, t[2] shares nothing
	// with them, and t[3] offers nothing at all.
	for (int i = 0; i < 4; i++) {
		ovx_cryptodev_pmd_get_dev(t[i])->dev_ops = &custom_ops;
		custom_caps[t[i]] = sets[i];
	}
	{
		LogCapture log;
		// Even as the first slave, a device without capabilities is refused, and it must not stay
		// attached: the count further down includes only t[0] and t[1].
		EXPECT_EQ(ovx_cryptodev_scheduler_slave_attach(sched, t[3]), -ENOTSUP);
		EXPECT_TRUE(log.has("capabilities update failed")) << log.text();
	}
	ASSERT_EQ(ovx_cryptodev_scheduler_slave_attach(sched, t[0]), 0);
	ASSERT_EQ(ovx_cryptodev_scheduler_slave_attach(sched, t[1]), 0);
	ovx_cryptodev_info info;
	ovx_cryptodev_info_get(sched, &info);
	ASSERT_NE(info.capabilities, nullptr);
	// The auth entry stays with the digest sizes both slaves offer; the CBC
	// entry goes and CTR, moved into its place, is examined and kept.
	EXPECT_EQ(info.capabilities[0].sym.xform_type, unsigned(OVX_CRYPTO_SYM_XFORM_AUTH));
	// The merged range is the overlap of 12 to 20 and 16 to 32: the larger minimum, 16, and the
	// smaller maximum, 20.
	EXPECT_EQ(info.capabilities[0].sym.auth.digest_size.min, 16);
	EXPECT_EQ(info.capabilities[0].sym.auth.digest_size.max, 20);
	EXPECT_EQ(info.capabilities[1].sym.cipher.algo, unsigned(OVX_CRYPTO_CIPHER_AES_CTR));
	// Three entries shrink to two, so the end marker has to move down with them, from index 3 to
	// index 2.
	EXPECT_EQ(info.capabilities[2].op, unsigned(OVX_CRYPTO_OP_TYPE_END));
	// The failed attach must leave the scheduler as it was, still with two slaves.
	EXPECT_EQ(ovx_cryptodev_scheduler_slave_attach(sched, t[2]), -ENOTSUP) << "nothing in common";
	EXPECT_EQ(ovx_cryptodev_scheduler_slaves_get(sched, nullptr), 2);
	EXPECT_EQ(ovx_cryptodev_sym_capability_get(sched, nullptr), nullptr);
}

TEST_F(SchedulerTest, StartRefusals)
{
	start_runtime();
	ASSERT_EQ(make_scheduler(""), 0);
	{
		LogCapture log;
		// Both the mode and the slaves are lacking here, and the message shows that the mode is
		// checked first.
		EXPECT_EQ(ovx_cryptodev_start(sched), -1);
		EXPECT_TRUE(log.has("Scheduler mode is not set")) << log.text();
	}
	ASSERT_EQ(ovx_cryptodev_scheduler_mode_set(sched, CDEV_SCHED_MODE_ROUNDROBIN), 0);
	{
		LogCapture log;
		EXPECT_EQ(ovx_cryptodev_start(sched), -1);
		EXPECT_TRUE(log.has("No slave in the scheduler")) << log.text();
	}
	ASSERT_EQ(ovx_cryptodev_scheduler_slave_attach(sched, null0), 0);
	// These two modes divide work between a primary and a secondary, so one slave is not enough.
	// Round-robin starts with the same single slave below.
	for (uint32_t mode : {CDEV_SCHED_MODE_PKT_SIZE_DISTR, CDEV_SCHED_MODE_FAILOVER}) {
		SCOPED_TRACE(mode);
		ASSERT_EQ(ovx_cryptodev_scheduler_mode_set(sched, mode), 0);
		EXPECT_EQ(ovx_cryptodev_start(sched), -1) << "one slave";
	}
	ASSERT_EQ(ovx_cryptodev_scheduler_mode_set(sched, CDEV_SCHED_MODE_ROUNDROBIN), 0);
	ASSERT_EQ(ovx_cryptodev_start(sched), 0);
	EXPECT_EQ(ovx_cryptodev_scheduler_slave_attach(sched, null1), -EBUSY);
	// 64 is a valid threshold, so the refusal is due to the running device and not to the value.
	uint32_t threshold = 64;
	EXPECT_EQ(ovx_cryptodev_scheduler_option_set(sched, CDEV_SCHED_OPTION_THRESHOLD, &threshold), -EBUSY);
	ovx_cryptodev_stop(sched);

	// Close frees the mode's context: a later start is refused, not a crash.
	ASSERT_EQ(ovx_cryptodev_scheduler_slave_attach(sched, null1), 0);
	ASSERT_EQ(ovx_cryptodev_scheduler_mode_set(sched, CDEV_SCHED_MODE_PKT_SIZE_DISTR), 0);
	ASSERT_EQ(ovx_cryptodev_close(sched), 0);
	EXPECT_EQ(ovx_cryptodev_start(sched), -1);
}

TEST_F(SchedulerTest, RoundRobinTakesTurnsAlsoPastARefusal)
{
	start_runtime();
	ASSERT_EQ(make_scheduler("slave=crypto_null1,slave=crypto_null0,mode=round-robin"), 0);
	ASSERT_EQ(ovx_cryptodev_start(sched), 0);
	auto v = ops(32);
	ovx_crypto_op *out[64];
	// Four bursts of 8 alternate between the two slaves, which gives each of them 2 x 8 = 16
	// operations.
	for (int b = 0; b < 4; b++)
		ASSERT_EQ(ovx_cryptodev_enqueue_burst(sched, 0, v.data() + 8 * b, 8), 8);
	EXPECT_EQ(enqueued(null0), 16u);
	EXPECT_EQ(enqueued(null1), 16u);
	// The results are added up over several calls, so the test does not depend on one dequeue
	// visiting both slaves.
	unsigned got = 0;
	for (int i = 0; i < 4; i++)
		got += ovx_cryptodev_dequeue_burst(sched, 0, out, 64);
	EXPECT_EQ(got, 32u);
	EXPECT_EQ(ovx_cryptodev_dequeue_burst(sched, 0, out, 64), 0) << "nothing in flight";
	ovx_cryptodev_stop(sched);
	put(v);
	// Releases the name, which the next make_scheduler call uses again.
	ASSERT_EQ(ovx_vdev_uninit("crypto_scheduler0"), 0);

	// A slave that refuses a whole burst still has its turn.
	ovx_cryptodev *a = test_crypto::create("crypto_testA");
	ovx_cryptodev *b = test_crypto::create("crypto_testB");
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	ASSERT_EQ(make_scheduler("slave=crypto_testB,slave=crypto_testA,mode=round-robin"), 0);
	ASSERT_EQ(ovx_cryptodev_start(sched), 0);
	// The arguments are the queue pair and the number of operations it will take; zero makes A
	// refuse everything.
	test_crypto::set_accept(a, 0, 0);
	v = ops(8);
	std::vector<int> took;
	for (int i = 0; i < 4; i++)
		took.push_back(ovx_cryptodev_enqueue_burst(sched, 0, v.data() + 2 * i, 2));
	// Bursts 1 and 3 go to A and return 0, bursts 2 and 4 go to B and return 2. A refused burst is
	// not passed on to the other slave, and the turn moves on all the same, so B ends with 4.
	EXPECT_EQ(took, (std::vector<int>{0, 2, 0, 2}));
	EXPECT_EQ(enqueued(a->data->dev_id), 0u);
	EXPECT_EQ(enqueued(b->data->dev_id), 4u);
	ovx_cryptodev_stop(sched);
	put(v);
}

TEST_F(SchedulerTest, PacketSizeSplitsByLengthAndKeepsBelowTheLimit)
{
	start_runtime();
	// null0 is the primary (big operations), null1 the secondary.
	ASSERT_EQ(make_scheduler("slave=crypto_null1,slave=crypto_null0,mode=packet-size-distr"), 0);
	ASSERT_EQ(ovx_cryptodev_start(sched), 0);
	auto v = ops(4);
	// The default limit is 128 and belongs to the big side: 127 and 16 go to the secondary, 128
	// and the auth-only 200 to the primary, two operations for each.
	v[0]->sym->cipher.data.length = 127;
	v[1]->sym->cipher.data.length = 128;
	v[2]->sym->cipher.data.length = 0;
	v[2]->sym->auth.data.length = 200; // auth only: split by its auth length
	v[3]->sym->cipher.data.length = 16;
	ASSERT_EQ(ovx_cryptodev_enqueue_burst(sched, 0, v.data(), 4), 4);
	EXPECT_EQ(enqueued(null0), 2u);
	EXPECT_EQ(enqueued(null1), 2u);
	ovx_crypto_op *out[8];
	// A single dequeue collects from both slaves, 2 + 2.
	EXPECT_EQ(ovx_cryptodev_dequeue_burst(sched, 0, out, 8), 4);
	ovx_cryptodev_stop(sched);
	put(v);
	ASSERT_EQ(ovx_vdev_uninit("crypto_scheduler0"), 0);

}

TEST_F(SchedulerTest, PacketSizeLimitSurvivesARestart)
{
	start_runtime();
	// Eight descriptors: at most seven in flight per slave.
	ASSERT_EQ(make_scheduler("slave=crypto_null1,slave=crypto_null0,mode=packet-size-distr", 1, 8), 0);
	ASSERT_EQ(ovx_cryptodev_start(sched), 0);
	// At 1024 bytes all ten operations belong to the primary. It takes seven, and the other three
	// are left with the caller, not moved to the idle secondary.
	auto v = ops(10, 1024);
	ovx_crypto_op *out[16];
	EXPECT_EQ(ovx_cryptodev_enqueue_burst(sched, 0, v.data(), 10), 7);
	EXPECT_EQ(ovx_cryptodev_dequeue_burst(sched, 0, out, 16), 7);
	refill(v, 1024);

	// A restart forgets what was in flight; the counter must not wrap when
	// the slave then hands back more than it counts.
	ASSERT_EQ(ovx_cryptodev_enqueue_burst(sched, 0, v.data(), 3), 3);
	{
		LogCapture log;
		ovx_cryptodev_stop(sched);
		EXPECT_TRUE(log.has("Some crypto ops left in slave queue")) << log.text();
	}
	ASSERT_EQ(ovx_cryptodev_start(sched), 0);
	// The counter restarted at 0 and now stands at 1, while the slave still holds the 3 older
	// operations and returns 4. Subtracting 4 from an unsigned 1 would wrap to a huge value, so it
	// has to stop at zero.
	ASSERT_EQ(ovx_cryptodev_enqueue_burst(sched, 0, &v[3], 1), 1);
	EXPECT_EQ(ovx_cryptodev_dequeue_burst(sched, 0, out, 16), 4);
	{
		LogCapture log;
		ovx_cryptodev_stop(sched);
		EXPECT_FALSE(log.has("Some crypto ops left in slave queue")) << log.text();
	}
	ASSERT_EQ(ovx_cryptodev_start(sched), 0);
	refill(v, 1024);
	// Seven accepted again shows that the counter is back at zero; a leftover count of 1 would
	// allow only six.
	EXPECT_EQ(ovx_cryptodev_enqueue_burst(sched, 0, v.data(), 10), 7) << "the limit still holds";
	EXPECT_EQ(ovx_cryptodev_dequeue_burst(sched, 0, out, 16), 7);
	ovx_cryptodev_stop(sched);
	put(v);
}

TEST_F(SchedulerTest, FailOverSpillsToTheSecondary)
{
	start_runtime();
	ovx_cryptodev *primary = test_crypto::create("crypto_testP");
	ovx_cryptodev *secondary = test_crypto::create("crypto_testS");
	ASSERT_NE(primary, nullptr);
	ASSERT_NE(secondary, nullptr);
	ASSERT_EQ(make_scheduler("slave=crypto_testS,slave=crypto_testP,mode=fail-over", 2), 0);
	ASSERT_EQ(ovx_cryptodev_start(sched), 0);
	test_crypto::set_accept(primary, 1, 10);
	auto v = ops(16);
	// The primary fills up at 10 and the remaining 6 of the same burst go to the secondary, so the
	// caller sees all 16 accepted.
	EXPECT_EQ(ovx_cryptodev_enqueue_burst(sched, 1, v.data(), 16), 16);
	EXPECT_EQ(test_crypto::held(primary, 1), 10u) << "queue pair 1 drives queue pair 1";
	EXPECT_EQ(test_crypto::held(secondary, 1), 6u);
	EXPECT_EQ(test_crypto::held(primary, 0), 0u);
	for (auto *op : v)
		test_crypto::complete(op);
	ovx_crypto_op *out[16];
	// One call gathers the 10 from the primary and the 6 from the secondary.
	EXPECT_EQ(ovx_cryptodev_dequeue_burst(sched, 1, out, 16), 16);
	ovx_cryptodev_stop(sched);
	put(v);
}

TEST_F(SchedulerTest, OrderingHoldsLaterOperationsUntilEarlierOnesComplete)
{
	start_runtime();
	ovx_cryptodev *a = test_crypto::create("crypto_testA");
	ovx_cryptodev *b = test_crypto::create("crypto_testB");
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	ASSERT_EQ(make_scheduler("slave=crypto_testB,slave=crypto_testA,mode=round-robin,ordering=enable"), 0);
	ASSERT_EQ(ovx_cryptodev_start(sched), 0);
	auto v = ops(3);
	ASSERT_EQ(ovx_cryptodev_enqueue_burst(sched, 0, v.data(), 1), 1);     // op 1 to A
	ASSERT_EQ(ovx_cryptodev_enqueue_burst(sched, 0, v.data() + 1, 2), 2); // ops 2, 3 to B
	// Slave B finishes first, so the completion order 2, 3, 1 differs from the enqueue order 1, 2,
	// 3 that the caller must get back.
	test_crypto::complete(v[1]);
	test_crypto::complete(v[2]);
	ovx_crypto_op *out[8];
	// Two operations are finished, yet none is handed out, because the oldest one blocks those
	// behind it.
	EXPECT_EQ(ovx_cryptodev_dequeue_burst(sched, 0, out, 8), 0) << "op 1 is not done";
	test_crypto::complete(v[0]);
	ASSERT_EQ(ovx_cryptodev_dequeue_burst(sched, 0, out, 8), 3);
	EXPECT_EQ(out[0], v[0]);
	EXPECT_EQ(out[1], v[1]);
	EXPECT_EQ(out[2], v[2]);

	// Two slaves: 512 slots, 511 usable; a larger burst is cut to them.
	ovx_cryptodev_stop(sched);
	// All three earlier operations were drained, so the order buffer starts empty and its whole
	// capacity can be measured.
	ASSERT_EQ(ovx_cryptodev_start(sched), 0);
	auto many = ops(600);
	// One slot stays unused, as with seven of eight descriptors above; the other 89 operations
	// remain with the caller.
	EXPECT_EQ(ovx_cryptodev_enqueue_burst(sched, 0, many.data(), 600), 511);
	ovx_cryptodev_stop(sched);
	put(v);
	put(many);
}

} // namespace
