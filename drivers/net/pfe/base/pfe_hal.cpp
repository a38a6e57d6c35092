/* The packet-forwarding engine's register accessors (pfe_hal.h). */
#include "pfe_hal.h"

#include "pfe_osdep.h"

namespace ovx::pfe {

// Turns driver requests into 32-bit reads and writes of the engine's memory-mapped registers. MAC
// and packet-interface functions work on the block base the caller passes, while the
// host-interface ones build their addresses from cbus_base_addr, so pfe_lib_init() has to run
// before them. Single-bit switches go through set_bits() and clear_bits(), whose read and write
// are separate accesses, so callers must serialise work on one block. pfe_svr selects the revision
// 1 limits, and pfe_hal_log, when set, receives the messages.
void *cbus_base_addr;
void *ddr_base_addr;
uint64_t ddr_phys_base_addr;
uint64_t ddr_size;
// Starting at revision 1 picks the tighter limits: until another word is stored, gemac_set_rx()
// refuses frames over 1896 bytes and gemac_enable_rx_jmb() changes nothing.
uint32_t pfe_svr = SVR_LS1012A_REV1;
pfe_hal_log_fn pfe_hal_log;

// The do/while makes the macro a single statement, so it can stand in an unbraced if. __VA_OPT__
// drops the comma when a message has no arguments.
#define PFE_HAL_LOG(level, fmt, ...)                                                   \
	do {                                                                           \
		if (pfe_hal_log != nullptr)                                            \
			pfe_hal_log(level, fmt __VA_OPT__(, ) __VA_ARGS__);            \
	} while (0)

namespace {

// Register offsets count bytes, hence the uint8_t pointer before the addition.
volatile void *reg(void *base, uint32_t off)
{
	return static_cast<volatile uint8_t *>(base) + off;
}

// A change another thread makes to the same register between the read and the write is lost.
void set_bits(void *base, uint32_t off, uint32_t bits)
{
	writel(readl(reg(base, off)) | bits, reg(base, off));
}

void clear_bits(void *base, uint32_t off, uint32_t bits)
{
	writel(readl(reg(base, off)) & ~bits, reg(base, off));
}

// Replaces only the 14-bit length field at bit 16: 1536 (0x600) is written as 0x06000000 beside
// the kept bits. The length is not masked, so a value above 0x3FFF would spill into neighbouring
// bits; callers check it or pass a constant.
void set_max_frame(void *base, uint32_t length)
{
	const uint32_t v = readl(reg(base, EMAC_RCNTRL)) & ~EMAC_RCNTRL_MAX_FL_MASK;
	writel(v | (length << EMAC_RCNTRL_MAX_FL_SHIFT), reg(base, EMAC_RCNTRL));
}

bool soc_rev1()
{
	return pfe_svr == SVR_LS1012A_REV1;
}

} // namespace

// Only stores the values; no register is touched and the mapping stays the caller's to unmap.
void pfe_lib_init(void *cbus_base, void *ddr_base, uint64_t ddr_phys_base, uint64_t size)
{
	cbus_base_addr = cbus_base;
	ddr_base_addr = ddr_base;
	ddr_phys_base_addr = ddr_phys_base;
	ddr_size = size;
}

/* ---- host interface --------------------------------------------------- */

void hif_init(void)
{
	writel(HIF_POLL_VALUE, CBUS_ADDR(HIF_BASE_ADDR + HIF_POLL_CTRL));
}

namespace {

/* One direction's control register on, with its interrupt bits; off,
 * keeping only the interrupt bits `keep`. */
void hif_direction_on(uint32_t ctrl, uint32_t value, uint32_t irqs)
{
	// The control register belongs to one direction and is overwritten whole. The interrupt enable
	// register is shared by both, so the new bits are ORed in.
	writel(value, CBUS_ADDR(HIF_BASE_ADDR + ctrl));
	set_bits(cbus_base_addr, HIF_BASE_ADDR + HIF_INT_ENABLE, irqs);
}

void hif_direction_off(uint32_t ctrl, uint32_t keep)
{
	writel(0, CBUS_ADDR(HIF_BASE_ADDR + ctrl));
	const uint32_t v = readl(CBUS_ADDR(HIF_BASE_ADDR + HIF_INT_ENABLE));
	writel(v & keep, CBUS_ADDR(HIF_BASE_ADDR + HIF_INT_ENABLE));
}

} // namespace

void hif_tx_enable(void)
{
	hif_direction_on(HIF_TX_CTRL, HIF_CTRL_DMA_EN, HIF_TXPKT_INT | HIF_INT);
}

void hif_tx_disable(void)
{
	hif_direction_off(HIF_TX_CTRL, HIF_TXPKT_INT);
}

void hif_rx_enable(void)
{
	// Receive sets the DMA bit and the chain start bit at once (1 | 4 = 5). Transmit gets only the
	// DMA bit here; its start bit is written when packets are posted.
	hif_direction_on(HIF_RX_CTRL, HIF_CTRL_WALK, HIF_RXPKT_INT | HIF_INT);
}

void hif_rx_disable(void)
{
	hif_direction_off(HIF_RX_CTRL, HIF_RXPKT_INT);
}

/* ---- packet interfaces ------------------------------------------------ */

void gpi_enable(void *base)
{
	writel(GPI_ENABLE, reg(base, GPI_CTRL));
}

void gpi_disable(void *base)
{
	writel(GPI_DISABLE, reg(base, GPI_CTRL));
}

void gpi_reset(void *base)
{
	writel(GPI_RESET, reg(base, GPI_CTRL));
}

// The allocate, free and classifier values are addresses as the engine sees them, not CPU
// pointers: 0xC0240030 is 0xC0000000 + BMU1_BASE_ADDR + BMU_ALLOC_CTRL.
void gpi_set_config(void *base, const gpi_cfg *cfg)
{
	// The retry count fills the upper half of the word: a count of 64 gives 0x00400003.
	writel((cfg->lmem_rtry_cnt << 16) | GPI_RX_CONFIG_LOW, reg(base, GPI_RX_CONFIG));
	writel(GPI_HDR_SIZE_VALUE, reg(base, GPI_HDR_SIZE));
	writel(GPI_BUF_SIZE_VALUE, reg(base, GPI_BUF_SIZE));
	writel(GPI_LMEM_ALLOC_VALUE, reg(base, GPI_LMEM_ALLOC_ADDR));
	writel(GPI_LMEM_FREE_VALUE, reg(base, GPI_LMEM_FREE_ADDR));
	writel(GPI_DDR_ALLOC_VALUE, reg(base, GPI_DDR_ALLOC_ADDR));
	writel(GPI_DDR_FREE_VALUE, reg(base, GPI_DDR_FREE_ADDR));
	writel(GPI_CLASS_VALUE, reg(base, GPI_CLASS_ADDR));
	writel(GPI_LMEM_SEC_BUF_VALUE, reg(base, GPI_LMEM_SEC_BUF_DATA_OFFSET));
	writel(GPI_TMLF_TX_VALUE, reg(base, GPI_TMLF_TX));
	writel(0, reg(base, GPI_LMEM_BUF_EN));
	writel(0, reg(base, GPI_DDR_BUF_EN));
	writel(cfg->tmlf_txthres, reg(base, GPI_DTX_ASEQ));
	writel(cfg->aseq_len, reg(base, GPI_FIFO_STATUS));
	writel(1, reg(base, GPI_CSR_TOE_CHKSUM_EN));
	// Zero means "not configured" and leaves both pause registers as they were.
	if (cfg->mtip_pause_reg != 0) {
		writel(cfg->mtip_pause_reg, reg(base, GPI_TX_DDR_DATA_OFFSET));
		writel(GPI_TX_PAUSE_TIME_VALUE, reg(base, GPI_TX_PAUSE_TIME));
	}
}

// Leaves the interface disabled with its configuration loaded; gpi_enable() is a separate step.
// The disable write also replaces the reset value 2 with 0.
void gpi_init(void *base, const gpi_cfg *cfg)
{
	gpi_reset(base);
	gpi_disable(base);
	gpi_set_config(base, cfg);
}

/* ---- MACs ------------------------------------------------------------- */

void gemac_enable(void *base)
{
	set_bits(base, EMAC_NETWORK_CONTROL, EMAC_ECNTRL_ETHER_EN);
}

void gemac_disable(void *base)
{
	clear_bits(base, EMAC_NETWORK_CONTROL, EMAC_ECNTRL_ETHER_EN);
}

// The speed is spread over two registers, so each case writes both bits and no setting of the
// former speed survives. 1 Gb/s sets only the speed bit, 10 Mb/s only the RMII bit, 100 Mb/s
// neither; an unknown value changes nothing.
void gemac_set_speed(void *base, uint32_t speed)
{
	switch (speed) {
	case SPEED_1000M:
		set_bits(base, EMAC_NETWORK_CONTROL, EMAC_ECNTRL_SPEED);
		clear_bits(base, EMAC_RCNTRL, EMAC_RCNTRL_RMII_10T);
		break;
	case SPEED_100M:
		clear_bits(base, EMAC_NETWORK_CONTROL, EMAC_ECNTRL_SPEED);
		clear_bits(base, EMAC_RCNTRL, EMAC_RCNTRL_RMII_10T);
		break;
	case SPEED_10M:
		clear_bits(base, EMAC_NETWORK_CONTROL, EMAC_ECNTRL_SPEED);
		set_bits(base, EMAC_RCNTRL, EMAC_RCNTRL_RMII_10T);
		break;
	default:
		break;
	}
}

// The transmit bit FDEN and the receive bit DRT are kept opposite to each other.
void gemac_set_duplex(void *base, uint32_t duplex)
{
	if (duplex != 0) {
		set_bits(base, EMAC_TCNTRL, EMAC_TCNTRL_FDEN);
		clear_bits(base, EMAC_RCNTRL, EMAC_RCNTRL_DRT);
	} else {
		clear_bits(base, EMAC_TCNTRL, EMAC_TCNTRL_FDEN);
		set_bits(base, EMAC_RCNTRL, EMAC_RCNTRL_DRT);
	}
}

// The second argument is ignored. The mode value 0x4024 includes 0x20, the EMAC_RCNTRL_FCE bit, so
// this call also turns pause reception on; it clears loopback as well.
void gemac_set_mode(void *base, int)
{
	const uint32_t v = readl(reg(base, EMAC_RCNTRL)) & ~EMAC_RCNTRL_LOOP;
	writel(v | EMAC_RCNTRL_MODE, reg(base, EMAC_RCNTRL));
}

void gemac_set_config(void *base, const gemac_cfg *cfg)
{
	writel(EMAC_TFWR_VALUE, reg(base, EMAC_TFWR_STR_FWD));
	writel(EMAC_RX_SECTION_FULL_VALUE, reg(base, EMAC_RX_SECTION_FULL));
	// Read from pfe_svr at the time of the call, so the version word must be stored before a port
	// is configured.
	writel(soc_rev1() ? EMAC_TRUNC_REV1 : EMAC_TRUNC_DEFAULT, reg(base, EMAC_TRUNC_FL));
	writel(EMAC_TX_SECTION_EMPTY_VALUE, reg(base, EMAC_TX_SECTION_EMPTY));
	writel(0, reg(base, EMAC_UNKNOWN_64));
	gemac_set_mode(base, 0);
	gemac_set_speed(base, cfg->speed);
	gemac_set_duplex(base, cfg->duplex);
}

// GTS is a stop bit: setting it disables transmission and clearing it enables it again.
void gemac_tx_disable(void *base)
{
	set_bits(base, EMAC_TCNTRL, EMAC_TCNTRL_GTS);
}

void gemac_tx_enable(void *base)
{
	clear_bits(base, EMAC_TCNTRL, EMAC_TCNTRL_GTS);
}

// Overwrites the whole 64-bit filter; hash[0] is the low half. Earlier groups are not merged in.
void gemac_set_hash(void *base, const uint32_t hash[2])
{
	writel(hash[0], reg(base, EMAC_GALR));
	writel(hash[1], reg(base, EMAC_GAUR));
}

namespace {

/* The offsets of address slot n (1 to 4): low word, high word. */
uint32_t slot_low(unsigned n)
{
	// Slot 1 has its own register pair, the others follow each other from 0x500: slot 3 is 0x500 +
	// 8 = 0x508, its high word 0x50C. Callers must exclude n = 0, which would wrap.
	return n == 1 ? EMAC_PHY_ADDR_LOW : EMAC_SPEC2_ADD_BOT + 8 * (n - 2);
}

} // namespace

void gemac_set_laddrN(void *base, const uint8_t addr[6], unsigned n)
{
	if (n < 1 || n > 4)
		return;
	// The first byte of the address goes to the top of the low word: 00:11:22:33:44:55 gives
	// 0x00112233 and 0x44558808, whose lower half is the type.
	const uint32_t lo = uint32_t(addr[0]) << 24 | uint32_t(addr[1]) << 16 | uint32_t(addr[2]) << 8 | addr[3];
	const uint32_t hi = uint32_t(addr[4]) << 24 | uint32_t(addr[5]) << 16 | EMAC_ADDR_TYPE;
	writel(lo, reg(base, slot_low(n)));
	writel(hi, reg(base, slot_low(n) + 4));
}

void gemac_clear_laddrN(void *base, unsigned n)
{
	if (n < 1 || n > 4)
		return;
	writel(0, reg(base, slot_low(n)));
	writel(0, reg(base, slot_low(n) + 4));
}

void gemac_set_loop(void *base)
{
	PFE_HAL_LOG(PFE_HAL_PRINT, "%s()\n", __func__);
	set_bits(base, EMAC_RCNTRL, EMAC_RCNTRL_LOOP);
}

void gemac_enable_copy_all(void *base)
{
	set_bits(base, EMAC_RCNTRL, EMAC_RCNTRL_PROM);
}

void gemac_disable_copy_all(void *base)
{
	clear_bits(base, EMAC_RCNTRL, EMAC_RCNTRL_PROM);
}

void gemac_allow_broadcast(void *base)
{
	clear_bits(base, EMAC_RCNTRL, EMAC_RCNTRL_BC_REJ);
}

void gemac_no_broadcast(void *base)
{
	set_bits(base, EMAC_RCNTRL, EMAC_RCNTRL_BC_REJ);
}

void gemac_enable_1536_rx(void *base)
{
	set_max_frame(base, FRAME_1536);
}

// The length is that of a whole frame, not the MTU: on revision 1 an MTU of 1878 passes as 1896
// and 1879 is refused. A refusal leaves the old limit in place. The int casts keep a negative
// length negative in the comparison.
int gemac_set_rx(void *base, int length)
{
	if (length < int(MIN_FRAME_SIZE) || length > int(JUMBO_FRAME_SIZE)) {
		PFE_HAL_LOG(PFE_HAL_ERR, "%s(): Invalid or not support MTU size\n", __func__);
		return -1;
	}
	if (soc_rev1() && length > int(MAX_FRAME_SIZE_REV1)) {
		PFE_HAL_LOG(PFE_HAL_ERR, "%s(): Max supported MTU on Rev1 is %d\n", __func__, int(MAX_MTU_REV1));
		return -1;
	}
	set_max_frame(base, uint32_t(length));
	return 0;
}

void gemac_enable_rx_jmb(void *base)
{
	if (soc_rev1()) {
		PFE_HAL_LOG(PFE_HAL_ERR, "%s(): Jumbo not supported on Rev1\n", __func__);
		return;
	}
	set_max_frame(base, JUMBO_FRAME_SIZE);
}

void gemac_enable_pause_rx(void *base)
{
	set_bits(base, EMAC_RCNTRL, EMAC_RCNTRL_FCE);
}

void gemac_disable_pause_rx(void *base)
{
	clear_bits(base, EMAC_RCNTRL, EMAC_RCNTRL_FCE);
}

void gemac_enable_pause_tx(void *base)
{
	writel(EMAC_TX_PAUSE_ON, reg(base, EMAC_TX_PAUSE));
}

void gemac_disable_pause_tx(void *base)
{
	writel(0, reg(base, EMAC_TX_PAUSE));
}

// The mask 0xC covers two bits, which are switched together.
void gemac_set_wol(void *base, uint32_t on)
{
	if (on != 0)
		set_bits(base, EMAC_NETWORK_CONTROL, EMAC_ECNTRL_MAGIC_ENA);
	else
		clear_bits(base, EMAC_NETWORK_CONTROL, EMAC_ECNTRL_MAGIC_ENA);
}

void gemac_enable_rx_checksum_offload(void *) {}
void gemac_disable_rx_checksum_offload(void *) {}
void gemac_enable_stacked_vlan(void *) {}
void gemac_set_bus_width(void *, int) {}

void copy_to_lmem(volatile uint32_t *dst, const uint32_t *src, size_t len)
{
	// len counts bytes, the loop whole words: 8 bytes are two writes, and 0x11223344 is written as
	// 0x44332211.
	for (size_t i = 0; i < len / 4; i++)
		writel(__builtin_bswap32(src[i]), dst + i);
}

} // namespace ovx::pfe
