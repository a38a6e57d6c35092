/*
 * Picks the receive queue for an IPv4 frame by testing it against eight 5-tuple filters held in
 * the register file. The frame's fields are read once, then each enabled filter can reject the
 * frame on any field it does not mask out. The best surviving filter names the queue; -1 means
 * that no filter applies.
 */
#include "e1000_filter_model.h"
#include "e1000_model_regs.h"

#include <string.h>

namespace ovx::model {

namespace {

using namespace e1000_regs;

constexpr size_t ETH_HLEN = 14;
constexpr uint16_t ETHERTYPE_IPV4 = 0x0800;
constexpr uint8_t IPPROTO_TCP_ = 6;

} // namespace

int e1000_5tuple_queue(RegFile &regs, const uint8_t *frame, size_t len)
{
	if (len < ETH_HLEN + 20 || (uint16_t(frame[12] << 8) | frame[13]) != ETHERTYPE_IPV4)
		return -1;
	const uint8_t *ip = frame + ETH_HLEN;
	const size_t ihl = size_t(ip[0] & 0x0F) * 4;
	// The IP header may carry options, so its real length is checked again, plus four bytes for
	// the two ports.
	if (ihl < 20 || len < ETH_HLEN + ihl + 4)
		return -1;
	const uint8_t proto = ip[9];
	uint32_t src_ip, dst_ip;
	// Addresses and ports stay in wire byte order: on a little-endian host port 80 loads as
	// 0x5000, and the filter registers must hold that form.
	memcpy(&src_ip, ip + 12, 4);
	memcpy(&dst_ip, ip + 16, 4);
	const uint8_t *l4 = ip + ihl;
	uint16_t src_port, dst_port;
	memcpy(&src_port, l4, 2);
	memcpy(&dst_port, l4 + 2, 2);
	const uint8_t tcp_flags = (proto == IPPROTO_TCP_ && len >= ETH_HLEN + ihl + 14) ? l4[13] : 0;

	int best = -1;
	uint32_t best_prio = 0;
	for (uint32_t i = 0; i < 8; i++) {
		const uint32_t ftqf = regs.get(R_FTQF + 4 * i);
		if (!(ftqf & FTQF_QUEUE_ENABLE))
			continue;
		const uint32_t imir = regs.get(R_IMIR + 4 * i), ext = regs.get(R_IMIREXT + 4 * i);
		if (!(ftqf & FTQF_NO_PROTO) && (ftqf & 0xFF) != proto)
			continue;
		if (!(ftqf & FTQF_NO_SRC_IP) && regs.get(R_SAQF + 4 * i) != src_ip)
			continue;
		if (!(ftqf & FTQF_NO_DST_IP) && regs.get(R_DAQF + 4 * i) != dst_ip)
			continue;
		if (!(ftqf & FTQF_NO_SRC_PORT) && (regs.get(R_SPQF + 4 * i) & 0xFFFF) != src_port)
			continue;
		if (!(imir & IMIR_NO_PORT) && (imir & 0xFFFF) != dst_port)
			continue;
		if (!(ext & IMIREXT_NO_CTRL)) {
			/* URG (bit 13) .. FIN (bit 18) against the segment's flags 0x20 .. 0x01. */
			const uint8_t want = uint8_t(((ext >> 13) & 0x1) << 5 | ((ext >> 14) & 0x1) << 4 |
						     ((ext >> 15) & 0x1) << 3 | ((ext >> 16) & 0x1) << 2 |
						     ((ext >> 17) & 0x1) << 1 | ((ext >> 18) & 0x1));
			// All wanted flags must be set, extra ones are ignored. Non-TCP or truncated segments
			// have flags 0 and so fail any wanted flag.
			if ((tcp_flags & want) != want)
				continue;
		}
		const uint32_t prio = imir >> 29;
		// Strictly greater, so on equal priority the lowest filter index wins; `best < 0` admits a
		// first match of priority 0.
		if (best < 0 || prio > best_prio) {
			best = int((ftqf >> 16) & 0x3FF);
			best_prio = prio;
		}
	}
	return best;
}

} // namespace ovx::model
