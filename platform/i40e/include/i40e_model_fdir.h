/*
 * The 40 GbE model's flow director: the exact-match table a PF programs by
 * sending a filter programming descriptor and a 512-byte programming
 * packet on a transmit queue whose context enables the flow director.
 *
 *   I40eFlowDirector &fd = card.function(0).data().fdir();
 *   fd.rules()              // what the table holds, by the flow it matches
 *   fd.table_full = true;   // the next adds answer error 1 (table full)
 *   fd.no_status = true;    // no programming status is written
 *   fd.flush_stuck = true;  // PFQF_CTL_1's clear bit never clears
 *
 * The programming packet is read as the frame it would be on the wire; the
 * rule matches received frames of the descriptor's classifier type whose
 * fields are the packet's with source and destination exchanged (the
 * packet is written as if sent back to the flow): addresses, L4 ports,
 * the SCTP tag, the L2 payload's ether type and, when the packet carries a
 * tag, the VLAN. Every programming posts a status on the receive queue of
 * the same number: done, id 1, length 0x2000000, error 1 (an add to a full
 * table) or 2 (a remove of an unknown rule), the FD id in Q0.
 */
#ifndef I40E_MODEL_FDIR_H
#define I40E_MODEL_FDIR_H

#include <stdint.h>

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "i40e_model_desc.h"
#include "model_offload.h"
#include "model_regs.h"

namespace ovx::model {

class I40eFlowDirector {
public:
	/* The flow a rule matches, as a received frame carries it. */
	struct Flow {
		uint8_t pctype = 0;
		std::array<uint8_t, 16> src{}, dst{};
		uint16_t sport = 0, dport = 0, ethertype = 0, vlan = 0;
		uint32_t tag = 0;
		bool has_vlan = false;
		auto tie() const { return std::tie(pctype, src, dst, sport, dport, ethertype, vlan, tag, has_vlan); }
		bool operator<(const Flow &o) const { return tie() < o.tie(); }
		bool operator==(const Flow &o) const { return tie() == o.tie(); }
	};
	struct Rule {
		i40e_desc::I40eFdProgram prog;
		std::vector<uint8_t> packet; /* the programming packet as read */
	};
	explicit I40eFlowDirector(RegFile &regs) : regs_(regs) {}
	void declare();
	/* A programming descriptor and the packet of its data descriptor: the
	 * status error (0, 1 or 2). */
	unsigned program(const i40e_desc::I40eFdProgram &p, const uint8_t *pkt, size_t len);
	/* The programming of the rule a received frame matches (none while the
	 * flow director is off). The receive side may run on the pump thread
	 * while the control thread programs: the table has its own lock. */
	std::optional<i40e_desc::I40eFdProgram> match(const uint8_t *frame, size_t len, const FrameInfo &fi) const;
	/* The table, for a test that programs and reads from one thread. */
	const std::map<Flow, Rule> &rules() const { return rules_; }
	/* The flow a programming packet of classifier type `pctype` describes. */
	static Flow packet_flow(uint8_t pctype, const uint8_t *pkt, size_t len);
	static Flow frame_flow(uint8_t pctype, const uint8_t *frame, size_t len, const FrameInfo &fi);
	bool table_full = false, no_status = false, flush_stuck = false;
	unsigned programmed = 0, flushes = 0;

private:
	void counts(size_t n);
	RegFile &regs_;
	mutable std::mutex mu_;
	std::map<Flow, Rule> rules_;
};

} // namespace ovx::model

#endif /* I40E_MODEL_FDIR_H */
