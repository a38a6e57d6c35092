/*
 * A rig for rovan's forwarding paths inside the test process: four rovan
 * ports made over rings, each cross-wired to a test port (the test port's
 * transmit ring is the rovan port's receive ring and the other way round),
 * so a test injects frames on test port p and reads what rovan port p sent
 * from the same test port. rovan is set up through its own start-up steps.
 */
#ifndef ROVAN_RIG_H
#define ROVAN_RIG_H

#include <stdint.h>

#include <string>
#include <vector>

#include "ovx_mbuf.h"
#include "ovx_ring.h"

#define RIG_PORTS 4

struct rig_options {
	std::vector<std::string> eal;  /* extra framework options (-l ...) */
	unsigned mem_mb = 1024;        /* --no-huge -m <mem_mb> */
	std::vector<std::string> app;  /* rovan's options */
	unsigned out_ring_size[RIG_PORTS] = {1024, 1024, 1024, 1024};
	unsigned tx_queues = 1; /* rovan needs one per lcore; all share the ring */
	/* Behind rovan's own parser, the framework's types every received
	 * frame (VLAN and QinQ included), as a port that reports packet types
	 * does. */
	bool port_ptypes = false;
};

struct rovan_rig {
	uint16_t test_port[RIG_PORTS];
	struct ovx_mempool *pool = nullptr; /* frames the tests build */
	unsigned pool_size = 0;

	/* Starts the runtime, makes the ports and runs rovan's start-up up to
	 * (not including) the launch. False after a failed step. */
	bool start(const rig_options &opt);

	/* A packet holding the bytes, typed later by rovan's parser. */
	struct ovx_mbuf *packet(const std::vector<uint8_t> &frame);
	/* Sends the frames into rovan port p; returns how many went. */
	unsigned inject(unsigned p, const std::vector<std::vector<uint8_t>> &frames);
	/* Everything rovan port p has sent so far, as bytes (packets freed). */
	std::vector<std::vector<uint8_t>> collect(unsigned p);
	/* Packets waiting on every output together. */
	unsigned pending_out();
	unsigned pool_free() const;
};

/* ---- frames ------------------------------------------------------------ */

uint32_t ip4(unsigned a, unsigned b, unsigned c, unsigned d);
/* Ethernet + IPv4 header (+ 4-byte ports for TCP/UDP) + padding to `len`;
 * the checksum is valid. */
std::vector<uint8_t> ipv4_frame(uint32_t src, uint32_t dst, uint8_t proto = 17, uint8_t ttl = 64,
				uint16_t sport = 1000, uint16_t dport = 2000, uint8_t ver_ihl = 0x45,
				size_t len = 64);
std::vector<uint8_t> ipv6_frame(const uint8_t src[16], const uint8_t dst[16], uint8_t next_hdr = 17,
				uint16_t sport = 1000, uint16_t dport = 2000, size_t len = 78);
/* IPv6 UDP from 2001:db8::1 to `first` followed by fifteen `fill` bytes. */
std::vector<uint8_t> ipv6_to(uint8_t first, uint8_t fill);
/* IPv4 (UDP, from 3.1.1.7 to 2.1.1.1) and IPv6 frames behind one VLAN tag
 * and behind a QinQ pair, each once with a tag control word that reads like
 * the start of an IPv4 header (0x45..) and once with an ordinary one. Read
 * at the untagged offsets, their bytes route to ports 1 and 2. */
std::vector<std::vector<uint8_t>> tagged_ip_frames();
/* The ones'-complement sum of the IPv4 header at frame offset 14; a valid
 * header sums to 0xFFFF. */
uint16_t ipv4_header_sum(const std::vector<uint8_t> &frame);

#endif
