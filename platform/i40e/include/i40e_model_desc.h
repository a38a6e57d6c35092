/*
 * The 40 GbE controller model's own reading of its queue descriptors and
 * hardware packet types, kept apart from the driver's: a test compares
 * the two readings field by field.
 *
 *   32-byte receive write-back     16-byte transmit data        16-byte transmit context
 *   Q0 16-31 tag 1, 32-63 hash     Q0 buffer address            Q0 0-1 outer IP, 2-8 its length,
 *   Q1 0 done, 1 EOP, 2 tag 1,     Q1 0-3 type (15 done),          9-10 tunnel, 12-18 its length,
 *      11 FD match, 12-13 filter,     4-13 command, 16-22 MAC,     32-47 tag 2
 *      19-24 errors, 30-37 type,      23-29 IP, 30-33 L4 length, Q1 0-3 type 1, 4 TSO, 6 tag 2,
 *      38-51 length                   34-47 size, 48-63 tag 1       30-49 TSO length, 50-63 MSS
 *   Q2 0 tag 2, 2-3 flex low, 4-5 flex high, 48-63 tag 2
 *   Q3 0-31 flex low, 32-63 FD id or flex high
 *
 *   I40eRxCodec rx;                       // the packet engine's write-back
 *   I40eRxWb wb; wb.len = 60; wb.eop = true; wb.ptype = 24;
 *   rx.write(desc, wb);
 *   I40eTxData d = decode_tx_data(desc);  // what a driver asked for
 */
#ifndef I40E_MODEL_DESC_H
#define I40E_MODEL_DESC_H

#include <stdint.h>

#include "model_desc.h"
#include "model_offload.h"
#include "model_ring.h"

namespace ovx::model::i40e_desc {

using F = DescField<uint64_t>;

/* Receive, read form */
constexpr F RX_PKT_ADDR{0, 0, 64}, RX_HDR_ADDR{8, 0, 64};
/* Receive, write-back */
constexpr F RX_L2TAG1{0, 16, 16}, RX_RSS{0, 32, 32};
constexpr F RX_DD{8, 0, 1}, RX_EOP{8, 1, 1}, RX_L2TAG1P{8, 2, 1}, RX_FLM{8, 11, 1}, RX_FLTSTAT{8, 12, 2},
	RX_ERR_ALL{8, 19, 6}, RX_ERR_RXE{8, 19, 1}, RX_ERR_IPE{8, 22, 1}, RX_ERR_L4E{8, 23, 1}, RX_ERR_EIPE{8, 24, 1},
	RX_PTYPE{8, 30, 8}, RX_LEN{8, 38, 14};
constexpr F RX_L2TAG2P{16, 0, 1}, RX_FLEXBL{16, 2, 2}, RX_FLEXBH{16, 4, 2}, RX_L2TAG2{16, 48, 16};
constexpr F RX_FLEX_LO{24, 0, 32}, RX_FLEX_HI{24, 32, 32};
constexpr uint64_t FLTSTAT_RSS = 3, FLEXBL_FLEX = 1, FLEXBH_FD_ID = 1, FLEXBH_FLEX = 2;

/* Transmit data */
constexpr F TX_ADDR{0, 0, 64};
constexpr F TX_DTYPE{8, 0, 4}, TX_CMD{8, 4, 10}, TX_MACLEN{8, 16, 7}, TX_IPLEN{8, 23, 7}, TX_L4LEN{8, 30, 4},
	TX_SIZE{8, 34, 14}, TX_L2TAG1{8, 48, 16};
constexpr uint64_t DTYPE_DATA = 0, DTYPE_CONTEXT = 1, DTYPE_DONE = 15;
/* Command bits, and the two-bit L3 and L4 type fields inside it */
constexpr uint64_t CMD_EOP = 0x1, CMD_RS = 0x2, CMD_ICRC = 0x4, CMD_IL2TAG1 = 0x8;
constexpr unsigned CMD_IIPT_SHIFT = 5, CMD_L4T_SHIFT = 8;
constexpr uint64_t IIPT_NONE = 0, IIPT_IPV6 = 1, IIPT_IPV4 = 2, IIPT_IPV4_CSUM = 3;
constexpr uint64_t L4T_NONE = 0, L4T_TCP = 1, L4T_SCTP = 2, L4T_UDP = 3;

/* Transmit context */
constexpr F CTX_EIPT{0, 0, 2}, CTX_EIPLEN{0, 2, 7}, CTX_L4TUNT{0, 9, 2}, CTX_L4TUNLEN{0, 12, 7},
	CTX_L2TAG2{0, 32, 16};
constexpr F CTX_DTYPE{8, 0, 4}, CTX_TSO{8, 4, 1}, CTX_IL2TAG2{8, 6, 1}, CTX_TSO_LEN{8, 30, 20}, CTX_MSS{8, 50, 14};
constexpr uint64_t EIPT_NONE = 0, EIPT_IPV6 = 1, EIPT_IPV4_NO_CSUM = 2, EIPT_IPV4 = 3;
constexpr uint64_t TUNT_NONE = 0, TUNT_UDP = 1, TUNT_GRE = 2;

/* Filter programming (transmit ring of a queue whose context enables the
 * flow director), type 8: Q0 0-10 queue, 11-13 flex offset, 17-22 pctype,
 * 23-31 VSI; Q1 0-3 type, 4-5 command (1 add or update, 2 remove), 7-8
 * destination (0 drop, 1 the queue, 2 other), 11 counter, 13-14 FD status,
 * 20-28 counter index, 32-63 FD id. */
constexpr F FD_QINDEX{0, 0, 11}, FD_FLEXOFF{0, 11, 3}, FD_PCTYPE{0, 17, 6}, FD_DEST_VSI{0, 23, 9};
constexpr F FD_DTYPE{8, 0, 4}, FD_PCMD{8, 4, 2}, FD_DEST{8, 7, 2}, FD_CNT_ENA{8, 11, 1}, FD_STATUS{8, 13, 2},
	FD_CNTINDEX{8, 20, 9}, FD_ID{8, 32, 32};
constexpr uint64_t DTYPE_FILTER_PROG = 8, FD_PCMD_ADD = 1, FD_PCMD_REMOVE = 2;
constexpr uint64_t FD_DEST_DROP = 0, FD_DEST_QUEUE = 1, FD_DEST_OTHER = 2;
/* Programming status (receive ring): Q0 32-63 FD id; Q1 0 done, 2-4
 * programming id (1: flow director), 19-24 error, 38-63 length. */
constexpr F PS_FD_ID{0, 32, 32}, PS_DD{8, 0, 1}, PS_PROG_ID{8, 2, 3}, PS_ERROR{8, 19, 6}, PS_LENGTH{8, 38, 26};
constexpr uint64_t PS_ID_FD = 1, PS_LENGTH_VALUE = 0x2000000, PS_ERR_TABLE_FULL = 1, PS_ERR_NO_ENTRY = 2;

struct I40eFdProgram {
	unsigned queue = 0, flex_off = 0, pctype = 0, vsi = 0;
	unsigned dtype = 0, pcmd = 0, dest = 0, fd_status = 0, cnt_index = 0;
	bool cnt_ena = false;
	uint32_t fd_id = 0;
};
I40eFdProgram decode_fd_program(const void *desc);

/* A data descriptor as the device reads it. */
struct I40eTxData {
	uint64_t addr = 0;
	unsigned dtype = 0, cmd = 0, maclen = 0, iplen = 0, l4len = 0, size = 0;
	uint16_t l2tag1 = 0;
	unsigned iipt() const { return (cmd >> CMD_IIPT_SHIFT) & 3; }
	unsigned l4t() const { return (cmd >> CMD_L4T_SHIFT) & 3; }
};
struct I40eTxCtx {
	unsigned dtype = 0, eipt = 0, eiplen = 0, l4tunt = 0, l4tunlen = 0;
	bool tso = false, il2tag2 = false;
	uint16_t l2tag2 = 0;
	unsigned tso_len = 0, mss = 0;
};
I40eTxData decode_tx_data(const void *desc);
I40eTxCtx decode_tx_ctx(const void *desc);

/* The whole write-back the device can give one receive descriptor. */
struct I40eRxWb {
	unsigned len = 0;
	bool eop = false;
	bool tag1 = false, tag2 = false;
	uint16_t l2tag1 = 0, l2tag2 = 0;
	bool rss = false;
	uint32_t hash = 0;
	bool fd_match = false;
	unsigned flexbl = 0, flexbh = 0;
	uint32_t flex_lo = 0, flex_hi = 0;
	bool rxe = false, ipe = false, l4e = false, eipe = false;
	uint8_t ptype = 0;
};
/* Writes the write-back, the done bit last (one release store of Q1). */
void write_rx(void *desc, const I40eRxWb &wb);

/* The receive side of the packet engine: 32-byte descriptors. */
class I40eRxCodec : public PacketCodec {
public:
	size_t desc_size() const override { return 32; }
	void tx_decode(const void *, TxSlot *s) const override { s->kind = TxSlot::not_ready; }
	void tx_done(void *) const override {}
	uint64_t rx_buffer(const void *desc) const override { return RX_PKT_ADDR.get(desc); }
	void rx_write(void *desc, const RxWriteback &wb) const override;
};

/*
 * The transmit side: 16-byte data and context descriptors; done (type 15)
 * written on descriptors that ask for it (RS) only. A context applies to
 * the packet that follows it, so a codec serves one queue.
 */
class I40eTxCodec : public PacketCodec {
public:
	size_t desc_size() const override { return 16; }
	void tx_decode(const void *desc, TxSlot *s) const override;
	void tx_done(void *desc) const override;
	uint64_t rx_buffer(const void *) const override { return 0; }
	void rx_write(void *, const RxWriteback &) const override {}
	/* Tunnel requests seen (decoded and counted, not applied). */
	uint64_t tunnels() const { return tunnels_; }

private:
	mutable I40eTxCtx ctx_{};
	mutable bool ctx_pending_ = false;
	mutable uint64_t tunnels_ = 0;
};

/* ---- hardware packet types ---- */

/* What the device's packet type says of a frame. */
struct I40ePtypeRow {
	enum L2 : uint8_t { none, ether, timesync, lldp, arp, nsh } l2 = none;
	enum Ip : uint8_t { no_ip, ipv4, ipv6 } outer = no_ip, inner = no_ip;
	enum Tunnel : uint8_t { no_tunnel, ip_in_ip, grenat } tunnel = no_tunnel;
	enum InnerL2 : uint8_t { no_inner_l2, inner_ether, inner_ether_vlan } inner_l2 = no_inner_l2;
	enum L4 : uint8_t { no_l4, frag, nonfrag, udp, tcp, sctp, icmp } l4 = no_l4; /* inner's when tunnelled */
};
/* The row of each hardware packet type 0-255. */
I40ePtypeRow ptype_row(unsigned hw);
/* The row as the software packet-type value a driver reports for it. */
uint32_t ptype_value(const I40ePtypeRow &r);
/* The hardware packet type the device gives a frame it parsed. */
uint8_t hw_ptype(const FrameInfo &fi);

} // namespace ovx::model::i40e_desc

#endif /* I40E_MODEL_DESC_H */
