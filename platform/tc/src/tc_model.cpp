/*
 * The traffic-control stand-in: a small netlink "kernel" for queueing
 * disciplines and flower filters, reached through the runtime's netlink request
 * transport. Every request is checked the way a kernel has to check outside
 * input: header lengths, attribute lengths within their parent, nests that
 * close where their length says, strings that end inside their attribute.
 * Anything else gets EINVAL and is counted as malformed.
 */
#include "tc_model.h"

#include <arpa/inet.h>
#include <errno.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <linux/netlink.h>
#include <linux/pkt_cls.h>
#include <linux/pkt_sched.h>
#include <linux/rtnetlink.h>
#include <linux/tc_act/tc_gact.h>
#include <linux/tc_act/tc_mirred.h>
#include <linux/tc_act/tc_skbedit.h>

#include <deque>
#include <map>
#include <vector>

#include "ovx_nl_transport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A view into the request buffer, not a copy: it is good only while t_send() is handling that
// request. type has the flag bits already masked off.
struct Attr {
	uint16_t type;
	const uint8_t *data;
	size_t len; /* payload bytes */
};

/* Walks the attributes of [p, p + n); false when one is malformed or f
 * refuses one. */
template <typename F>
bool walk(const uint8_t *p, size_t n, F &&f)
{
	while (n > 0) {
		if (n < NLA_HDRLEN)
			return false;
		struct nlattr a;
		// Copied out because the buffer need not be aligned for the struct.
		memcpy(&a, p, sizeof(a));
		// nla_len counts its own 4-byte header. Refusing anything smaller also guarantees that
		// each round moves on.
		if (a.nla_len < NLA_HDRLEN || a.nla_len > n)
			return false;
		if (!f(Attr{uint16_t(a.nla_type & NLA_TYPE_MASK), p + NLA_HDRLEN, size_t(a.nla_len - NLA_HDRLEN)}))
			return false;
		// Attributes start on 4-byte boundaries: a length of 6 means 2 payload bytes and a step of
		// 8. If just those 6 bytes are left, the step is cut to 6, so n reaches 0 instead of
		// wrapping round.
		size_t step = NLA_ALIGN(a.nla_len);
		if (step > n)
			step = n; /* the last attribute's padding may be left out */
		p += step;
		n -= step;
	}
	return true;
}

// Accepts a string only when its terminator lies inside the payload and the whole payload fits in
// out. "flower" takes 7 bytes; 16 bytes without a NUL are refused. On failure out is left as it
// was.
bool c_string(const Attr &a, char *out, size_t cap)
{
	if (a.len == 0 || a.len > cap || memchr(a.data, '\0', a.len) == nullptr)
		return false;
	memcpy(out, a.data, a.len);
	return true;
}

uint16_t be16_at(const uint8_t *p)
{
	uint16_t v;
	memcpy(&v, p, 2);
	return ntohs(v);
}

uint32_t be32_at(const uint8_t *p)
{
	uint32_t v;
	memcpy(&v, p, 4);
	return ntohl(v);
}

// The answers waiting on one request socket, oldest first; each element is one datagram for
// t_recv().
struct Socket {
	std::deque<Bytes> answers;
};

/* 0, or the errno of the answer; malformed requests are counted. */
struct Verdict {
	// A positive errno; ack() negates it for the wire.
	int err = 0;
	// Kept apart from err, because tc_model_fail_next() may ask for EINVAL too and such a refusal
	// must not count as malformed.
	bool malformed = false;
};
constexpr Verdict kOk{};
constexpr Verdict kBad{EINVAL, true};
constexpr Verdict kUnsupported{EOPNOTSUPP, false};

} // namespace

// Filters refer to their discipline by handle, not by pointer. The lookup functions return
// pointers into these vectors, so adding or removing an entry can invalidate a pointer fetched
// earlier.
struct tc_model {
	std::vector<tc_model_qdisc> qdiscs;
	std::vector<tc_model_filter> filters;
	// Keyed by the descriptor that t_open() handed out.
	std::map<int, Socket> sockets;
	// 0 matches a request of any type.
	uint16_t fail_type = 0;
	int fail_err = 0;
	unsigned fail_count = 0;
	unsigned fail_skip = 0; /* matching requests let through first */
	bool split_dumps = false;
	unsigned requests = 0;
	unsigned malformed = 0;
};

namespace {

// The model the transport now serves, so that destroying a different one leaves the transport
// alone.
struct tc_model *installed;

// One request from parsing to answer. It borrows the caller's buffer, and headers() has to succeed
// before any handler runs, since the handlers rely on nh_, tc_ and the attribute range it fills
// in.
class Request {
public:
	Request(tc_model *m, const uint8_t *buf, size_t len) : m_(m), buf_(buf), len_(len) {}
	std::vector<Bytes> run();

private:
	Verdict headers();
	Verdict new_qdisc();
	Verdict del_qdisc();
	Verdict new_filter();
	Verdict del_filter();
	std::vector<Bytes> dump_qdiscs() const;
	Verdict flower_options(const Attr &opts, tc_model_filter *f) const;
	Verdict flower_key(const Attr &a, tc_model_filter *f) const;
	Verdict actions(const Attr &acts, tc_model_filter *f) const;
	Verdict one_action(const Attr &act, tc_model_action *out) const;
	Bytes ack(int err) const;
	void header(Bytes *out, uint16_t type, uint16_t flags) const;

	tc_model *m_;
	const uint8_t *buf_;
	size_t len_;
	struct nlmsghdr nh_ = {};
	struct tcmsg tc_ = {};
	const uint8_t *attrs_ = nullptr;
	size_t attrs_len_ = 0;
};

Verdict Request::headers()
{
	if (len_ < NLMSG_HDRLEN)
		return kBad;
	memcpy(&nh_, buf_, sizeof(nh_));
	// Exactly one message per send: the stated length must equal the buffer's, so batches and
	// trailing bytes are refused. The minimum is 16 + 20 = 36 bytes.
	if (nh_.nlmsg_len != len_ || nh_.nlmsg_len < NLMSG_LENGTH(sizeof(struct tcmsg)) ||
	    !(nh_.nlmsg_flags & NLM_F_REQUEST))
		return kBad;
	memcpy(&tc_, buf_ + NLMSG_HDRLEN, sizeof(tc_));
	if (tc_.tcm_family != AF_UNSPEC)
		return kUnsupported;
	attrs_ = buf_ + NLMSG_LENGTH(sizeof(struct tcmsg));
	attrs_len_ = len_ - NLMSG_LENGTH(sizeof(struct tcmsg));
	// Checks the shape of the whole top level once, before any handler looks at an attribute.
	return walk(attrs_, attrs_len_, [](const Attr &) { return true; }) ? kOk : kBad;
}

// Appends a message header whose length is still 0; finish_message() fills it in once the body is
// there. The sequence number is the request's, so the sender can match the answer.
void Request::header(Bytes *out, uint16_t type, uint16_t flags) const
{
	struct nlmsghdr h = {};
	h.nlmsg_type = type;
	h.nlmsg_flags = flags;
	h.nlmsg_seq = nh_.nlmsg_seq;
	h.nlmsg_pid = 0;
	size_t at = out->size();
	out->resize(at + sizeof(h));
	memcpy(out->data() + at, &h, sizeof(h));
}

// nlmsg_len is the first field of the header, so it is written right at start. It is taken before
// the padding: a 35-byte message says 35 and occupies 36.
void finish_message(Bytes *out, size_t start)
{
	uint32_t len = uint32_t(out->size() - start);
	memcpy(out->data() + start, &len, sizeof(len));
	out->resize(start + NLMSG_ALIGN(len));
}

// Success and failure use the same message, with error 0 for success. For a request too short to
// hold a header, nh_ is still all zero, and so are the sequence number and the echoed header.
Bytes Request::ack(int err) const
{
	Bytes b;
	header(&b, NLMSG_ERROR, 0);
	struct nlmsgerr e = {};
	e.error = -err;
	e.msg = nh_;
	size_t at = b.size();
	b.resize(at + sizeof(e));
	memcpy(b.data() + at, &e, sizeof(e));
	finish_message(&b, 0);
	return b;
}

tc_model_qdisc *find_qdisc(tc_model *m, uint32_t ifindex, uint32_t handle)
{
	for (auto &q : m->qdiscs)
		if (q.ifindex == ifindex && q.handle == handle)
			return &q;
	return nullptr;
}

// Adds or replaces the discipline at one attachment point, which is an interface and a parent.
// Only multiq at the root and ingress are accepted.
Verdict Request::new_qdisc()
{
	tc_model_qdisc q = {};
	q.ifindex = uint32_t(tc_.tcm_ifindex);
	q.handle = tc_.tcm_handle;
	q.parent = tc_.tcm_parent;
	bool have_kind = false, bad_attr = false;
	// The result of walk() can be ignored: headers() already walked these bytes and this callback
	// refuses nothing. Faults are gathered in bad_attr instead.
	walk(attrs_, attrs_len_, [&](const Attr &a) {
		if (a.type == TCA_KIND) {
			have_kind = c_string(a, q.kind, sizeof(q.kind));
			bad_attr |= !have_kind;
		} else if (a.type == TCA_OPTIONS && strcmp(q.kind, "multiq") == 0) {
			bad_attr |= a.len != sizeof(struct tc_multiq_qopt);
		}
		return true;
	});
	if (bad_attr || !have_kind || q.ifindex == 0)
		return kBad;
	bool root = strcmp(q.kind, "multiq") == 0;
	bool ingress = strcmp(q.kind, "ingress") == 0;
	if (!root && !ingress)
		return kUnsupported;
	if ((root && q.parent != TC_H_ROOT) || (ingress && (q.parent != TC_H_INGRESS || q.handle != 0xFFFF0000u)))
		return kBad;
	// The match is by parent and not by handle, so a new handle on the same parent replaces the
	// old discipline.
	for (auto &old : m_->qdiscs) {
		if (old.ifindex != q.ifindex || old.parent != q.parent)
			continue;
		if (nh_.nlmsg_flags & NLM_F_EXCL)
			return Verdict{EEXIST, false};
		old = q;
		return kOk;
	}
	// Nothing to change and no leave to create.
	if (!(nh_.nlmsg_flags & NLM_F_CREATE))
		return Verdict{ENOENT, false};
	m_->qdiscs.push_back(q);
	return kOk;
}

Verdict Request::del_qdisc()
{
	uint32_t ifindex = uint32_t(tc_.tcm_ifindex);
	for (auto it = m_->qdiscs.begin(); it != m_->qdiscs.end(); ++it) {
		if (it->ifindex != ifindex || it->parent != tc_.tcm_parent)
			continue;
		// A handle of 0 in the request matches whatever sits at that parent.
		if (tc_.tcm_handle != 0 && it->handle != tc_.tcm_handle)
			continue;
		if (it->handle == 0)
			return Verdict{ENOENT, false}; /* a default discipline cannot be deleted */
		// Saved before the erase, which invalidates the iterator. The filters attached under this
		// handle on the interface go with the discipline.
		uint32_t handle = it->handle;
		m_->qdiscs.erase(it);
		std::erase_if(m_->filters,
			      [&](const tc_model_filter &f) { return f.ifindex == ifindex && f.parent == handle; });
		return kOk;
	}
	return Verdict{ENOENT, false};
}

// Lists the disciplines of every interface, whatever index the request names, so the receiver has
// to pick out its own by tcm_ifindex.
std::vector<Bytes> Request::dump_qdiscs() const
{
	std::vector<Bytes> msgs;
	for (const auto &q : m_->qdiscs) {
		Bytes b;
		header(&b, RTM_NEWQDISC, NLM_F_MULTI);
		struct tcmsg t = {};
		t.tcm_ifindex = int(q.ifindex);
		t.tcm_handle = q.handle;
		t.tcm_parent = q.parent;
		size_t at = b.size();
		b.resize(at + sizeof(t));
		memcpy(b.data() + at, &t, sizeof(t));
		size_t klen = strlen(q.kind) + 1;
		// The attribute length leaves out the padding: "multiq" with its NUL is 7 bytes, so
		// nla_len is 11 and 12 bytes are reserved. resize() zeroes the spare byte.
		struct nlattr a = {uint16_t(NLA_HDRLEN + klen), TCA_KIND};
		at = b.size();
		b.resize(at + NLA_ALIGN(a.nla_len));
		memcpy(b.data() + at, &a, sizeof(a));
		memcpy(b.data() + at + NLA_HDRLEN, q.kind, klen);
		finish_message(&b, 0);
		msgs.push_back(std::move(b));
	}
	Bytes done;
	header(&done, NLMSG_DONE, NLM_F_MULTI);
	// NLMSG_DONE carries an int status, 0 for a complete dump.
	done.resize(done.size() + sizeof(int), 0);
	finish_message(&done, 0);
	msgs.push_back(std::move(done));

	// The closing message is always in msgs, so it is not empty. One discipline makes two messages
	// and a cut at 1; four disciplines make five, sent as 2 and 3. Without splitting the cut is
	// the full count and one datagram results.
	size_t cut = m_->split_dumps && msgs.size() > 1 ? msgs.size() / 2 : msgs.size();
	std::vector<Bytes> datagrams(cut < msgs.size() ? 2 : 1);
	for (size_t i = 0; i < msgs.size(); i++) {
		Bytes &d = datagrams[i < cut ? 0 : 1];
		d.insert(d.end(), msgs[i].begin(), msgs[i].end());
	}
	return datagrams;
}

// Stores one match key after checking its exact length. Only a value sets a presence bit: a mask
// alone does not, and a value sent without a mask leaves the mask at 0.
Verdict Request::flower_key(const Attr &a, tc_model_filter *f) const
{
	tc_model_flower_key &k = f->key;
	auto fixed = [&](size_t n) { return a.len == n; };
	switch (a.type) {
	case TCA_FLOWER_KEY_ETH_TYPE:
		if (!fixed(2)) return kBad;
		k.eth_type = be16_at(a.data);
		k.present |= TC_MODEL_KEY_ETH_TYPE;
		return kOk;
	case TCA_FLOWER_KEY_VLAN_ETH_TYPE:
		if (!fixed(2)) return kBad;
		k.vlan_eth_type = be16_at(a.data);
		k.present |= TC_MODEL_KEY_VLAN_ETH_TYPE;
		return kOk;
	case TCA_FLOWER_KEY_ETH_DST:
	case TCA_FLOWER_KEY_ETH_DST_MASK:
	case TCA_FLOWER_KEY_ETH_SRC:
	case TCA_FLOWER_KEY_ETH_SRC_MASK: {
		if (!fixed(6)) return kBad;
		uint8_t *dst = a.type == TCA_FLOWER_KEY_ETH_DST        ? k.eth_dst
			       : a.type == TCA_FLOWER_KEY_ETH_DST_MASK ? k.eth_dst_mask
			       : a.type == TCA_FLOWER_KEY_ETH_SRC      ? k.eth_src
								       : k.eth_src_mask;
		memcpy(dst, a.data, 6);
		if (a.type == TCA_FLOWER_KEY_ETH_DST) k.present |= TC_MODEL_KEY_ETH_DST;
		if (a.type == TCA_FLOWER_KEY_ETH_SRC) k.present |= TC_MODEL_KEY_ETH_SRC;
		return kOk;
	}
	case TCA_FLOWER_KEY_IP_PROTO:
		if (!fixed(1)) return kBad;
		k.ip_proto = a.data[0];
		k.present |= TC_MODEL_KEY_IP_PROTO;
		return kOk;
	case TCA_FLOWER_KEY_IPV4_SRC:
	case TCA_FLOWER_KEY_IPV4_SRC_MASK:
	case TCA_FLOWER_KEY_IPV4_DST:
	case TCA_FLOWER_KEY_IPV4_DST_MASK: {
		if (!fixed(4)) return kBad;
		// Network order to host order: the bytes 01 02 03 04 become 0x01020304.
		uint32_t v = be32_at(a.data);
		if (a.type == TCA_FLOWER_KEY_IPV4_SRC) { k.ipv4_src = v; k.present |= TC_MODEL_KEY_IPV4_SRC; }
		if (a.type == TCA_FLOWER_KEY_IPV4_SRC_MASK) k.ipv4_src_mask = v;
		if (a.type == TCA_FLOWER_KEY_IPV4_DST) { k.ipv4_dst = v; k.present |= TC_MODEL_KEY_IPV4_DST; }
		if (a.type == TCA_FLOWER_KEY_IPV4_DST_MASK) k.ipv4_dst_mask = v;
		return kOk;
	}
	case TCA_FLOWER_KEY_IPV6_SRC:
	case TCA_FLOWER_KEY_IPV6_SRC_MASK:
	case TCA_FLOWER_KEY_IPV6_DST:
	case TCA_FLOWER_KEY_IPV6_DST_MASK: {
		if (!fixed(16)) return kBad;
		uint8_t *dst = a.type == TCA_FLOWER_KEY_IPV6_SRC        ? k.ipv6_src
			       : a.type == TCA_FLOWER_KEY_IPV6_SRC_MASK ? k.ipv6_src_mask
			       : a.type == TCA_FLOWER_KEY_IPV6_DST      ? k.ipv6_dst
									: k.ipv6_dst_mask;
		memcpy(dst, a.data, 16);
		if (a.type == TCA_FLOWER_KEY_IPV6_SRC) k.present |= TC_MODEL_KEY_IPV6_SRC;
		if (a.type == TCA_FLOWER_KEY_IPV6_DST) k.present |= TC_MODEL_KEY_IPV6_DST;
		return kOk;
	}
	case TCA_FLOWER_KEY_TCP_SRC:
	case TCA_FLOWER_KEY_TCP_DST:
	case TCA_FLOWER_KEY_UDP_SRC:
	case TCA_FLOWER_KEY_UDP_DST: {
		if (!fixed(2)) return kBad;
		uint16_t v = be16_at(a.data);
		// TCP and UDP ports share the same two fields, and the presence bit tells them apart.
		bool src = a.type == TCA_FLOWER_KEY_TCP_SRC || a.type == TCA_FLOWER_KEY_UDP_SRC;
		(src ? k.l4_src : k.l4_dst) = v;
		k.present |= a.type == TCA_FLOWER_KEY_TCP_SRC   ? TC_MODEL_KEY_TCP_SRC
			     : a.type == TCA_FLOWER_KEY_TCP_DST ? TC_MODEL_KEY_TCP_DST
			     : a.type == TCA_FLOWER_KEY_UDP_SRC ? TC_MODEL_KEY_UDP_SRC
								: TC_MODEL_KEY_UDP_DST;
		return kOk;
	}
	case TCA_FLOWER_KEY_VLAN_ID: {
		if (!fixed(2)) return kBad;
		uint16_t v;
		// Taken without a byte swap, unlike the Ethernet types: flower passes the VLAN ID in host
		// order. It has 12 bits, so 4095 is the largest accepted.
		memcpy(&v, a.data, 2);
		if (v > 0xFFF) return kBad;
		k.vlan_id = v;
		k.present |= TC_MODEL_KEY_VLAN_ID;
		return kOk;
	}
	case TCA_FLOWER_KEY_VLAN_PRIO:
		if (!fixed(1) || a.data[0] > 7) return kBad;
		k.vlan_prio = a.data[0];
		k.present |= TC_MODEL_KEY_VLAN_PRIO;
		return kOk;
	default:
		// A key the model does not know is refused, not skipped; otherwise the stored filter would
		// match more than was asked for.
		return kUnsupported;
	}
}

// Walks the action twice: first for its kind and options, then through the options, whose meaning
// depends on the kind. That way the two may come in either order.
Verdict Request::one_action(const Attr &act, tc_model_action *out) const
{
	const Attr *opts = nullptr;
	Attr opts_copy{};
	bool kind_ok = false, shape_ok = true;
	shape_ok = walk(act.data, act.len, [&](const Attr &a) {
		if (a.type == TCA_ACT_KIND) {
			kind_ok = c_string(a, out->kind, sizeof(out->kind));
			return kind_ok;
		}
		if (a.type == TCA_ACT_OPTIONS) {
			// Copied because a is a temporary that walk() builds for each call.
			opts_copy = a;
			opts = &opts_copy;
		}
		return true;
	});
	if (!shape_ok || !kind_ok || opts == nullptr)
		return kBad;
	bool gact = strcmp(out->kind, "gact") == 0;
	bool skbedit = strcmp(out->kind, "skbedit") == 0;
	bool mirred = strcmp(out->kind, "mirred") == 0;
	if (!gact && !skbedit && !mirred)
		return kUnsupported;
	bool have_parms = false;
	Verdict v = kOk;
	bool ok = walk(opts->data, opts->len, [&](const Attr &a) {
		// The parameter attribute has the same number for all three kinds, but each kind has its
		// own struct and so its own exact size.
		if (a.type == 2 /* TCA_{GACT,SKBEDIT,MIRRED}_PARMS */) {
			if (mirred) {
				if (a.len != sizeof(struct tc_mirred)) return false;
				struct tc_mirred p;
				memcpy(&p, a.data, sizeof(p));
				out->code = p.action;
				out->eaction = p.eaction;
				out->target_ifindex = p.ifindex;
			} else if (gact) {
				if (a.len != sizeof(struct tc_gact)) return false;
				struct tc_gact p;
				memcpy(&p, a.data, sizeof(p));
				out->code = p.action;
			} else {
				if (a.len != sizeof(struct tc_skbedit)) return false;
				struct tc_skbedit p;
				memcpy(&p, a.data, sizeof(p));
				out->code = p.action;
			}
			have_parms = true;
			return true;
		}
		if (skbedit && a.type == TCA_SKBEDIT_QUEUE_MAPPING) {
			if (a.len != 2) return false;
			memcpy(&out->queue_mapping, a.data, 2);
			out->has_queue_mapping = 1;
			return true;
		}
		// Noted but the walk goes on, so options that also turn out malformed get EINVAL rather
		// than EOPNOTSUPP.
		v = kUnsupported;
		return true;
	});
	if (!ok || !have_parms)
		return kBad;
	// Only the two egress forms of mirred are modelled.
	if (mirred && out->eaction != TCA_EGRESS_REDIR && out->eaction != TCA_EGRESS_MIRROR)
		return kUnsupported;
	return v;
}

Verdict Request::actions(const Attr &acts, tc_model_filter *f) const
{
	Verdict v = kOk;
	bool ok = walk(acts.data, acts.len, [&](const Attr &a) {
		/* Actions are numbered from 1 in the order they run. */
		if (a.type != f->nb_actions + 1 || f->nb_actions == TC_MODEL_MAX_ACTIONS) {
			v = kBad;
			return false;
		}
		// Decoded straight into the next free slot, which counts only once nb_actions is raised.
		// After a failure new_filter() drops the whole filter, half-filled slot included.
		Verdict one = one_action(a, &f->actions[f->nb_actions]);
		if (one.err != 0) {
			v = one;
			return false;
		}
		f->nb_actions++;
		return true;
	});
	// walk() can only say false. If no callback left a reason in v, the attribute lengths
	// themselves were wrong.
	if (!ok && v.err == 0)
		return kBad;
	return v;
}

// Fills f step by step from keys and actions in whatever order they come, and stops at the first
// refusal with that verdict.
Verdict Request::flower_options(const Attr &opts, tc_model_filter *f) const
{
	Verdict v = kOk;
	bool ok = walk(opts.data, opts.len, [&](const Attr &a) {
		Verdict one = a.type == TCA_FLOWER_ACT ? actions(a, f) : flower_key(a, f);
		if (one.err != 0) {
			v = one;
			return false;
		}
		return true;
	});
	if (!ok && v.err == 0)
		return kBad;
	return v;
}

tc_model_filter *find_filter(tc_model *m, uint32_t ifindex, uint32_t parent, uint16_t prio, uint32_t handle)
{
	for (auto &f : m->filters)
		if (f.ifindex == ifindex && f.parent == parent && f.prio == prio && f.handle == handle)
			return &f;
	return nullptr;
}

// Decodes the request into a local filter and touches the table only after every check has passed,
// so a refused request changes nothing.
Verdict Request::new_filter()
{
	tc_model_filter f = {};
	f.ifindex = uint32_t(tc_.tcm_ifindex);
	f.parent = tc_.tcm_parent;
	f.handle = tc_.tcm_handle;
	// tcm_info holds the priority in its upper half and the protocol, in network order, in the
	// lower. On a little-endian host 0x00050008 is priority 5 and protocol 0x0800.
	f.prio = uint16_t(TC_H_MAJ(tc_.tcm_info) >> 16);
	f.protocol = ntohs(uint16_t(TC_H_MIN(tc_.tcm_info)));
	bool have_kind = false;
	Attr opts{};
	bool have_opts = false;
	bool shape_ok = walk(attrs_, attrs_len_, [&](const Attr &a) {
		if (a.type == TCA_KIND) {
			have_kind = c_string(a, f.kind, sizeof(f.kind));
			return have_kind;
		}
		if (a.type == TCA_OPTIONS) {
			opts = a;
			have_opts = true;
		}
		return true;
	});
	// The model assigns no priority or handle of its own, so a request must name both.
	if (!shape_ok || !have_kind || f.prio == 0 || f.handle == 0)
		return kBad;
	if (strcmp(f.kind, "flower") != 0)
		return kUnsupported;
	// A flower filter without options is accepted and stored with no keys and no actions.
	if (have_opts) {
		Verdict v = flower_options(opts, &f);
		if (v.err != 0)
			return v;
	}
	// The parent must be the handle of a discipline on the same interface. This comes after the
	// options, so malformed ones get EINVAL even when the discipline is absent.
	if (find_qdisc(m_, f.ifindex, f.parent) == nullptr)
		return Verdict{ENOENT, false};
	// A filter with the same interface, parent, priority and handle is overwritten in place and
	// keeps its position in the installation order.
	tc_model_filter *old = find_filter(m_, f.ifindex, f.parent, f.prio, f.handle);
	if (old != nullptr) {
		if (nh_.nlmsg_flags & NLM_F_EXCL)
			return Verdict{EEXIST, false};
		*old = f;
		return kOk;
	}
	/* One protocol per priority, as the kernel's filter chains have it. */
	for (const auto &o : m_->filters)
		if (o.ifindex == f.ifindex && o.parent == f.parent && o.prio == f.prio && o.protocol != f.protocol)
			return kBad;
	if (!(nh_.nlmsg_flags & NLM_F_CREATE))
		return Verdict{ENOENT, false};
	m_->filters.push_back(f);
	return kOk;
}

Verdict Request::del_filter()
{
	// All four parts must match exactly; a handle of 0 is no wildcard here, unlike in del_qdisc().
	uint16_t prio = uint16_t(TC_H_MAJ(tc_.tcm_info) >> 16);
	uint32_t ifindex = uint32_t(tc_.tcm_ifindex);
	for (auto it = m_->filters.begin(); it != m_->filters.end(); ++it)
		if (it->ifindex == ifindex && it->parent == tc_.tcm_parent && it->prio == prio &&
		    it->handle == tc_.tcm_handle) {
			m_->filters.erase(it);
			return kOk;
		}
	return Verdict{ENOENT, false};
}

// Handles one request completely and returns the datagrams to queue, possibly none.
std::vector<Bytes> Request::run()
{
	m_->requests++;
	Verdict v = headers();
	std::vector<Bytes> out;
	bool dump = false;
	// Only requests with sound headers count towards a planned failure; a malformed one keeps its
	// own EINVAL and does not use the plan up.
	bool matches = v.err == 0 && m_->fail_count > 0 && (m_->fail_type == 0 || m_->fail_type == nh_.nlmsg_type);
	if (matches && m_->fail_skip > 0) {
		m_->fail_skip--;
		matches = false;
	}
	if (matches) {
		m_->fail_count--;
		// The refusal takes the place of the handler, so the tables stay as they were.
		v = Verdict{m_->fail_err, false};
	} else if (v.err == 0) {
		switch (nh_.nlmsg_type) {
		case RTM_NEWQDISC: v = new_qdisc(); break;
		case RTM_DELQDISC: v = del_qdisc(); break;
		case RTM_GETQDISC:
			// NLM_F_DUMP is made of two flag bits, so both have to be set; a test for non-zero
			// would accept either one.
			if ((nh_.nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP)
				dump = true;
			else
				v = kUnsupported;
			break;
		case RTM_NEWTFILTER: v = new_filter(); break;
		case RTM_DELTFILTER: v = del_filter(); break;
		default: v = kUnsupported; break;
		}
	}
	if (v.malformed)
		m_->malformed++;
	// A dump ends with its own closing message and gets no acknowledgement, even if the request
	// asks for one. A planned failure leaves dump false and is answered with the error.
	if (dump && v.err == 0)
		return dump_qdiscs();
	// Errors are answered whether or not NLM_F_ACK is set. A successful request without it leaves
	// nothing to read.
	if (v.err != 0 || (nh_.nlmsg_flags & NLM_F_ACK))
		out.push_back(ack(v.err));
	return out;
}

/* ---- the transport ----------------------------------------------------- */

int t_open(void *ctx)
{
	auto *m = static_cast<tc_model *>(ctx);
	// Used only for its number, which the process cannot hand out again while it is open. The
	// answers are kept in the model and not in the eventfd.
	int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	if (fd < 0)
		return -errno;
	// Indexing creates the empty entry that makes t_owns() recognise the descriptor.
	m->sockets[fd];
	return fd;
}

int t_owns(void *ctx, int fd)
{
	auto *m = static_cast<tc_model *>(ctx);
	return m->sockets.count(fd) != 0 ? 1 : 0;
}

// The request is carried out before the call returns, so its answers can be read at once. A
// refused request still counts as sent in full; the error is in the answer.
ssize_t t_send(void *ctx, int fd, const void *buf, size_t len)
{
	auto *m = static_cast<tc_model *>(ctx);
	auto it = m->sockets.find(fd);
	if (it == m->sockets.end())
		return -EBADF;
	Request r(m, static_cast<const uint8_t *>(buf), len);
	for (auto &d : r.run())
		it->second.answers.push_back(std::move(d));
	return ssize_t(len);
}

ssize_t t_recv(void *ctx, int fd, void *buf, size_t len)
{
	auto *m = static_cast<tc_model *>(ctx);
	auto it = m->sockets.find(fd);
	if (it == m->sockets.end())
		return -EBADF;
	// Does not block: an empty queue is reported at once.
	if (it->second.answers.empty())
		return -EAGAIN;
	Bytes d = std::move(it->second.answers.front());
	// The datagram leaves the queue whole, so what a short buffer cut off is lost.
	it->second.answers.pop_front();
	size_t n = d.size() < len ? d.size() : len; /* a short buffer truncates, as a datagram would */
	memcpy(buf, d.data(), n);
	return ssize_t(n);
}

int t_close(void *ctx, int fd)
{
	auto *m = static_cast<tc_model *>(ctx);
	auto it = m->sockets.find(fd);
	if (it == m->sockets.end())
		return -EBADF;
	// Removed first, together with unread answers, so the descriptor is forgotten even if close()
	// fails.
	m->sockets.erase(it);
	return close(fd) == 0 ? 0 : -errno;
}

const struct ovx_nl_transport kTransport = {"tc_model", t_open, t_owns, t_send, t_recv, t_close};

} // namespace

extern "C" {

struct tc_model *tc_model_create(void)
{
	// Null when memory runs out, so no exception passes through the C interface.
	return new (std::nothrow) tc_model();
}

void tc_model_destroy(struct tc_model *m)
{
	if (m == nullptr)
		return;
	// Comes before the delete, so the transport is not left holding a pointer to a freed model.
	if (installed == m)
		tc_model_uninstall();
	for (auto &s : m->sockets)
		close(s.first);
	delete m;
}

int tc_model_install(struct tc_model *m)
{
	int r = ovx_nl_transport_set(&kTransport, m);
	// Recorded only on success; after a failed call installed still names the earlier model.
	if (r == 0)
		installed = m;
	return r;
}

const struct ovx_nl_transport *tc_model_transport(void)
{
	return &kTransport;
}

void tc_model_uninstall(void)
{
	ovx_nl_transport_set(nullptr, nullptr);
	installed = nullptr;
}

// Takes any kind, unlike new_qdisc(), so a test can set up an "mq" that the model would refuse by
// request. A kind longer than 15 characters is cut, and the zeroed struct keeps it terminated.
int tc_model_add_qdisc(struct tc_model *m, uint32_t ifindex, uint32_t handle, uint32_t parent, const char *kind)
{
	for (const auto &q : m->qdiscs)
		if (q.ifindex == ifindex && q.parent == parent)
			return -EEXIST;
	tc_model_qdisc q = {};
	q.ifindex = ifindex;
	q.handle = handle;
	q.parent = parent;
	strncpy(q.kind, kind, sizeof(q.kind) - 1);
	m->qdiscs.push_back(q);
	return 0;
}

// There is one plan at a time: a new call replaces the old one, and a count of 0 cancels it.
void tc_model_fail_next(struct tc_model *m, uint16_t nlmsg_type, int err, unsigned count)
{
	m->fail_type = nlmsg_type;
	m->fail_err = err;
	m->fail_count = count;
	m->fail_skip = 0;
}

void tc_model_fail_nth(struct tc_model *m, uint16_t nlmsg_type, int err, unsigned nth)
{
	// Called first because it clears fail_skip. For nth = 3 the plan is one failure after two
	// matching requests let through; nth = 0 cancels.
	tc_model_fail_next(m, nlmsg_type, err, nth > 0 ? 1 : 0);
	m->fail_skip = nth > 0 ? nth - 1 : 0;
}

void tc_model_split_dumps(struct tc_model *m, int on)
{
	m->split_dumps = on != 0;
}

size_t tc_model_qdisc_count(const struct tc_model *m, uint32_t ifindex)
{
	size_t n = 0;
	for (const auto &q : m->qdiscs)
		n += q.ifindex == ifindex;
	return n;
}

const struct tc_model_qdisc *tc_model_qdisc_find(const struct tc_model *m, uint32_t ifindex, uint32_t handle)
{
	// The cast only lets the const and non-const callers share one lookup, which does not modify
	// the model.
	return find_qdisc(const_cast<tc_model *>(m), ifindex, handle);
}

size_t tc_model_filter_count(const struct tc_model *m, uint32_t ifindex)
{
	size_t n = 0;
	for (const auto &f : m->filters)
		n += f.ifindex == ifindex;
	return n;
}

const struct tc_model_filter *tc_model_filter_at(const struct tc_model *m, uint32_t ifindex, size_t i)
{
	for (const auto &f : m->filters)
		if (f.ifindex == ifindex && i-- == 0)
			return &f;
	return nullptr;
}

const struct tc_model_filter *tc_model_filter_find(const struct tc_model *m, uint32_t ifindex, uint32_t parent,
						   uint16_t prio, uint32_t handle)
{
	return find_filter(const_cast<tc_model *>(m), ifindex, parent, prio, handle);
}

// Acts on the table directly, so it neither counts as a request nor uses up a planned failure.
int tc_model_filter_drop(struct tc_model *m, uint32_t ifindex, uint32_t parent, uint16_t prio, uint32_t handle)
{
	for (auto it = m->filters.begin(); it != m->filters.end(); ++it)
		if (it->ifindex == ifindex && it->parent == parent && it->prio == prio && it->handle == handle) {
			m->filters.erase(it);
			return 0;
		}
	return -ENOENT;
}

unsigned tc_model_requests(const struct tc_model *m)
{
	return m->requests;
}

unsigned tc_model_malformed(const struct tc_model *m)
{
	// A subset of the requests counted above; planned refusals and EOPNOTSUPP answers are not in
	// it.
	return m->malformed;
}

unsigned tc_model_open_sockets(const struct tc_model *m)
{
	return unsigned(m->sockets.size());
}

} // extern "C"
