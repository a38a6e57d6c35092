/*
 * Device-level commands: MAC type, PF reset, clearing what a previous
 * owner left, PXE, addresses, PBA, LEDs, versions, resources and the
 * capability parser.
 */
#include "i40e_prototype.h"

namespace {

/* Bits of a 16-bit flag word of the capability and MAC commands. */
constexpr u16 MAC_ADDR_LAN_VALID = 0x0010, MAC_ADDR_SAN_VALID = 0x0020, MAC_ADDR_PORT_VALID = 0x0040;

// parse_caps steps through the list by this stride and i40e_aq_discover_capabilities divides by it
// to bound the count, so both depend on the same value.
constexpr unsigned CAP_ELEM_SIZE = 32;

// Passed by hand as the function name, because the messages are printed from lambdas and from
// cap_elem::log, where __func__ would name those instead.
const char *const CAPS_FN = "i40e_parse_discover_capabilities";

/* One 32-byte element of a capability list, as its row reads it. */
struct cap_elem {
	// Both pointers are borrowed. p points into hw, at dev_caps or func_caps, so a row writes
	// straight into the device structure.
	struct i40e_hw *hw;
	struct i40e_hw_capabilities *p;
	// Byte 2 of the element. The rows for 0x0002 and 0x00F1 read the words below differently
	// depending on it.
	u8 major;
	// The 32-bit words at byte offsets 4, 8 and 12, in this order; what they mean depends on the
	// id.
	u32 number, logical, phys;

	void log(const char *text, u32 v) const
	{
		i40e_debug_d(hw, I40E_DEBUG_INIT, CAPS_FN, "HW Capability: %s = %u\n", text, v);
	}
};

// Sets the flag when number is exactly 1 and otherwise leaves it alone. It never writes false, so
// a number of 0 or 2 keeps whatever the field held before.
void set_from(bool &field, u32 number)
{
	if (number == 1)
		field = true;
}

/* What each capability id sets, in the order the ids are numbered; an id
 * without a row is skipped. */
struct cap_row {
	u16 id;
	// A lambda without captures converts to this plain pointer, so a row can keep no state of its
	// own; everything it needs has to arrive in c.
	void (*apply)(const cap_elem &c);
};

// parse_caps searches this table from the top and stops at the first match, so a second row with
// the same id would never run.
const cap_row cap_rows[] = {
	{0x0001, [](const cap_elem &c) {
		 c.p->switch_mode = c.number;
		 c.log("Switch mode", c.number);
	 }},
	{0x0002, [](const cap_elem &c) {
		 c.p->management_mode = c.number;
		 // The logical word is taken as the MCTP protocols only from major version 2 on; for an
		 // older element the field is zeroed, so nothing from an earlier parse remains.
		 if (c.major >= 2) {
			 c.p->mctp_protocols = c.logical;
			 c.log("Protocols over MCTP", c.logical);
		 } else {
			 c.p->mctp_protocols = 0;
		 }
		 c.log("Management Mode", c.number);
	 }},
	{0x0003, [](const cap_elem &c) {
		 c.p->npar_enable = c.number;
		 c.log("NPAR enable", c.number);
	 }},
	{0x0004, [](const cap_elem &c) {
		 c.p->os2bmc = c.number;
		 c.log("OS2BMC", c.number);
	 }},
	{0x0005, [](const cap_elem &c) {
		 c.p->valid_functions = c.number;
		 c.log("Valid Functions", c.number);
	 }},
	{0x0008, [](const cap_elem &c) {
		 // These two go into hw itself and not into the capability structure, so a device list and
		 // a function list write to the same place. Both are cut to 16 bits.
		 c.hw->wol_proxy_filters = u16(c.number);
		 c.hw->wol_proxy_id = u16(c.logical);
		 // The low three bits of phys are spread over three fields: 5, binary 101, gives 1, 0 and
		 // 1.
		 c.p->wol_bit0 = c.phys & 1;
		 c.p->wol_bit1 = (c.phys >> 1) & 1;
		 c.p->wol_bit2 = (c.phys >> 2) & 1;
		 c.log("WOL proxy filters", c.hw->wol_proxy_filters);
	 }},
	{0x0012, [](const cap_elem &c) {
		 set_from(c.p->sr_iov, c.number);
		 // This prints the flag as stored, not the number received; the 802.1Qbg and 802.1Qbh rows
		 // print the raw number instead.
		 c.log("SR-IOV", c.p->sr_iov);
	 }},
	{0x0013, [](const cap_elem &c) {
		 c.p->vf_count = c.number;
		 c.p->vf_base_id = c.logical;
		 c.log("VF count", c.number);
		 c.log("VF base_id", c.logical);
	 }},
	{0x0014, [](const cap_elem &c) {
		 set_from(c.p->vmdq, c.number);
		 c.log("VMDQ", c.p->vmdq);
	 }},
	{0x0015, [](const cap_elem &c) {
		 set_from(c.p->evb_qbg, c.number);
		 c.log("802.1Qbg", c.number);
	 }},
	{0x0016, [](const cap_elem &c) {
		 set_from(c.p->evb_qbh, c.number);
		 c.log("802.1Qbh", c.number);
	 }},
	{0x0017, [](const cap_elem &c) {
		 c.p->vsi_count = c.number;
		 c.log("VSI count", c.number);
	 }},
	{0x0018, [](const cap_elem &c) {
		 // The traffic class fields are taken over only together with the flag. With any other
		 // number all three keep their earlier values, while the log below still shows the logical
		 // word of this element.
		 if (c.number == 1) {
			 c.p->dcb = true;
			 c.p->enabled_tc_map = c.logical;
			 c.p->max_tc = c.phys;
		 }
		 c.log("DCB", c.p->dcb);
		 c.log("TC Mapping", c.logical);
		 c.log("TC Max", c.p->max_tc);
	 }},
	{0x0021, [](const cap_elem &c) {
		 set_from(c.p->fcoe, c.number);
		 c.log("FCOE", c.p->fcoe);
	 }},
	{0x0022, [](const cap_elem &c) {
		 set_from(c.p->iscsi, c.number);
		 c.log("iSCSI", c.p->iscsi);
	 }},
	{0x0040, [](const cap_elem &c) {
		 // The presence of the element is enough to turn RSS on, whatever its number says; the
		 // words only describe the lookup table.
		 c.p->rss = true;
		 c.p->rss_table_size = c.number;
		 c.p->rss_table_width = c.logical;
		 c.log("RSS", c.p->rss);
		 c.log("RSS table size", c.number);
		 c.log("RSS table width", c.logical);
	 }},
	{0x0041, [](const cap_elem &c) {
		 c.p->rx_qp = c.number;
		 // The Rx and Tx rows both write base_queue, so the later of the two elements in the list
		 // decides it.
		 c.p->base_queue = c.phys;
		 c.log("Rx QP", c.number);
		 c.log("base_queue", c.phys);
	 }},
	{0x0042, [](const cap_elem &c) {
		 c.p->tx_qp = c.number;
		 c.p->base_queue = c.phys;
		 c.log("Tx QP", c.number);
		 c.log("base_queue", c.phys);
	 }},
	{0x0043, [](const cap_elem &c) {
		 c.p->msix_vectors = c.number;
		 c.log("MSIX vector count", c.number);
	 }},
	{0x0044, [](const cap_elem &c) {
		 c.p->msix_vf_vectors = c.number;
		 c.log("MSIX VF vector count", c.number);
	 }},
	{0x0045, [](const cap_elem &c) {
		 // As with RSS, the flag follows from the element being there; a number of 0 still leaves
		 // fdir true.
		 c.p->fdir = true;
		 c.p->fd_guaranteed = c.number;
		 c.p->fd_best_effort = c.logical;
		 i40e_debug_d(c.hw, I40E_DEBUG_INIT, CAPS_FN, "HW Capability: Flow Director = 1\n");
		 c.log("Guaranteed FD filters", c.number);
	 }},
	{0x0046, [](const cap_elem &c) {
		 set_from(c.p->ieee_1588, c.number);
		 c.log("IEEE 1588", c.p->ieee_1588);
	 }},
	{0x0051, [](const cap_elem &c) {
		 set_from(c.p->iwarp, c.number);
		 c.log("iWARP", c.p->iwarp);
	 }},
	{0x0061, [](const cap_elem &c) {
		 // The pin comes from the firmware and is used as an array index, so anything above 29 is
		 // logged but not stored. Pin 29 is also the last one the LED functions look at.
		 if (c.phys <= 29)
			 c.p->led[c.phys] = true;
		 i40e_debug_d(c.hw, I40E_DEBUG_INIT, CAPS_FN, "HW Capability: LED - PIN %u\n", c.phys);
	 }},
	{0x0062, [](const cap_elem &c) {
		 // Same bound as for the LED pins, for the same reason.
		 if (c.phys <= 29)
			 c.p->sdp[c.phys] = true;
		 i40e_debug_d(c.hw, I40E_DEBUG_INIT, CAPS_FN, "HW Capability: SDP - PIN %u\n", c.phys);
	 }},
	{0x0063, [](const cap_elem &c) {
		 // Port number and mode are taken over only when number is 1; otherwise the log lines show
		 // what was stored before.
		 if (c.number == 1) {
			 c.p->mdio_port_num = c.phys;
			 c.p->mdio_port_mode = c.logical;
		 }
		 c.log("MDIO port number", c.p->mdio_port_num);
		 c.log("MDIO port mode", c.p->mdio_port_mode);
	 }},
	{0x0064, [](const cap_elem &c) {
		 // number is the low half and logical the high half: 0x2 and 0x1 give 0x100000002. The
		 // cast has to come before the shift, since shifting a 32-bit value by 32 is undefined.
		 c.p->wr_csr_prot = u64(c.number) | u64(c.logical) << 32;
		 i40e_debug_d(c.hw, I40E_DEBUG_INIT, CAPS_FN, "HW Capability: wr_csr_prot = 0x%llX\n\n",
			      (unsigned long long)c.number);
	 }},
	{0x0080, [](const cap_elem &c) {
		 // Two independent bits: 3 sets both flags, 2 only the second, and 0 changes neither.
		 if (c.number & 1)
			 c.p->cap80_bit0 = true;
		 if (c.number & 2)
			 c.p->cap80_bit1 = true;
	 }},
	{0x00F1, [](const cap_elem &c) {
		 // In major version 1 the number is a plain switch, and 1 sets both flags. In other
		 // versions it is a bit field, where 2 sets capable without touching enable.
		 if (c.major == 1) {
			 if (c.number == 1) {
				 c.p->flex10_enable = true;
				 c.p->flex10_capable = true;
			 }
		 } else {
			 if (c.number & 1)
				 c.p->flex10_enable = true;
			 if (c.number & 2)
				 c.p->flex10_capable = true;
		 }
		 c.p->flex10_mode = c.logical;
		 c.p->flex10_status = c.phys;
		 c.log("Flex10 mode", c.logical);
		 c.log("Flex10 status", c.phys);
	 }},
	{0x00F2, [](const cap_elem &c) {
		 set_from(c.p->cem, c.number);
		 c.log("CEM", c.p->cem);
	 }},
};

// Hands each element to its row, then works out the fields that depend on the whole list or on
// port registers. The caller must have limited count to what buff holds. With a count of 0 buff is
// not read, but the steps after the loop still run.
void parse_caps(struct i40e_hw *hw, const u8 *buff, u32 count, u16 opc)
{
	// The opcode picks the structure to fill, and the caller has already turned away anything but
	// the two list opcodes.
	struct i40e_hw_capabilities *p =
		opc == i40e_aqc_opc_list_dev_capabilities ? &hw->dev_caps : &hw->func_caps;
	const char *const fn = CAPS_FN;
	for (u32 i = 0; i < count; i++) {
		const u8 *e = buff + i * CAP_ELEM_SIZE;
		// Only the first 16 of the 32 bytes are used: the id at 0, the major version at 2 and the
		// three words from 4 on.
		const u16 id = i40e_buf16(e, 0);
		const cap_elem c{hw, p, e[2], i40e_buf32(e, 4), i40e_buf32(e, 8), i40e_buf32(e, 12)};
		for (const cap_row &r : cap_rows) {
			if (r.id == id) {
				r.apply(c);
				break;
			}
		}
	}
	if (p->fcoe && hw->debug_mask != 0)
		i40e_debug_d(hw, I40E_DEBUG_ALL_MASK, fn, "device is FCoE capable\n");
	// Cleared after the message whatever the FCoE row found, so readers of this structure see FCoE
	// as off even for an element with number 1.
	p->fcoe = false;

	hw->num_ports = 0;
	// A port is left out only if its register could be read and shows the disable bit. A failed
	// read counts the port as present, so four failed reads give num_ports = 4.
	for (u32 n = 0; n < 4; n++) {
		u64 v = 0;
		const int ret = i40e_aq_debug_read_register(hw, I40E_PRTGEN_CNF(n), &v, nullptr);
		if (ret != 0 || (v & I40E_PRTGEN_CNF_PORT_DIS) == 0)
			hw->num_ports++;
	}
	// valid_functions is a bitmap with one bit per function. For example 0xFF gives f = 8; with 2
	// ports that makes 4 partitions, and pf_id 5 falls into partition 5 / 2 + 1 = 3.
	const u32 f = u32(__builtin_popcount(p->valid_functions));
	// With every port disabled the divisions below would be by zero, so both partition fields then
	// keep their earlier values.
	if (hw->num_ports != 0) {
		hw->num_partitions = u16(f / hw->num_ports);
		hw->partition_id = u16(hw->pf_id / hw->num_ports + 1);
	}
	p->fixed_limit = 5;
}

// Tells whether the LED on this pin belongs to the port of this function. The led array is filled
// by row 0x0061 from a function capability list, so the LED calls depend on that list having been
// parsed.
bool led_pin_is_ours(struct i40e_hw *hw, unsigned pin, u32 gpio)
{
	// A register that reads 0 has to be refused explicitly: its port field is 0 and would match
	// port 0 in the comparison below.
	if (!hw->func_caps.led[pin] || gpio == 0 || (gpio & I40E_GLGEN_GPIO_CTL_PRT_NUM_NA) != 0)
		return false;
	// Compared without a shift, which relies on the port number sitting in the lowest bits of the
	// register.
	return (gpio & I40E_GLGEN_GPIO_CTL_PRT_NUM_MASK) == hw->port;
}

u32 led_mode(u32 gpio)
{
	return (gpio & I40E_GLGEN_GPIO_CTL_LED_MODE_MASK) >> I40E_GLGEN_GPIO_CTL_LED_MODE_SHIFT;
}

// Pins in one of these modes are passed over by both i40e_led_get and i40e_led_set, so they are
// neither reported nor changed.
bool led_skipped(u32 mode)
{
	return mode == 10 || mode == 13 || mode == 14;
}

} // namespace

// Works from the PCI ids in hw alone and touches no register, so vendor_id and device_id must be
// filled in beforehand. For another vendor it returns an error and leaves mac_type as it was.
int i40e_set_mac_type(struct i40e_hw *hw)
{
	int ret = 0;
	DEBUGOUT("i40e_set_mac_type\n\n");
	if (hw->vendor_id == I40E_INTEL_VENDOR_ID) {
		switch (hw->device_id) {
		case I40E_DEV_ID_SFP_XL710:
		case I40E_DEV_ID_QEMU:
		case I40E_DEV_ID_KX_B:
		case I40E_DEV_ID_KX_C:
		case I40E_DEV_ID_QSFP_A:
		case I40E_DEV_ID_QSFP_B:
		case I40E_DEV_ID_QSFP_C:
		case I40E_DEV_ID_10G_BASE_T:
		case I40E_DEV_ID_20G_KR2:
		case I40E_DEV_ID_20G_KR2_A:
		case I40E_DEV_ID_10G_BASE_T4:
		case I40E_DEV_ID_25G_B:
		case I40E_DEV_ID_25G_SFP28:
			hw->mac.mac_type = I40E_MAC_XL710;
			break;
		case I40E_DEV_ID_VF:
		case I40E_DEV_ID_VF_HV:
		case I40E_DEV_ID_ADAPTIVE_VF:
			hw->mac.mac_type = I40E_MAC_VF;
			break;
		case I40E_DEV_ID_X722_A0:
		case I40E_DEV_ID_KX_X722:
		case I40E_DEV_ID_QSFP_X722:
		case I40E_DEV_ID_SFP_X722:
		case I40E_DEV_ID_1G_BASE_T_X722:
		case I40E_DEV_ID_10G_BASE_T_X722:
		case I40E_DEV_ID_SFP_I_X722:
			hw->mac.mac_type = I40E_MAC_X722;
			break;
		case I40E_DEV_ID_X722_VF:
		case I40E_DEV_ID_X722_A0_VF:
			hw->mac.mac_type = I40E_MAC_X722_VF;
			break;
		// An unlisted device of this vendor is no error at this point, but i40e_init_shared_code
		// refuses the generic type afterwards.
		default:
			hw->mac.mac_type = I40E_MAC_GENERIC;
			break;
		}
	} else {
		ret = I40E_ERR_DEVICE_NOT_SUPPORTED;
	}
	DEBUGOUT("i40e_set_mac_type found mac: %d, returns: %d\n", hw->mac.mac_type, ret);
	return ret;
}

// Fills in the identity the other calls rely on, MAC type, port and PF number, and ends with the
// NVM setup, whose result it returns. Virtual functions and generic devices are turned away before
// any register is read.
int i40e_init_shared_code(struct i40e_hw *hw)
{
	int ret = i40e_set_mac_type(hw);
	if (ret != 0)
		return ret;
	if (hw->mac.mac_type != I40E_MAC_XL710 && hw->mac.mac_type != I40E_MAC_X722)
		return I40E_ERR_DEVICE_NOT_SUPPORTED;
	hw->phy.get_link_info = true;
	hw->port = u8(rd32(hw, I40E_PFGEN_PORTNUM) & I40E_PFGEN_PORTNUM_MASK);
	const u32 rid = rd32(hw, I40E_PF_FUNC_RID);
	// With ARI a PCI function number takes all eight bits, without it only the low three: a rid of
	// 0x0A gives pf_id 10 in the first case and 2 in the second.
	if (rd32(hw, I40E_GLPCI_CAPSUP) & I40E_GLPCI_CAPSUP_ARI_EN)
		hw->pf_id = u8(rid & 0xFF);
	else
		hw->pf_id = u8(rid & 0x7);
	if (hw->mac.mac_type == I40E_MAC_X722)
		hw->flags |= I40E_HW_FLAG_AQ_SRCTL_ACCESS_ENABLE;
	return i40e_init_nvm(hw);
}

bool i40e_check_asq_alive(struct i40e_hw *hw)
{
	// aq.asq.len is the offset of the length register, not a length. While it is 0 there is no
	// register to ask, so the queue counts as not running.
	if (hw->aq.asq.len == 0)
		return false;
	return (rd32(hw, hw->aq.asq.len) & I40E_AQ_LEN_ENABLE) != 0;
}

// Waits for a global reset that may be under way, then for the core and global modules, and only
// then resets this function. It sleeps between polls and can take many seconds. The step taken
// last depends on cnt, the rounds spent in the first wait.
int i40e_pf_reset(struct i40e_hw *hw)
{
	u32 cnt = 0;
	// The delay field becomes a number of 100 ms rounds: a field of 10 gives 200 rounds, or up to
	// 20 seconds. A field of 0 skips the wait altogether.
	const u32 grst_del = (rd32(hw, I40E_GLGEN_RSTCTL) & I40E_GLGEN_RSTCTL_GRSTDEL_MASK) * 20;
	if (grst_del != 0) {
		for (; cnt < grst_del; cnt++) {
			if ((rd32(hw, I40E_GLGEN_RSTAT) & I40E_GLGEN_RSTAT_DEVSTATE_MASK) == 0)
				break;
			i40e_msec_delay(100);
		}
		// Read once more, because the loop ends either by the break or by running out of rounds.
		if ((rd32(hw, I40E_GLGEN_RSTAT) & I40E_GLGEN_RSTAT_DEVSTATE_MASK) != 0) {
			DEBUGOUT("Global reset polling failed to complete.\n");
			return I40E_ERR_RESET_FAILED;
		}
	}
	u32 reg = 0;
	u32 cnt1 = 0;
	// At most 200 rounds of 10 ms, about 2 seconds, cut short as soon as both bits are set.
	for (; cnt1 < 200; cnt1++) {
		reg = rd32(hw, I40E_GLNVM_ULD) & (I40E_GLNVM_ULD_CORER_DONE | I40E_GLNVM_ULD_GLOBR_DONE);
		if (reg == (I40E_GLNVM_ULD_CORER_DONE | I40E_GLNVM_ULD_GLOBR_DONE)) {
			DEBUGOUT("Core and Global modules ready %d\n", cnt1);
			break;
		}
		i40e_msec_delay(10);
	}
	if (reg == 0) {
		DEBUGOUT("wait for FW Reset complete timedout\n");
		DEBUGOUT("I40E_GLNVM_ULD = 0x%x\n", reg);
		return I40E_ERR_RESET_FAILED;
	}
	// cnt is 0 when no round was spent waiting for a global reset. If at least one was, the device
	// has just come out of such a reset and the function's own reset is left out.
	if (cnt == 0) {
		wr32(hw, I40E_PFGEN_CTRL, rd32(hw, I40E_PFGEN_CTRL) | I40E_PFGEN_CTRL_PFSWR);
		bool done = false;
		for (u32 i = 0; i < 200; i++) {
			// The hardware clears the request bit itself when the reset is complete; this polls
			// for that up to 200 times, 1 ms apart.
			if ((rd32(hw, I40E_PFGEN_CTRL) & I40E_PFGEN_CTRL_PFSWR) == 0) {
				done = true;
				break;
			}
			const u32 rstat = rd32(hw, I40E_GLGEN_RSTAT);
			// A larger reset that starts meanwhile takes over, so the wait ends at once, with a
			// code the caller can tell apart from a timeout.
			if (rstat & I40E_GLGEN_RSTAT_DEVSTATE_MASK) {
				DEBUGOUT("Core reset upcoming.\n");
				DEBUGOUT("I40E_GLGEN_RSTAT = 0x%x\n", rstat);
				return I40E_ERR_NOT_READY;
			}
			i40e_msec_delay(1);
		}
		if (!done) {
			DEBUGOUT("PF reset polling failed to complete.\n");
			return I40E_ERR_RESET_FAILED;
		}
	}
	// Reached with or without the function reset above; it does nothing while the admin queue is
	// down.
	i40e_clear_pxe_mode(hw);
	return 0;
}

// Silences interrupts and queues that may still be active. All ranges come from hardware registers
// and none from the parsed capabilities, so it does not depend on discovery. The order counts:
// interrupts off, queues announced for disabling, a wait, and only then the queue registers
// cleared.
void i40e_clear_hw(struct i40e_hw *hw)
{
	const u32 cnf2 = rd32(hw, I40E_GLPCI_CNF2);
	const u32 num_pf_int = (cnf2 >> I40E_GLPCI_CNF2_MSI_X_PF_N_SHIFT) & I40E_GLPCI_CNF2_MSI_X_PF_N_MASK;
	const u32 num_vf_int = (cnf2 >> I40E_GLPCI_CNF2_MSI_X_VF_N_SHIFT) & I40E_GLPCI_CNF2_MSI_X_VF_N_MASK;
	u32 val = rd32(hw, I40E_PFLAN_QALLOC);
	const u32 base_queue = val & I40E_PFLAN_QALLOC_FIRSTQ_MASK;
	const u32 last_queue = (val >> I40E_PFLAN_QALLOC_LASTQ_SHIFT) & I40E_PFLAN_QALLOC_LASTQ_MASK;
	// Both ends are inclusive: first 64 and last 127 make 64 queues. Without the valid bit, or
	// with last below first, the count is 0, since the unsigned subtraction could otherwise wrap
	// to a huge loop bound.
	const u32 num_queues = (val & I40E_PFLAN_QALLOC_VALID) && last_queue >= base_queue ? last_queue - base_queue + 1 : 0;
	val = rd32(hw, I40E_PF_VT_PFALLOC);
	const u32 i = val & I40E_PF_VT_PFALLOC_FIRSTVF_MASK;
	const u32 j = (val >> I40E_PF_VT_PFALLOC_LASTVF_SHIFT) & I40E_PF_VT_PFALLOC_LASTVF_MASK;
	const u32 num_vfs = (val & I40E_PF_VT_PFALLOC_VALID) && j >= i ? j - i + 1 : 0;

	wr32(hw, I40E_PFINT_ICR0_ENA, 0);
	/* Fewer than 2 vectors: the loops up to the count minus 3 do not run. */
	const u32 pf_loop = num_pf_int >= 2 ? num_pf_int - 2 : 0;
	const u32 vf_loop = num_vf_int >= 2 ? num_vf_int - 2 : 0;
	for (u32 n = 0; n < pf_loop; n++)
		wr32(hw, I40E_PFINT_DYN_CTLN(n), I40E_PFINT_DYN_CTLN_CLEARPBA_SWINT);
	// The end-of-list value empties the queue list of each interrupt, for this function and then
	// for its VFs.
	wr32(hw, I40E_PFINT_LNKLST0, I40E_LNKLST_EOL);
	for (u32 n = 0; n < pf_loop; n++)
		wr32(hw, I40E_PFINT_LNKLSTN(n), I40E_LNKLST_EOL);
	for (u32 v = 0; v < num_vfs; v++)
		wr32(hw, I40E_VPINT_LNKLST0(v), I40E_LNKLST_EOL);
	for (u32 n = 0; n < vf_loop; n++)
		wr32(hw, I40E_VPINT_LNKLSTN(n), I40E_LNKLST_EOL);
	for (u32 q = 0; q < num_queues; q++) {
		// The pre-disable registers go by absolute queue number, 128 to a register: queue 300 is
		// index 44 in block 2.
		const u32 abs_q = base_queue + q;
		const u32 reg_block = abs_q / 128;
		u32 reg = rd32(hw, I40E_GLLAN_TXPRE_QDIS(reg_block));
		reg &= ~I40E_GLLAN_TXPRE_QDIS_QINDX_MASK;
		reg |= abs_q % 128;
		reg |= I40E_GLLAN_TXPRE_QDIS_SET_QDIS;
		wr32(hw, I40E_GLLAN_TXPRE_QDIS(reg_block), reg);
	}
	// Gives the hardware time to act on the announcements before the queues are switched off
	// below.
	i40e_usec_delay(400);
	for (u32 q = 0; q < num_queues; q++) {
		// These registers are indexed relative to this function, hence q and not abs_q.
		wr32(hw, I40E_QINT_TQCTL(q), 0);
		wr32(hw, I40E_QTX_ENA(q), 0);
		wr32(hw, I40E_QINT_RQCTL(q), 0);
		wr32(hw, I40E_QRX_ENA(q), 0);
	}
	i40e_usec_delay(50);
}

// Announces that one Tx queue is about to be enabled or disabled; the queue itself is not switched
// here. queue is relative to the function, and base_queue makes it absolute, so the function
// capabilities must have been parsed. Base 256 and queue 10 give 266, which is index 10 in block
// 2.
void i40e_pre_tx_queue_cfg(struct i40e_hw *hw, u32 queue, bool enable)
{
	const u32 abs_q = queue + hw->func_caps.base_queue;
	const u32 reg_block = abs_q / 128;
	u32 reg = rd32(hw, I40E_GLLAN_TXPRE_QDIS(reg_block));
	// The new index is OR-ed in, so bits left over from the previous one would name a different
	// queue.
	reg &= ~I40E_GLLAN_TXPRE_QDIS_QINDX_MASK;
	reg |= abs_q % 128;
	reg |= enable ? I40E_GLLAN_TXPRE_QDIS_CLEAR_QDIS : I40E_GLLAN_TXPRE_QDIS_SET_QDIS;
	wr32(hw, I40E_GLLAN_TXPRE_QDIS(reg_block), reg);
}

// Needs a running admin queue and quietly does nothing without one. The result of the command is
// dropped, so i40e_pf_reset does not learn of a failure here.
void i40e_clear_pxe_mode(struct i40e_hw *hw)
{
	if (i40e_check_asq_alive(hw))
		i40e_aq_clear_pxe_mode(hw, nullptr);
}

int i40e_aq_clear_pxe_mode(struct i40e_hw *hw, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_clear_pxe_mode);
	i40e_put8(&desc, 16, 2);
	const int ret = i40e_asq_send_command(hw, &desc, nullptr, 0, details);
	// Written whether or not the command succeeded; the return value reports the command alone.
	wr32(hw, I40E_GLLAN_RCTL_0, 0x1);
	return ret;
}

// mac must point to six bytes. The low bit of the first byte marks a group address, so this
// rejects multicast and broadcast as well as the all-zero address.
int i40e_validate_mac_addr(const u8 *mac)
{
	if (mac[0] & 0x01)
		return I40E_ERR_INVALID_MAC_ADDR;
	if ((mac[0] | mac[1] | mac[2] | mac[3] | mac[4] | mac[5]) == 0)
		return I40E_ERR_INVALID_MAC_ADDR;
	return 0;
}

// Each output pointer may be null and is then skipped; if the command fails, none of them is
// written.
int i40e_aq_get_firmware_version(struct i40e_hw *hw, u16 *fw_major_version, u16 *fw_minor_version, u32 *fw_build,
				 u16 *api_major_version, u16 *api_minor_version, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_get_version);
	const int ret = i40e_asq_send_command(hw, &desc, nullptr, 0, details);
	if (ret != 0)
		return ret;
	if (fw_build != nullptr)
		*fw_build = i40e_get32(&desc, 20);
	if (fw_major_version != nullptr)
		*fw_major_version = i40e_get16(&desc, 24);
	if (fw_minor_version != nullptr)
		*fw_minor_version = i40e_get16(&desc, 26);
	if (api_major_version != nullptr)
		*api_major_version = i40e_get16(&desc, 28);
	if (api_minor_version != nullptr)
		*api_minor_version = i40e_get16(&desc, 30);
	// API 1.1 is reported as 1.2 when the firmware is newer than 4.1: firmware 4.2 or 5.0 gives
	// 1.2, while 4.1 stays at 1.1. This compares all four values, so a caller that leaves one of
	// these pointers null gets the minor version unadjusted.
	if (fw_major_version != nullptr && fw_minor_version != nullptr && api_major_version != nullptr &&
	    api_minor_version != nullptr && *api_major_version == 1 && *api_minor_version == 1 &&
	    ((*fw_major_version == 4 && *fw_minor_version > 1) || *fw_major_version > 4))
		*api_minor_version = 2;
	return 0;
}

int i40e_aq_send_driver_version(struct i40e_hw *hw, struct i40e_driver_version *dv,
				struct i40e_aq_cmd_opts *details)
{
	if (dv == nullptr)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_driver_version);
	desc.flags |= I40E_AQ_FLAG_BUF | I40E_AQ_FLAG_RD;
	i40e_put8(&desc, 16, dv->major_version);
	i40e_put8(&desc, 17, dv->minor_version);
	i40e_put8(&desc, 18, dv->build_version);
	i40e_put8(&desc, 19, dv->subbuild_version);
	u16 len = 0;
	// Stops at the terminator, at the first byte outside ASCII or at the end of the array, so an
	// unterminated string is not overrun. The terminator is not counted.
	while (len < sizeof(dv->driver_string) && dv->driver_string[len] != 0 && dv->driver_string[len] < 0x80)
		len++;
	return i40e_asq_send_command(hw, &desc, dv->driver_string, len, details);
}

int i40e_aq_queue_shutdown(struct i40e_hw *hw, bool unloading, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_queue_shutdown);
	if (unloading)
		i40e_put32(&desc, 16, 1);
	return i40e_asq_send_command(hw, &desc, nullptr, 0, details);
}

int i40e_aq_request_resource(struct i40e_hw *hw, u16 resource, u16 access, u32 sdp_number, u64 *timeout,
			     struct i40e_aq_cmd_opts *details)
{
	DEBUGOUT("i40e_aq_request_resource\n");
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_request_resource);
	i40e_put16(&desc, 16, resource);
	i40e_put16(&desc, 18, access);
	i40e_put32(&desc, 24, sdp_number);
	const int ret = i40e_asq_send_command(hw, &desc, nullptr, 0, details);
	// A busy reply carries a timeout too, so the value is handed over although ret is an error.
	// After other failures *timeout stays untouched.
	if ((ret == 0 || hw->aq.asq_last_rc == I40E_AQ_RC_EBUSY) && timeout != nullptr)
		*timeout = i40e_get32(&desc, 20);
	return ret;
}

// Resource and pin number go to the same offsets as in i40e_aq_request_resource, so pass the same
// pair that was requested.
int i40e_aq_release_resource(struct i40e_hw *hw, u16 resource, u32 sdp_number, struct i40e_aq_cmd_opts *details)
{
	DEBUGOUT("i40e_aq_release_resource\n");
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_release_resource);
	i40e_put16(&desc, 16, resource);
	i40e_put32(&desc, 24, sdp_number);
	return i40e_asq_send_command(hw, &desc, nullptr, 0, details);
}

// Fetches one capability list into the caller's buffer and parses it into hw straight away. The
// opcode decides both what the firmware lists and which structure is filled; a failed command
// leaves both structures alone.
int i40e_aq_discover_capabilities(struct i40e_hw *hw, void *buff, u16 buff_size, u16 *data_size, u16 list_type_opc,
				  struct i40e_aq_cmd_opts *details)
{
	if (list_type_opc != i40e_aqc_opc_list_func_capabilities && list_type_opc != i40e_aqc_opc_list_dev_capabilities)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, list_type_opc);
	desc.flags |= I40E_AQ_FLAG_BUF;
	if (buff_size > I40E_AQ_LARGE_BUF)
		desc.flags |= I40E_AQ_FLAG_LB;
	const int ret = i40e_asq_send_command(hw, &desc, buff, buff_size, details);
	// Set before ret is checked, so the caller sees the length from the descriptor even when the
	// command failed.
	if (data_size != nullptr)
		*data_size = desc.datalen;
	if (ret != 0)
		return ret;
	/* The count is the firmware's: parse no element past the buffer or
	 * the data it says it wrote. */
	u32 count = i40e_get32(&desc, 20);
	// Counts whole elements only: a buffer of 100 bytes holds 3, 90 bytes written hold 2, so a
	// reported count of 5 is cut to 2.
	u32 fit = buff_size / CAP_ELEM_SIZE;
	const u32 written = u32(desc.datalen) / CAP_ELEM_SIZE;
	if (written < fit)
		fit = written;
	if (count > fit) {
		i40e_debug(hw, I40E_DEBUG_ALL_MASK, "firmware reports %u capabilities, %u fit\n", count, fit);
		count = fit;
	}
	// Without a buffer there is nothing to read, yet parse_caps still runs for the port and
	// partition numbers.
	if (buff == nullptr)
		count = 0;
	parse_caps(hw, static_cast<const u8 *>(buff), count, list_type_opc);
	return 0;
}

namespace {

// addrs must have room for 24 bytes. The reply holds 6-byte addresses back to back, the LAN one at
// 0, the SAN one at 6 and the port one at 12, and flags says which of them are valid. The callers
// look at both only after checking the result.
int read_mac_addrs(struct i40e_hw *hw, u8 *addrs, u16 *flags)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_mac_address_read);
	desc.flags |= I40E_AQ_FLAG_BUF;
	const int ret = i40e_asq_send_command(hw, &desc, addrs, 24, nullptr);
	*flags = i40e_get16(&desc, 16);
	return ret;
}

} // namespace

int i40e_get_mac_addr(struct i40e_hw *hw, u8 *mac_addr)
{
	u8 addrs[24];
	u16 flags = 0;
	const int ret = read_mac_addrs(hw, addrs, &flags);
	// Without the LAN bit this returns 0 and leaves mac_addr untouched, whereas the port and SAN
	// readers return I40E_ERR_INVALID_MAC_ADDR in that case.
	if (ret == 0 && (flags & MAC_ADDR_LAN_VALID))
		memcpy(mac_addr, addrs, 6);
	return ret;
}

int i40e_get_port_mac_addr(struct i40e_hw *hw, u8 *mac_addr)
{
	u8 addrs[24];
	u16 flags = 0;
	const int ret = read_mac_addrs(hw, addrs, &flags);
	if (ret != 0)
		return ret;
	if ((flags & MAC_ADDR_PORT_VALID) == 0)
		return I40E_ERR_INVALID_MAC_ADDR;
	memcpy(mac_addr, addrs + 12, 6);
	return 0;
}

int i40e_get_san_mac_addr(struct i40e_hw *hw, u8 *mac_addr)
{
	u8 addrs[24];
	u16 flags = 0;
	const int ret = read_mac_addrs(hw, addrs, &flags);
	if (ret != 0)
		return ret;
	if ((flags & MAC_ADDR_SAN_VALID) == 0)
		return I40E_ERR_INVALID_MAC_ADDR;
	memcpy(mac_addr, addrs + 6, 6);
	return 0;
}

int i40e_aq_mac_address_write(struct i40e_hw *hw, u16 flags, const u8 *mac_addr, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_mac_address_write);
	i40e_put16(&desc, 16, flags);
	// The first byte goes into the highest bits: the bytes 02 11 22 33 44 55 become 0x0211 and
	// 0x22334455.
	i40e_put16(&desc, 18, u16(mac_addr[0] << 8 | mac_addr[1]));
	i40e_put32(&desc, 20, u32(mac_addr[2]) << 24 | u32(mac_addr[3]) << 16 | u32(mac_addr[4]) << 8 | mac_addr[5]);
	return i40e_asq_send_command(hw, &desc, nullptr, 0, details);
}

// Follows a chain through the NVM: a flag word, a pointer word, and at the pointer a length word
// followed by the text, two characters to a word. pba_num is complete and terminated only when 0
// is returned.
int i40e_read_pba_string(struct i40e_hw *hw, u8 *pba_num, u32 pba_num_size)
{
	u16 flags = 0, ptr = 0, len = 0;
	int ret = i40e_read_nvm_word(hw, I40E_SR_PBA_FLAGS, &flags);
	if (ret != 0 || flags != I40E_PBA_FLAG_VALID) {
		DEBUGOUT("Failed to read PBA flags or flag is invalid.\n");
		/* No PBA block: the caller's text was never written. */
		return ret != 0 ? ret : I40E_ERR_NVM;
	}
	ret = i40e_read_nvm_word(hw, I40E_SR_PBA_BLOCK_PTR, &ptr);
	if (ret != 0) {
		DEBUGOUT("Failed to read PBA Block pointer.\n");
		return ret;
	}
	ret = i40e_read_nvm_word(hw, ptr, &len);
	if (ret != 0) {
		DEBUGOUT("Failed to read PBA Block size.\n");
		return ret;
	}
	/* The length counts itself: 0 is no block at all. */
	if (len == 0)
		return I40E_ERR_PARAM;
	// len - 1 words of text give two characters each, plus the terminator: a len of 6 needs 2 * 5
	// + 1 = 11 bytes.
	if (pba_num_size < 2 * (u32(len) - 1) + 1) {
		DEBUGOUT("Buffer to small for PBA data.\n");
		return I40E_ERR_PARAM;
	}
	for (u32 i = 0; i + 1 < len; i++) {
		u16 w = 0;
		ret = i40e_read_nvm_word(hw, u16(ptr + 1 + i), &w);
		if (ret != 0) {
			DEBUGOUT("Failed to read PBA Block word %d.\n", int(i));
			return ret;
		}
		// The high byte is the earlier character, so the word 0x4142 yields A and then B.
		pba_num[2 * i] = u8(w >> 8);
		pba_num[2 * i + 1] = u8(w);
	}
	pba_num[2 * (u32(len) - 1)] = 0;
	return 0;
}

// Returns the mode of the first pin, counting up from 22, that belongs to this port and is not in
// a skipped mode. A result of 0 can also mean that no such pin was found.
u32 i40e_led_get(struct i40e_hw *hw)
{
	for (unsigned pin = 22; pin <= 29; pin++) {
		const u32 gpio = rd32(hw, I40E_GLGEN_GPIO_CTL(pin));
		if (!led_pin_is_ours(hw, pin, gpio) || led_skipped(led_mode(gpio)))
			continue;
		return led_mode(gpio);
	}
	return 0;
}

// Changes a single pin, chosen by the same search as in i40e_led_get, and returns after that one
// write. If no pin matches, nothing is written.
void i40e_led_set(struct i40e_hw *hw, u32 mode, bool blink)
{
	if (mode > 15)
		DEBUGOUT("invalid mode passed in %X\n", mode);
	for (unsigned pin = 22; pin <= 29; pin++) {
		u32 gpio = rd32(hw, I40E_GLGEN_GPIO_CTL(pin));
		if (!led_pin_is_ours(hw, pin, gpio) || led_skipped(led_mode(gpio)))
			continue;
		gpio &= ~I40E_GLGEN_GPIO_CTL_LED_MODE_MASK;
		gpio |= (mode << I40E_GLGEN_GPIO_CTL_LED_MODE_SHIFT) & I40E_GLGEN_GPIO_CTL_LED_MODE_MASK;
		// Mode 12 is never combined with blinking; the request is dropped and the blink bit
		// cleared.
		if (blink && mode != 12)
			gpio |= I40E_GLGEN_GPIO_CTL_LED_BLINK;
		else
			gpio &= ~I40E_GLGEN_GPIO_CTL_LED_BLINK;
		wr32(hw, I40E_GLGEN_GPIO_CTL(pin), gpio);
		return;
	}
}

// Decodes the PCI Express link status word, with the speed in bits 0 to 3 and the lane count in
// bits 4 to 9: 0x0083 gives width 8 and speed 8000. Values outside the listed ones are stored as
// 0.
void i40e_set_pci_config_data(struct i40e_hw *hw, u16 link_status)
{
	hw->bus.type = 3;
	const u32 width = (link_status >> 4) & 0x3F;
	hw->bus.width = (width == 1 || width == 2 || width == 4 || width == 8) ? width : 0;
	switch (link_status & 0xF) {
	case 1:
		hw->bus.speed = 2500;
		break;
	case 2:
		hw->bus.speed = 5000;
		break;
	case 3:
		hw->bus.speed = 8000;
		break;
	default:
		hw->bus.speed = 0;
		break;
	}
}

// Reads a register through the firmware instead of with rd32. *reg_val is written only on success,
// which is why parse_caps checks the result before using the value.
int i40e_aq_debug_read_register(struct i40e_hw *hw, u32 reg_addr, u64 *reg_val, struct i40e_aq_cmd_opts *details)
{
	if (reg_val == nullptr)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_debug_read_reg);
	i40e_put32(&desc, 20, reg_addr);
	const int ret = i40e_asq_send_command(hw, &desc, nullptr, 0, details);
	// The high half comes first, at 24, and the low half at 28, as in the write command below.
	if (ret == 0)
		*reg_val = u64(i40e_get32(&desc, 24)) << 32 | i40e_get32(&desc, 28);
	return ret;
}

int i40e_aq_debug_write_register(struct i40e_hw *hw, u32 reg_addr, u64 reg_val, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_debug_write_reg);
	i40e_put32(&desc, 20, reg_addr);
	i40e_put32(&desc, 24, I40E_HI_DWORD(reg_val));
	i40e_put32(&desc, 28, I40E_LO_DWORD(reg_val));
	return i40e_asq_send_command(hw, &desc, nullptr, 0, details);
}
