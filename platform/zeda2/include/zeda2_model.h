/*
 * A second-platform board: one management-complex container with its
 * objects, their sysfs entries under the path root, a VFIO device per
 * object through the VFIO stand-in, and the firmware (the MC) that answers
 * every command portal the driver maps.
 *
 *   ovx_platform::FakePciTree tree;               // the path root
 *   zeda2_model::Topology topo;                   // dprc.2, group 42, firmware 10.18.0
 *   topo.objects = {"dpmcp.1", "dpni.1", "dpbp.3", "dpio.7"};
 *   zeda2_model::Board board(tree, topo);         // before the bus scans
 *   setenv("DPRC", "dprc.2", 1);                  // as an operator would
 *   ... the kyrmc bus scans and probes ...
 *   board.firmware().inject(0x0041, 12, 1);       // the next get-attributes fails with status 12
 *   board.firmware().delay(5000, 0x8011);         // opens answer after 5 ms (virtual time)
 *
 * The firmware keeps its own reading of the command set (zeda2_model_cmds.h),
 * never the driver's: the portal is a 64-byte slot, completed in the
 * model's process as soon as the driver's last header write (the low half,
 * carrying the pending status) reaches it through the register seam; a
 * portal another process writes is found by polling its status byte.
 */
#ifndef ZEDA2_MODEL_H
#define ZEDA2_MODEL_H

#include <stdint.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <tuple>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_pci_tree.h"
#include "model_engine.h"
#include "model_ring.h"

namespace ovx::qm {
class Engine;
}

namespace ovx::zeda2_model {

class DpdmuxModel;
class DpioModel;
class DpniModel;
class DpseciModel;
class PortalModel;

/* What a network interface's Ethernet block is joined to. */
struct BackendSpec {
	std::string dpni;
	std::string kind; /* "capture", "wire", "tap" or "pcap" */
	std::string peer; /* wire: the other interface */
	std::string tap;
	std::string pcap_in, pcap_out;
};

/* A multiplexer's wiring: its uplink's back end, and per downstream
 * interface a network interface of the board (kind "dpni", named in
 * `dpni`) or a back end. */
struct MuxSpec {
	std::string dpdmux;
	BackendSpec uplink;
	std::map<unsigned, BackendSpec> ifs;
};

struct Topology {
	std::string container = "dprc.2";
	int iommu_group = 42;
	uint32_t fw_major = 10, fw_minor = 18, fw_revision = 0;
	uint32_t svr = 0x87360000; /* QV2280 family */
	uint32_t pvr = 0;
	bool noiommu = false; /* the kernel's unsafe no-IOMMU mode */
	/* Entries of the container's directory: objects ("dpni.1"), and odd
	 * ones for fault tests ("dpsw.1", a bare "dpni", a nested "dprc.3"). */
	std::vector<std::string> objects;
	/* Attribute answers that differ from the defaults, by object and the
	 * field names of the model's attribute table: {"dpni.1", {{"num_queues", 16}}}. */
	std::map<std::string, std::map<std::string, uint64_t>> attributes;
	/* Back ends the board attaches to its interfaces. */
	std::vector<BackendSpec> backends;
	/* Multiplexers the board wires (each a dpdmux object of `objects`). */
	std::vector<MuxSpec> muxes;
};

/* A topology file's text (zeda2_topology.cpp shows the form); false, with
 * the line at fault in `error`, for a line it cannot take. */
bool parse_topology(const std::string &text, Topology *out, std::string *error);
bool load_topology(const std::string &path, Topology *out, std::string *error);
/* The file the board's plug-in reads from its own directory. */
constexpr const char TOPOLOGY_FILE[] = "zeda2.topology";

/* A key-generation profile as the firmware reads it from a 256-byte image. */
struct KeyProfile {
	struct Extract {
		uint8_t type = 0;      /* 0 header, 1 frame data, 3 parse result */
		uint8_t prot = 0, kind = 0, size = 0, offset = 0, hdr_index = 0;
		uint32_t field = 0;
		uint8_t num_masks = 0;
		uint8_t masks[8] = {}; /* mask, offset, ... */
	};
	unsigned count = 0;
	Extract extracts[10];
};

/* Parses an image with the firmware's own reading; false for a count
 * above 10 or an extract type it does not know. */
bool parse_key_image(const uint8_t image[256], KeyProfile *out);

/* What the firmware holds for one network interface, as its network
 * model reads it (Firmware::dpni_state): the settings the commands left,
 * by the firmware's own reading of them. Queue keys are
 * qtype << 16 | tc << 8 | index; congestion keys qtype << 8 | tc. */
struct DpniState {
	bool exists = false, enabled = false, link_up = true;
	/* Order restoration points by receive queue (tc << 8 | index): their ids. */
	std::map<uint32_t, uint16_t> oprs;
	uint32_t id = 0;
	uint16_t mfl = 1522;
	uint8_t mac[6] = {};       /* the primary address */
	std::set<uint64_t> macs;   /* added addresses, a[0] in bits 40-47 */
	std::set<uint16_t> vlans;
	bool vlan_filter = false, uc_promisc = false, mc_promisc = false;
	std::map<uint8_t, uint32_t> offloads; /* offload type -> value */
	bool errors_set = false;
	uint32_t errors = 0;
	uint8_t error_action = 0; /* 0 discard, 1 continue */
	bool error_annotation = false;
	struct Pool {
		uint16_t bpid = 0;       /* the queue manager's id of the DPBP */
		uint16_t buffer_size = 0;
	};
	std::vector<Pool> pools;
	bool rx_layout_set = false;
	uint16_t rx_head_room = 0, rx_data_align = 0, rx_private_size = 0;
	struct Queue {
		uint64_t ctx = 0, flc = 0;
		uint8_t dest_type = 0, dest_priority = 0;
		uint32_t dest_id = 0;
		bool hold_active = false;
	};
	std::map<uint32_t, Queue> queues;
	struct TailDrop {
		bool enable = false;
		uint8_t units = 0; /* 0 bytes, 1 frames */
		uint32_t threshold = 0;
	};
	std::map<uint32_t, TailDrop> taildrop; /* by queue key */
	struct Cn {
		uint8_t units = 0; /* 0 bytes, 1 frames */
		uint32_t entry = 0, exit = 0;
		uint64_t message_iova = 0, message_ctx = 0;
		uint16_t mode = 0;
	};
	std::map<uint32_t, Cn> cn;
	struct Dist {
		uint16_t size = 0;
		uint8_t mode = 0; /* 0 none, 1 hash, 2 flow steering */
		uint16_t default_flow = 0; /* flow steering: where a miss goes */
		KeyProfile key;
	};
	std::map<uint8_t, Dist> dist; /* by traffic class; a class without one is off */
	/* A classification entry: masked comparison of the first `size` key
	 * bytes; a QoS entry picks class `tc`, a flow-steering entry `flow`. */
	struct Entry {
		std::vector<uint8_t> key, mask;
		uint8_t tc = 0;
		uint16_t flow = 0;
	};
	bool qos_set = false; /* the QoS table is programmed */
	bool qos_discard = false;
	uint8_t qos_default_tc = 0;
	KeyProfile qos_key;
	std::map<uint16_t, Entry> qos;                   /* by index */
	std::map<uint8_t, std::map<uint16_t, Entry>> fs; /* by class, then index */
	/* A software sequence: where it was loaded, its bytes (and whether
	 * they are the parser program the model knows), and its enable, at a
	 * program counter inside or just past the loaded program. */
	struct Sequence {
		uint16_t offset = 0;
		std::vector<uint8_t> program;
		bool known = false;
		bool enabled = false;
		uint16_t enable_offset = 0, hxs = 0;
		uint8_t param_offset = 0, set_start = 0;
		std::vector<uint8_t> param;
	};
	std::vector<Sequence> sequences;
	bool irq_enable = false;
	uint32_t irq_mask = 0, irq_status = 0;
	unsigned num_queues = 1, rx_tcs = 1, tx_tcs = 1;
};

/* What the firmware holds for one multiplexer (Firmware::dpdmux_state). */
struct DpdmuxState {
	bool exists = false;
	uint32_t id = 0;
	unsigned num_ifs = 0;
	uint16_t default_if = 0; /* 0: none set */
	bool key_set = false;
	KeyProfile key; /* the custom classification key */
	struct Entry {
		std::vector<uint8_t> key, mask; /* key_size bytes each */
		uint16_t dest_if = 0;
	};
	std::vector<Entry> entries; /* in the order added */
};

/* Counter types of the multiplexer's per-interface counter command (the
 * model's own numbering): frames and bytes that came in on the interface,
 * frames and bytes that left through it. */
namespace mux_counter {
constexpr uint8_t IN_FRAMES = 0, IN_BYTES = 1, OUT_FRAMES = 2, OUT_BYTES = 3, COUNT = 4;
}

/* The firmware: the decoder and the objects' state. *//* The firmware: the decoder and the objects' state. */
struct FieldRow;

class Firmware {
public:
	explicit Firmware(const Topology &topo);

	/* How the firmware reaches memory a command points to: the virtual
	 * address of [iova, iova + len), or null when the container's IOMMU
	 * does not map it (the command then fails and the fault is counted). */
	using DmaTranslate = std::function<void *(uint64_t iova, size_t len)>;
	void set_dma(DmaTranslate fn);
	/* How the firmware learns a buffer pool's free count (the queue
	 * manager's): the count, or negative for a pool it does not hold. */
	using FreeBufs = std::function<long(uint16_t bpid)>;
	void set_free_bufs(FreeBufs fn);
	/* Told of every enable, disable and reset an object takes (by its
	 * type code and id), once the command is done and the firmware's lock
	 * is released (before the command's completion is written). */
	using StateHook = std::function<void(uint8_t type, uint32_t id, bool enabled, bool reset)>;
	void set_state_hook(StateHook fn);
	/* Told, like the state hook, when static-dequeue bit `index` of dpio
	 * `dpio_id` starts naming a DPCON's channel, or stops (channel
	 * qm::NO_CHANNEL). */
	using ChannelHook = std::function<void(uint32_t dpio_id, unsigned index, uint32_t channel)>;
	void set_channel_hook(ChannelHook fn);
	/* Where a command interface's or a security-engine interface's
	 * receive queue delivers, as its last dpci_set_rx_queue or
	 * dpseci_set_rx_queue left it: parked for pulls (channel
	 * qm::NO_CHANNEL) or a DPCON's channel at work queue `wq`. */
	struct CiQueue {
		uint64_t ctx = 0;
		bool hold_active = false; /* order preservation: one portal at a time */
		uint32_t channel = ~0u;
		uint8_t wq = 0;
	};
	using CiQueueHook = std::function<void(uint32_t fqid, const CiQueue &q)>;
	void set_ci_queue_hook(CiQueueHook fn);
	/* Told, like the state hook, after a dpni_set_queue of dpni `id`. */
	using DpniQueueHook = std::function<void(uint32_t dpni_id)>;
	void set_dpni_queue_hook(DpniQueueHook fn);
	/* Told, like the state hook, of each order restoration point a
	 * dpni_set_opr or dpseci_set_opr creates: its id (unique in the
	 * container, from 1) and its five configuration bytes. */
	using OrpHook = std::function<void(uint16_t orpid, const std::array<uint8_t, 5> &cfg)>;
	void set_orp_hook(OrpHook fn);
	/* The frame queues of a command interface's priority: its receive
	 * queue and the transmit queue that delivers to its peer's. Each
	 * object type has a range of its own, apart from the interfaces'. */
	static uint32_t dpci_rx_fqid(uint32_t dpci_id, unsigned prio);
	static uint32_t dpci_tx_fqid(uint32_t dpci_id, unsigned prio);
	/* The command interfaces of the topology and their priority counts. */
	std::vector<std::pair<uint32_t, unsigned>> dpcis() const;
	uint64_t dma_faults() const;
	/* The profile the last distribution command of dpni `id`'s class `tc`
	 * (QoS: tc 0xFF) or dpdmux `id`'s custom key (tc 0) installed. */
	bool key_profile(uint8_t type, uint32_t id, uint8_t tc, KeyProfile *out) const;

	/* The state of dpni `id`; false when there is no such object. */
	bool dpni_state(uint32_t id, DpniState *out) const;
	/* The state of dpdmux `id`; false when there is no such object. */
	bool dpdmux_state(uint32_t id, DpdmuxState *out) const;
	/* Where a multiplexer's interface counters come from (false: no such
	 * interface or type); runs under the firmware's lock, must not call back. */
	using MuxCounter = std::function<bool(uint32_t dpdmux_id, uint16_t if_id, uint8_t type, uint64_t *out)>;
	void set_mux_counters(MuxCounter fn);
	/* Moves on with every command: a reader's copy of the state is
	 * current while the generation it was taken at is. */
	uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
	/* Where the statistics pages of the network interfaces come from:
	 * `read` fills the seven counters of a page (false: no such page),
	 * `reset` clears every page; both run under the firmware's lock and
	 * must not call back. */
	using StatsRead = std::function<bool(uint32_t dpni_id, unsigned page, uint64_t out[7])>;
	using StatsReset = std::function<void(uint32_t dpni_id)>;
	void set_stats(StatsRead read, StatsReset reset);
	/* Where the seven engine counters of a DPSECI come from (false: none,
	 * the firmware answers zeros); runs under the firmware's lock. */
	using SecCounters = std::function<bool(uint32_t dpseci_id, uint64_t out[7])>;
	void set_sec_counters(SecCounters fn) { sec_counters_ = std::move(fn); }
	/* The link of dpni `id` as its back end has it (the interface has a
	 * link while enabled and this is up). */
	void set_carrier(uint32_t dpni_id, bool up);
	/* A change of the interface's link: interrupt status bit 0 is set;
	 * true when the interrupt is enabled and unmasked. */
	bool link_event(uint32_t dpni_id);

	/* Executes one raw 64-byte command in place (little-endian words);
	 * returns the completion status it wrote into the header. */
	uint8_t execute(uint64_t cmd[8]);

	/* Knobs, each for the commands of one id (any_cmd: every id) and,
	 * with an object ("dpni.1"), only those addressed to it (by token, or
	 * an open of that object). */
	static constexpr int any_cmd = -1;
	/* The next `count` commands complete with `status` (0: for ever). */
	void inject(int cmd_id, uint8_t status, unsigned count = 1, const std::string &object = "");
	/* Answers of random status and parameter bytes over the handler's
	 * (never "pending"); seeded, so a failure replays. */
	void chaos(uint64_t seed, int cmd_id = any_cmd, const std::string &object = "");
	/* Commands complete `us` after the portal saw them: virtual time with
	 * a model::VirtualClock installed, else real time (0: at once). */
	void delay(uint64_t us, int cmd_id = any_cmd, const std::string &object = "");
	/* The delay that applies to this raw command (0: none). */
	uint64_t delay_for(const uint64_t cmd[8]) const;
	void clear_knobs();
	/* The firmware version the next version query reports. */
	void set_version(uint32_t major, uint32_t minor, uint32_t revision);
	/* An attribute answer of "dpni.1" (by the field names of the model's
	 * attribute table, e.g. "num_queues"), whatever the drivers accept;
	 * false for an unknown object or field. */
	bool set_attribute(const std::string &object, const std::string &field, uint64_t value);
	/* The fields of the last `row` request (a FIELD_ROWS name) that
	 * `object` received, as the firmware's table read them. */
	std::map<std::string, uint64_t> request(const std::string &object, const std::string &row) const;
	/* A link change of dpni `id`: the link state follows, and interrupt
	 * status bit 0 is set (the board also signals the dpni's interrupt). */
	void set_link(uint32_t dpni_id, bool up);
	/* Commands are left pending for ever. */
	void stall(bool on);
	bool stalled() const;
	uint64_t commands() const;
	/* Ids of the commands seen, in order. */
	std::vector<uint16_t> history() const;
	/* Open tokens. */
	size_t open_objects() const;

private:
	using Fields = std::map<std::string, uint64_t>;
	/* Per-object settings beyond the enable flag (a reset clears them). */
	struct Settings {
		uint16_t mfl = 1522;
		uint8_t mac[6] = {};
		uint8_t sdest = 0;
		int channels[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
		uint16_t default_if = 0;
		uint32_t irq_status = 0;
		std::map<uint32_t, uint64_t> queue_ctx; /* receive queue -> user context */
		std::map<uint32_t, uint32_t> queue_dest; /* receive queue -> destination id */
		std::map<uint32_t, uint8_t> queue_dest_type; /* dpci receive queue -> 0 none, 1 DPIO, 2 DPCON */
		std::map<uint32_t, uint8_t> queue_dest_prio;
		std::map<uint32_t, bool> queue_order_preservation; /* the queue is held while a portal holds an entry */
		std::map<std::string, Fields> kept;       /* store/instance -> the set's fields */
		std::set<uint64_t> macs;                  /* added addresses */
		std::set<uint16_t> vlans;
		std::map<uint16_t, DpniState::Entry> qos_rules;                   /* by index */
		std::map<uint8_t, std::map<uint16_t, DpniState::Entry>> fs_rules; /* by class, then index */
		std::vector<DpniState::Sequence> sequences;
		std::map<uint8_t, DpniState::Dist> dist; /* class -> size, mode, miss flow (key: keys_) */
		bool qos_set = false, qos_discard = false;
		uint8_t qos_default_tc = 0;
		std::vector<DpdmuxState::Entry> mux_rules; /* in the order added */
	};
	struct Obj {
		uint8_t type; /* the command set's type code */
		uint32_t id;
		bool enabled = false;
		Settings s;
		bool link_up = true;
		Fields attr_override;
		std::map<std::string, Fields> last; /* row -> its last request */
	};
	struct Knob {
		enum Kind { INJECT, CHAOS, DELAY } kind;
		int cmd_id;
		int type = -1; /* with an object: its type code and id */
		uint32_t id = 0;
		unsigned count = 0; /* 0: for ever */
		uint64_t value = 0; /* status, seed or delay */
	};
	uint8_t execute_locked(uint64_t cmd[8], std::vector<std::tuple<uint8_t, uint32_t, bool, bool>> *states,
			       std::vector<std::function<void()>> *deferred);
	/* What a command tells the board once the lock is released. */
	std::vector<std::function<void()>> *deferred_ = nullptr;
	ChannelHook channel_hook_;
	CiQueueHook ci_queue_hook_;
	DpniQueueHook dpni_queue_hook_;
	OrpHook orp_hook_;
	uint16_t next_orp_ = 1;
	void opr_created(std::map<std::string, uint64_t> &kept);
	static bool queue_field_named(const std::string &field, uint64_t options);
	uint32_t dpcon_channel(uint32_t dpcon_id) const;
	unsigned dpci_priorities(const Obj &o) const;

	/* One command as its handler sees it. */
	struct Call {
		uint16_t id;
		uint16_t token;
		uint64_t *p;         /* the parameter area: the request, answered in place */
		Obj *o;              /* the object the token names (null: the row needs none) */
		uint16_t *out_token; /* the token the answer carries */
	};
	using Handler = uint8_t (Firmware::*)(Call &);
	static constexpr uint8_t ANY_OBJECT = 0xFF, NO_TOKEN = 0xFE;
	/* A row of the opcode table (zeda2_firmware_ops.cpp): the codes
	 * [code, code + span), a version (0: any, the handler checks it) and
	 * the type of object the token names (ANY_OBJECT, or NO_TOKEN for a
	 * command that needs none). */
	struct Op {
		uint16_t code;
		uint16_t span;
		uint8_t version;
		uint8_t type;
		Handler run;
	};
	static const Op OPS[];
	static const Op *find_op(uint16_t id, uint8_t type);
	static bool known(uint16_t code);
	static uint32_t fq_base(const Obj &o);
	uint8_t queue_key(const Call &c, bool set, uint32_t *key);
	uint8_t queue_dest(Call &c, uint32_t key, unsigned order_at, uint8_t order_bit);
	uint8_t dispatch(uint16_t cmd_id, uint16_t token, uint64_t p[7], uint16_t *out_token);
	uint8_t mc_get_version(Call &c);
	uint8_t mc_get_soc_version(Call &c);
	uint8_t open_object(Call &c);
	uint8_t get_api_version(Call &c);
	uint8_t create_destroy(Call &c);
	uint8_t close_object(Call &c);
	uint8_t set_state(Call &c);
	uint8_t is_enabled(Call &c);
	uint8_t get_attributes(Call &c);
	uint8_t dpbp_get_num_free_bufs(Call &c);
	uint8_t dpio_set_stashing_destination(Call &c);
	uint8_t dpio_get_stashing_destination(Call &c);
	uint8_t dpio_add_static_dequeue_channel(Call &c);
	uint8_t dpio_remove_static_dequeue_channel(Call &c);
	uint8_t set_key(Call &c);
	uint8_t dpdmux_custom_cls_entry(Call &c);
	uint8_t dpdmux_if_set_default(Call &c);
	uint8_t dpdmux_if_get_default(Call &c);
	uint8_t dpni_get_qdid(Call &c);
	uint8_t dpni_get_link_state(Call &c);
	uint8_t dpni_get_irq_status(Call &c);
	uint8_t dpni_clear_irq_status(Call &c);
	uint8_t dpni_set_max_frame_length(Call &c);
	uint8_t dpni_get_max_frame_length(Call &c);
	uint8_t dpni_set_primary_mac_addr(Call &c);
	uint8_t dpni_get_primary_mac_addr(Call &c);
	uint8_t dpseci_set_rx_queue(Call &c);
	uint8_t dpseci_get_rx_queue(Call &c);
	uint8_t dpseci_get_tx_queue(Call &c);
	uint8_t dpseci_get_sec_attr(Call &c);
	uint8_t dpseci_get_sec_counters(Call &c);
	uint8_t set_rx_queue(Call &c);
	uint8_t get_rx_queue(Call &c);
	uint8_t get_tx_queue(Call &c);
	uint8_t table_command(Obj &o, uint16_t cmd_id, uint64_t p[7], bool *handled);
	uint8_t table_behaviour(Obj &o, const FieldRow &row, const Fields &f, uint64_t p[7]);
	uint8_t rule_row(Obj &o, const FieldRow &row, const Fields &f, const Fields &attr);
	uint8_t sequence_row(Obj &o, const FieldRow &row, const Fields &f);
	uint8_t read_rule(uint64_t key, uint64_t mask, unsigned size, std::vector<uint8_t> *out);
	uint8_t read_key(uint64_t iova, KeyProfile *out);
	uint8_t attributes(const Obj &o, uint16_t version, uint64_t p[7]);
	Obj *find(const std::string &object);
	const Obj *find(const std::string &object) const;
	bool matches(const Knob &k, uint16_t cmd_id, uint16_t token, const uint64_t p[7]) const;
	void add_knob(Knob k, const std::string &object);
	void count_fault();

	Topology topo_;
	mutable std::mutex lock_;
	std::vector<Obj> objs_;
	std::map<uint16_t, size_t> tokens_; /* token -> object */
	uint16_t next_token_ = 1;
	bool injected(uint16_t cmd_id, uint16_t token, const uint64_t p[7], uint8_t *status);
	void scramble(uint16_t cmd_id, uint16_t token, uint64_t cmd[8]);
	std::vector<Knob> knobs_;
	std::mt19937_64 chaos_rng_;
	bool stall_ = false;
	uint64_t commands_ = 0;
	std::vector<uint16_t> history_;
	DmaTranslate dma_;
	FreeBufs free_bufs_;
	StateHook state_hook_;
	uint64_t dma_faults_ = 0;
	std::map<std::tuple<uint8_t, uint32_t, uint8_t>, KeyProfile> keys_;
	std::atomic<uint64_t> generation_{0};
	std::vector<std::tuple<uint8_t, uint32_t, bool, bool>> *states_ = nullptr;
	StatsRead stats_read_;
	StatsReset stats_reset_;
	MuxCounter mux_counter_;
	SecCounters sec_counters_;
};

/* Firmware DMA outside the container's map, over every firmware of the
 * process since the last claim: tests fail on any they did not expect. */
uint64_t unclaimed_dma_faults();
/* Takes (and returns) the faults a test provoked on purpose. */
uint64_t claim_dma_faults();

class Board {
public:
	Board(ovx::platform::FakePciTree &tree, const Topology &topo);
	~Board();
	Board(const Board &) = delete;
	Board &operator=(const Board &) = delete;

	bool ok() const { return ok_; }
	Firmware &firmware() { return fw_; }
	/* Portal mappings the firmware serves. */
	size_t portals() const;
	/* Commands answered through the portal of this dpmcp ("dpmcp.1"). */
	uint64_t portal_commands(const std::string &dpmcp) const;
	/* A link change of "dpni.N" forced from outside: firmware state, then
	 * the dpni's interrupt line, whatever its enable and mask (the
	 * interface model's DpniModel::set_carrier honours them). */
	bool link_change(const std::string &dpni, bool up);
	/* The queue manager behind every DPIO's portal, and the portal model
	 * of "dpio.N" (null until the driver mapped its windows). */
	qm::Engine &qm() { return *qm_; }
	PortalModel *dpio_portal(const std::string &dpio);
	/* The network-interface model of "dpni.N" (zeda2_dpni_model.h), null
	 * for no such object: attach a back end to it. */
	DpniModel *dpni(const std::string &name);
	/* The multiplexer model of "dpdmux.N" the topology wired (null otherwise). */
	DpdmuxModel *dpdmux(const std::string &name);
	/* The security-engine interface model of "dpseci.N" (zeda2_dpseci_model.h),
	 * null for no such object or where the engine model is not built. */
	DpseciModel *dpseci(const std::string &name);
	/* The in-memory back end the topology gave "capture": of "dpni.N", of
	 * a mux's uplink ("dpdmux.N") or of its interface ("dpdmux.N/if2");
	 * null otherwise. */
	model::CaptureBackend *capture(const std::string &name);
	/* One line per interface: its statistics pages and queue-manager state. */
	std::string counters();
	/* The interrupt number "/proc/interrupts" gives the portal of "dpio.N"
	 * (0 for no such object); its CPU mask is "/proc/irq/<n>/smp_affinity". */
	unsigned dpio_irq(const std::string &dpio) const;
	static constexpr unsigned FIRST_DPIO_IRQ = 100;
	/* What no seam callback reaches: command portals another process
	 * writes, the portals' interrupt timeouts. Runs on its own thread from
	 * the driver's first command-portal mapping; stop() it and call pump()
	 * to drive it from a single-threaded test. */
	model::EngineLoop &engine() { return engine_; }

private:
	struct Portal;
	bool make_sysfs(ovx::platform::FakePciTree &tree);
	bool make_interrupt_table(ovx::platform::FakePciTree &tree);
	bool make_vfio(ovx::platform::FakePciTree &tree);
	/* Serves command portals that another process writes (no seam sees its stores). */
	void poll();

	Topology topo_;
	Firmware fw_;
	std::vector<std::unique_ptr<Portal>> portals_;
	std::unique_ptr<qm::Engine> qm_;
	std::map<std::string, std::unique_ptr<DpioModel>> dpios_;
	std::map<std::string, std::unique_ptr<DpniModel>> dpnis_;
	std::map<std::string, std::unique_ptr<DpseciModel>> dpsecis_;
	DpniModel *dpni_by_id(uint32_t id);
	bool make_dpseci(const std::string &entry);
	void seci_state(DpseciModel *m, bool enabled, bool reset);
	void add_dpseci_steps();
	void seci_after(uint32_t fqid);
	void add_channel_steps();
	void ci_deliver(uint32_t fqid);
	bool attach_backends();
	model::Backend *make_backend(const BackendSpec &b, const std::string &name);
	bool attach_muxes();
	std::map<std::string, std::unique_ptr<DpdmuxModel>> dpdmuxes_;
	std::vector<std::unique_ptr<model::Backend>> backends_;
	std::vector<std::unique_ptr<model::Wire>> wires_;
	std::map<std::string, model::CaptureBackend *> captures_;
	bool ok_ = false;
	model::EngineLoop engine_;
	std::once_flag engine_once_;
};

} // namespace ovx::zeda2_model

#endif /* ZEDA2_MODEL_H */
