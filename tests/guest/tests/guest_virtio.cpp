/*
 * The virtio port against QEMU's virtio-net model, as the guest's kernel
 * presents it (bound to uio_pci_generic or vfio-pci): the probe through
 * the legacy I/O registers or the modern capabilities, feature
 * negotiation, configure and start, the link, control-queue commands that
 * QEMU answers, and frames of several sizes (one of them in two segments,
 * received back into several buffers) sent to the host's back end, which
 * returns each with its addresses swapped; every frame received is
 * compared byte for byte with the one expected. QEMU's receive filter
 * judges the promiscuous and address-table commands: a frame for a foreign
 * address is dropped until promiscuous mode or an added address lets it in.
 * Last, the device is removed from the bus and probed again, and the new
 * port exchanges a frame too.
 *
 *   guest_virtio --expect legacy|modern --mac 52:54:00:xx:xx:xx
 */
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "guest_kit.h"
#include "ovx_dev.h"
#include "ovx_eal.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"

namespace {

/* The longest a frame that must come (or a ring slot that must free) is
 * waited for: every wait for one ends as soon as it is there. */
constexpr int rx_wait_ms = 15000;
constexpr int quiet_ms = 1500;
constexpr uint16_t burst = 32;

struct Config {
	std::string expect;
	ovx_ether_addr mac{};
};

Config config(const guest::Options &o)
{
	Config c;
	for (size_t i = 0; i + 1 < o.rest.size(); i++) {
		if (o.rest[i] == "--expect") {
			c.expect = o.rest[++i];
		} else if (o.rest[i] == "--mac") {
			unsigned b[6] = {};
			sscanf(o.rest[++i].c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
			for (int k = 0; k < 6; k++)
				c.mac.addr_bytes[k] = (uint8_t)b[k];
		}
	}
	return c;
}

uint64_t now_ms()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

std::string hex(const std::vector<uint8_t> &b)
{
	std::string s;
	char x[3];
	for (uint8_t v : b) {
		snprintf(x, sizeof(x), "%02x", v);
		s += x;
	}
	return s;
}

/* A frame from `src` to broadcast of `len` bytes carrying the token. */
std::vector<uint8_t> make_frame(const guest::Options &o, const uint8_t src[6], size_t len, const char *what)
{
	std::vector<uint8_t> f = guest::make_frame(o, what);
	memcpy(&f[6], src, 6);
	for (size_t i = f.size(); i < len; i++)
		f.push_back((uint8_t)(i * 7 + len));
	f.resize(len);
	return f;
}

/* What the host's back end returns for `f`: the same bytes, addresses swapped. */
std::vector<uint8_t> echo_of(const std::vector<uint8_t> &f)
{
	std::vector<uint8_t> e = f;
	memcpy(&e[0], &f[6], 6);
	memcpy(&e[6], &f[0], 6);
	return e;
}

/* The frame in `segs` segments, each in a buffer of the pool. */
ovx_mbuf *to_mbuf(ovx_mempool *pool, const std::vector<uint8_t> &f, unsigned segs)
{
	ovx_mbuf *head = nullptr;
	const size_t per = (f.size() + segs - 1) / segs;
	for (size_t off = 0; off < f.size(); off += per) {
		ovx_mbuf *m = ovx_pktmbuf_alloc(pool);
		if (m == nullptr) {
			ovx_pktmbuf_free(head);
			return nullptr;
		}
		const size_t n = f.size() - off < per ? f.size() - off : per;
		memcpy(ovx_pktmbuf_append(m, (uint16_t)n), &f[off], n);
		if (head == nullptr)
			head = m;
		else if (ovx_pktmbuf_chain(head, m) != 0) {
			ovx_pktmbuf_free(m);
			ovx_pktmbuf_free(head);
			return nullptr;
		}
	}
	return head;
}

std::vector<uint8_t> bytes_of(const ovx_mbuf *m)
{
	std::vector<uint8_t> b;
	for (; m != nullptr; m = m->next) {
		const uint8_t *p = ovx_pktmbuf_mtod(m, const uint8_t *);
		b.insert(b.end(), p, p + m->data_len);
	}
	return b;
}

struct Port {
	uint16_t id;
	ovx_mempool *pool;
	unsigned sent = 0;
	unsigned received = 0;

	bool send(const std::vector<uint8_t> &f, unsigned segs)
	{
		ovx_mbuf *m = to_mbuf(pool, f, segs);
		if (m == nullptr)
			return false;
		for (uint64_t until = now_ms() + rx_wait_ms; now_ms() < until;) {
			if (ovx_eth_tx_burst(id, 0, &m, 1) == 1) {
				sent++;
				printf("frame-sent: %s\n", hex(f).c_str());
				return true;
			}
		}
		ovx_pktmbuf_free(m);
		return false;
	}
	/* Every frame received within `ms`, the first only when `first`. */
	std::vector<std::vector<uint8_t>> receive(int ms, bool first)
	{
		std::vector<std::vector<uint8_t>> got;
		ovx_mbuf *pkts[burst];
		for (uint64_t until = now_ms() + (uint64_t)ms; now_ms() < until;) {
			const uint16_t n = ovx_eth_rx_burst(id, 0, pkts, burst);
			for (uint16_t i = 0; i < n; i++) {
				got.push_back(bytes_of(pkts[i]));
				ovx_pktmbuf_free(pkts[i]);
			}
			received += n;
			if (first && !got.empty())
				break;
		}
		return got;
	}
	/* Sends `f` and expects exactly its echo back. */
	bool exchange(const std::vector<uint8_t> &f, unsigned segs, const char *what)
	{
		if (!guest::check(send(f, segs), "%s: %zu-byte frame in %u segment(s) sent", what, f.size(), segs))
			return false;
		const auto got = receive(rx_wait_ms, true);
		if (!guest::check(got.size() == 1, "%s: one frame came back (%zu)", what, got.size()))
			return false;
		return guest::check(got[0] == echo_of(f), "%s: the %zu bytes received are the ones the host returned", what,
				    got[0].size());
	}
};

void check_probe(const Config &c, uint16_t port)
{
	guest::check(c.expect == "legacy" ? guest::log_has("legacy virtio device") : guest::log_has("modern virtio device"),
		     "probed through the %s registers", c.expect.c_str());
	ovx_eth_dev_info info{};
	ovx_eth_dev_info_get(port, &info);
	guest::check(info.driver_name != nullptr && strcmp(info.driver_name, "net_virtio") == 0, "driver %s",
		     info.driver_name ? info.driver_name : "(none)");
	guest::check(info.max_rx_queues == 1 && info.max_tx_queues == 1, "one queue pair offered (%u/%u)",
		     info.max_rx_queues, info.max_tx_queues);
	ovx_ether_addr mac{};
	ovx_eth_macaddr_get(port, &mac);
	guest::check(memcmp(mac.addr_bytes, c.mac.addr_bytes, 6) == 0,
		     "MAC address %02x:%02x:%02x:%02x:%02x:%02x from the device's configuration", mac.addr_bytes[0],
		     mac.addr_bytes[1], mac.addr_bytes[2], mac.addr_bytes[3], mac.addr_bytes[4], mac.addr_bytes[5]);
}

bool start_port(Port &p)
{
	ovx_eth_conf conf{};
	conf.rxmode.hw_vlan_filter = 1;
	if (!guest::check(ovx_eth_dev_configure(p.id, 1, 1, &conf) == 0, "port configured"))
		return false;
	const int socket = ovx_eth_dev_socket_id(p.id);
	if (!guest::check(ovx_eth_rx_queue_setup(p.id, 0, 0, (unsigned)socket, nullptr, p.pool) == 0,
			  "receive queue set up"))
		return false;
	ovx_eth_txconf txconf{};
	if (!guest::check(ovx_eth_tx_queue_setup(p.id, 0, 0, (unsigned)socket, &txconf) == 0, "transmit queue set up"))
		return false;
	return guest::check(ovx_eth_dev_start(p.id) == 0, "port started");
}

void check_filters(const guest::Options &o, Port &p)
{
	/* QEMU answers each command; its filter then decides what arrives. */
	guest::check(ovx_eth_dev_vlan_filter(p.id, 100, 1) == 0, "VLAN 100 filter added by the device");
	const uint8_t foreign[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x99};
	const auto f = make_frame(o, foreign, 60, "filtered");
	guest::check(p.send(f, 1), "frame for a foreign address sent");
	guest::check(p.receive(quiet_ms, false).empty(), "its echo, to a foreign address, was dropped by the device");
	ovx_eth_promiscuous_enable(p.id);
	p.exchange(make_frame(o, foreign, 60, "promiscuous"), 1, "promiscuous");
	ovx_eth_promiscuous_disable(p.id);

	ovx_ether_addr extra = {{0x02, 0x00, 0x00, 0x00, 0x00, 0x98}};
	guest::check(ovx_eth_dev_mac_addr_add(p.id, &extra, 0) == 0, "unicast address added to the device's table");
	p.exchange(make_frame(o, extra.addr_bytes, 60, "added address"), 1, "added address");
	guest::check(ovx_eth_dev_mac_addr_remove(p.id, &extra) == 0, "unicast address removed");
	guest::check(p.send(make_frame(o, extra.addr_bytes, 60, "removed address"), 1), "frame for the removed address");
	guest::check(p.receive(quiet_ms, false).empty(), "its echo was dropped again");
}

} // namespace

int main(int argc, char **argv)
{
	guest::Options o = guest::start(argc, argv);
	const Config c = config(o);
	if (!guest::check(guest::eal_init(o) >= 0, "runtime started"))
		return guest::finish();
	if (!guest::check(ovx_eth_dev_count() == 1, "one port probed (%u)", ovx_eth_dev_count()))
		return guest::finish();
	Port p{(uint16_t)ovx_eth_find_next(0), nullptr};
	check_probe(c, p.id);
	p.pool = ovx_pktmbuf_pool_create("guest_virtio", 1023, 32, 0, OVX_MBUF_DEFAULT_BUF_SIZE,
					 ovx_eth_dev_socket_id(p.id));
	if (!guest::check(p.pool != nullptr, "packet pool") || !start_port(p))
		return guest::finish();

	ovx_eth_link link{};
	ovx_eth_link_get(p.id, &link);
	guest::check(link.link_status == OVX_ETH_LINK_UP && link.link_speed == OVX_ETH_SPEED_NUM_10G,
		     "link up at %u Mb/s", link.link_speed);

	struct Size {
		size_t len;
		unsigned segs;
	} sizes[] = {{60, 1}, {1000, 1}, {1514, 1}, {1514, 3}, {4000, 2}};
	for (const Size &s : sizes) {
		const std::string what = "frame of " + std::to_string(s.len) + "/" + std::to_string(s.segs);
		p.exchange(make_frame(o, c.mac.addr_bytes, s.len, what.c_str()), s.segs, what.c_str());
	}
	/* A burst larger than one receive burst, all returned in order. */
	std::vector<std::vector<uint8_t>> want;
	for (int i = 0; i < 48; i++) {
		const std::string what = "burst " + std::to_string(i);
		const auto f = make_frame(o, c.mac.addr_bytes, 60 + (size_t)i * 20, what.c_str());
		if (!p.send(f, 1))
			break;
		want.push_back(echo_of(f));
	}
	std::vector<std::vector<uint8_t>> got;
	for (uint64_t until = now_ms() + rx_wait_ms; got.size() < want.size() && now_ms() < until;) {
		auto more = p.receive(100, false);
		got.insert(got.end(), more.begin(), more.end());
	}
	guest::check(got == want, "48 frames sent back to back came back complete and in order (%zu)", got.size());

	check_filters(o, p);

	ovx_eth_stats st{};
	const int stats_rc = ovx_eth_stats_get(p.id, &st);
	guest::check(stats_rc == 0 && st.opackets == p.sent && st.ipackets == p.received && st.ierrors == 0,
		     "statistics: %lu sent, %lu received, %lu receive errors", (unsigned long)st.opackets,
		     (unsigned long)st.ipackets, (unsigned long)st.ierrors);
	ovx_eth_dev_stop(p.id);
	ovx_eth_link_get_nowait(p.id, &link);
	guest::check(link.link_status == OVX_ETH_LINK_DOWN, "link down once stopped");
	ovx_eth_dev_close(p.id);
	guest::check(ovx_mempool_avail_count(p.pool) == 1023, "every buffer back in the pool after close (%u)",
		     ovx_mempool_avail_count(p.pool));

	/* Removal releases everything the probe took: the same device probes
	 * again into a working port. */
	ovx_eth_dev_info info{};
	ovx_eth_dev_info_get(p.id, &info);
	const std::string name = info.device != nullptr && info.device->name != nullptr ? info.device->name : "";
	if (!guest::check(ovx_eal_hotplug_remove("pci", name.c_str()) == 0 && ovx_eth_dev_count() == 0,
			  "device %s removed with its port", name.c_str()))
		return guest::finish();
	if (!guest::check(ovx_eal_hotplug_add("pci", name.c_str(), "") == 0 && ovx_eth_dev_count() == 1,
			  "device %s probed again", name.c_str()))
		return guest::finish();
	p.id = (uint16_t)ovx_eth_find_next(0);
	if (start_port(p))
		p.exchange(make_frame(o, c.mac.addr_bytes, 100, "after re-probe"), 1, "after re-probe");
	ovx_eth_dev_stop(p.id);
	ovx_eth_dev_close(p.id);
	return guest::finish();
}
