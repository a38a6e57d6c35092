/*
 * rovan's globals and its command line (the part behind "--").
 */
#include <ctype.h>
#include <errno.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cmdline_parse_etheraddr.h"
#include "ovx_debug.h"
#include "ovx_string_fns.h"
#include "rovan.h"

// Keeps the settings that the rest of rovan reads and fills them from the command line. They are
// globals with defaults; rovan_init_defaults writes those that need a loop and must run before
// rovan_parse_args, so that --eth-dest can replace its addresses. Options made of groups such as
// (0,1,2) go through for_each_tuple, which checks each group and hands its numbers to a callback
// that stores them. A value that fails its check ends the process through refuse or ovx_exit.
struct rovan_lcore_params lcore_params_array[ROVAN_MAX_LCORE_PARAMS];
struct rovan_lcore_params lcore_params_array_default[9] = {
	{0, 0, 2}, {0, 1, 2}, {0, 2, 2}, {1, 0, 2}, {1, 1, 2}, {1, 2, 2}, {2, 0, 2}, {3, 0, 3}, {3, 1, 3},
};
// Goes with nb_lcore_params: whoever changes one must change the other, or a loop over the table
// runs past the end of the one in use.
struct rovan_lcore_params *lcore_params = lcore_params_array_default;
uint16_t nb_lcore_params = 9;

struct rovan_lcore_conf lcore_conf[ROVAN_MAX_LCORE];
struct rovan_lookup_mode rovan_lkp;

// Zeroes the whole structure first, so that a field not named here, such as jumbo_frame, stays 0
// until parse_enable_jumbo sets it.
static struct ovx_eth_conf make_port_conf()
{
	struct ovx_eth_conf c;
	memset(&c, 0, sizeof(c));
	c.rxmode.mq_mode = OVX_ETH_MQ_RX_RSS;
	c.rxmode.max_rx_pkt_len = OVX_ETHER_MAX_LEN;
	c.rxmode.hw_ip_checksum = 1;
	c.rxmode.hw_strip_crc = 1;
	c.rx_adv_conf.rss_conf.rss_key = nullptr;
	c.rx_adv_conf.rss_conf.rss_hf = OVX_ETH_RSS_IP;
	return c;
}

struct ovx_eth_conf port_conf = make_port_conf();
uint16_t nb_rxd = 128;
uint16_t nb_txd = 512;
// The three burst sizes move together: -b sets the first two to its number and the transmit burst
// to half of it, so -b 16 gives 16, 16 and 8.
uint32_t max_pkt_burst = ROVAN_MAX_PKT_BURST;
uint32_t max_rx_burst = ROVAN_MAX_PKT_BURST;
uint32_t max_tx_burst = ROVAN_MAX_PKT_BURST / 2;
// Bit n stands for port n. The mask is 0 until -p sets it, and rovan_check_config later clears the
// bits of ports that do not exist.
uint32_t enabled_port_mask;
int promiscuous_on;
int numa_on = 1;
int parse_ptype;
int per_port_pool = 1;
int rovan_lpm_on;
int rovan_em_on;
int ipv6;
uint32_t hash_entry_number = 4;
// Signal handlers may write this at any moment, so stores to it are atomic. Once start-up has
// cleared it, a 1 means stop.
volatile uint8_t force_quit;

struct ovx_ether_addr ports_eth_addr[ROVAN_MAX_PORTS];
uint64_t dest_eth_addr[ROVAN_MAX_PORTS];
struct rovan_val_eth val_eth[ROVAN_MAX_PORTS];

struct ovx_mempool *pktmbuf_pool[ROVAN_MAX_PORTS][ROVAN_MAX_SOCKETS];
// Marks the sockets whose lookup tables init_mem has built, so that further ports and lcores on
// the same socket do not build them again.
uint8_t lkp_per_socket[ROVAN_MAX_SOCKETS];

struct rovan_eventdev_params eventdev_config[ROVAN_MAX_EVENTDEV];
uint16_t nb_eventdev_params;
struct rovan_rx_adapter_config rx_adapter_config;
struct rovan_link_config link_config;
uint32_t lcore_dequeue_mode[ROVAN_MAX_LCORE];

static_assert(sizeof(port_conf.rx_adv_conf.rss_conf.rss_hf) == 8, "rss_hf is 64-bit");
static_assert(OVX_ETH_RSS_IP == 0xA38C, "the IP family of hash functions");

// Gives port p a destination address that ends in the octet p, so port 10 gets one ending in 0A;
// the two bytes behind it stay zero. Clearing the quit flag also drops a stop requested earlier,
// which is why rovan_install_signal_handlers looks at output_closed afterwards.
void rovan_init_defaults(void)
{
	__atomic_store_n(&force_quit, 0, __ATOMIC_RELAXED);
	for (uint32_t p = 0; p < ROVAN_MAX_PORTS; p++) {
		const uint8_t mac[8] = {0x02, 0, 0, 0, 0, (uint8_t)p, 0, 0};
		memcpy(&dest_eth_addr[p], mac, 8);
		memcpy(val_eth[p].b, mac, 8);
	}
}

/* ---- usage and number parsing ------------------------------------------ */

static void print_usage(const char *prgname)
{
	// The text is a printf format whose one conversion is the program name; a percent sign added
	// to it must be doubled.
	printf("%s [EAL options] -- -p PORTMASK [-P] [-E] [-L] [-e] eventdev config (eventdev, No. of event "
	       "queues, No. of event ports)\t\t\t[,(eventdev,No. of event queues,No. of event ports)] [-a] "
	       "adapter config (port, queue, queue mode, event queue, event priority,\t\teventdev)[,(port, "
	       "queue, queue mode, event queue,\t\tevent priority,eventdev)] [-l] port link config (event "
	       "port, event queue,eventdev,lcore)\t\t[,(event port,event queue,eventdev,lcore)] --config "
	       "(port,queue,lcore)[,(port,queue,lcore)] [--eth-dest=X,MM:MM:MM:MM:MM:MM] [--enable-jumbo "
	       "[--max-pkt-len PKTLEN]] [--no-numa] [--hash-entry-num] [--ipv6] [--parse-ptype] "
	       "[--disable-per-port-pool]\n\n"
	       "  -p PORTMASK: Hexadecimal bitmask of ports to configure\n"
	       "  -P : Enable promiscuous mode\n"
	       "  -E : Enable exact match\n"
	       "  -L : Enable longest prefix match (default)\n"
	       "  --config (port,queue,lcore): Rx queue configuration\n"
	       "  --eth-dest=X,MM:MM:MM:MM:MM:MM: Ethernet destination for port X\n"
	       "  --enable-jumbo: Enable jumbo frames\n"
	       "  --max-pkt-len: Under the premise of enabling jumbo,\n"
	       "                 maximum packet length in decimal (64-9600)\n"
	       "  --no-numa: Disable numa awareness\n"
	       "  --hash-entry-num: Specify the hash entry number in hexadecimal to be setup\n"
	       "  --ipv6: Set if running ipv6 packets\n"
	       "  --parse-ptype: Set to use software to analyze packet type\n"
	       "  --disable-per-port-pool: Disable separate buffer pool per port\n"
	       "  -e : Event dev configuration\n"
	       "\t(Eventdev ID,Number of event queues,Number of event ports)\n"
	       "  -a : Adapter configuration\n"
	       "\t(Ethdev Port ID,Ethdev Rx Queue ID,Ethdev Rx\tQueueID mode, Event Queue ID,\tEvent "
	       "Priority,Eventdev ID)\n"
	       "  -l : Event port and Event Queue link configuration\n"
	       "\t(Event Port ID,Event Queue ID,Eventdev ID,lcore)\n"
	       "  -b NUM: burst size for receive packet (default is 32)\n\n",
	       prgname);
}

// Callers rely on this not returning: the code after it uses the parsed value without an else
// branch.
[[noreturn]] static void refuse(const char *prgname)
{
	print_usage(prgname);
	ovx_exit(1, "Invalid ROVAN parameters\n");
}

/* strtoull would take "-1" as all bits set and give more than 32 bits:
 * a sign or a number wider than the mask is refused, not cut. */
static int64_t parse_hex32(const char *text)
{
	if (text == nullptr || text[0] == '\0')
		return -1;
	const char *digits = text;
	// strtoull skips leading blanks itself, so the sign has to be looked for behind them; a test
	// of the first character alone would miss " -1".
	while (isspace((unsigned char)*digits))
		digits++;
	if (*digits == '-')
		return -1;
	char *end = nullptr;
	errno = 0;
	unsigned long long v = strtoull(text, &end, 16);
	if (errno != 0 || end == text || *end != '\0')
		return -1;
	// Zero is refused too. The 64-bit signed result keeps 0xffffffff positive, as 4294967295, and
	// so distinct from the error value -1.
	if (v == 0 || v > 0xFFFFFFFFULL)
		return -1;
	return (int64_t)v;
}

/* Decimal, the whole text, 1 to `max`; else -1. A burst of 0 would make
 * every loop receive nothing. */
static long parse_burst_size(const char *text, uint32_t max)
{
	if (text == nullptr || text[0] == '\0')
		return -1;
	char *end = nullptr;
	errno = 0;
	long v = strtol(text, &end, 10);
	if (errno != 0 || end == text || *end != '\0' || v < 1 || (unsigned long)v > max)
		return -1;
	return v;
}

int64_t parse_portmask(const char *portmask)
{
	return parse_hex32(portmask);
}

// Hexadecimal with or without 0x, so "100" means 256 entries. The caller checks the upper limit,
// ROVAN_HASH_ENTRY_MAX.
int64_t parse_hash_entry_number(const char *hash_entry_num)
{
	return parse_hex32(hash_entry_num);
}

/* A field of a tuple: decimal, 0x hexadecimal or 0 octal, the whole field,
 * at most 255. */
static int parse_field(const char *text, uint8_t *out)
{
	char *end = nullptr;
	errno = 0;
	// Base 0 lets the prefix choose: 10 is ten, 0x10 is sixteen and 010 is eight. A field of -1
	// wraps to a huge number and fails the limit of 255.
	unsigned long v = strtoul(text, &end, 0);
	if (errno != 0 || end == text || v > 255)
		return -1;
	while (*end == ' ' || *end == '\t')
		end++;
	if (*end != '\0')
		return -1;
	*out = (uint8_t)v;
	return 0;
}

/*
 * Walks the "(a,b,...)" groups of a tuple option, calling fn with each
 * group's fields. Returns 0, or -1 for a malformed group or when fn refuses.
 */
template <typename Fn> static int for_each_tuple(const char *arg, int nb_fields, Fn fn)
{
	constexpr int MAX_FIELDS = 8;
	const char *p = arg;

	// Text outside the parentheses is ignored, so commas between groups are optional. An argument
	// without any group returns 0 and fn is not called.
	while ((p = strchr(p, '(')) != nullptr) {
		++p;
		const char *close = strchr(p, ')');
		if (close == nullptr)
			return -1;
		size_t size = (size_t)(close - p);
		char s[256];
		if (size >= sizeof(s))
			return -1;
		memcpy(s, p, size);
		s[size] = '\0';
		char *str_fld[MAX_FIELDS + 1];
		/* One token more than the fields, so that an extra field shows. */
		if (ovx_strsplit(s, (int)sizeof(s), str_fld, nb_fields + 1, ',') != nb_fields)
			return -1;
		uint8_t fld[MAX_FIELDS];
		for (int i = 0; i < nb_fields; i++)
			if (parse_field(str_fld[i], &fld[i]) != 0)
				return -1;
		// fn runs as soon as its group is read, so earlier groups are already stored when a later
		// one fails; rovan_parse_args then ends the process instead of using them.
		if (fn(fld) != 0)
			return -1;
		p = close + 1;
	}
	return 0;
}

static int parse_config(const char *q_arg)
{
	// Starting from 0 makes a repeated --config replace the earlier table. Row order is kept, and
	// init_rx_queue_count depends on it.
	nb_lcore_params = 0;
	int ret = for_each_tuple(q_arg, 3, [](const uint8_t *f) {
		if (nb_lcore_params >= ROVAN_MAX_LCORE_PARAMS) {
			printf("exceeded max number of lcore params: %hu\n", nb_lcore_params);
			return -1;
		}
		lcore_params_array[nb_lcore_params].port_id = f[0];
		lcore_params_array[nb_lcore_params].queue_id = f[1];
		lcore_params_array[nb_lcore_params].lcore_id = f[2];
		++nb_lcore_params;
		return 0;
	});
	lcore_params = lcore_params_array;
	return ret;
}

static int parse_eventdev_config(const char *arg)
{
	for (auto &e : eventdev_config) {
		e.num_eventqueue = 1;
		e.num_eventport = ROVAN_MAX_EVENTDEV;
		e.eventdev_id = 0;
	}
	// A count above 0 later makes rovan_init_ports call rovan_event_setup; while it is 0, links
	// from -l are refused.
	nb_eventdev_params = 0;
	return for_each_tuple(arg, 3, [](const uint8_t *f) {
		if (nb_eventdev_params >= ROVAN_MAX_EVENTDEV) {
			printf("exceeded max number of eventdev params: %hu\n", nb_eventdev_params);
			return -1;
		}
		struct rovan_eventdev_params *e = &eventdev_config[nb_eventdev_params];
		e->eventdev_id = f[0];
		e->num_eventqueue = f[1];
		e->num_eventport = f[2];
		++nb_eventdev_params;
		return 0;
	});
}

// Each -a adds one adapter, and each group in its argument adds one receive queue to that adapter:
// "(0,0,1,0,0,0),(0,1,1,0,0,0)" makes a single adapter with two queues. With -e and -l, in
// contrast, a repeated option starts its list over.
static int parse_adapter_config(const char *arg)
{
	uint16_t n = rx_adapter_config.nb_rx_adapter;
	if (n >= ROVAN_MAX_ADAPTER_CONF) {
		printf("exceeded max number of eventdev params: %hu\n", n);
		return -1;
	}
	// In this entry nb_rx_adapter counts queues, while the field of the same name in
	// rx_adapter_config counts adapters.
	struct rovan_rx_adapter_params *ad = &rx_adapter_config.rx_adapter[n];
	int ret = for_each_tuple(arg, 6, [ad, n](const uint8_t *f) {
		/* A configuration holds 16 queues; more would write past it. */
		if (ad->nb_rx_adapter >= ROVAN_MAX_ADAPTER_QUEUES)
			return -1;
		struct rovan_rx_adapter_queue *q = &ad->config[ad->nb_rx_adapter];
		q->eth_port_id = f[0];
		q->eth_rx_qid = f[1];
		q->sched_type = f[2];
		q->event_queue_id = f[3];
		q->event_prio = f[4];
		q->eventdev_id = f[5];
		q->adapter_id = n;
		++ad->nb_rx_adapter;
		return 0;
	});
	if (ret != 0)
		return -1;
	rx_adapter_config.nb_rx_adapter++;
	return 0;
}

static int parse_link_config(const char *arg)
{
	memset(&link_config, 0, sizeof(link_config));
	return for_each_tuple(arg, 4, [](const uint8_t *f) {
		if (link_config.nb_links >= ROVAN_MAX_LINKS) {
			printf("exceeded max number of eventdev params: %hu\n", (uint16_t)link_config.nb_links);
			return -1;
		}
		/* One dequeue-mode word per lcore: an lcore of 16 or more has none. */
		if (f[3] >= ROVAN_MAX_LCORE)
			return -1;
		struct rovan_link_params *l = &link_config.links[link_config.nb_links];
		l->event_port_id = f[0];
		l->eventq_id = f[1];
		l->eventdev_id = f[2];
		l->lcore_id = f[3];
		lcore_dequeue_mode[f[3]] = 1;
		++link_config.nb_links;
		return 0;
	});
}

static void parse_eth_dest(const char *optarg_)
{
	char *port_end = nullptr;
	errno = 0;
	unsigned long portid = strtoul(optarg_, &port_end, 10);
	// The increment runs only if a number was read. It moves port_end past the comma, so from here
	// on port_end is the address text.
	if (errno != 0 || port_end == optarg_ || *port_end++ != ',')
		ovx_exit(1, "Invalid eth-dest: %s", optarg_);
	if (portid >= ROVAN_MAX_PORTS)
		ovx_exit(1, "eth-dest: port %d >= OVX_MAX_ETHPORTS(%d)\n", (int)portid, ROVAN_MAX_PORTS);
	// Six bytes are parsed and the last two stay zero. The copy into val_eth spills those two into
	// the place of the port's own address, which init_port writes later, so options must be read
	// before ports are set up.
	uint8_t mac[8] = {0};
	if (cmdline_parse_etheraddr(nullptr, port_end, mac, 6) < 0)
		ovx_exit(1, "Invalid ethernet address: %s\n", port_end);
	memcpy(&dest_eth_addr[portid], mac, 8);
	memcpy(val_eth[portid].b, &dest_eth_addr[portid], 8);
}

/* Decimal, non-empty, wholly numeric, 64 to 9600; else -1. */
static long parse_max_pkt_len(const char *text)
{
	if (text == nullptr || text[0] == '\0')
		return -1;
	char *end = nullptr;
	errno = 0;
	long len = strtol(text, &end, 10);
	if (errno != 0 || *end != '\0' || len == 0)
		return -1;
	if (len < 64 || len > 9600)
		return -1;
	return len;
}

// Starts above 255, so that no value can equal the character of a short option in the switch of
// rovan_parse_args.
enum {
	CMD_LINE_OPT_CONFIG_NUM = 257,
	CMD_LINE_OPT_ETH_DEST_NUM,
	CMD_LINE_OPT_NO_NUMA_NUM,
	CMD_LINE_OPT_IPV6_NUM,
	CMD_LINE_OPT_ENABLE_JUMBO_NUM,
	CMD_LINE_OPT_HASH_ENTRY_NUM_NUM,
	CMD_LINE_OPT_PARSE_PTYPE_NUM,
	CMD_LINE_OPT_PARSE_PER_PORT_POOL,
};

// The null flag field makes getopt_long return the row's last field. The all-zero row ends the
// table and must stay last.
static const struct option lgopts[] = {
	{"config", 1, nullptr, CMD_LINE_OPT_CONFIG_NUM},
	{"eth-dest", 1, nullptr, CMD_LINE_OPT_ETH_DEST_NUM},
	{"no-numa", 0, nullptr, CMD_LINE_OPT_NO_NUMA_NUM},
	{"ipv6", 0, nullptr, CMD_LINE_OPT_IPV6_NUM},
	{"enable-jumbo", 0, nullptr, CMD_LINE_OPT_ENABLE_JUMBO_NUM},
	{"hash-entry-num", 1, nullptr, CMD_LINE_OPT_HASH_ENTRY_NUM_NUM},
	{"parse-ptype", 0, nullptr, CMD_LINE_OPT_PARSE_PTYPE_NUM},
	{"disable-per-port-pool", 0, nullptr, CMD_LINE_OPT_PARSE_PER_PORT_POOL},
	{nullptr, 0, nullptr, 0},
};

// Continues the scan that rovan_parse_args began: both share getopt's global position, so
// --max-pkt-len is recognised only as the option right after --enable-jumbo. Without it the
// maximum length keeps its present value.
static void parse_enable_jumbo(int argc, char **argv, const char *prgname)
{
	static const struct option lenopts[] = {
		{"max-pkt-len", 1, nullptr, 0},
		{nullptr, 0, nullptr, 0},
	};
	int option_index = 0;

	port_conf.rxmode.jumbo_frame = 1;
	printf("%s\n", "ROVAN: Jumbo frame is enabled - disabling simple TX path");
	/* The next option is consumed whatever it is; only --max-pkt-len acts. */
	if (getopt_long(argc, argv, "", lenopts, &option_index) == 0 &&
	    strncmp(lenopts[option_index].name, "max-pkt-len", 11) == 0) {
		long len = parse_max_pkt_len(optarg);
		if (len < 0) {
			printf("%s\n", "ROVAN: Invalid packet length");
			printf("ROVAN: --max-pkt-len takes a decimal length from 64 to 9600, not \"%s\"\n", optarg);
			refuse(prgname);
		}
		port_conf.rxmode.max_rx_pkt_len = (uint32_t)len;
	}
	printf("%s %u\n", "ROVAN: Set jumbo frame max packet len to ", port_conf.rxmode.max_rx_pkt_len);
}

// Stores each value as its option is met and returns how many arguments were used up. Checks that
// span several options cannot run inside the loop, since options come in any order; they follow it
// or are left to rovan_select_mode.
int rovan_parse_args(int argc, char **argv)
{
	const char *prgname = argv[0];
	int option_index = 0;
	int opt;

	// getopt keeps its position between calls, so an earlier scan in the same process would leave
	// this one starting in the middle.
	optind = 1;
	while ((opt = getopt_long(argc, argv, "p:PLEe:a:l:b:", lgopts, &option_index)) != EOF) {
		switch (opt) {
		case 'p': {
			int64_t mask = parse_portmask(optarg);
			if (mask < 0) {
				printf("%s\n", "ROVAN: Invalid portmask");
				printf("ROVAN: -p takes a hexadecimal port mask from 0x1 to 0xffffffff, not \"%s\"\n",
				       optarg);
				refuse(prgname);
			}
			enabled_port_mask = (uint32_t)mask;
			break;
		}
		case 'P':
			printf("%s\n", "ROVAN: Promiscuous mode selected");
			promiscuous_on = 1;
			break;
		case 'E':
			printf("%s\n", "ROVAN: Exact match selected");
			rovan_em_on = 1;
			break;
		case 'L':
			printf("%s\n", "ROVAN: Longest-prefix match selected");
			rovan_lpm_on = 1;
			break;
		case 'b': {
			// The limit is the current max_pkt_burst, not a constant: after -b 16, a further -b 32
			// is refused.
			long burst = parse_burst_size(optarg, max_pkt_burst);
			if (burst < 0) {
				printf("%s\n", "invalid burst size");
				printf("ROVAN: -b takes a decimal burst size from 1 to %u, not \"%s\"\n", max_pkt_burst,
				       optarg);
				refuse(prgname);
			}
			max_pkt_burst = (uint32_t)burst;
			max_rx_burst = max_pkt_burst;
			max_tx_burst = max_pkt_burst / 2;
			break;
		}
		case 'e':
			if (parse_eventdev_config(optarg) != 0) {
				printf("%s\n", "invalid event device configuration");
				refuse(prgname);
			}
			break;
		case 'a':
			if (parse_adapter_config(optarg) != 0) {
				printf("%s\n", "invalid Rx adapter configuration");
				refuse(prgname);
			}
			break;
		case 'l':
			if (parse_link_config(optarg) != 0) {
				printf("%s\n", "invalid Link configuration");
				refuse(prgname);
			}
			break;
		case CMD_LINE_OPT_CONFIG_NUM:
			if (parse_config(optarg) != 0) {
				printf("%s\n", "ROVAN: Invalid config");
				printf("%s\n", "ROVAN: --config takes groups (port,queue,lcore) of numbers from 0 to 255");
				refuse(prgname);
			}
			break;
		case CMD_LINE_OPT_ETH_DEST_NUM:
			parse_eth_dest(optarg);
			break;
		case CMD_LINE_OPT_NO_NUMA_NUM:
			printf("%s\n", "ROVAN: NUMA is disabled");
			numa_on = 0;
			break;
		case CMD_LINE_OPT_IPV6_NUM:
			printf("%s\n\n", "ROVAN: IPV6 is specified");
			ipv6 = 1;
			break;
		case CMD_LINE_OPT_ENABLE_JUMBO_NUM:
			parse_enable_jumbo(argc, argv, prgname);
			break;
		case CMD_LINE_OPT_HASH_ENTRY_NUM_NUM: {
			// Like --ipv6, this lasts only with exact match; rovan_select_mode resets both when
			// longest prefix match is in use.
			int64_t n = parse_hash_entry_number(optarg);
			if (n > 0 && n <= (int64_t)ROVAN_HASH_ENTRY_MAX) {
				hash_entry_number = (uint32_t)n;
			} else {
				printf("%s\n", "ROVAN: Invalid hash entry number");
				printf("ROVAN: --hash-entry-num takes a hexadecimal number from 0x1 to 0x%x, not \"%s\"\n",
				       ROVAN_HASH_ENTRY_MAX, optarg);
				refuse(prgname);
			}
			break;
		}
		case CMD_LINE_OPT_PARSE_PTYPE_NUM:
			printf("%s\n", "soft parse-ptype is enabled");
			parse_ptype = 1;
			break;
		case CMD_LINE_OPT_PARSE_PER_PORT_POOL:
			printf("%s\n", "per port buffer pool is enabled");
			per_port_pool = 0;
			break;
		// getopt_long answers with a question mark both for an unknown option and for a missing
		// argument, so both end here.
		default:
			/* getopt names an option it does not know, but this one only
			 * exists behind another. */
			if (optind >= 2 && strncmp(argv[optind - 1], "--max-pkt-len", 13) == 0)
				printf("%s\n", "ROVAN: --max-pkt-len needs --enable-jumbo right before it");
			refuse(prgname);
		}
	}

	/* Links without event devices put lcores into a loop that can only
	 * report that it has no events, whatever order the options came in. */
	if (link_config.nb_links > 0 && nb_eventdev_params == 0) {
		printf("%s\n", "invalid Link configuration");
		refuse(prgname);
	}

	if (optind >= 1)
		argv[optind - 1] = (char *)prgname;
	// With the arguments rovan -p 3 -P, optind ends at 4: argv[3] becomes the program name and 3
	// is returned, so argv + 3 looks like a fresh argument list.
	int ret = optind - 1;
	optind = 1;
	return ret;
}
