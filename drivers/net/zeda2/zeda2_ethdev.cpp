/*
 * The zeda2 network driver: probe and remove, the port lifecycle (configure,
 * queue set-up, start, stop, close, link) and the burst table.
 */
#include "zeda2_ethdev.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "mc_dpmng.h"
#include "ovx_cycles.h"
#include "ovx_eal.h"
#include "ovx_interrupts.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_mempool.h"
#include "ovx_pmd_info.h"
#include "ovx_zeda2_dpbp.h"
#include "ovx_zeda2_dpio.h"
#include "ovx_zeda2_mempool.h"

// Starts as the general PMD log type, so messages logged before zeda2_pmd_init_log has run, or
// after its registration failed, still carry a valid type.
int zeda2_logtype_pmd = OVX_LOGTYPE_PMD;

// Shared by all ports of the process: each probe may rewrite it from ZEDA2_RX_TAILDROP_SIZE, and
// zeda2_dev_rx_queue_setup reads it at set-up time, so a later change does not reach queues
// already set up.
uint32_t td_threshold = ZEDA2_RX_TAILDROP_DEFAULT;
int32_t zeda2_enable_ts;
uint32_t zeda2_filter_type;

/* ---- the burst table -------------------------------------------------- */

uint16_t dummy_dev_rx(void *, struct ovx_mbuf **, uint16_t)
{
	// No frames, whatever the queue: a polling caller sees an empty queue.
	return 0;
}

// Accepts no frame, so the caller keeps ownership of every buffer it offered. Besides filling the
// table before registration, it is what zeda2_dev_set_link_down installs to stop transmission.
uint16_t dummy_dev_tx(void *, struct ovx_mbuf **, uint16_t)
{
	return 0;
}

namespace {

// The table starts with callable placeholders, so a port probed before the real functions are
// registered has no null burst pointer. free_eqresp_buf is the one entry that may be null.
zeda2_bursts g_bursts = {
	.prefetch_rx = dummy_dev_rx,
	.rx = dummy_dev_rx,
	.loopback_rx = dummy_dev_rx,
	.tx = dummy_dev_tx,
	.tx_ordered = dummy_dev_tx,
	.free_eqresp_buf = nullptr,
};

} // namespace

// Merges instead of replacing: a null member leaves the current entry alone, so several callers
// can each supply their part. An entry can therefore not be set back to null here. Ports hold
// copies of the pointers: a new receive function does not reach a port already probed, while the
// transmit function is read again on the next link up.
void zeda2_set_bursts(const struct zeda2_bursts *b)
{
	if (b->prefetch_rx != nullptr)
		g_bursts.prefetch_rx = b->prefetch_rx;
	if (b->rx != nullptr)
		g_bursts.rx = b->rx;
	if (b->loopback_rx != nullptr)
		g_bursts.loopback_rx = b->loopback_rx;
	if (b->tx != nullptr)
		g_bursts.tx = b->tx;
	if (b->tx_ordered != nullptr)
		g_bursts.tx_ordered = b->tx_ordered;
	if (b->free_eqresp_buf != nullptr)
		g_bursts.free_eqresp_buf = b->free_eqresp_buf;
}

const struct zeda2_bursts *zeda2_get_bursts(void)
{
	// This is the live table, not a copy: a later zeda2_set_bursts shows through the pointer.
	return &g_bursts;
}

bool zeda2_is_own_rx(eth_rx_burst_t fn)
{
	// Compares with the table as it is now. While an entry is still a placeholder, dummy_dev_rx
	// counts as one of the driver's own functions too.
	return fn != nullptr && (fn == g_bursts.prefetch_rx || fn == g_bursts.rx || fn == g_bursts.loopback_rx);
}

void ovx_pmd_zeda2_set_timestamp(int enable)
{
	zeda2_enable_ts = enable;
}

OVX_INIT(zeda2_pmd_init_log)
{
	const int t = ovx_log_register("pmd.net.zeda2");
	// A negative result keeps the general type set at the definition; the level is then not
	// changed either.
	if (t >= 0) {
		zeda2_logtype_pmd = t;
		ovx_log_set_level(uint32_t(t), OVX_LOG_NOTICE);
	}
}

/* ---- lifecycle -------------------------------------------------------- */

namespace {

/* The tail-drop threshold is a 32-bit byte count (0 turns tail drop off).
 * strtoul would read "abc" and "" as 0, which silently turns it off, and
 * "-1" as 4 GiB. */
bool taildrop_from_env(const char *text)
{
	// The digit loop would accept an empty text as 0, which means tail drop off, so it is refused
	// first.
	if (*text == '\0')
		return false;
	uint64_t v = 0;
	for (const char *c = text; *c != '\0'; c++) {
		if (*c < '0' || *c > '9')
			return false;
		v = v * 10 + uint64_t(*c - '0');
		// Checked after each digit, so v is at most UINT32_MAX before the next multiplication and
		// v * 10 + 9 cannot overflow 64 bits. "4294967295" passes; "4294967296" is refused at its
		// last digit, and a longer number as soon as it goes over.
		if (v > UINT32_MAX)
			return false;
	}
	// Stored only once the whole text has passed, so a refused text leaves the threshold as it
	// was.
	td_threshold = uint32_t(v);
	return true;
}

/* The whole link record as one 64-bit exchange (the interrupt thread
 * writes it too). */
void link_exchange(ovx_eth_dev *dev, const ovx_eth_link &link)
{
	ovx_eth_link_store(dev, &link);
}

void link_clear(ovx_eth_dev *dev)
{
	ZEDA2_PMD_LOG(DEBUG, "zeda2_dev_atomic_write_link_status(): >>\n");
	// zeda2_dev_link_update reads a zeroed record as down at speed 0, so the next link that is up
	// counts as a change.
	link_exchange(dev, ovx_eth_link{});
}

void set_tx_burst(ovx_eth_dev *dev, eth_tx_burst_t fn)
{
	// Other threads may be calling through this pointer, so it is stored in one piece. The relaxed
	// order does not wait for them: a burst already running finishes in the old function.
	__atomic_store_n(&dev->tx_burst, fn, __ATOMIC_RELAXED);
}

// An all-zero address is how choose_mac recognizes that the DPNI has none to offer.
bool all_zero(const uint8_t a[6])
{
	static const uint8_t z[6] = {};
	return memcmp(a, z, 6) == 0;
}

/* Frees the queue block and what its records hold. */
void free_queues(zeda2_dev_priv *priv)
{
	// Returns early when the probe failed before its queue step. After a first pass the counts
	// stay but the pointers are null, so a second call finds nothing to release.
	if (priv->nb_rx_queues + priv->nb_tx_queues == 0 && priv->rxqs[0] == nullptr && priv->txqs[0] == nullptr)
		return;
	// All records of the port are one allocation, receive records first, and both arrays are
	// filled from index 0. The first record found is therefore the start of the block: rxqs[0], or
	// txqs[0] on a port with no receive queues.
	zeda2_queue *block = nullptr;
	// Walks the full array and not just the port's count, because alloc_queues can stop part-way
	// and leave the rest null.
	for (unsigned i = 0; i < ZEDA2_MAX_RX_QUEUES; i++) {
		zeda2_queue *q = priv->rxqs[i];
		if (q == nullptr)
			continue;
		if (block == nullptr)
			block = q;
		if (q->q_storage != nullptr) {
			zeda2_free_dq_storage(q->q_storage->dq_storage);
			ovx_free(q->q_storage);
			q->q_storage = nullptr;
		}
		priv->rxqs[i] = nullptr;
	}
	for (unsigned i = 0; i < ZEDA2_MAX_TX_QUEUES; i++) {
		zeda2_queue *q = priv->txqs[i];
		if (q == nullptr)
			continue;
		if (block == nullptr)
			block = q;
		ovx_free(q->cscn);
		q->cscn = nullptr;
		priv->txqs[i] = nullptr;
	}
	// Freed last: the loops above read the storage pointers out of the records in this block.
	ovx_free(block);
}

/* Probe step 7: the queue block, receive queues first. -1 on failure,
 * with nothing of the step kept. */
int alloc_queues(ovx_eth_dev *dev, zeda2_dev_priv *priv)
{
	const unsigned nrx = priv->nb_rx_queues, ntx = priv->nb_tx_queues;
	// A DPNI with no queues is no failure. The port then has no records, and the queue set-up
	// functions refuse every index.
	if (nrx + ntx == 0)
		return 0;
	auto *block = static_cast<zeda2_queue *>(ovx_zmalloc(nullptr, sizeof(zeda2_queue) * (nrx + ntx), OVX_CACHE_LINE_SIZE));
	if (block == nullptr) {
		ZEDA2_PMD_LOG(ERR, "Memory allocation failed for rx/tx queues\n");
		ZEDA2_PMD_LOG(ERR, "Queue allocation Failed\n");
		return -1;
	}
	// Queues per traffic class. With 8 queues in 2 classes d is 4, so queue 5 becomes class 5 / 4
	// = 1, flow 5 % 4 = 1. Queues of one class are thus neighbours in the array.
	const unsigned d = priv->rx_tc_count != 0 ? nrx / priv->rx_tc_count : 1;
	bool ok = true;
	for (unsigned j = 0; j < nrx && ok; j++) {
		zeda2_queue *q = &block[j];
		// Entered in the array before its storage is allocated: if that allocation fails,
		// free_queues can still reach this record and, through it, the block.
		priv->rxqs[j] = q;
		q->eth_data = dev->data;
		q->tc_index = uint8_t(j / d);
		q->flow_id = uint16_t(j % d);
		q->q_storage = static_cast<zeda2_queue_storage *>(
			ovx_zmalloc("dq_storage", sizeof(zeda2_queue_storage), OVX_CACHE_LINE_SIZE));
		ok = q->q_storage != nullptr && zeda2_alloc_dq_storage(q->q_storage->dq_storage) == 0;
	}
	for (unsigned t = 0; t < ntx && ok; t++) {
		zeda2_queue *q = &block[nrx + t];
		priv->txqs[t] = q;
		// 0xFFFF marks a transmit queue the DPNI has not been told about yet;
		// zeda2_dev_tx_queue_setup tests it and sets 0 once the queue command succeeds.
		q->flow_id = 0xFFFF;
		q->eth_data = dev->data;
		// The DPNI writes the queue's congestion state here, so the area is its own allocation and
		// must live until the DPNI is reset.
		q->cscn = ovx_zmalloc(nullptr, ZEDA2_CSCN_SIZE, 16);
		ok = q->cscn != nullptr;
	}
	if (!ok) {
		free_queues(priv);
		ZEDA2_PMD_LOG(ERR, "Queue allocation Failed\n");
		return -1;
	}
	return 0;
}

/* The default address of probe step 8 into `def`: the physical port's, the
 * primary one, or a random locally administered unicast address set as
 * primary. 0, or the failed command's result. */
int choose_mac(zeda2_dev_priv *priv, uint8_t def[6])
{
	uint8_t port[6] = {}, prime[6] = {};
	int r = dpni_get_port_mac_addr(priv->dpni, 0, priv->token, port);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "DPNI get physical port MAC failed: %d\n", r);
		return r;
	}
	r = dpni_get_primary_mac_addr(priv->dpni, 0, priv->token, prime);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "DPNI get Prime port MAC failed: %d\n", r);
		return r;
	}
	// Stays null when the primary address is already the chosen one, and then no set command is
	// sent.
	const uint8_t *set = nullptr;
	if (!all_zero(port)) {
		memcpy(def, port, 6);
		// The physical port's address wins. The primary one is rewritten only if it differs, so
		// the DPNI and entry 0 of the MAC table agree.
		if (memcmp(port, prime, 6) != 0)
			set = port;
	} else if (!all_zero(prime)) {
		memcpy(def, prime, 6);
	} else {
		const uint32_t a = uint32_t(lrand48()), b = uint32_t(lrand48());
		// Clearing bit 0 makes the address unicast, setting bit 1 makes it locally administered: a
		// random byte 0x35 becomes 0x34, then 0x36.
		def[0] = uint8_t(((a >> 8) & ~0x01U) | 0x02U);
		def[1] = uint8_t(a >> 16);
		def[2] = uint8_t(a >> 24);
		def[3] = uint8_t(b >> 8);
		def[4] = uint8_t(b >> 16);
		def[5] = uint8_t(b >> 24);
		set = def;
	}
	if (set != nullptr) {
		r = dpni_set_primary_mac_addr(priv->dpni, 0, priv->token, set);
		if (r != 0) {
			ZEDA2_PMD_LOG(ERR, "Unable to set MAC Address: %d\n", r);
			return r;
		}
	}
	return 0;
}

/* Probe step 8: the MAC table, its entry 0 the default address. */
int settle_mac(ovx_eth_dev *dev, zeda2_dev_priv *priv)
{
	const size_t bytes = size_t(priv->mac_filter_entries) * OVX_ETHER_ADDR_LEN;
	// Room for at least one address even if the DPNI reports no filter entries, because entry 0 is
	// written below in any case.
	dev->data->mac_addrs = static_cast<ovx_ether_addr *>(ovx_zmalloc("dpni", OVX_MAX(bytes, size_t(OVX_ETHER_ADDR_LEN)), 0));
	if (dev->data->mac_addrs == nullptr) {
		ZEDA2_PMD_LOG(ERR, "Failed to allocate %d bytes needed to store MAC addresses\n", int(bytes));
		return -ENOMEM;
	}
	uint8_t def[6] = {};
	if (choose_mac(priv, def) != 0) {
		ZEDA2_PMD_LOG(ERR, "Unable to fetch MAC Address for device\n");
		ovx_free(dev->data->mac_addrs);
		// Set to null because the failed probe goes on to zeda2_dev_uninit, which frees this
		// pointer again.
		dev->data->mac_addrs = nullptr;
		return -1;
	}
	memcpy(dev->data->mac_addrs[0].addr_bytes, def, 6);
	return 0;
}

/* Probe step 11: the buffers the flow-rule code serializes its profiles into. */
int alloc_classification(zeda2_dev_priv *priv)
{
	memset(&priv->qos_key_cfg, 0, sizeof(priv->qos_key_cfg));
	priv->qos_extract_param = static_cast<uint8_t *>(ovx_zmalloc(nullptr, DPKG_KEY_IMAGE_SIZE, 64));
	if (priv->qos_extract_param == nullptr) {
		ZEDA2_PMD_LOG(ERR, " Error(%d) in allocation resources for flow  classificaiton \n", 0);
		return -ENOMEM;
	}
	// A failure part-way returns with the earlier buffers still held; dev_init then calls
	// zeda2_dev_uninit, whose free_classification releases them.
	for (unsigned tc = 0; tc < ZEDA2_MAX_TCS; tc++) {
		memset(&priv->fs_key_cfg[tc], 0, sizeof(priv->fs_key_cfg[tc]));
		priv->fs_extract_param[tc] = static_cast<uint8_t *>(ovx_zmalloc(nullptr, DPKG_KEY_IMAGE_SIZE, 64));
		if (priv->fs_extract_param[tc] == nullptr) {
			ZEDA2_PMD_LOG(ERR, " Error(%d) in allocation resources for flow classificaiton\n", 0);
			return -ENOMEM;
		}
	}
	return 0;
}

/* Loads and enables the soft parser (destination 0: the ingress parser). */
int soft_parser(zeda2_dev_priv *priv)
{
	priv->ss_iova = 0;
	priv->ss_param_iova = 0;
	priv->ss_offset = ZEDA2_SOFT_PARSER_OFFSET;
	int r = zeda2_eth_load_wriop_soft_parser(priv, 0);
	if (r < 0) {
		ZEDA2_PMD_LOG(ERR, " Error(%d) in loading softparser\n\n", r);
		return r;
	}
	r = zeda2_eth_enable_wriop_soft_parser(priv, 0);
	if (r < 0) {
		ZEDA2_PMD_LOG(ERR, " Error(%d) in enabling softparser\n\n", r);
		return r;
	}
	return 0;
}

// Works after a complete, partial or skipped alloc_classification: the private data starts zeroed,
// so buffers never allocated are null, and the pointers are cleared once freed.
void free_classification(zeda2_dev_priv *priv)
{
	for (unsigned tc = 0; tc < ZEDA2_MAX_TCS; tc++) {
		ovx_free(priv->fs_extract_param[tc]);
		priv->fs_extract_param[tc] = nullptr;
	}
	ovx_free(priv->qos_extract_param);
	priv->qos_extract_param = nullptr;
}

/*
 * Whether the DPNI's queue attributes fit the port's records: the receive
 * queue count is 8 bits and there are 128 receive and 16 transmit records
 * and 8 traffic-class key profiles. A DPNI beyond that would wrap the count
 * or write past the arrays, so the port is refused.
 */
bool attributes_fit(const dpni_attr &attr)
{
	// Multiplied as unsigned, before any narrowing. 8 classes of 32 queues give 256, which an
	// 8-bit count would store as 0; here it is over the limit of 128 and the port is refused.
	const unsigned nrx = unsigned(attr.num_rx_tcs) * attr.num_queues;
	if (attr.num_rx_tcs > ZEDA2_MAX_TCS || nrx > ZEDA2_MAX_RX_QUEUES || attr.num_tx_tcs > ZEDA2_MAX_TX_QUEUES) {
		ZEDA2_PMD_LOG(ERR,
			      "DPNI attributes do not fit the port: %u rx traffic classes x %u queues (at most %u "
			      "queues in %u classes), %u tx traffic classes (at most %u)\n",
			      attr.num_rx_tcs, attr.num_queues, ZEDA2_MAX_RX_QUEUES, ZEDA2_MAX_TCS, attr.num_tx_tcs,
			      ZEDA2_MAX_TX_QUEUES);
		return false;
	}
	return true;
}

// Declared ahead because dev_init undoes its failed steps through it.
int zeda2_dev_uninit(ovx_eth_dev *dev);

/* Probe steps 4 to 12 in the primary; the port and its private data exist. */
int dev_init(ovx_eth_dev *dev, ovx_zeda2_device *zdev)
{
	zeda2_dev_priv *priv = zeda2_priv(dev);
	auto *io = static_cast<mc_io *>(ovx_zmalloc(nullptr, sizeof(mc_io), 0));
	if (io == nullptr) {
		ZEDA2_PMD_LOG(ERR, "Memory allocation failed for dpni device\n");
		return -1;
	}
	io->regs = ovx_mcp_ptr_list != nullptr ? ovx_mcp_ptr_list[0] : nullptr;
	const int hw_id = zdev->object_id;
	uint16_t token = 0;
	// Until the open succeeds priv->dpni stays null, and zeda2_dev_uninit would refuse such a
	// port. So this failure path frees the handle itself.
	int r = dpni_open(io, 0, hw_id, &token);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Failure in opening dpni@%d with err code %d\n", hw_id, r);
		ovx_free(io);
		return -1;
	}
	/* From here on a failure closes the DPNI again through uninit. */
	priv->dpni = io;
	// The token of this open goes with every later command to the DPNI, including the close.
	priv->token = token;
	priv->dpni_id = hw_id;
	// Clears what an earlier user of the object may have configured, before its attributes are
	// read and settings are made.
	r = dpni_reset(io, 0, token);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Failure cleaning dpni@%d with err code %d\n", hw_id, r);
		zeda2_dev_uninit(dev);
		return r;
	}
	dpni_attr attr{};
	r = dpni_get_attributes(io, 0, token, &attr);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Failure in get dpni@%d attribute, err code %d\n", hw_id, r);
		zeda2_dev_uninit(dev);
		return r;
	}
	// Has to come before the counts are stored: the receive count below is cut to 8 bits, and
	// alloc_queues indexes fixed arrays with both counts. On refusal the counts are still 0, so
	// uninit has no queues to free.
	if (!attributes_fit(attr)) {
		zeda2_dev_uninit(dev);
		return -EINVAL;
	}
	priv->rx_tc_count = attr.num_rx_tcs;
	priv->nb_rx_queues = attr.num_rx_tcs != 0 ? uint8_t(attr.num_rx_tcs * attr.num_queues) : 0;
	// One transmit queue per transmit class, which is why zeda2_dev_tx_queue_setup can pass the
	// queue index as the class.
	priv->nb_tx_queues = attr.num_tx_tcs;
	ZEDA2_PMD_DEBUG("RX-TC= %d, nb_rx_queues= %d, nb_tx_queues=%d\n", priv->rx_tc_count, priv->nb_rx_queues,
			priv->nb_tx_queues);
	priv->options = attr.options;
	priv->mac_filter_entries = attr.mac_filter_entries;
	priv->vlan_filter_entries = attr.vlan_filter_entries;
	priv->flags = 0;

	// Only the presence of the variable counts: setting it to "0" turns congestion control off as
	// well. The other switches tested with getenv alone work the same way.
	if (getenv("ZEDA2_TX_CGR_OFF") != nullptr) {
		priv->flags |= ZEDA2_TX_CGR_OFF;
		ZEDA2_PMD_LOG(INFO, "Disable the tx congestion control support\n");
	}
	// An unset variable leaves the threshold alone. An unusable text puts the default back, and
	// the port still comes up.
	if (const char *td = getenv("ZEDA2_RX_TAILDROP_SIZE"); td != nullptr && !taildrop_from_env(td)) {
		td_threshold = ZEDA2_RX_TAILDROP_DEFAULT;
		ZEDA2_PMD_LOG(ERR,
			      "ZEDA2_RX_TAILDROP_SIZE \"%s\" is not a byte count of 0 to %u; RX tail drop keeps its default of %u bytes\n",
			      td, UINT32_MAX, td_threshold);
	}
	ZEDA2_PMD_DEBUG("RX tail drop is %u bytes\n", td_threshold);
	if (getenv("ZEDA2_PARSE_ERR_DROP") != nullptr) {
		priv->flags |= ZEDA2_PARSE_ERR_DROP;
		ZEDA2_PMD_LOG(INFO, "Drop parse error packets in hw\n");
	}

	if (alloc_queues(dev, priv) != 0) {
		zeda2_dev_uninit(dev);
		return -1;
	}
	r = settle_mac(dev, priv);
	if (r != 0) {
		zeda2_dev_uninit(dev);
		return r;
	}

	// Transmit and confirmation buffers share this layout. The receive layout is not set here but
	// in zeda2_attach_bp_list, when a queue brings its pool.
	dpni_buffer_layout layout{};
	layout.options = 4; /* frame status */
	layout.pass_frame_status = 1;
	r = dpni_set_buffer_layout(io, 0, token, DPNI_QUEUE_TX, &layout);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Error (%d) in setting tx buffer layout\n", r);
		zeda2_dev_uninit(dev);
		return r;
	}
	r = dpni_set_buffer_layout(io, 0, token, DPNI_QUEUE_TX_CONFIRM, &layout);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Error (%d) in setting tx-conf buffer layout\n", r);
		zeda2_dev_uninit(dev);
		return r;
	}

	// The functions are copied into the port here. The two environment switches below then replace
	// the receive function; loopback is tested last and wins when both are set.
	const zeda2_bursts *b = zeda2_get_bursts();
	dev->dev_ops = &zeda2_ethdev_ops;
	dev->rx_burst = b->prefetch_rx;
	dev->tx_burst = b->tx;
	ovx_kyrmc_vfio_dmamap();
	if (getenv("ZEDA2_NO_PREFETCH_RX") != nullptr) {
		dev->rx_burst = b->rx;
		ZEDA2_PMD_LOG(INFO, "No Prefetch RX Mode enabled\n");
	}
	if (getenv("ZEDA2_LOOPBACK") != nullptr) {
		dev->rx_burst = b->loopback_rx;
		ZEDA2_PMD_LOG(INFO, "Loopback mode\n");
	}

	r = alloc_classification(priv);
	if (r != 0) {
		zeda2_dev_uninit(dev);
		return r;
	}
	if (getenv("ZEDA2_ENABLE_SOFT_PARSER") != nullptr) {
		r = soft_parser(priv);
		if (r != 0) {
			zeda2_dev_uninit(dev);
			return r;
		}
	}
	ZEDA2_GENERIC_LOG(INFO, "%s: netdev created\n", dev->data->name);
	return 0;
}

int zeda2_dev_uninit(ovx_eth_dev *dev)
{
	// The DPNI handle, the queues and the tables belong to the primary process; a secondary leaves
	// them untouched.
	if (ovx_eal_process_type() != OVX_PROC_PRIMARY)
		return 0;
	zeda2_dev_priv *priv = zeda2_priv(dev);
	// A null handle is the mark of a closed port. It keeps a second call from freeing anything
	// twice.
	if (priv->dpni == nullptr) {
		ZEDA2_PMD_LOG(NOTICE, "Already closed or not started\n");
		return -1;
	}
	// Comes before the memory is freed, because the DPNI has been given the addresses of queue
	// records and congestion areas. A failure is logged and the teardown goes on, but the link
	// record is then left as it was.
	int r = dpni_reset(priv->dpni, 0, priv->token);
	if (r != 0)
		ZEDA2_PMD_LOG(ERR, "Failure cleaning dpni device: err=%d\n", r);
	else
		link_clear(dev);
	free_queues(priv);
	ovx_free(dev->data->mac_addrs);
	dev->data->mac_addrs = nullptr;
	r = dpni_close(priv->dpni, 0, priv->token);
	if (r != 0)
		ZEDA2_PMD_LOG(ERR, "Failure closing dpni device with err code %d\n", r);
	// Only after the close, which still sends its command through this handle.
	ovx_free(priv->dpni);
	priv->dpni = nullptr;
	free_classification(priv);
	dev->rx_burst = nullptr;
	dev->tx_burst = nullptr;
	dev->dev_ops = nullptr;
	ZEDA2_PMD_LOG(INFO, "%s: netdev deleted\n", dev->data->name);
	return 0;
}

/* ---- operations of the lifecycle -------------------------------------- */

int zeda2_eth_dev_configure(ovx_eth_dev *dev)
{
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = zeda2_priv(dev);
	if (priv->dpni == nullptr) {
		ZEDA2_PMD_LOG(ERR, "dpni is NULL\n");
		return -EINVAL;
	}
	const ovx_eth_conf &conf = dev->data->conf;
	int r;
	// Without the jumbo flag no length is sent and the DPNI keeps the limit it has. A length over
	// ZEDA2_MAX_RX_PKTLEN is refused before any command goes out.
	if (conf.rxmode.jumbo_frame) {
		if (conf.rxmode.max_rx_pkt_len > ZEDA2_MAX_RX_PKTLEN)
			return -1;
		r = dpni_set_max_frame_length(priv->dpni, 0, priv->token, uint16_t(conf.rxmode.max_rx_pkt_len));
		if (r != 0) {
			ZEDA2_PMD_LOG(ERR, "Unable to set mtu. check config\n");
			return r;
		}
	}
	if (conf.rxmode.mq_mode == OVX_ETH_MQ_RX_RSS) {
		// Spreads over dev->data->nb_rx_queues, so the configured queue count must already be in
		// the port's data when this runs. In other modes the distribution is left as it is.
		r = zeda2_setup_flow_dist(dev, conf.rx_adv_conf.rss_conf.rss_hf);
		if (r != 0) {
			ZEDA2_PMD_LOG(ERR, "Unable to set flow distribution.Check queue config\n");
			return r;
		}
	}
	// One setting drives both receive checksums. The two transmit offloads further down are
	// switched on regardless of the configuration.
	const uint32_t csum = conf.rxmode.hw_ip_checksum ? 1 : 0;
	r = dpni_set_offload(priv->dpni, 0, priv->token, ZEDA2_OFL_RX_L3_CSUM, csum);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Error to set RX l3 csum:Error = %d\n", r);
		return r;
	}
	r = dpni_set_offload(priv->dpni, 0, priv->token, ZEDA2_OFL_RX_L4_CSUM, csum);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Error to get RX l4 csum:Error = %d\n", r);
		return r;
	}
	r = dpni_set_offload(priv->dpni, 0, priv->token, ZEDA2_OFL_TX_L3_CSUM, 1);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Error to set TX l3 csum:Error = %d\n", r);
		return r;
	}
	r = dpni_set_offload(priv->dpni, 0, priv->token, ZEDA2_OFL_TX_L4_CSUM, 1);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Error to get TX l4 csum:Error = %d\n", r);
		return r;
	}
	if (zeda2_svr_family == ZEDA2_FAMILY_QV2280) {
		/* Received frames carry their hash in the flow context. */
		r = dpni_set_offload(priv->dpni, 0, priv->token, ZEDA2_OFL_FLCTYPE_HASH, 1);
		if (r != 0) {
			ZEDA2_PMD_LOG(ERR, "Error setting FLCTYPE: Err = %d\n", r);
			return r;
		}
	}
	if (conf.rxmode.hw_vlan_filter)
		zeda2_vlan_offload_set(dev, OVX_ETH_VLAN_FILTER_MASK);
	// The result is dropped on purpose: -1 also means that nothing changed, which is no reason to
	// fail the configuration.
	zeda2_dev_link_update(dev, 0);
	return 0;
}

} // namespace

namespace {

/* The pool's handler is the zeda2 one: only then is its private data a
 * zeda2_bp_info whose id names an entry of the buffer-pool table. */
bool is_zeda2_pool(const ovx_mempool *mp)
{
	// The index is checked against the registered handlers before it is used on the table.
	if (mp == nullptr || mp->ops_index < 0 || mp->ops_index >= int32_t(ovx_mempool_ops_table.num_ops))
		return false;
	// Compared by name, since a handler's index depends on the order of registration.
	return strcmp(ovx_mempool_ops_table.ops[mp->ops_index].name, "zeda2") == 0;
}

// Checks the queue and pool, attaches the pool to the DPNI if needed, programs the queue and its
// tail drop, and publishes the record last. The descriptor count and the NUMA node are ignored.
int zeda2_dev_rx_queue_setup(ovx_eth_dev *dev, uint16_t rx_queue_id, uint16_t, unsigned, const ovx_eth_rxconf *rx_conf,
			     ovx_mempool *mb_pool)
{
	zeda2_dev_priv *priv = zeda2_priv(dev);
	ZEDA2_PMD_DEBUG("dev =%p, queue =%d, pool = %p, conf =%p\n", static_cast<void *>(dev), rx_queue_id,
			static_cast<void *>(mb_pool), static_cast<const void *>(rx_conf));
	if (priv->dpni == nullptr) {
		ZEDA2_PMD_LOG(ERR, "dpni is NULL\n");
		return -EINVAL;
	}
	if (rx_queue_id >= priv->nb_rx_queues || priv->rxqs[rx_queue_id] == nullptr) {
		ZEDA2_PMD_LOG(ERR, "Invalid rx queue %u (the port has %u)\n", rx_queue_id, priv->nb_rx_queues);
		return -EINVAL;
	}
	if (!is_zeda2_pool(mb_pool)) {
		ZEDA2_PMD_LOG(ERR, "Pool %s of rx queue %u is not a zeda2 pool\n",
			      mb_pool != nullptr ? mb_pool->name : "(null)", rx_queue_id);
		return -EINVAL;
	}
	const auto *info = static_cast<const zeda2_bp_info *>(mb_pool->pool_data);
	// The pool's id is checked against the table size before it indexes the table, and the entry
	// must have a buffer pool list, which is what gets attached.
	if (ovx_zeda2_bpid_info == nullptr || info == nullptr || info->bpid >= ZEDA2_MAX_BPID ||
	    ovx_zeda2_bpid_info[info->bpid].bp_list == nullptr) {
		ZEDA2_PMD_LOG(ERR, "Pool %s has no configured buffer pool\n", mb_pool->name);
		return -EINVAL;
	}
	zeda2_bp_list *bpl = ovx_zeda2_bpid_info[info->bpid].bp_list;
	// The attachment is per port, not per queue: further queues with the same pool find it in
	// priv->bp_list and send no layout or pool command.
	if (priv->bp_list == nullptr || priv->bp_list->mp != mb_pool) {
		int r = zeda2_attach_bp_list(priv, bpl);
		if (r != 0)
			return r;
	}
	zeda2_queue *q = priv->rxqs[rx_queue_id];
	q->mb_pool = mb_pool;
	q->bp_array = ovx_zeda2_bpid_info;

	// The same flow number alloc_queues gave the record: queue 5 of 8 in 2 classes is flow 5 % (8
	// / 2) = 1. The divisors cannot be 0, because an index below nb_rx_queues means there is at
	// least one class with at least one queue.
	const uint8_t flow = uint8_t(rx_queue_id % (priv->nb_rx_queues / priv->rx_tc_count));
	dpni_queue cfg{};
	uint8_t options = ZEDA2_QUEUE_OPT_USER_CTX;
	// The DPNI keeps the record's address as the queue's context, so the record must neither move
	// nor be freed before the DPNI is reset.
	cfg.user_context = uint64_t(uintptr_t(q));
	if (zeda2_svr_family != 0x87010000u) {
		options |= ZEDA2_QUEUE_OPT_FLC;
		cfg.flc.stash_control = 1;
		// When ZEDA2_DATA_STASHING_OFF is present the mask below turns 0x10 into 0 and 0x14 into
		// 0x04, so the remaining stash bits are kept.
		cfg.flc.value = zeda2_svr_family == ZEDA2_FAMILY_QV2280 ? 0x10 : 0x14;
		/* bits 4 and 5 of the stash control: data stashing */
		if (getenv("ZEDA2_DATA_STASHING_OFF") != nullptr)
			cfg.flc.value &= ~uint64_t(0x30);
	}
	int r = dpni_set_queue(priv->dpni, 0, priv->token, DPNI_QUEUE_RX, q->tc_index, flow, options, &cfg);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Error in setting the rx flow: = %d\n", r);
		return -1;
	}
	// Sent even when the threshold is 0: the zeroed record then turns off any tail drop the queue
	// still has.
	dpni_taildrop td{};
	if (td_threshold != 0) {
		ZEDA2_PMD_DEBUG("Enabling Early Drop on queue = %d\n", rx_queue_id);
		td.enable = 1;
		td.units = 0; /* bytes */
		td.threshold = td_threshold;
		td.oal = ZEDA2_TAILDROP_OAL;
	}
	r = dpni_set_taildrop(priv->dpni, 0, priv->token, 0 /* the queue */, DPNI_QUEUE_RX, q->tc_index, flow, &td);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Error in setting taildrop. err=(%d)\n", r);
		return -1;
	}
	// Only a fully programmed queue reaches the port's array; zeda2_dev_start skips slots that are
	// null.
	dev->data->rx_queues[rx_queue_id] = q;
	return 0;
}

int zeda2_dev_tx_queue_setup(ovx_eth_dev *dev, uint16_t tx_queue_id, uint16_t, unsigned, const ovx_eth_txconf *)
{
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = zeda2_priv(dev);
	if (priv->dpni == nullptr) {
		ZEDA2_PMD_LOG(ERR, "dpni is NULL\n");
		return -EINVAL;
	}
	if (tx_queue_id >= priv->nb_tx_queues || priv->txqs[tx_queue_id] == nullptr) {
		ZEDA2_PMD_LOG(ERR, "Invalid tx queue %u (the port has %u)\n", tx_queue_id, priv->nb_tx_queues);
		return -EINVAL;
	}
	zeda2_queue *q = priv->txqs[tx_queue_id];
	// A queue the DPNI already accepted is just published again, with no further command.
	if (q->flow_id != 0xFFFF) {
		dev->data->tx_queues[tx_queue_id] = q;
		return 0;
	}
	dpni_queue cfg{};
	// The queue index is passed as the traffic class and the flow is 0, one class for each
	// transmit queue.
	int r = dpni_set_queue(priv->dpni, 0, priv->token, DPNI_QUEUE_TX, uint8_t(tx_queue_id), 0, 0, &cfg);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Error in setting the tx flow: tc_id=%d, flow=%d err=%d\n", tx_queue_id, 0, r);
		return -1;
	}
	q->flow_id = 0;
	// The confirmation mode applies to the whole DPNI and takes no queue, so it is sent with queue
	// 0 only.
	if (tx_queue_id == 0) {
		r = dpni_set_tx_confirmation_mode(priv->dpni, 0, priv->token, 2 /* disabled */);
		if (r != 0) {
			ZEDA2_PMD_LOG(ERR, "Error in set tx conf mode settings: err=%d\n", r);
			return -1;
		}
	}
	q->tc_index = uint8_t(tx_queue_id);
	if (!(priv->flags & ZEDA2_TX_CGR_OFF)) {
		// Cleared before the DPNI learns the address, so no congestion state from earlier use is
		// read as current.
		memset(q->cscn, 0, ZEDA2_CSCN_SIZE);
		dpni_congestion_notification_cfg cn{};
		cn.units = 1; /* frames */
		cn.threshold_entry = ZEDA2_CG_ENTRY_THRESHOLD;
		cn.threshold_exit = ZEDA2_CG_EXIT_THRESHOLD;
		cn.message_ctx = 0;
		// A virtual address given as an IO address; this relies on the OVX_IOVA_VA check in
		// ovx_zeda2_probe.
		cn.message_iova = uint64_t(uintptr_t(q->cscn));
		cn.dest_cfg.dest_type = 0; /* none */
		cn.notification_mode = 7;  /* write the state on entry and exit */
		r = dpni_set_congestion_notification(priv->dpni, 0, priv->token, DPNI_QUEUE_TX, uint8_t(tx_queue_id), &cn);
		if (r != 0) {
			ZEDA2_PMD_LOG(ERR, "Error in setting tx congestion notification: err=%d\n", r);
			return r;
		}
	}
	// Copied into the queue, so a handler registered after this point does not reach it.
	q->free_eqresp_buf = zeda2_get_bursts()->free_eqresp_buf;
	dev->data->tx_queues[tx_queue_id] = q;
	return 0;
}

// Nothing to free: the record is part of the port's single queue block, which lives until
// zeda2_dev_uninit. The same holds for the transmit release below.
void zeda2_dev_rx_queue_release(void *)
{
	ZEDA2_PMD_TRACE();
}

void zeda2_dev_tx_queue_release(void *)
{
	ZEDA2_PMD_TRACE();
}

int zeda2_eth_setup_irqs(ovx_eth_dev *dev, int enable)
{
	zeda2_dev_priv *priv = zeda2_priv(dev);
	// The mask selects event bit 0, the link change, both when enabling and when disabling; only
	// the second command depends on `enable`.
	int r = dpni_set_irq_mask(priv->dpni, 0, priv->token, 0, 1);
	if (r < 0) {
		ZEDA2_PMD_LOG(ERR, "Error: dpni_set_irq_mask():%d (%s)\n", r, strerror(-r));
		return r;
	}
	r = dpni_set_irq_enable(priv->dpni, 0, priv->token, 0, uint8_t(enable));
	if (r < 0)
		ZEDA2_PMD_LOG(ERR, "Error: dpni_set_irq_enable():%d (%s)\n", r, strerror(-r));
	return r;
}

/* Interrupt thread: a link change of the DPNI. */
void zeda2_interrupt_handler(void *param)
{
	auto *dev = static_cast<ovx_eth_dev *>(param);
	zeda2_dev_priv *priv = zeda2_priv(dev);
	if (priv->dpni == nullptr) {
		ZEDA2_PMD_LOG(ERR, "dpni is NULL\n");
		return;
	}
	uint32_t status = 0, clear = 0;
	int r = dpni_get_irq_status(priv->dpni, 0, priv->token, 0, &status);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Can't get irq status (err %d)\n", r);
		// With the status unreadable, every event is cleared, so an unknown one does not stay
		// pending.
		clear = 0xFFFFFFFFu;
	} else if (status & 1) {
		// The link record is refreshed before the callbacks run, so an application that reads the
		// link inside its callback sees the new state.
		zeda2_dev_link_update(dev, 0);
		_ovx_eth_dev_callback_process(dev, OVX_ETH_EVENT_INTR_LSC, nullptr, nullptr);
		// Clears only the event handled here. With no link event `clear` stays 0 and the command
		// below clears nothing.
		clear = 1;
	}
	r = dpni_clear_irq_status(priv->dpni, 0, priv->token, 0, clear);
	if (r != 0)
		ZEDA2_PMD_LOG(ERR, "Can't clear irq status (err %d)\n", r);
}

/* The DPNI's interrupt has an event descriptor (the bus sets one up when
 * the object has an interrupt; a zeroed handle has none) and the
 * configuration asks for link interrupts. */
bool lsc_interrupt(const ovx_eth_dev *dev)
{
	const ovx_intr_handle *h = dev->intr_handle;
	return h != nullptr && h->type != OVX_INTR_HANDLE_UNKNOWN && h->fd > 0 && dev->data->conf.intr_conf.lsc;
}

int zeda2_dev_start(ovx_eth_dev *dev)
{
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = zeda2_priv(dev);
	if (priv->dpni == nullptr) {
		ZEDA2_PMD_LOG(ERR, "dpni is NULL\n");
		return -EINVAL;
	}
	int r = dpni_enable(priv->dpni, 0, priv->token);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Failure in enabling dpni %d device: err=%d\n", priv->dpni_id, r);
		return r;
	}
	// Finds the DPNI already enabled, so its work here is to record the link and put the real
	// transmit function in place. Its result is not checked: an unreadable link state does not
	// fail the start.
	zeda2_dev_set_link_up(dev);
	uint16_t qdid = 0;
	r = dpni_get_qdid(priv->dpni, 0, priv->token, DPNI_QUEUE_TX, &qdid);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Error in getting qdid: err=%d\n", r);
		return r;
	}
	priv->qdid = qdid;
	// Reads back the frame queue id the hardware uses for each queue and keeps it in the record.
	// Queues that were never set up are skipped.
	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
		auto *q = static_cast<zeda2_queue *>(dev->data->rx_queues[i]);
		if (q == nullptr)
			continue;
		dpni_queue cfg{};
		dpni_queue_id qid{};
		r = dpni_get_queue(priv->dpni, 0, priv->token, DPNI_QUEUE_RX, q->tc_index, uint8_t(q->flow_id), &cfg, &qid);
		if (r != 0) {
			ZEDA2_PMD_LOG(ERR, "Error in getting flow information: err=%d\n", r);
			return r;
		}
		q->fqid = qid.fqid;
	}
	dpni_error_cfg err{};
	err.errors = 0x4 | 0x1; /* L3 and L4 checksum */
	// The listed errors are delivered with an annotation: 0x25 by default, 0x05 with
	// ZEDA2_PARSE_ERR_DROP, which leaves parser errors out of the "continue" action.
	if (!(priv->flags & ZEDA2_PARSE_ERR_DROP))
		err.errors |= 0x20; /* parser header error */
	err.error_action = 1;  /* continue */
	err.set_frame_annotation = 1;
	r = dpni_set_errors_behavior(priv->dpni, 0, priv->token, &err);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Error to dpni_set_errors_behavior: code = %d\n", r);
		return r;
	}
	// The handler is registered before the interrupt is enabled, so the first event already finds
	// it. zeda2_dev_stop goes through the same steps in reverse.
	if (lsc_interrupt(dev)) {
		ovx_intr_callback_register(dev->intr_handle, zeda2_interrupt_handler, dev);
		ovx_zeda2_intr_enable(dev->intr_handle, 0);
		zeda2_eth_setup_irqs(dev, 1);
	}
	if (priv->en_ordered)
		set_tx_burst(dev, zeda2_get_bursts()->tx_ordered);
	return 0;
}

void zeda2_dev_stop(ovx_eth_dev *dev)
{
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = zeda2_priv(dev);
	if (priv->dpni == nullptr) {
		ZEDA2_PMD_LOG(ERR, "dpni is NULL\n");
		return;
	}
	// Done before the link goes down, so the stop itself does not reach the application as a link
	// event.
	if (lsc_interrupt(dev)) {
		zeda2_eth_setup_irqs(dev, 0);
		ovx_zeda2_intr_disable(dev->intr_handle, 0);
		ovx_intr_callback_unregister(dev->intr_handle, zeda2_interrupt_handler, dev);
	}
	zeda2_dev_set_link_down(dev);
	// zeda2_dev_set_link_down already disables the DPNI, but its result is not looked at. The
	// result of this command decides whether the link record is cleared.
	int r = dpni_disable(priv->dpni, 0, priv->token);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Failure (ret %d) in disabling dpni %d dev\n", r, priv->dpni_id);
		return;
	}
	link_clear(dev);
}

void zeda2_dev_close(ovx_eth_dev *dev)
{
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = zeda2_priv(dev);
	if (priv->dpni == nullptr) {
		ZEDA2_PMD_LOG(ERR, "dpni is NULL\n");
		return;
	}
	// The DPNI stays open and the port's memory stays allocated; both are released by
	// zeda2_dev_uninit when the device is removed.
	int r = dpni_reset(priv->dpni, 0, priv->token);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Failure cleaning dpni device: err=%d\n", r);
		return;
	}
	link_clear(dev);
}

} // namespace

/* ---- link ------------------------------------------------------------- */

int zeda2_dev_set_link_down(struct ovx_eth_dev *dev)
{
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = zeda2_priv(dev);
	if (priv->dpni == nullptr) {
		ZEDA2_PMD_LOG(ERR, "Device has not yet been configured\n");
		return -EINVAL;
	}
	// Replaced first, so no new burst queues frames while the DPNI is being disabled. It stays
	// replaced if a command below fails, until zeda2_dev_set_link_up succeeds.
	set_tx_burst(dev, dummy_dev_tx);
	int en = 1;
	// The DPNI may still report itself enabled after a disable, so the command is repeated: up to
	// 10 rounds with 100 ms between them, about a second in all. After that only a warning is
	// logged; the link is still recorded as down and the call returns 0.
	for (unsigned round = 0; round < 10; round++) {
		int r = dpni_disable(priv->dpni, 0, priv->token);
		if (r != 0) {
			ZEDA2_PMD_LOG(ERR, "dpni disable failed (%d)\n", r);
			return r;
		}
		r = dpni_is_enabled(priv->dpni, 0, priv->token, &en);
		if (r != 0) {
			ZEDA2_PMD_LOG(ERR, "dpni enable check failed (%d)\n", r);
			return r;
		}
		if (!en) {
			ZEDA2_PMD_LOG(INFO, "Port %d Link DOWN successful\n", dev->data->port_id);
			break;
		}
		ovx_delay_us(100000);
	}
	if (en)
		ZEDA2_PMD_LOG(WARNING, "Retry count exceeded disabling dpni\n");
	ovx::ethdev::set_link(dev, false);
	return 0;
}

int zeda2_dev_set_link_up(struct ovx_eth_dev *dev)
{
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = zeda2_priv(dev);
	if (priv->dpni == nullptr) {
		ZEDA2_PMD_LOG(ERR, "dpni is NULL\n");
		return -EINVAL;
	}
	int en = 0;
	int r = dpni_is_enabled(priv->dpni, 0, priv->token, &en);
	// Enabled only when it is not already, and not at all if the check failed; either error ends
	// up in the test below.
	if (r == 0 && !en)
		r = dpni_enable(priv->dpni, 0, priv->token);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Interface Link UP failed (%d)\n", r);
		return -EINVAL;
	}
	dpni_link_state state{};
	r = dpni_get_link_state(priv->dpni, 0, priv->token, &state);
	if (r < 0) {
		ZEDA2_PMD_DEBUG("Unable to get link state (%d)\n", r);
		return -1;
	}
	// Takes the state the DPNI reports. Right after enabling, the link may still be down; the call
	// succeeds all the same.
	ovx::ethdev::set_link(dev, state.up != 0);
	const zeda2_bursts *b = zeda2_get_bursts();
	// Undoes the dummy function of zeda2_dev_set_link_down, whether the link is up yet or not.
	set_tx_burst(dev, priv->en_ordered ? b->tx_ordered : b->tx);
	if (state.up)
		ZEDA2_PMD_LOG(INFO, "Port %d Link is Up\n", dev->data->port_id);
	else
		ZEDA2_PMD_LOG(INFO, "Port %d Link is Down\n", dev->data->port_id);
	return 0;
}

// The wait argument is ignored: the state is read once and the call does not wait for the link to
// come up.
int zeda2_dev_link_update(struct ovx_eth_dev *dev, int)
{
	ZEDA2_PMD_TRACE();
	zeda2_dev_priv *priv = zeda2_priv(dev);
	if (priv->dpni == nullptr) {
		ZEDA2_PMD_LOG(ERR, "dpni is NULL\n");
		return 0;
	}
	ovx_eth_link old;
	ovx_eth_link_load(dev, &old);
	dpni_link_state state{};
	int r = dpni_get_link_state(priv->dpni, 0, priv->token, &state);
	if (r < 0) {
		ZEDA2_PMD_LOG(ERR, "error: dpni_get_link_state %d\n", r);
		return -1;
	}
	// Only status and speed are compared. -1 tells the caller that nothing changed; the same value
	// is returned when the state cannot be read.
	if (unsigned(state.up != 0) == old.link_status && state.rate == old.link_speed) {
		ZEDA2_PMD_DEBUG("No change in status\n");
		return -1;
	}
	ovx_eth_link link{};
	link.link_speed = state.rate;
	link.link_status = state.up ? OVX_ETH_LINK_UP : OVX_ETH_LINK_DOWN;
	link.link_duplex = (state.options & 0x2) ? OVX_ETH_LINK_HALF_DUPLEX : OVX_ETH_LINK_FULL_DUPLEX;
	link.link_autoneg = OVX_ETH_LINK_FIXED;
	link_exchange(dev, link);
	ZEDA2_PMD_LOG(INFO, "Port %d Link is %s\n\n", dev->data->port_id, state.up ? "Up" : "Down");
	return 0;
}

/* ---- the operation table ---------------------------------------------- */

namespace {

eth_dev_ops make_ops()
{
	// Starts zeroed, so an operation not assigned below stays null.
	eth_dev_ops o{};
	o.dev_configure = zeda2_eth_dev_configure;
	o.dev_start = zeda2_dev_start;
	o.dev_stop = zeda2_dev_stop;
	o.dev_set_link_up = zeda2_dev_set_link_up;
	o.dev_set_link_down = zeda2_dev_set_link_down;
	o.dev_close = zeda2_dev_close;
	o.link_update = zeda2_dev_link_update;
	o.promiscuous_enable = zeda2_dev_promiscuous_enable;
	o.promiscuous_disable = zeda2_dev_promiscuous_disable;
	o.allmulticast_enable = zeda2_dev_allmulticast_enable;
	o.allmulticast_disable = zeda2_dev_allmulticast_disable;
	o.mac_addr_remove = zeda2_dev_remove_mac_addr;
	o.mac_addr_add = zeda2_dev_add_mac_addr;
	o.mac_addr_set = zeda2_dev_set_mac_addr;
	o.mtu_set = zeda2_dev_mtu_set;
	o.stats_get = zeda2_dev_stats_get;
	o.stats_reset = zeda2_dev_stats_reset;
	o.xstats_get = zeda2_dev_xstats_get;
	o.xstats_reset = zeda2_dev_stats_reset;
	o.xstats_get_names = zeda2_xstats_get_names;
	o.dev_info_get = zeda2_dev_info_get;
	o.fw_version_get = zeda2_fw_version_get;
	o.dev_supported_ptypes_get = zeda2_supported_ptypes_get;
	o.vlan_filter_set = zeda2_vlan_filter_set;
	o.vlan_offload_set = zeda2_vlan_offload_set;
	o.rx_queue_setup = zeda2_dev_rx_queue_setup;
	o.rx_queue_release = zeda2_dev_rx_queue_release;
	o.rx_queue_count = zeda2_dev_rx_queue_count;
	o.tx_queue_setup = zeda2_dev_tx_queue_setup;
	o.tx_queue_release = zeda2_dev_tx_queue_release;
	o.flow_ctrl_get = zeda2_flow_ctrl_get;
	o.flow_ctrl_set = zeda2_flow_ctrl_set;
	o.rss_hash_update = zeda2_dev_rss_hash_update;
	o.rss_hash_conf_get = zeda2_dev_rss_hash_conf_get;
	o.filter_ctrl = zeda2_dev_flow_ctrl;
	o.xstats_get_by_id = zeda2_xstats_get_by_id;
	o.xstats_get_names_by_id = zeda2_xstats_get_names_by_id;
	return o;
}

} // namespace

// Its address also identifies the driver: ovx_pmd_zeda2_set_custom_hash accepts a port only if
// dev_ops points here, so ports must refer to this object and not to a copy.
const struct eth_dev_ops zeda2_ethdev_ops = make_ops();

/* ---- probe and remove ------------------------------------------------- */

int ovx_zeda2_probe(struct ovx_zeda2_driver *drv, struct ovx_zeda2_device *zdev)
{
	const char *name = zdev->device.name;
	/* The receive paths give the queue manager each pull's result area by
	 * its virtual address as its IO address too. That holds only when the
	 * runtime's IO addresses are virtual ones, which the bus asks for when
	 * it sees its devices at start; a port probed in another mode would
	 * issue pulls that never complete. */
	if (ovx_eal_iova_mode() != OVX_IOVA_VA) {
		ZEDA2_PMD_LOG(ERR, "%s: the runtime's IO addresses are not virtual addresses, which the port's "
				   "receive needs\n",
			      name);
		return -ENOTSUP;
	}
	const bool primary = ovx_eal_process_type() == OVX_PROC_PRIMARY;
	// The primary creates the port; a secondary attaches by name to the one the primary made and
	// shares its data.
	ovx_eth_dev *dev = primary ? ovx_eth_dev_allocate(name) : ovx_eth_dev_attach_secondary(name);
	if (dev == nullptr)
		return -ENODEV;
	if (primary) {
		dev->data->dev_private =
			ovx_zmalloc("ethdev private structure", sizeof(zeda2_dev_priv), OVX_CACHE_LINE_SIZE);
		if (dev->data->dev_private == nullptr) {
			ZEDA2_PMD_LOG(CRIT, "Unable to allocate memory for private data\n");
			ovx_eth_dev_release_port(dev);
			return -ENOMEM;
		}
	}
	dev->device = &zdev->device;
	zdev->device.driver = &drv->driver;
	zdev->eth_dev = dev;
	dev->intr_handle = &zdev->intr_handle;
	dev->data->rx_mbuf_alloc_failed = 0;
	if (drv->drv_flags & OVX_ZEDA2_DRV_FLAG_LSC)
		dev->data->dev_flags |= OVX_ETH_DEV_INTR_LSC;
	// A secondary needs only its own function pointers, as these differ between processes. It must
	// not run dev_init, which would open and reset the DPNI the primary is using.
	if (!primary) {
		const zeda2_bursts *b = zeda2_get_bursts();
		dev->rx_burst = b->prefetch_rx;
		dev->tx_burst = b->tx;
		dev->dev_ops = &zeda2_ethdev_ops;
		return 0;
	}
	dev->data->numa_node = 0;
	int r = dev_init(dev, zdev);
	// dev_init has already undone its own steps. What is left is what this function made: the
	// private data, the port and the device's pointer to it.
	if (r != 0) {
		ovx_free(dev->data->dev_private);
		dev->data->dev_private = nullptr;
		ovx_eth_dev_release_port(dev);
		zdev->eth_dev = nullptr;
		return r;
	}
	return 0;
}

int ovx_zeda2_remove(struct ovx_zeda2_device *zdev)
{
	ovx_eth_dev *dev = zdev->eth_dev;
	// Covers a device whose probe failed or that was already removed; both leave the pointer null.
	if (dev == nullptr)
		return 0;
	// Must come before the private data is freed, since it finds the DPNI handle and the queues
	// there.
	zeda2_dev_uninit(dev);
	// The private data is shared, so a secondary gives up only its own port.
	if (ovx_eal_process_type() == OVX_PROC_PRIMARY) {
		ovx_free(dev->data->dev_private);
		dev->data->dev_private = nullptr;
	}
	ovx_eth_dev_release_port(dev);
	zdev->eth_dev = nullptr;
	return 0;
}

namespace {

// The link-interrupt flag set here is what makes ovx_zeda2_probe mark each port with
// OVX_ETH_DEV_INTR_LSC.
ovx_zeda2_driver ovx_zeda2_pmd = {
	.next = {},
	.driver = {},
	.kyrmc_bus = nullptr,
	.drv_flags = OVX_ZEDA2_DRV_FLAG_LSC | OVX_ZEDA2_DRV_FLAG_VA,
	.drv_type = ZEDA2_ETH,
	.probe = ovx_zeda2_probe,
	.remove = ovx_zeda2_remove,
};

} // namespace

OVX_PMD_REGISTER_KYRMC(net_zeda2, ovx_zeda2_pmd);
OVX_PMD_INFO(net_zeda2);
