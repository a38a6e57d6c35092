// The security interface over a recording driver: capability search,
// session counting and the pool on driver refusals.
#include <gtest/gtest.h>

#include <errno.h>

#include "ovx_mempool.h"
#include "ovx_security.h"
#include "ovx_test_env.h"

namespace {

// A stub driver stands behind the security front end, with its create and destroy results taken
// from two globals that a test sets before each step. One test looks up keys in a constant
// capability array and compares the returned pointer with the exact entry, then calls through an
// empty table. The other takes one pool object through a refused create, a good create, a refused
// destroy and a good one, checking the session count and the pool's free objects along the way.
ovx_security_capability ipsec(uint32_t mode, uint32_t dir)
{
	ovx_security_capability c{};
	c.action = OVX_SECURITY_ACTION_TYPE_LOOKASIDE_PROTOCOL;
	c.protocol = OVX_SECURITY_PROTOCOL_IPSEC;
	c.ipsec.proto = OVX_SECURITY_IPSEC_SA_PROTO_ESP;
	c.ipsec.mode = mode;
	c.ipsec.direction = dir;
	return c;
}

ovx_security_capability pdcp(uint32_t domain)
{
	ovx_security_capability c{};
	c.action = OVX_SECURITY_ACTION_TYPE_LOOKASIDE_PROTOCOL;
	c.protocol = OVX_SECURITY_PROTOCOL_PDCP;
	c.pdcp.domain = domain;
	return c;
}

// The order matters, since the search cases point at entries 1 and 3. The zeroed last entry has
// action NONE and ends the search.
const ovx_security_capability caps[] = {
	ipsec(OVX_SECURITY_IPSEC_SA_MODE_TUNNEL, OVX_SECURITY_IPSEC_SA_DIR_EGRESS),
	ipsec(OVX_SECURITY_IPSEC_SA_MODE_TUNNEL, OVX_SECURITY_IPSEC_SA_DIR_INGRESS),
	pdcp(OVX_SECURITY_PDCP_MODE_DATA),
	pdcp(OVX_SECURITY_PDCP_MODE_CONTROL),
	{},
};

int create_ret, destroy_ret;
// The private data pointer is written even when the result is a refusal.
int s_create(void *, ovx_security_session_conf *, ovx_security_session *s, ovx_mempool *)
{
	s->sess_private_data = &create_ret;
	return create_ret;
}
int s_destroy(void *, ovx_security_session *)
{
	return destroy_ret;
}
const ovx_security_capability *s_caps(void *)
{
	return caps;
}
// The null slots are update, statistics and packet metadata, in the order of the struct's members.
const ovx_security_ops ops = {s_create, nullptr, nullptr, s_destroy, nullptr, s_caps};

TEST(Security, CapabilitySearch)
{
	ovx_security_ctx ctx = {nullptr, &ops, 0};
	struct {
		const char *what;
		// The second value is the IPsec mode or the PDCP domain, depending on the protocol.
		uint32_t protocol, mode_or_domain, dir;
		const ovx_security_capability *want;
	} cases[] = {
		{"esp tunnel ingress", OVX_SECURITY_PROTOCOL_IPSEC, OVX_SECURITY_IPSEC_SA_MODE_TUNNEL,
		 OVX_SECURITY_IPSEC_SA_DIR_INGRESS, &caps[1]},
		{"esp transport", OVX_SECURITY_PROTOCOL_IPSEC, OVX_SECURITY_IPSEC_SA_MODE_TRANSPORT,
		 OVX_SECURITY_IPSEC_SA_DIR_EGRESS, nullptr},
		{"pdcp control", OVX_SECURITY_PROTOCOL_PDCP, OVX_SECURITY_PDCP_MODE_CONTROL, 0, &caps[3]},
		{"macsec", OVX_SECURITY_PROTOCOL_MACSEC, 0, 0, nullptr},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		ovx_security_capability_idx idx{};
		idx.action = OVX_SECURITY_ACTION_TYPE_LOOKASIDE_PROTOCOL;
		idx.protocol = c.protocol;
		// For PDCP control (domain 0) the search passes two IPsec entries and the data entry
		// (domain 1) before it stops at entry 3. The MACsec row takes the other branch, but no
		// entry has its protocol, so its IPsec fields are never compared.
		if (c.protocol == OVX_SECURITY_PROTOCOL_PDCP) {
			idx.pdcp.domain = c.mode_or_domain;
		} else {
			idx.ipsec.proto = OVX_SECURITY_IPSEC_SA_PROTO_ESP;
			idx.ipsec.mode = c.mode_or_domain;
			idx.ipsec.direction = c.dir;
		}
		EXPECT_EQ(ovx_security_capability_get(&ctx, &idx), c.want);
	}
	// The context and table are present here and only the slots are empty, so the null sessions
	// below must give -ENOTSUP, not -EINVAL.
	ovx_security_ops bare{};
	ovx_security_ctx none = {nullptr, &bare, 0};
	ovx_security_capability_idx idx{};
	EXPECT_EQ(ovx_security_capability_get(&none, &idx), nullptr);
	EXPECT_EQ(ovx_security_session_update(&none, nullptr, nullptr), -ENOTSUP);
	EXPECT_EQ(ovx_security_session_destroy(&none, nullptr), -ENOTSUP);
	EXPECT_EQ(ovx_security_set_pkt_metadata(&none, nullptr, nullptr, nullptr), -ENOTSUP);
}

TEST(Security, SessionCountFollowsTheDriver)
{
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	ovx_mempool *mp = ovx_mempool_create("sec_sess", 4, 64, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
	ASSERT_NE(mp, nullptr);
	ovx_security_ctx ctx = {nullptr, &ops, 0};
	ovx_security_session_conf conf{};
	// A null configuration is refused before the pool is touched, so the check for 4 free objects
	// further down covers this call too.
	EXPECT_EQ(ovx_security_session_create(&ctx, nullptr, mp), nullptr);

	create_ret = -EINVAL;
	EXPECT_EQ(ovx_security_session_create(&ctx, &conf, mp), nullptr);
	EXPECT_EQ(ctx.sess_cnt, 0);
	EXPECT_EQ(ovx_mempool_avail_count(mp), 4u) << "a refused create gives the object back";

	create_ret = 0;
	ovx_security_session *s = ovx_security_session_create(&ctx, &conf, mp);
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(ctx.sess_cnt, 1);

	// A driver that cannot destroy keeps the session: it is still counted.
	destroy_ret = -EBUSY;
	EXPECT_EQ(ovx_security_session_destroy(&ctx, s), -EBUSY);
	EXPECT_EQ(ctx.sess_cnt, 1);
	// One of the 4 objects is still out, held by the session that refused to go.
	EXPECT_EQ(ovx_mempool_avail_count(mp), 3u);
	destroy_ret = 0;
	// The same pointer can be used again because the refusal left the object with the caller.
	EXPECT_EQ(ovx_security_session_destroy(&ctx, s), 0);
	EXPECT_EQ(ctx.sess_cnt, 0);
	EXPECT_EQ(ovx_mempool_avail_count(mp), 4u);
}

} // namespace
