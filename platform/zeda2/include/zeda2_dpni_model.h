/*
 * A network interface of the board (a DPNI with its Ethernet block): frames
 * between a back end of the model library and the frame queues of the
 * queue-manager core, with the settings the firmware holds for the object.
 *
 *   model::Wire wire;
 *   board.dpni("dpni.1")->attach(&wire.end(0));   // link up while enabled (and carrier)
 *   board.dpni("dpni.2")->attach(&wire.end(1));
 *   ... the driver configures, starts and sends ...
 *   board.engine().pump();                        // receive what the back ends hold
 *
 * Receive, in order: enable and link; the maximum frame length; the MAC
 * filter (primary and added addresses, promiscuity, broadcast) and the VLAN
 * filter; the parse; the checksum checks the receive offloads ask for; the
 * errors behaviour (continue with the annotation, or discard); the
 * distribution of traffic class 0 (a hash over the fields of the key image
 * the firmware read, flow = hash mod size); tail drop; buffers from the
 * attached pool; the annotation at the start of the buffer and the data at
 * the layout's offset (128 with the drivers' layout), a scatter-gather
 * table when the frame does not fit one buffer; the enqueue to the frame
 * queue of (class, flow). Transmit: the frames the driver enqueued to the
 * interface's queuing destination, read through the container's DMA map,
 * checksums inserted when the transmit offloads are on, to the back end,
 * and every buffer released to its pool unless the descriptor forbids it.
 *
 * The tables of the annotation and the descriptor are the model's own
 * reading (below), never a driver's header.
 */
#ifndef ZEDA2_DPNI_MODEL_H
#define ZEDA2_DPNI_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "model_offload.h"
#include "model_ring.h"
#include "qm_engine.h"
#include "zeda2_model.h"

namespace ovx::zeda2_model {

/* The frame annotation: eight little-endian words at the start of the
 * buffer, numbered 1 to 8 (word n at byte 8 * (n - 1)). */
namespace annot {
constexpr unsigned BYTES = 64;
constexpr unsigned WORD_TIMESTAMP = 2, WORD_L2 = 3, WORD_L3L4 = 4, WORD_TCI = 5, WORD_ERRORS = 8;
constexpr unsigned TCI_OFFSET_BYTE = 34; /* word 5 bits 16-23 */
/* Word 3. */
constexpr uint64_t L2_ARP = 1ull << 1, L2_QINQ = 1ull << 9, L2_VLAN = 1ull << 10, L2_ETH = 1ull << 21;
/* Word 4. The plain cases are the exact constants: IPv4 or IPv6 (two bits
 * each), then UDP, TCP or another L4 (two or three bits each). */
constexpr uint64_t L3_IPV4 = 3ull << 60, L3_IPV6 = 3ull << 52;
constexpr uint64_t L3_IPV4_OPT = 1ull << 42, L3_IPV6_EXT = 1ull << 47;
constexpr uint64_t L3_IPV4_FRAG = 1ull << 44, L3_IPV6_FRAG = 1ull << 40;
constexpr uint64_t L4_UDP = 1ull << 25 | 1ull << 10, L4_TCP = 1ull << 23 | 1ull << 21 | 1ull << 10;
constexpr uint64_t L4_SCTP = 1ull << 14 | 1ull << 10, L4_ICMP = 1ull << 38;
constexpr uint64_t L4_OTHER = 1ull << 46 | 1ull << 27;
/* Word 8. */
constexpr uint64_t ERR_L4_CSUM = 1ull << 0, ERR_L3_CSUM = 1ull << 2;
} // namespace annot

/* The parse summary (frame context bits 16-31) on the QV2280 family. */
namespace summary {
constexpr uint16_t IPV4 = 0x00, IPV4_OPT = 0x01, IPV4_ICMP = 0x03, IPV4_TCP = 0x0E, IPV4_SCTP = 0x0F,
		   IPV4_UDP = 0x10, IPV6 = 0x20, IPV6_EXT = 0x21, IPV6_ICMP = 0x23, IPV6_TCP = 0x2E,
		   IPV6_SCTP = 0x2F, IPV6_UDP = 0x30, ETH_ONLY = 0x60;
/* Anything else: the reader parses the annotation. */
constexpr uint16_t DETAILED = 0xFF;
} // namespace summary

/* The frame descriptor (32 bytes), the scatter-gather entry (16 bytes). */
namespace fdesc {
constexpr unsigned ADDR = 0, LEN = 8, BPID_OFFSET = 12, FRC = 16, CTRL = 20, FLC = 24;
constexpr uint32_t BPID_MASK = 0x3FFF, INVALID_POOL = 1u << 14;
constexpr unsigned OFFSET_SHIFT = 16;
constexpr uint32_t OFFSET_MASK = 0xFFF;
constexpr unsigned FORMAT_SHIFT = 28;
constexpr uint32_t FORMAT_SINGLE = 0, FORMAT_LIST = 1, FORMAT_SG = 2;
constexpr unsigned SGE_BYTES = 16, SGE_ADDR = 0, SGE_LEN = 8, SGE_BPID_OFFSET = 12;
constexpr uint32_t SGE_FINAL = 1u << 31;
} // namespace fdesc

/* The classification key of the QoS and flow-steering tables: each field
 * a profile extracts has its fixed place (IP addresses by the frame's IP
 * version), whatever the order of the extracts; a field the frame lacks
 * stays 0. Protocol numbers of the extracts: 2 Ethernet, 3 VLAN, 6 IP,
 * 7 TCP, 8 UDP, 11 SCTP, 29 GRE, 32 ICMP. */
namespace rkey {
constexpr unsigned ETH_SRC = 0, ETH_DST = 6, ETH_TYPE = 12, VLAN_TCI = 14;
constexpr unsigned IP4_SRC = 14, IP4_DST = 18, IP_PROTO = 22, IP6_SRC = 25, IP6_DST = 41;
constexpr unsigned ICMP_TYPE = 58, ICMP_CODE = 59, UDP_PORTS = 60, TCP_PORTS = 64, SCTP_PORTS = 68, GRE_PROTO = 72;
constexpr unsigned BYTES = 256; /* the rules' key buffers */
constexpr uint8_t P_ETH = 2, P_VLAN = 3, P_IP = 6, P_TCP = 7, P_UDP = 8, P_SCTP = 11, P_GRE = 29, P_ICMP = 32;
constexpr uint32_t F_ETH_DST = 1, F_ETH_SRC = 2, F_ETH_TYPE = 8, F_VLAN_TCI = 7, F_IP_SRC = 0x20, F_IP_DST = 0x40,
		   F_IP_PROTO = 0x10, F_L4_SRC = 1, F_L4_DST = 2, F_ICMP_TYPE = 1, F_ICMP_CODE = 2, F_GRE_TYPE = 1;
} // namespace rkey

/* The error bits of the errors behaviour. */
constexpr uint32_t ERRORS_L4_CSUM = 0x1, ERRORS_L3_CSUM = 0x4, ERRORS_PARSE = 0x20;
/* Offload types of the offload command. */
constexpr uint8_t OFL_RX_L3 = 0, OFL_RX_L4 = 1, OFL_TX_L3 = 2, OFL_TX_L4 = 3, OFL_FLC_HASH = 4;

/* Statistics pages: 0 ingress, 1 egress (all frames, bytes, multicast
 * frames and bytes, broadcast frames and bytes), 2 discards. */
namespace stat {
constexpr unsigned ALL = 0, ALL_BYTES = 1, MCAST = 2, MCAST_BYTES = 3, BCAST = 4, BCAST_BYTES = 5;
constexpr unsigned IN_FILTERED = 0, IN_DISCARDED = 1, IN_NOBUFFER = 2, OUT_DISCARDED = 3, OUT_CONFIRMED = 4;
} // namespace stat

class DpniModel {
public:
	using DmaTranslate = std::function<void *(uint64_t iova, size_t len)>;
	DpniModel(Firmware &fw, qm::Engine &qm, uint32_t id, uint32_t svr, DmaTranslate dma);
	DpniModel(const DpniModel &) = delete;
	DpniModel &operator=(const DpniModel &) = delete;

	uint32_t id() const { return id_; }
	/* The frame queue ids the firmware's get-queue reports. */
	static uint32_t rx_fqid(uint32_t dpni, unsigned tc, unsigned index);
	static uint32_t tx_fqid(uint32_t dpni, unsigned tc);

	/* The back end (null: none, an idle wire: what is sent goes nowhere). */
	void attach(model::Backend *b);
	/* The back end's carrier (up at first). The link is up while the
	 * interface is enabled and has its carrier; a change of it sets
	 * interrupt status bit 0 and raises the interrupt when the firmware
	 * has it enabled and unmasked. */
	void set_carrier(bool up);
	/* What raises the interface's interrupt (the board writes its eventfd). */
	void set_irq(std::function<void()> raise) { raise_irq_ = std::move(raise); }

	/* One engine pass: up to `budget` frames from the back end, then what
	 * the transmit queues hold. */
	void pump(unsigned budget = 256);
	/* One frame off the wire; true when it reached a frame queue. */
	bool receive(const model::Frame &f);
	/* Sends what the transmit queues hold (nothing while held); frames sent. */
	unsigned transmit();
	/* Keeps frames in the transmit queues (a paused link). */
	void hold_tx(bool on);

	/* The queue of an enqueue to this interface's queuing destination:
	 * the transmit queue of class `prio`; 0 when there is none. */
	uint32_t qd_fqid(uint16_t bin, uint8_t prio);
	/* Told by the firmware (outside its lock) of an enable, disable or reset. */
	void firmware_state(bool enabled, bool reset);
	/* A dpni_set_queue took effect: the receive queues made follow the
	 * firmware's destination, context and hold-active settings. */
	void queues_changed();

	uint64_t counter(unsigned page, unsigned index) const;
	bool read_page(unsigned page, uint64_t out[7]) const;
	void reset_counters();
	/* Descriptors or buffers the container's map does not cover, and
	 * descriptors the interface could not take (bad format, a table
	 * without a final entry). */
	uint64_t dma_faults() const { return dma_faults_.load(); }
	uint64_t bad_descriptors() const { return bad_fds_.load(); }
	/* The last frame's distribution: its hash and flow. */
	uint32_t last_hash() const { return last_hash_.load(); }
	unsigned last_flow() const { return last_flow_.load(); }

	/* The annotation words and parse summary of a frame, as receive
	 * writes them (for the model's own tests and the fuzz target). */
	struct Parsed {
		model::FrameInfo fi;
		std::array<uint64_t, 8> words{}; /* words 1 to 8 */
		uint16_t summary = summary::DETAILED;
		uint32_t errors = 0; /* ERRORS_* found */
	};
	static Parsed parse(const model::Frame &f, bool l3_check, bool l4_check);
	/* The key bytes a profile extracts from a frame. */
	static std::vector<uint8_t> extract_key(const KeyProfile &k, const model::Frame &f, const model::FrameInfo &fi);
	/* The classification key (rkey::BYTES bytes) of a frame under a profile. */
	static std::vector<uint8_t> rule_key(const KeyProfile &k, const model::Frame &f, const model::FrameInfo &fi);
	/* Whether the key matches an entry: masked comparison over its bytes. */
	static bool entry_matches(const DpniState::Entry &e, const std::vector<uint8_t> &key);
	/* The class and flow a frame goes to: the QoS table picks the class
	 * (no table: class 0), the class's distribution the flow (flow
	 * steering by its entries, else a hash of its key). False: the QoS
	 * table discards it. */
	struct Steer {
		unsigned tc = 0, flow = 0;
		uint32_t hash = 0;
	};
	static bool classify(const DpniState &st, const model::Frame &f, const model::FrameInfo &fi, Steer *out);
	/* The last frame's class. */
	unsigned last_tc() const { return last_tc_.load(); }

private:
	void refresh();
	void make_queues();
	qm::FqConfig rx_config(uint32_t key) const;
	void stamp_sequence(uint32_t fqid, qm::Frame *fr);
	std::map<uint32_t, uint16_t> next_seq_; /* per receive queue with a point */
	void drain_tx(bool send);
	void send_one(const qm::Frame &fr, bool send);
	void release(uint16_t bpid, uint64_t addr);
	void count(unsigned page, unsigned index, uint64_t n = 1) { pages_[page][index].fetch_add(n, std::memory_order_relaxed); }
	void count_traffic(unsigned page, const model::Frame &f);
	bool link_now() const;

	Firmware &fw_;
	qm::Engine &qm_;
	uint32_t id_;
	bool qv2280_;
	DmaTranslate dma_;
	mutable std::recursive_mutex lock_;
	DpniState st_;
	uint64_t gen_ = ~0ull;
	bool queues_made_ = false;
	bool hold_ = false;
	model::Backend *backend_ = nullptr;
	std::function<void()> raise_irq_;
	std::array<std::array<std::atomic<uint64_t>, 7>, 3> pages_{};
	std::atomic<uint64_t> dma_faults_{0}, bad_fds_{0};
	std::atomic<uint32_t> last_hash_{0};
	std::atomic<unsigned> last_flow_{0}, last_tc_{0};
};

} // namespace ovx::zeda2_model

#endif /* ZEDA2_DPNI_MODEL_H */
