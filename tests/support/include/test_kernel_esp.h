/*
 * The Linux kernel's ESP as the far end of a test's: in a network namespace
 * of its own, with a veth pair it makes, the test gives the kernel xfrm
 * states holding its own SA's keys. Packets the test encapsulates go in at
 * one end of the pair and must come out of the kernel's tunnel as datagrams
 * on a socket; datagrams the kernel sends through its tunnel leave the pair
 * as ESP packets the test must decapsulate back into them.
 *
 * The kernel needs ESP (esp4, xfrm_user and the ciphers' modules): such
 * programs run in a guest whose kernel has them (tests/guest), as root.
 *
 *   KernelEspPeer peer;
 *   peer.open();                                 // gtest assertions inside
 *   add_state(...); add_policy(...);
 *   peer.to_kernel(esp); peer.datagram(&data, &from);
 */
#ifndef TEST_KERNEL_ESP_H
#define TEST_KERNEL_ESP_H

#include <arpa/inet.h>
#include <errno.h>
#include <linux/if_packet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/veth.h>
#include <linux/xfrm.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_test_wait.h"
#include "test_netns.h"
#include "test_sec_kat.h"

namespace ovx_test::kernel_esp {

using namespace std::chrono_literals;
using ovx_test::kat::octets;

/* A netlink request: header, fixed part, attributes (nests by offset). */
class nl_request {
public:
	nl_request(uint16_t type, uint16_t flags)
	{
		nlmsghdr h{};
		h.nlmsg_type = type;
		h.nlmsg_flags = (uint16_t)(NLM_F_REQUEST | NLM_F_ACK | flags);
		h.nlmsg_seq = ++seq_;
		add(&h, sizeof(h));
	}
	template <class T> void fixed(const T &v) { add(&v, sizeof(v)); }
	void attr(uint16_t type, const void *p, size_t n)
	{
		size_t at = nest(type);
		add(p, n);
		end(at);
	}
	void attr_str(uint16_t type, const std::string &s) { attr(type, s.c_str(), s.size() + 1); }
	void attr_u32(uint16_t type, uint32_t v) { attr(type, &v, 4); }
	size_t nest(uint16_t type)
	{
		size_t at = buf_.size();
		rtattr a{};
		a.rta_type = type;
		add(&a, sizeof(a));
		return at;
	}
	void end(size_t at)
	{
		uint16_t len = (uint16_t)(unpadded_ - at);
		memcpy(&buf_[at], &len, 2);
	}
	/* 0, or the kernel's -errno. */
	int send(int protocol)
	{
		uint32_t len = (uint32_t)buf_.size();
		memcpy(buf_.data(), &len, 4);
		int s = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, protocol);
		if (s < 0)
			return -errno;
		int rc = -EIO;
		if (::send(s, buf_.data(), buf_.size(), 0) == (ssize_t)buf_.size()) {
			alignas(nlmsghdr) uint8_t reply[4096];
			ssize_t n = recv(s, reply, sizeof(reply), 0);
			auto *h = reinterpret_cast<nlmsghdr *>(reply);
			if (n >= (ssize_t)(sizeof(nlmsghdr) + sizeof(nlmsgerr)) && h->nlmsg_type == NLMSG_ERROR)
				rc = reinterpret_cast<nlmsgerr *>(NLMSG_DATA(h))->error;
		}
		close(s);
		return rc;
	}

private:
	void add(const void *p, size_t n)
	{
		const uint8_t *b = static_cast<const uint8_t *>(p);
		buf_.resize(unpadded_ = NLMSG_ALIGN(buf_.size()));
		buf_.insert(buf_.end(), b, b + n);
		unpadded_ = buf_.size();
		buf_.resize(NLMSG_ALIGN(buf_.size()));
	}
	std::vector<uint8_t> buf_;
	size_t unpadded_ = 0;
	static inline uint32_t seq_ = 0;
};

inline uint32_t ip4(const char *s)
{
	in_addr a{};
	inet_pton(AF_INET, s, &a);
	return a.s_addr;
}

/* The veth pair, made and deleted by netlink (the guest has no iproute2). */
class veth {
public:
	veth(const std::string &a, const std::string &b) : a_(a)
	{
		nl_request r(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL);
		r.fixed(ifinfomsg{});
		r.attr_str(IFLA_IFNAME, a);
		size_t info = r.nest(IFLA_LINKINFO);
		r.attr_str(IFLA_INFO_KIND, "veth");
		size_t data = r.nest(IFLA_INFO_DATA);
		size_t peer = r.nest(VETH_INFO_PEER);
		r.fixed(ifinfomsg{});
		r.attr_str(IFLA_IFNAME, b);
		r.end(peer);
		r.end(data);
		r.end(info);
		rc_ = r.send(NETLINK_ROUTE);
	}
	~veth()
	{
		if (rc_ != 0)
			return;
		nl_request r(RTM_DELLINK, 0);
		ifinfomsg i{};
		i.ifi_index = (int)if_nametoindex(a_.c_str());
		r.fixed(i);
		r.send(NETLINK_ROUTE);
	}
	veth(const veth &) = delete;
	veth &operator=(const veth &) = delete;
	int rc() const { return rc_; }

private:
	std::string a_;
	int rc_;
};

inline int link_up(const char *name)
{
	int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	ifreq ifr{};
	snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", name);
	int rc = ioctl(s, SIOCGIFFLAGS, &ifr);
	ifr.ifr_flags |= IFF_UP;
	rc = rc == 0 ? ioctl(s, SIOCSIFFLAGS, &ifr) : rc;
	close(s);
	return rc == 0 ? 0 : -errno;
}

inline bool mac_of(const char *name, uint8_t mac[6])
{
	int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	ifreq ifr{};
	snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", name);
	bool ok = ioctl(s, SIOCGIFHWADDR, &ifr) == 0;
	close(s);
	if (ok)
		memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
	return ok;
}

inline int add_address(const char *dev, const char *addr, uint8_t prefix)
{
	nl_request r(RTM_NEWADDR, NLM_F_CREATE | NLM_F_EXCL);
	ifaddrmsg m{};
	m.ifa_family = AF_INET;
	m.ifa_prefixlen = prefix;
	m.ifa_index = if_nametoindex(dev);
	r.fixed(m);
	uint32_t a = ip4(addr);
	r.attr(IFA_LOCAL, &a, 4);
	r.attr(IFA_ADDRESS, &a, 4);
	return r.send(NETLINK_ROUTE);
}

inline int add_link_route(const char *dev, const char *dst, uint8_t prefix)
{
	nl_request r(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_EXCL);
	rtmsg m{};
	m.rtm_family = AF_INET;
	m.rtm_dst_len = prefix;
	m.rtm_table = RT_TABLE_MAIN;
	m.rtm_protocol = RTPROT_BOOT;
	m.rtm_scope = RT_SCOPE_LINK;
	m.rtm_type = RTN_UNICAST;
	r.fixed(m);
	uint32_t a = ip4(dst);
	r.attr(RTA_DST, &a, 4);
	r.attr_u32(RTA_OIF, if_nametoindex(dev));
	return r.send(NETLINK_ROUTE);
}

inline int add_neighbour(const char *dev, const char *addr, const uint8_t mac[6])
{
	nl_request r(RTM_NEWNEIGH, NLM_F_CREATE | NLM_F_REPLACE);
	ndmsg m{};
	m.ndm_family = AF_INET;
	m.ndm_ifindex = (int)if_nametoindex(dev);
	m.ndm_state = NUD_PERMANENT;
	r.fixed(m);
	uint32_t a = ip4(addr);
	r.attr(NDA_DST, &a, 4);
	r.attr(NDA_LLADDR, mac, 6);
	return r.send(NETLINK_ROUTE);
}

inline void no_limits(xfrm_lifetime_cfg *l)
{
	l->soft_byte_limit = l->hard_byte_limit = XFRM_INF;
	l->soft_packet_limit = l->hard_packet_limit = XFRM_INF;
}

/* What `ip xfrm state add ... proto esp mode tunnel` sends. */
struct kernel_sa {
	const char *src, *dst;
	uint32_t spi, reqid;
	const char *enc, *auth;
	octets enc_key, auth_key;
	uint32_t trunc_bits;
};

inline int add_state(const kernel_sa &k)
{
	nl_request r(XFRM_MSG_NEWSA, NLM_F_CREATE | NLM_F_EXCL);
	xfrm_usersa_info sa{};
	sa.sel.family = AF_INET;
	sa.id.daddr.a4 = ip4(k.dst);
	sa.id.spi = htonl(k.spi);
	sa.id.proto = IPPROTO_ESP;
	sa.saddr.a4 = ip4(k.src);
	no_limits(&sa.lft);
	sa.reqid = k.reqid;
	sa.family = AF_INET;
	sa.mode = XFRM_MODE_TUNNEL;
	sa.replay_window = 32;
	r.fixed(sa);
	std::vector<uint8_t> auth(sizeof(xfrm_algo_auth) + k.auth_key.size());
	auto *a = reinterpret_cast<xfrm_algo_auth *>(auth.data());
	snprintf(a->alg_name, sizeof(a->alg_name), "%s", k.auth);
	a->alg_key_len = (unsigned)k.auth_key.size() * 8;
	a->alg_trunc_len = k.trunc_bits;
	memcpy(auth.data() + sizeof(xfrm_algo_auth), k.auth_key.data(), k.auth_key.size());
	r.attr(XFRMA_ALG_AUTH_TRUNC, auth.data(), auth.size());
	std::vector<uint8_t> enc(sizeof(xfrm_algo) + k.enc_key.size());
	auto *e = reinterpret_cast<xfrm_algo *>(enc.data());
	snprintf(e->alg_name, sizeof(e->alg_name), "%s", k.enc);
	e->alg_key_len = (unsigned)k.enc_key.size() * 8;
	if (!k.enc_key.empty())
		memcpy(enc.data() + sizeof(xfrm_algo), k.enc_key.data(), k.enc_key.size());
	r.attr(XFRMA_ALG_CRYPT, enc.data(), enc.size());
	return r.send(NETLINK_XFRM);
}

/* A tunnel policy for inner traffic src -> dst through the SA's outer addresses. */
inline int add_policy(uint8_t dir, const char *src, const char *dst, const kernel_sa &k)
{
	nl_request r(XFRM_MSG_NEWPOLICY, NLM_F_CREATE | NLM_F_EXCL);
	xfrm_userpolicy_info p{};
	p.sel.family = AF_INET;
	p.sel.saddr.a4 = ip4(src);
	p.sel.daddr.a4 = ip4(dst);
	p.sel.prefixlen_s = p.sel.prefixlen_d = 32;
	no_limits(&p.lft);
	p.dir = dir;
	p.action = XFRM_POLICY_ALLOW;
	p.share = XFRM_SHARE_ANY;
	r.fixed(p);
	xfrm_user_tmpl t{};
	t.id.daddr.a4 = ip4(k.dst);
	t.id.proto = IPPROTO_ESP;
	t.family = AF_INET;
	t.saddr.a4 = ip4(k.src);
	t.reqid = k.reqid;
	t.mode = XFRM_MODE_TUNNEL;
	t.aalgos = t.ealgos = t.calgos = ~0u;
	r.attr(XFRMA_TMPL, &t, sizeof(t));
	return r.send(NETLINK_XFRM);
}

inline int flush_xfrm()
{
	nl_request s(XFRM_MSG_FLUSHSA, 0);
	xfrm_usersa_flush f{};
	s.fixed(f);
	int rc = s.send(NETLINK_XFRM);
	nl_request p(XFRM_MSG_FLUSHPOLICY, 0);
	return rc ? rc : p.send(NETLINK_XFRM);
}

/* An IPv4 UDP datagram with its header checksum (UDP checksum left out). */
inline octets udp_packet(const char *src, const char *dst, uint16_t sport, uint16_t dport, const octets &data)
{
	octets p(28);
	size_t total = 28 + data.size();
	uint32_t s = ip4(src), d = ip4(dst);
	p[0] = 0x45;
	p[2] = (uint8_t)(total >> 8);
	p[3] = (uint8_t)total;
	p[4] = 0x4b;
	p[5] = 0x56;
	p[8] = 64;
	p[9] = IPPROTO_UDP;
	memcpy(&p[12], &s, 4);
	memcpy(&p[16], &d, 4);
	uint32_t sum = 0;
	for (int i = 0; i < 20; i += 2)
		sum += (uint32_t)p[i] << 8 | p[i + 1];
	while (sum >> 16)
		sum = (sum & 0xFFFF) + (sum >> 16);
	p[10] = (uint8_t)(~sum >> 8);
	p[11] = (uint8_t)~sum;
	p[20] = (uint8_t)(sport >> 8);
	p[21] = (uint8_t)sport;
	p[22] = (uint8_t)(dport >> 8);
	p[23] = (uint8_t)dport;
	p[24] = (uint8_t)((8 + data.size()) >> 8);
	p[25] = (uint8_t)(8 + data.size());
	p.insert(p.end(), data.begin(), data.end());
	return p;
}

/* Addresses: the test's end 192.0.2.1, the kernel's 198.51.100.7; inner hosts .99 and .12. */
constexpr const char *MODEL_OUTER = "192.0.2.1", *KERNEL_OUTER = "198.51.100.7";
constexpr const char *MODEL_INNER = "172.16.10.99", *KERNEL_INNER = "172.16.10.12";
constexpr uint16_t KERNEL_PORT = 4000, MODEL_PORT = 5000;

class KernelEspPeer {
public:
	/* The namespace, the pair, the addresses, the wire and the socket. */
	void open()
	{
		ASSERT_EQ(geteuid(), 0u) << "needs root (the guest runs it as root)";
		ASSERT_EQ(ovx_test::enter_net_namespace(), 0);
		pair_ = std::make_unique<veth>("ksec0", "ksec1");
		ASSERT_EQ(pair_->rc(), 0) << "cannot make the veth pair";
		ASSERT_EQ(link_up("lo"), 0);
		ASSERT_EQ(link_up("ksec0"), 0);
		ASSERT_EQ(link_up("ksec1"), 0);
		for (const char *f : {"all", "default", "ksec0"}) {
			std::string p = std::string("/proc/sys/net/ipv4/conf/") + f + "/rp_filter";
			ASSERT_TRUE(ovx_test::write_file(p.c_str(), "0")) << p;
		}
		ASSERT_TRUE(mac_of("ksec0", kernel_mac_));
		ASSERT_TRUE(mac_of("ksec1", model_mac_));
		ASSERT_EQ(add_address("ksec0", KERNEL_OUTER, 24), 0);
		ASSERT_EQ(add_address("ksec0", KERNEL_INNER, 32), 0);
		ASSERT_EQ(add_link_route("ksec0", "192.0.2.0", 24), 0);
		ASSERT_EQ(add_link_route("ksec0", "172.16.10.0", 24), 0);
		ASSERT_EQ(add_neighbour("ksec0", MODEL_OUTER, model_mac_), 0);

		wire_ = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL));
		ASSERT_GE(wire_, 0);
		sockaddr_ll ll{};
		ll.sll_family = AF_PACKET;
		ll.sll_protocol = htons(ETH_P_ALL);
		ll.sll_ifindex = (int)if_nametoindex("ksec1");
		ASSERT_EQ(bind(wire_, reinterpret_cast<sockaddr *>(&ll), sizeof(ll)), 0);
		udp_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
		ASSERT_GE(udp_, 0);
		sockaddr_in here{};
		here.sin_family = AF_INET;
		here.sin_port = htons(KERNEL_PORT);
		here.sin_addr.s_addr = ip4(KERNEL_INNER);
		ASSERT_EQ(bind(udp_, reinterpret_cast<sockaddr *>(&here), sizeof(here)), 0);
	}
	void close()
	{
		if (wire_ >= 0)
			::close(wire_);
		if (udp_ >= 0)
			::close(udp_);
		wire_ = udp_ = -1;
		pair_.reset();
	}

	/* One IPv4 packet onto the wire towards the kernel's end of the pair. */
	bool to_kernel(const octets &ip)
	{
		octets f(kernel_mac_, kernel_mac_ + 6);
		f.insert(f.end(), model_mac_, model_mac_ + 6);
		f.push_back(0x08);
		f.push_back(0x00);
		f.insert(f.end(), ip.begin(), ip.end());
		return send(wire_, f.data(), f.size(), 0) == (ssize_t)f.size();
	}
	/* The next ESP packet the kernel puts on the wire (its IPv4 header on). */
	bool esp_from_kernel(octets *ip)
	{
		return ovx_test::wait_for([&] {
			uint8_t f[2048];
			ssize_t n;
			while ((n = recv(wire_, f, sizeof(f), 0)) > 0) {
				if (n > 14 + 20 && f[12] == 0x08 && f[13] == 0 && f[14 + 9] == IPPROTO_ESP &&
				    memcmp(f + 6, kernel_mac_, 6) == 0) {
					ip->assign(f + 14, f + n);
					return true;
				}
			}
			return false;
		}, 10s);
	}
	/* The next datagram the kernel delivers to its socket, and where it came from. */
	bool datagram(octets *data, sockaddr_in *from)
	{
		return ovx_test::wait_for([&] {
			uint8_t b[2048];
			socklen_t fl = sizeof(*from);
			ssize_t n = recvfrom(udp_, b, sizeof(b), 0, reinterpret_cast<sockaddr *>(from), &fl);
			if (n < 0)
				return false;
			data->assign(b, b + n);
			return true;
		}, 10s);
	}

	/* The kernel's datagram socket, bound to its inner address and port. */
	int udp() const { return udp_; }

private:
	std::unique_ptr<veth> pair_;
	uint8_t kernel_mac_[6] = {}, model_mac_[6] = {};
	int wire_ = -1, udp_ = -1;
};

/* The inner packet of the kernel's tunnel, decapsulated: the datagram the
 * kernel's socket sent, from its inner address and port to the test's. */
inline void expect_kernel_datagram(const octets &inner, const octets &data)
{
	ASSERT_EQ(inner.size(), 28 + data.size());
	uint32_t s, t;
	memcpy(&s, &inner[12], 4);
	memcpy(&t, &inner[16], 4);
	EXPECT_EQ(inner[0], 0x45);
	EXPECT_EQ(inner[9], IPPROTO_UDP);
	EXPECT_EQ(s, ip4(KERNEL_INNER));
	EXPECT_EQ(t, ip4(MODEL_INNER));
	EXPECT_EQ(inner[20] << 8 | inner[21], KERNEL_PORT);
	EXPECT_EQ(inner[22] << 8 | inner[23], MODEL_PORT);
	EXPECT_EQ(octets(inner.begin() + 28, inner.end()), data);
}

} // namespace ovx_test::kernel_esp

#endif /* TEST_KERNEL_ESP_H */
