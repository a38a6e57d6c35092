/*
 * Traffic source for the forwarding benchmark: sends 60-byte IPv4/UDP
 * frames (64 on the wire) as fast as it can through a packet socket with a
 * memory-mapped transmit ring, for a given time, over a given number of
 * flows (UDP source ports), and prints how many it handed to the kernel.
 *
 *   fwd_sender IFACE DST_MAC SRC_IP DST_IP SECONDS [FLOWS]
 *
 * It sends only on IFACE, which the benchmark script created inside its own
 * namespace.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define FRAME_LEN 60
#define RING_FRAME_SIZE 2048
#define RING_BLOCK_SIZE 4096
#define RING_FRAMES 4096
#define BATCH 256

static double now_s(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static int parse_mac(const char *s, uint8_t mac[6])
{
	unsigned b[6];
	if (sscanf(s, "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
		return -1;
	for (int i = 0; i < 6; i++)
		mac[i] = (uint8_t)b[i];
	return 0;
}

static uint16_t ip_checksum(const uint8_t *h)
{
	uint32_t sum = 0;
	for (int i = 0; i < 20; i += 2)
		sum += (uint32_t)(h[i] << 8 | h[i + 1]);
	while (sum >> 16)
		sum = (sum & 0xFFFF) + (sum >> 16);
	return htons((uint16_t)~sum);
}

static void build_frame(uint8_t *f, const uint8_t dst[6], const uint8_t src[6], uint32_t sip, uint32_t dip,
			uint16_t sport)
{
	memset(f, 0, FRAME_LEN);
	memcpy(f, dst, 6);
	memcpy(f + 6, src, 6);
	f[12] = 0x08;
	f[13] = 0x00;
	uint8_t *ip = f + 14;
	ip[0] = 0x45;
	uint16_t tot = htons(FRAME_LEN - 14);
	memcpy(ip + 2, &tot, 2);
	ip[8] = 64;
	ip[9] = 17;
	memcpy(ip + 12, &sip, 4);
	memcpy(ip + 16, &dip, 4);
	uint16_t cks = ip_checksum(ip);
	memcpy(ip + 10, &cks, 2);
	uint8_t *udp = ip + 20;
	uint16_t sp = htons(sport), dp = htons(9), ul = htons(FRAME_LEN - 34);
	memcpy(udp, &sp, 2);
	memcpy(udp + 2, &dp, 2);
	memcpy(udp + 4, &ul, 2);
}

int main(int argc, char **argv)
{
	if (argc < 6) {
		fprintf(stderr, "usage: %s IFACE DST_MAC SRC_IP DST_IP SECONDS [FLOWS]\n", argv[0]);
		return 2;
	}
	uint8_t dst[6], src[6];
	struct in_addr sip, dip;
	if (parse_mac(argv[2], dst) != 0 || inet_pton(AF_INET, argv[3], &sip) != 1 ||
	    inet_pton(AF_INET, argv[4], &dip) != 1) {
		fprintf(stderr, "fwd_sender: bad address\n");
		return 2;
	}
	double seconds = atof(argv[5]);
	unsigned flows = argc > 6 ? (unsigned)atoi(argv[6]) : 64;
	if (flows == 0)
		flows = 1;

	int fd = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
	if (fd < 0) {
		perror("fwd_sender: socket");
		return 1;
	}
	struct ifreq ifr;
	memset(&ifr, 0, sizeof(ifr));
	snprintf(ifr.ifr_name, IFNAMSIZ, "%s", argv[1]);
	if (ioctl(fd, SIOCGIFINDEX, &ifr) != 0) {
		perror("fwd_sender: SIOCGIFINDEX");
		return 1;
	}
	int ifindex = ifr.ifr_ifindex;
	if (ioctl(fd, SIOCGIFHWADDR, &ifr) != 0) {
		perror("fwd_sender: SIOCGIFHWADDR");
		return 1;
	}
	memcpy(src, ifr.ifr_hwaddr.sa_data, 6);

	int v = TPACKET_V2, one = 1;
	struct tpacket_req req = {RING_BLOCK_SIZE, RING_FRAMES / (RING_BLOCK_SIZE / RING_FRAME_SIZE), RING_FRAME_SIZE,
				  RING_FRAMES};
	if (setsockopt(fd, SOL_PACKET, PACKET_VERSION, &v, sizeof(v)) != 0 ||
	    setsockopt(fd, SOL_PACKET, PACKET_QDISC_BYPASS, &one, sizeof(one)) != 0 ||
	    setsockopt(fd, SOL_PACKET, PACKET_LOSS, &one, sizeof(one)) != 0 ||
	    setsockopt(fd, SOL_PACKET, PACKET_TX_RING, &req, sizeof(req)) != 0) {
		perror("fwd_sender: setsockopt");
		return 1;
	}
	size_t map_len = (size_t)req.tp_block_size * req.tp_block_nr;
	uint8_t *ring = mmap(NULL, map_len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	if (ring == MAP_FAILED) {
		perror("fwd_sender: mmap");
		return 1;
	}
	struct sockaddr_ll sll;
	memset(&sll, 0, sizeof(sll));
	sll.sll_family = AF_PACKET;
	sll.sll_protocol = htons(ETH_P_ALL);
	sll.sll_ifindex = ifindex;
	if (bind(fd, (struct sockaddr *)&sll, sizeof(sll)) != 0) {
		perror("fwd_sender: bind");
		return 1;
	}

	/* Every ring frame gets its packet once; only the status word changes
	 * afterwards. Frame i carries flow i % flows. */
	for (unsigned i = 0; i < RING_FRAMES; i++) {
		uint8_t *fr = ring + (size_t)i * RING_FRAME_SIZE;
		build_frame(fr + TPACKET2_HDRLEN - sizeof(struct sockaddr_ll), dst, src, sip.s_addr, dip.s_addr,
			    (uint16_t)(1024 + i % flows));
	}

	unsigned long long sent = 0;
	unsigned next = 0;
	const double end = now_s() + seconds;
	while (now_s() < end) {
		unsigned n = 0;
		for (; n < BATCH; n++) {
			struct tpacket2_hdr *h = (struct tpacket2_hdr *)(ring + (size_t)next * RING_FRAME_SIZE);
			if (__atomic_load_n(&h->tp_status, __ATOMIC_ACQUIRE) != TP_STATUS_AVAILABLE)
				break;
			h->tp_len = FRAME_LEN;
			__atomic_store_n(&h->tp_status, TP_STATUS_SEND_REQUEST, __ATOMIC_RELEASE);
			next = (next + 1) % RING_FRAMES;
		}
		if (n == 0) {
			struct pollfd p = {fd, POLLOUT, 0};
			poll(&p, 1, 1);
		}
		if (sendto(fd, NULL, 0, 0, NULL, 0) >= 0)
			sent += n;
	}
	printf("%llu\n", sent);
	munmap(ring, map_len);
	close(fd);
	return 0;
}
