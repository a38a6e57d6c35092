/*
 * rovan start-up: checks of the (port, queue, lcore) table, port and queue
 * configuration, pools and route tables, packet types, the link wait, the
 * launch of the loops and the orderly stop.
 */
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "ovx_cycles.h"
#include "ovx_debug.h"
#include "ovx_eal.h"
#include "ovx_ethdev.h"
#include "ovx_launch.h"
#include "ovx_lcore.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "rovan.h"
#include "rovan_event.h"

// Takes rovan from its arguments to running loops and back to closed ports. rovan_main fixes the
// order: options are parsed, a lookup mode is chosen, the table is checked and spread over
// lcore_conf, pools, queues and ports are set up, and then the loops start. The steps hand results
// on through shared globals, above all lcore_conf, pktmbuf_pool and rovan_lkp. Set-up errors end
// the process through ovx_exit, while a signal only sets force_quit, so that the ports can still
// be closed after the loops return.
#define MAX_CHECK_TIME 90
#define CHECK_INTERVAL_MS 100

/* ---- signals ------------------------------------------------------------ */

/* Only async-signal-safe work here: the message is formatted by hand and
 * written with one write() call, then the flag is set. */
void signal_handler(int signum)
{
	if (signum != SIGINT && signum != SIGTERM)
		return;
	static const char head[] = "\n\nSignal ";
	static const char tail[] = " received, preparing to exit...\n";
	char buf[sizeof(head) + sizeof(tail) + 12];
	size_t n = 0;
	memcpy(buf, head, sizeof(head) - 1);
	n += sizeof(head) - 1;
	char digits[12];
	int nd = 0;
	unsigned v = (unsigned)signum;
	// Digits come out last first, 15 as 5 and then 1, and the next loop turns them round. The
	// do-while form yields a digit even for 0.
	do {
		digits[nd++] = (char)('0' + v % 10);
		v /= 10;
	} while (v != 0);
	while (nd > 0)
		buf[n++] = digits[--nd];
	memcpy(buf + n, tail, sizeof(tail) - 1);
	n += sizeof(tail) - 1;
	ssize_t w = write(STDOUT_FILENO, buf, n);
	(void)w;
	// Closing ports is not work for a signal handler; the flag leaves it to rovan_close_ports,
	// after the loops have returned.
	__atomic_store_n(&force_quit, 1, __ATOMIC_RELAXED);
}

/* Set once a write found its reader gone; outlives the clearing of the
 * quit flag at start-up. */
static volatile sig_atomic_t output_closed;

/* "rovan ... | head": a write to an output whose reader has gone must not
 * end the process before its ports are closed. It stops rovan as SIGTERM
 * does, without the message, which has nowhere left to go (and writing
 * it would only raise this signal again). */
static void output_closed_handler(int)
{
	output_closed = 1;
	__atomic_store_n(&force_quit, 1, __ATOMIC_RELAXED);
}

// Must run after rovan_init_defaults, which clears force_quit. If the output closed during the
// runtime's start-up, the flag is set again here, or that request to stop would be lost.
void rovan_install_signal_handlers(void)
{
	signal(SIGINT, signal_handler);
	signal(SIGTERM, signal_handler);
	signal(SIGPIPE, output_closed_handler);
	if (output_closed)
		__atomic_store_n(&force_quit, 1, __ATOMIC_RELAXED);
}

/* ---- lookup mode and checks --------------------------------------------- */

void rovan_select_mode(void)
{
	if (rovan_lpm_on && rovan_em_on) {
		printf("%s\n", "ROVAN: LPM and EM are mutually exclusive, select only one");
		ovx_exit(1, "Invalid ROVAN parameters\n");
	}
	if (!rovan_lpm_on && !rovan_em_on) {
		printf("%s\n", "ROVAN: LPM or EM none selected, default LPM on");
		rovan_lpm_on = 1;
	}
	// Values from --ipv6 and --hash-entry-num are dropped without a message in this mode.
	if (rovan_lpm_on) {
		ipv6 = 0;
		hash_entry_number = 4;
	}
	// Table set-up, the packet type check and the main loop are all called through this copy, so
	// nothing may use rovan_lkp before this point.
	rovan_lkp = rovan_lpm_on ? rovan_lpm_lkp : rovan_em_lkp;
}

static void check_lcore_params(void)
{
	for (uint16_t i = 0; i < nb_lcore_params; ++i) {
		uint8_t queue = lcore_params[i].queue_id;
		if (queue >= ROVAN_MAX_RX_QUEUE_PER_PORT) {
			printf("invalid queue number: %hhu\n", queue);
			ovx_exit(1, "check_lcore_params failed\n");
		}
		uint8_t lcore = lcore_params[i].lcore_id;
		// The range test stands first, so that an id such as 200 is refused before
		// ovx_lcore_is_enabled is asked about it.
		if (lcore >= ROVAN_MAX_LCORE || !ovx_lcore_is_enabled(lcore)) {
			printf("error: lcore %hhu is not enabled in lcore mask\n", lcore);
			ovx_exit(1, "check_lcore_params failed\n");
		}
		int socketid = (int)ovx_lcore_to_socket_id(lcore);
		if (socketid != 0 && numa_on == 0)
			printf("warning: lcore %hhu is on socket %d with numa off \n", lcore, socketid);
	}
}

// Appends each table row to the list of its lcore, in table order. The counts are not reset, so a
// second call would add every queue twice. The default table gives lcore 2 seven queues and lcore
// 3 two.
static void init_lcore_rx_queues(void)
{
	for (uint16_t i = 0; i < nb_lcore_params; ++i) {
		uint8_t lcore = lcore_params[i].lcore_id;
		struct rovan_lcore_conf *qconf = &lcore_conf[lcore];
		uint16_t nb_rx_queue = qconf->n_rx_queue;
		if (nb_rx_queue >= ROVAN_MAX_RX_QUEUE_PER_LCORE) {
			printf("error: too many queues (%u) for lcore: %u\n", (unsigned)nb_rx_queue + 1,
			       (unsigned)lcore);
			ovx_exit(1, "init_lcore_rx_queues failed\n");
		}
		qconf->rx_queue_list[nb_rx_queue].port_id = lcore_params[i].port_id;
		qconf->rx_queue_list[nb_rx_queue].queue_id = lcore_params[i].queue_id;
		qconf->n_rx_queue++;
	}
}

static void check_port_config(void)
{
	const uint16_t nb_ports = ovx_eth_dev_count();
	for (uint16_t i = 0; i < nb_lcore_params; ++i) {
		unsigned portid = lcore_params[i].port_id;
		/* Port ids go up to 255 here; the mask has 32 bits. */
		if (!rovan_port_enabled(portid)) {
			printf("port %u is not enabled in port mask\n", portid);
			ovx_exit(1, "check_port_config failed\n");
		}
		if (portid >= nb_ports) {
			printf("port %u is not present on the board\n", portid);
			ovx_exit(1, "check_port_config failed\n");
		}
	}
}

// The order matters: lcore ids are checked before init_lcore_rx_queues uses them as indexes, and
// check_port_config sees the mask as given, before absent ports are cut from it, so its message
// can tell the two mistakes apart.
void rovan_check_config(void)
{
	check_lcore_params();
	init_lcore_rx_queues();
	check_port_config();
	/* A port in the mask that does not exist is never configured: it must
	 * get no routes and no packets (it has no transmit queue to send on). */
	const uint16_t nb_ports = ovx_eth_dev_count();
	// With 3 ports the right side is 7, so a mask of 0xF becomes 0x7. The test is needed because
	// shifting by the full width of the type is undefined.
	if (nb_ports < ROVAN_MAX_PORTS)
		enabled_port_mask &= (1U << nb_ports) - 1U;
}

/* ---- pools and route tables --------------------------------------------- */

static unsigned lcore_socket(unsigned lcore_id)
{
	// Pools and queues all take their socket from here. They have to agree, or init_rx_queues
	// would look for a pool under a socket where init_mem made none.
	return numa_on ? ovx_lcore_to_socket_id(lcore_id) : 0;
}

// Gives row portid one pool for each socket that an enabled lcore uses, and points each lcore at
// the lookup tables of its socket. A second call for the same row, as happens with shared pools,
// keeps the existing pools at the size of the first call.
int init_mem(uint16_t portid, unsigned int nb_mbuf)
{
	unsigned lcore_id;
	OVX_LCORE_FOREACH(lcore_id) {
		const unsigned socketid = lcore_socket(lcore_id);
		if (socketid >= ROVAN_MAX_SOCKETS)
			ovx_exit(1, "Socket %d of lcore %u is out of range %d\n", (int)socketid, lcore_id,
				 ROVAN_MAX_SOCKETS);
		if (pktmbuf_pool[portid][socketid] == nullptr) {
			char s[64];
			snprintf(s, sizeof(s), "mbuf_pool_%d:%d", portid, (int)socketid);
			pktmbuf_pool[portid][socketid] = ovx_pktmbuf_pool_create(
				s, nb_mbuf, ROVAN_MEMPOOL_CACHE_SIZE, 0, ROVAN_MBUF_DATA_ROOM, (int)socketid);
			if (pktmbuf_pool[portid][socketid] == nullptr)
				ovx_exit(1, "Cannot init mbuf pool on socket %d\n", (int)socketid);
			printf("Allocated mbuf pool on socket %d\n", (int)socketid);
			// The tables belong to the socket, not to the port, so they are built with the first
			// pool there and later ports find them ready.
			if (!lkp_per_socket[socketid]) {
				rovan_lkp.setup((int)socketid);
				lkp_per_socket[socketid] = 1;
			}
		}
		struct rovan_lcore_conf *qconf = &lcore_conf[lcore_id];
		qconf->ipv4_lookup_struct = rovan_lkp.get_ipv4_lookup_struct((int)socketid);
		qconf->ipv6_lookup_struct = rovan_lkp.get_ipv6_lookup_struct((int)socketid);
	}
	return 0;
}

// Only prints. If the block exceeds the largest free one, that is named as the cause; if it would
// fit, the blocks together are taken to be too much.
void rovan_explain_table_failure(const char *table, size_t block_bytes, int socketid)
{
	constexpr size_t MiB = 1024 * 1024;
	struct ovx_malloc_socket_stats st = {};
	if (ovx_malloc_get_socket_stats(socketid, &st) != 0)
		st = {};
	/* The heap places a block only in one physically contiguous run of
	 * hugepages, or in the one mapping of --no-huge. */
	const char *remedy = "reserve hugepages early so that they lie together, or give -m more with --no-huge";
	// The need is rounded up and the free size down: 4 MiB plus one byte against 4 MiB free prints
	// as 5 and 4, not as two equal numbers.
	if (block_bytes > st.greatest_free_size)
		printf("ROVAN: the %s needs one block of %zu MiB of contiguous memory on socket %d, the largest free "
		       "one there is %zu MiB (%s)\n",
		       table, (block_bytes + MiB - 1) / MiB, socketid, (size_t)(st.greatest_free_size / MiB), remedy);
	else
		printf("ROVAN: the %s needs blocks of up to %zu MiB of contiguous memory on socket %d, more in all than "
		       "the %zu MiB free there (%s)\n",
		       table, (block_bytes + MiB - 1) / MiB, socketid, (size_t)(st.heap_freesz_bytes / MiB), remedy);
}

/* ---- ports -------------------------------------------------------------- */

/* Before "Cannot configure device" ends start-up: the port's limits that
 * rovan's configuration passes, each with what asked for more. */
static void explain_configure_failure(uint16_t portid, uint16_t nb_rx_queue, uint16_t nb_tx_queue)
{
	struct ovx_eth_dev_info info;
	memset(&info, 0, sizeof(info));
	ovx_eth_dev_info_get(portid, &info);
	printf("\n"); /* behind the port's "Creating queues" */
	const uint32_t len = port_conf.rxmode.max_rx_pkt_len;
	// The limits are tested one by one, so several lines may appear, or none when the failure has
	// another cause.
	if (port_conf.rxmode.jumbo_frame && len > info.max_rx_pktlen)
		printf("ROVAN: port %d takes frames of at most %u bytes, --max-pkt-len asks for %u\n", portid,
		       info.max_rx_pktlen, len);
	if (nb_tx_queue > info.max_tx_queues)
		printf("ROVAN: port %d has at most %u transmit queues, rovan gives each port one per lcore: %u\n",
		       portid, (unsigned)info.max_tx_queues, (unsigned)nb_tx_queue);
	if (nb_rx_queue > info.max_rx_queues)
		printf("ROVAN: port %d has at most %u receive queues, --config gives it %u\n", portid,
		       (unsigned)info.max_rx_queues, (unsigned)nb_rx_queue);
}

// Requires the port's queue ids to run 0, 1, 2 and so on in table order. Rows of other ports may
// lie between: (0,0,2),(1,0,2),(0,1,3) gives port 0 two queues, while (0,1,2),(0,0,2) ends
// start-up at its first row. A repeated id is refused as well.
static uint16_t init_rx_queue_count(uint16_t port)
{
	uint16_t queue = 0;
	for (uint16_t i = 0; i < nb_lcore_params; ++i) {
		if (lcore_params[i].port_id != port)
			continue;
		if (lcore_params[i].queue_id != queue)
			ovx_exit(1, "queue ids of the port %d must be in sequence and must start with 0\n",
				 port);
		queue++;
	}
	return queue;
}

static void print_ethaddr(const char *name, const uint8_t *a)
{
	char buf[3 * 6];
	snprintf(buf, sizeof(buf), "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
	printf("%s%s", name, buf);
}

static void init_port(uint16_t portid, uint16_t nb_ports, unsigned nb_lcores)
{
	printf("Initializing port %d ... ", portid);
	fflush(stdout);

	const uint16_t nb_rx_queue = init_rx_queue_count(portid);
	uint16_t n_tx_queue = (uint16_t)nb_lcores;
	if (n_tx_queue > ROVAN_MAX_TX_QUEUE_PER_PORT)
		n_tx_queue = ROVAN_MAX_TX_QUEUE_PER_PORT;
	printf("Creating queues: nb_rxq=%d nb_txq=%u... ", nb_rx_queue, (unsigned)n_tx_queue);

	int ret = ovx_eth_dev_configure(portid, nb_rx_queue, n_tx_queue, &port_conf);
	if (ret < 0)
		explain_configure_failure(portid, nb_rx_queue, n_tx_queue);
	if (ret < 0)
		ovx_exit(1, "Cannot configure device: err=%d, port=%d\n", ret, portid);
	// Both counts are globals passed by address, so a change also carries over to later ports. It
	// must come before the pool size and the queues, which use them.
	ret = ovx_eth_dev_adjust_nb_rx_tx_desc(portid, &nb_rxd, &nb_txd);
	if (ret < 0)
		ovx_exit(1, "Cannot adjust number of descriptors: err=%d, port=%d\n", ret, portid);

	ovx_eth_macaddr_get(portid, &ports_eth_addr[portid]);
	print_ethaddr(" Address:", ports_eth_addr[portid].addr_bytes);
	printf(", ");
	print_ethaddr("Destination:", (const uint8_t *)&dest_eth_addr[portid]);
	printf(", ");
	memcpy(val_eth[portid].b + 6, ports_eth_addr[portid].addr_bytes, 6);

	unsigned nb_mbuf;
	if (per_port_pool) {
		// Covers full receive and transmit rings plus a share for each lcore. With 3 receive
		// queues of 128, 4 transmit queues of 512 and 4 lcores this is 384 + 2048 + 1152 = 3584,
		// unless the minimum is higher.
		nb_mbuf = nb_rx_queue * nb_rxd + n_tx_queue * nb_txd + nb_lcores * 288U;
		if (nb_mbuf < ROVAN_NB_MBUF_MIN)
			nb_mbuf = ROVAN_NB_MBUF_MIN;
		ret = init_mem(portid, nb_mbuf);
	} else {
		// Row 0 serves all ports and is created during the first port's call, so it is sized for
		// nb_ports at once. For a single port both formulas agree, since 32 + 256 is 288.
		nb_mbuf = nb_ports * (nb_rx_queue * nb_rxd + n_tx_queue * nb_txd + nb_lcores * 32U) +
			  nb_lcores * 256U;
		if (nb_mbuf < ROVAN_NB_MBUF_MIN)
			nb_mbuf = ROVAN_NB_MBUF_MIN;
		ret = init_mem(0, nb_mbuf);
	}
	if (ret < 0)
		ovx_exit(1, "init_mem failed\n");

	uint16_t queueid = 0;
	unsigned lcore_id;
	OVX_LCORE_FOREACH(lcore_id) {
		if (queueid >= n_tx_queue)
			break;
		const int socketid = (int)lcore_socket(lcore_id);
		printf("txq=%u,%d,%d ", lcore_id, queueid, socketid);
		fflush(stdout);

		struct ovx_eth_dev_info dev_info;
		ovx_eth_dev_info_get(portid, &dev_info);
		struct ovx_eth_txconf txconf = dev_info.default_txconf;
		if (port_conf.rxmode.jumbo_frame)
			txconf.txq_flags = 0;
		ret = ovx_eth_tx_queue_setup(portid, queueid, nb_txd, (unsigned)socketid, &txconf);
		if (ret < 0)
			ovx_exit(1, "ovx_eth_tx_queue_setup: err=%d, port=%d\n", ret, portid);

		struct rovan_lcore_conf *qconf = &lcore_conf[lcore_id];
		// tx_queue_id is looked up by port, while tx_port_id lists the ports this lcore can send
		// on and grows by one with each init_port.
		qconf->tx_queue_id[portid] = queueid;
		queueid++;
		qconf->tx_port_id[qconf->n_tx_port] = portid;
		qconf->n_tx_port++;
	}
	printf("\n");
}

// Runs after init_port has handled the enabled ports, because each queue needs a configured port
// and the pool that init_mem left for the same socket. With shared pools only row 0 is filled.
static void init_rx_queues(void)
{
	unsigned lcore_id;
	OVX_LCORE_FOREACH(lcore_id) {
		struct rovan_lcore_conf *qconf = &lcore_conf[lcore_id];
		printf("\nInitializing rx queues on lcore %u ... ", lcore_id);
		fflush(stdout);
		for (uint16_t q = 0; q < qconf->n_rx_queue; ++q) {
			const uint16_t portid = qconf->rx_queue_list[q].port_id;
			const uint8_t queueid = qconf->rx_queue_list[q].queue_id;
			const int socketid = (int)lcore_socket(lcore_id);
			printf("rxq=%d,%d,%d ", portid, queueid, socketid);
			fflush(stdout);
			struct ovx_mempool *pool =
				per_port_pool ? pktmbuf_pool[portid][socketid] : pktmbuf_pool[0][socketid];
			int ret = ovx_eth_rx_queue_setup(portid, queueid, nb_rxd, (unsigned)socketid, nullptr, pool);
			if (ret < 0)
				ovx_exit(1, "ovx_eth_rx_queue_setup: err=%d, port=%d\n", ret, portid);
		}
	}
	printf("\n");
}

void rovan_init_ports(void)
{
	const uint16_t nb_ports = ovx_eth_dev_count();
	const unsigned nb_lcores = ovx_lcore_count();

	for (uint16_t portid = 0; portid < nb_ports; portid++) {
		if (!rovan_port_enabled(portid)) {
			printf("\nSkipping disabled port %d\n", portid);
			continue;
		}
		init_port(portid, nb_ports, nb_lcores);
	}
	init_rx_queues();

	/* The event devices connect the receive queues set up above, before
	 * the ports start. */
	if (nb_eventdev_params > 0)
		rovan_event_setup();

	// A separate pass, so that no port starts before the queues of all enabled ports are set up.
	for (uint16_t portid = 0; portid < nb_ports; portid++) {
		if (!rovan_port_enabled(portid))
			continue;
		int ret = ovx_eth_dev_start(portid);
		if (ret < 0)
			ovx_exit(1, "ovx_eth_dev_start: err=%d, port=%d\n", ret, portid);
		if (promiscuous_on)
			ovx_eth_promiscuous_enable(portid);
	}
	printf("\n");
}

// Needs the queue lists and rovan_lkp. With --parse-ptype each receive queue gets a software
// callback; otherwise the port itself must be able to report packet types, or start-up ends.
void rovan_init_ptypes(void)
{
	unsigned lcore_id;
	OVX_LCORE_FOREACH(lcore_id) {
		struct rovan_lcore_conf *qconf = &lcore_conf[lcore_id];
		for (uint16_t q = 0; q < qconf->n_rx_queue; ++q) {
			const uint16_t portid = qconf->rx_queue_list[q].port_id;
			const uint8_t queueid = qconf->rx_queue_list[q].queue_id;
			if (parse_ptype) {
				printf("Port %d: softly parse packet type info\n", portid);
				if (ovx_eth_add_rx_callback(portid, queueid, rovan_lkp.cb_parse_ptype, nullptr))
					continue;
				printf("Failed to add rx callback: port=%d\n", portid);
				ovx_exit(1, "ptype check fails\n");
			}
			if (rovan_lkp.check_ptype(portid) == 0) {
				printf("port %d cannot parse packet type, please add --%s\n", portid, "parse-ptype");
				ovx_exit(1, "ptype check fails\n");
			}
		}
	}
}

/* ---- link wait ---------------------------------------------------------- */

void rovan_check_all_ports_link_status(uint32_t port_mask)
{
	const uint16_t nb_ports = ovx_eth_dev_count();
	int print_flag = 0;

	printf("\nChecking link status");
	fflush(stdout);
	// Waits up to 90 times 100 ms, about 9 seconds. The bound is inclusive so that, when the last
	// poll at count 89 still finds a port down, one more pass is left to print the states.
	for (int count = 0; count <= MAX_CHECK_TIME; count++) {
		// Returning early does not skip the shutdown: rovan_main still goes through rovan_run and
		// then closes the ports.
		if (rovan_quit_requested())
			return;
		int all_ports_up = 1;
		for (uint16_t portid = 0; portid < nb_ports && portid < ROVAN_MAX_PORTS; portid++) {
			if (rovan_quit_requested())
				return;
			if ((port_mask & (1U << portid)) == 0)
				continue;
			struct ovx_eth_link link;
			memset(&link, 0, sizeof(link));
			ovx_eth_link_get_nowait(portid, &link);
			if (print_flag == 1) {
				if (link.link_status)
					printf("Port%d Link Up. Speed %u Mbps -%s\n", portid, link.link_speed,
					       link.link_duplex == OVX_ETH_LINK_FULL_DUPLEX ? "full-duplex"
											    : "half-duplex\n");
				else
					printf("Port %d Link Down\n", portid);
				continue;
			}
			// One port that is down is reason enough to wait again, so the remaining ports are not
			// asked.
			if (link.link_status == OVX_ETH_LINK_DOWN) {
				all_ports_up = 0;
				break;
			}
		}
		if (print_flag == 1)
			break;
		if (all_ports_up == 0) {
			printf(".");
			fflush(stdout);
			ovx_delay_us(CHECK_INTERVAL_MS * 1000);
		}
		if (all_ports_up == 1 || count == (MAX_CHECK_TIME - 1)) {
			print_flag = 1;
			printf("done\n");
		}
	}
}

/* ---- run and stop ------------------------------------------------------- */

int rovan_run(void)
{
	/* The stop message is written straight to the descriptor; what is
	 * still buffered would otherwise come out after it. */
	fflush(stdout);
	// OVX_CALL_MASTER makes the calling lcore run the loop as well; the other lcores are waited
	// for below.
	ovx_eal_mp_remote_launch(rovan_lkp.main_loop, nullptr, OVX_CALL_MASTER);
	int ret = 0;
	unsigned lcore_id;
	OVX_LCORE_FOREACH_SLAVE(lcore_id) {
		if (ovx_eal_wait_lcore(lcore_id) < 0) {
			ret = -1;
			break;
		}
	}
	return ret;
}

// Belongs after rovan_run, when the loops no longer use the ports. It takes the ports by the same
// test as rovan_init_ports and stops each before closing it.
void rovan_close_ports(void)
{
	const uint16_t nb_ports = ovx_eth_dev_count();
	for (uint16_t portid = 0; portid < nb_ports; portid++) {
		if (!rovan_port_enabled(portid))
			continue;
		printf("Closing port %d...", portid);
		ovx_eth_dev_stop(portid);
		ovx_eth_dev_close(portid);
		printf(" Done\n");
	}
	printf("Bye...\n");
}

int rovan_main(int argc, char **argv)
{
	/* The runtime's start-up writes too: an output closed during it is
	 * seen once the ports exist. */
	signal(SIGPIPE, output_closed_handler);
	rovan_watch_device_probes();
	int ret = ovx_eal_init(argc, argv);
	if (ret < 0)
		ovx_exit(1, "Invalid EAL parameters\n");
	rovan_check_named_devices();
	// ovx_eal_init returns how many arguments it used. After the shift, argv[0] is the slot that
	// rovan_parse_args takes as the program name, and rovan's own options begin at argv[1].
	argc -= ret;
	argv += ret;

	// Comes before the options, because --eth-dest overwrites single entries, and before the
	// handlers, because it clears the quit flag.
	rovan_init_defaults();
	rovan_install_signal_handlers();

	rovan_parse_args(argc, argv);
	rovan_select_mode();
	rovan_check_config();
	rovan_init_ports();
	rovan_init_ptypes();
	rovan_install_mux_rule();
	rovan_check_all_ports_link_status(enabled_port_mask);

	ret = rovan_run();
	// Reached also when rovan_run reports an error, so the ports are closed in both cases and ret
	// still carries the result.
	rovan_close_ports();
	return ret;
}
