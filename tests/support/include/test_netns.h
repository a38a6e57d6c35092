/*
 * Network tests in a namespace of their own: the process moves into a new
 * network namespace (gone when the process ends), so it sees only the
 * interfaces it makes there, and a veth pair lives for one scope.
 *
 *   void SetUp() override {
 *       if (geteuid() != 0)
 *           GTEST_SKIP() << "needs root";
 *       ASSERT_EQ(ovx_test::enter_net_namespace(), 0);   // before ovx_eal_init()
 *       pair_ = std::make_unique<ovx_test::veth_pair>("kv0", "kv1");
 *       ASSERT_TRUE(pair_->ok());
 *   }
 *
 * Call enter_net_namespace() before the runtime starts its threads: they
 * inherit the namespace, and so does a secondary started by run_secondary().
 */
#ifndef TEST_NETNS_H
#define TEST_NETNS_H

#include <string>
#include <vector>

namespace ovx_test {

/* Runs a program (no shell) with its output discarded; its exit status,
 * or -1 when it could not run or was killed. */
int run_program(const std::vector<std::string> &argv);

/* True when the ip tool (iproute2) runs. */
bool have_ip_tool();

/*
 * Moves the calling process into a new network namespace and turns IPv6
 * off in it (no router solicitations or other kernel chatter on new
 * interfaces). 0, or -errno when the namespace cannot be made.
 */
int enter_net_namespace();

/* Writes a value into a /proc or /sys file; false when that fails. */
bool write_file(const char *path, const char *text);

/* A veth pair, both ends up, deleted again with the object. */
class veth_pair {
public:
	veth_pair(const std::string &a, const std::string &b);
	~veth_pair();
	veth_pair(const veth_pair &) = delete;
	veth_pair &operator=(const veth_pair &) = delete;

	bool ok() const { return ok_; }
	const std::string &a() const { return a_; }
	const std::string &b() const { return b_; }

private:
	std::string a_, b_;
	bool made_ = false;
	bool ok_ = false;
};

} // namespace ovx_test

#endif /* TEST_NETNS_H */
