/*
 * The PF port's link: the refresh that fills the port's link word (a fast
 * read of the MAC link status, or a patient poll of the firmware), the PHY
 * reconfiguration that brings the link up or down, and the PHY-type sync.
 */
#include <errno.h>
#include <string.h>

#include "i40e_ethdev.h"
#include "i40e_port_regs.h"
#include "ovx_ethdev_driver.h"

namespace ovx::i40e {

namespace {

// The patient poll asks at most ten times and sleeps 100 ms between tries, so a link that stays
// down costs nine sleeps, 0.9 s, plus the time of the queries.
constexpr unsigned I40E_LINK_CHECK_TIMES = 10;
constexpr unsigned I40E_LINK_WAIT_US = 100000;

// Codes are matched as whole values, so 0x02 for 100M, zero and a mix of bits all end in the
// default.
uint32_t speed_of_code(uint8_t code)
{
	switch (code) {
	case 0x04:
		return OVX_ETH_SPEED_NUM_1G;
	case 0x08:
		return OVX_ETH_SPEED_NUM_10G;
	case 0x10:
		return OVX_ETH_SPEED_NUM_40G;
	case 0x20:
		return OVX_ETH_SPEED_NUM_20G;
	case 0x40:
		return OVX_ETH_SPEED_NUM_25G;
	default:
		return OVX_ETH_SPEED_NUM_100M;
	}
}

void update_link_aq(i40e_hw *hw, ovx_eth_link *link, bool enable_lse)
{
	// The loop ends at the first query that finds the link up. A link that comes up by the third
	// query has cost two sleeps, 200 ms.
	for (unsigned n = 0; n < I40E_LINK_CHECK_TIMES; n++) {
		i40e_link_status st{};
		if (i40e_aq_get_link_info(hw, enable_lse, &st, nullptr) != 0) {
			// The loop goes on only while the link is down, so the status left in the record here
			// is still down, from the caller or the previous round.
			link->link_speed = OVX_ETH_SPEED_NUM_100M;
			PMD_DRV_LOG(ERR, "Failed to get link info\n");
			return;
		}
		link->link_status = (st.link_flags & 0x01) ? OVX_ETH_LINK_UP : OVX_ETH_LINK_DOWN;
		link->link_speed = speed_of_code(uint8_t(st.speed));
		// The second test keeps the last round from sleeping when no query would follow.
		if (link->link_status == OVX_ETH_LINK_UP || n + 1 == I40E_LINK_CHECK_TIMES)
			return;
		i40e_usec_delay(I40E_LINK_WAIT_US);
	}
}

void update_link_reg(i40e_hw *hw, ovx_eth_link *link)
{
	const uint32_t v = rd32(hw, I40E_PRTMAC_LINKSTA);
	link->link_status = (v & I40E_PRTMAC_LINKSTA_UP) == I40E_PRTMAC_LINKSTA_UP ? OVX_ETH_LINK_UP : OVX_ETH_LINK_DOWN;
	// A link that is down keeps the speed the caller put in, OVX_ETH_SPEED_NUM_NONE.
	if (link->link_status != OVX_ETH_LINK_UP)
		return;
	const uint32_t field = (v >> I40E_PRTMAC_LINKSTA_SPEED_SHIFT) & I40E_PRTMAC_LINKSTA_SPEED_MASK;
	switch (field) {
	case 0:
		link->link_speed = OVX_ETH_SPEED_NUM_100M;
		break;
	case 1:
		link->link_speed = OVX_ETH_SPEED_NUM_1G;
		break;
	case 2:
		link->link_speed = OVX_ETH_SPEED_NUM_10G;
		break;
	case 3:
		// Field value 3 stands for both 25G and 40G, so a second register has to tell them apart.
		link->link_speed = (rd32(hw, I40E_PRTMAC_PCS_LINK_25G) & I40E_PRTMAC_PCS_LINK_25G_BIT) ? OVX_ETH_SPEED_NUM_25G
										   : OVX_ETH_SPEED_NUM_40G;
		break;
	case 4:
		link->link_speed = OVX_ETH_SPEED_NUM_20G;
		break;
	default:
		// The link stays reported as up here, with the speed the caller set.
		PMD_DRV_LOG(ERR, "Unknown link speed info %u\n", field);
		break;
	}
}

/* The link record as one 64-bit word, read with a compare-and-exchange
 * against 0 so the read is the word as some writer stored it. */
ovx_eth_link link_read(ovx_eth_dev *dev)
{
	// If the word is 0 the exchange writes 0 over 0; if not, it fails and loads the word into
	// expected. Either way expected ends up holding the word and the record is unchanged.
	uint64_t expected = 0;
	auto *word = reinterpret_cast<uint64_t *>(&dev->data->link);
	(void)__atomic_compare_exchange_n(word, &expected, 0, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
	ovx_eth_link l;
	memcpy(&l, &expected, sizeof(l));
	return l;
}

} // namespace

uint8_t i40e_parse_link_speeds(uint32_t link_speeds)
{
	// Each requested speed adds its own bit, so 10G and 40G together give 0x08 | 0x10 = 0x18. No
	// known speed gives 0.
	uint8_t code = 0;
	if (link_speeds & OVX_ETH_LINK_SPEED_100M)
		code |= 0x02;
	if (link_speeds & OVX_ETH_LINK_SPEED_1G)
		code |= 0x04;
	if (link_speeds & OVX_ETH_LINK_SPEED_10G)
		code |= 0x08;
	if (link_speeds & OVX_ETH_LINK_SPEED_20G)
		code |= 0x20;
	if (link_speeds & OVX_ETH_LINK_SPEED_25G)
		code |= 0x40;
	if (link_speeds & OVX_ETH_LINK_SPEED_40G)
		code |= 0x10;
	return code;
}

int i40e_dev_link_update(ovx_eth_dev *dev, int wait_to_complete)
{
	i40e_adapter *ad = static_cast<i40e_adapter *>(dev->data->dev_private);
	i40e_hw *hw = &ad->hw;
	// Taken before the store below, which overwrites the record this is compared with.
	const ovx_eth_link old = link_read(dev);
	ovx_eth_link link{};
	link.link_duplex = OVX_ETH_LINK_FULL_DUPLEX;
	link.link_autoneg = (dev->data->conf.link_speeds & OVX_ETH_LINK_SPEED_FIXED) ? 0 : 1;
	link.link_speed = OVX_ETH_SPEED_NUM_NONE;
	link.link_status = OVX_ETH_LINK_DOWN;
	if (wait_to_complete != 0)
		update_link_aq(hw, &link, dev->data->conf.intr_conf.lsc != 0);
	else
		update_link_reg(hw, &link);
	ovx_eth_link_store(dev, &link);
	// The new record is stored in both cases; the return value speaks of the status alone. A
	// change from 10G to 1G on a link that stays up also returns -1 and tells no VF.
	if (link.link_status == old.link_status)
		return -1;
	i40e_notify_vf_link_status(dev);
	return 0;
}

int i40e_phy_conf_link(i40e_hw *hw, uint8_t abilities, uint8_t force_speed, bool is_up)
{
	i40e_aq_get_phy_abilities_resp cur{};
	if (i40e_aq_get_phy_capabilities(hw, false, false, &cur, nullptr) != 0)
		return -ENOTSUP;
	const uint8_t *c = cur.raw;
	const uint32_t cur_type = uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24;
	// Taking the link down writes a PHY type of 0, so a non-zero type means there is nothing to
	// bring up, and no command is sent.
	if (is_up && cur_type != 0)
		return 0;

	struct i40e_aq_set_phy_config cfg{};
	uint8_t *p = cfg.raw;
	// The pause bits come from the current configuration, so bringing the link up or down leaves
	// flow control as it was.
	const uint8_t ab = uint8_t((abilities & ~I40E_PHY_PAUSE_MASK) | (c[5] & I40E_PHY_PAUSE_MASK));
	// With autonegotiation every speed is offered. Without it, bringing up uses the forced speed
	// and taking down repeats the current one.
	const uint8_t speed = (ab & I40E_PHY_AN) ? I40E_PHY_ALL_SPEEDS : is_up ? force_speed : c[4];
	const uint32_t type = is_up ? 0xFFFFFFFFu : 0;
	// The type goes out low byte first, the order in which cur_type was put together above.
	for (unsigned i = 0; i < 4; i++)
		p[i] = uint8_t(type >> (8 * i));
	p[4] = speed;
	p[5] = ab;
	p[6] = c[6];   /* EEE capability */
	p[7] = c[7];
	memcpy(p + 8, c + 8, 4); /* EEE extra value */
	p[12] = c[12];           /* low-power control */
	p[13] = is_up ? 0x0F : 0; /* extended PHY types */
	p[14] = c[14];           /* FEC */
	PMD_DRV_LOG(DEBUG, "\tCurrent: abilities %x, link_speed %x\n", c[5], c[4]);
	PMD_DRV_LOG(DEBUG, "\tConfig:  abilities %x, link_speed %x\n", ab, speed);
	return i40e_aq_set_phy_config(hw, &cfg, nullptr) == 0 ? 0 : -ENOTSUP;
}

int i40e_dev_set_link_up(ovx_eth_dev *dev)
{
	i40e_adapter *ad = static_cast<i40e_adapter *>(dev->data->dev_private);
	const uint32_t speeds = dev->data->conf.link_speeds;
	// The two values differ only in bit 0x10, which is set when the speeds are not fixed.
	const uint8_t ab = (speeds & OVX_ETH_LINK_SPEED_FIXED) ? 0x28 : 0x38;
	return i40e_phy_conf_link(&ad->hw, ab, i40e_parse_link_speeds(speeds), true);
}

int i40e_dev_set_link_down(ovx_eth_dev *dev)
{
	i40e_adapter *ad = static_cast<i40e_adapter *>(dev->data->dev_private);
	return i40e_phy_conf_link(&ad->hw, 0x20, 0, false);
}

int i40e_dev_sync_phy_type(i40e_hw *hw)
{
	for (unsigned n = 0; n < 5; n++) {
		i40e_aq_get_phy_abilities_resp ab{};
		// The answer in ab is dropped; only the success of the call counts. Five failures, with
		// 100 ms after each, take at least 0.5 s before -ENOTSUP.
		const int ret = i40e_aq_get_phy_capabilities(hw, false, true, &ab, nullptr);
		if (ret == 0)
			return 0;
		PMD_INIT_LOG(WARNING, "Failed to sync phy type: status=%d\n", ret);
		i40e_usec_delay(100000);
	}
	return -ENOTSUP;
}

} // namespace ovx::i40e
