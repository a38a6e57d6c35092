/*
 * The driver's reading of the controller against the model's, name by
 * name: register offsets and the descriptor flags and opcodes both sides
 * use. One misreading shows as a disagreement here rather than passing on
 * both sides.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "i40e_model_regs.h"
#include "i40e_prototype.h"

namespace {

namespace R = ovx::model::i40e_regs;

// One constant as both sides define it. The table mixes register offsets, bit masks, shifts,
// opcodes and word addresses, so a row means no more than that two numbers must be equal.
struct Pair {
	// The driver's expression as written in the table, with any index. It identifies the row in
	// the failure text, so rows can be added or moved without renumbering anything.
	const char *name;
	// The driver's value comes first, then the model's, in the order in which SAME fills them.
	// Both are held as 32 bits, so a constant wider than that would be compared by its low half
	// alone.
	uint32_t driver, model;
};

// The # operator takes the argument unexpanded, so the name reads I40E_GLV_TEPC(5) and not the
// offset it expands to. Wrapping SAME in another macro would lose that, because the argument would
// be expanded on the way. The casts let enum opcodes and integer constants of any type share one
// table; without them the braces could reject a narrowing conversion.
#define SAME(drv, mdl) {#drv, uint32_t(drv), uint32_t(mdl)}

// Needs no card and no fixture: only constants are compared. The driver's come from its own
// headers and the model's from i40e_model_regs.h, and the test is worth something only while
// neither side is defined through the other.
TEST(I40eLayout, DriverAndModelAgree)
{
	// A row at index 0 checks the base of a register array alone, while a higher index checks the
	// step as well: I40E_VSI_TSR(5) has to lie 5 * 4 = 20 bytes above the model's base. In
	// two-argument registers the order of the arguments matters. I40E_GLQF_HASH_INSET(1, 33) is
	// the second word of entry 33, at 8 * 33 + 4 = 268, whereas I40E_PRTQF_FD_INSET(33, 1) takes
	// the entry first and the word second. A new array register is best added at a nonzero index.
	const std::vector<Pair> pairs = {
		SAME(I40E_PF_ATQBAL, R::PF_ATQBAL),
		SAME(I40E_PF_ATQBAH, R::PF_ATQBAH),
		SAME(I40E_PF_ATQLEN, R::PF_ATQLEN),
		SAME(I40E_PF_ATQH, R::PF_ATQH),
		SAME(I40E_PF_ATQT, R::PF_ATQT),
		SAME(I40E_PF_ARQBAL, R::PF_ARQBAL),
		SAME(I40E_PF_ARQBAH, R::PF_ARQBAH),
		SAME(I40E_PF_ARQLEN, R::PF_ARQLEN),
		SAME(I40E_PF_ARQH, R::PF_ARQH),
		SAME(I40E_PF_ARQT, R::PF_ARQT),
		SAME(I40E_VF_ATQBAL1, R::VF_ATQBAL1),
		SAME(I40E_VF_ATQBAH1, R::VF_ATQBAH1),
		SAME(I40E_VF_ATQLEN1, R::VF_ATQLEN1),
		SAME(I40E_VF_ATQH1, R::VF_ATQH1),
		SAME(I40E_VF_ATQT1, R::VF_ATQT1),
		SAME(I40E_VF_ARQBAL1, R::VF_ARQBAL1),
		SAME(I40E_VF_ARQBAH1, R::VF_ARQBAH1),
		SAME(I40E_VF_ARQLEN1, R::VF_ARQLEN1),
		SAME(I40E_VF_ARQH1, R::VF_ARQH1),
		SAME(I40E_VF_ARQT1, R::VF_ARQT1),
		SAME(I40E_GLGEN_STAT, R::GLGEN_STAT),
		SAME(I40E_PFGEN_PORTNUM, R::PFGEN_PORTNUM),
		SAME(I40E_GLPRT_GORCL(1), R::GLPRT_GORCL + R::STAT_PORT_STRIDE),
		SAME(I40E_GLPRT_PXOFFRXC(0, 1), R::GLPRT_PXOFFRXC + R::STAT_PRIO_STRIDE),
		SAME(I40E_GLPRT_PRC9522L(0), R::GLPRT_PRC64L + 6 * R::STAT_BUCKET_STRIDE),
		SAME(I40E_GLPRT_PTC9522L(0), R::GLPRT_PTC64L + 6 * R::STAT_BUCKET_STRIDE),
		SAME(I40E_GLPRT_TDOLD(3), R::GLPRT_TDOLD + 3 * R::STAT_PORT_STRIDE),
		SAME(I40E_GLV_BPRCL(2), R::GLV_BPRCL + 2 * R::STAT_VSI_STRIDE),
		SAME(I40E_GLV_TEPC(5), R::GLV_TEPC + 5 * R::STAT_TEPC_STRIDE),
		SAME(I40E_GLV_RUPP(0), R::GLV_RUPP),
		SAME(I40E_GLQF_PCNT(2), R::GLQF_PCNT + 8),
		SAME(I40E_GLPCI_CAPSUP, R::GLPCI_CAPSUP),
		SAME(I40E_PF_FUNC_RID, R::PF_FUNC_RID),
		SAME(I40E_GLGEN_RSTCTL, R::GLGEN_RSTCTL),
		SAME(I40E_GLGEN_RSTAT, R::GLGEN_RSTAT),
		SAME(I40E_GLNVM_ULD, R::GLNVM_ULD),
		SAME(I40E_GLNVM_ULD_CORER_DONE, R::ULD_CORE_DONE),
		SAME(I40E_GLNVM_ULD_GLOBR_DONE, R::ULD_GLOBAL_DONE),
		SAME(I40E_PFGEN_CTRL, R::PFGEN_CTRL),
		SAME(I40E_GLLAN_RCTL_0, R::GLLAN_RCTL_0),
		SAME(I40E_GLPCI_CNF2, R::GLPCI_CNF2),
		SAME(I40E_PFLAN_QALLOC, R::PFLAN_QALLOC),
		SAME(I40E_PF_VT_PFALLOC, R::PF_VT_PFALLOC),
		SAME(I40E_PFINT_ICR0_ENA, R::PFINT_ICR0_ENA),
		SAME(I40E_PFINT_DYN_CTLN(0), R::PFINT_DYN_CTLN),
		SAME(I40E_PFINT_LNKLST0, R::PFINT_LNKLST0),
		SAME(I40E_PFINT_LNKLSTN(0), R::PFINT_LNKLSTN),
		SAME(I40E_VPINT_LNKLST0(0), R::VPINT_LNKLST0),
		SAME(I40E_VPINT_LNKLSTN(0), R::VPINT_LNKLSTN),
		SAME(I40E_GLLAN_TXPRE_QDIS(0), R::GLLAN_TXPRE_QDIS),
		SAME(I40E_QINT_TQCTL(0), R::QINT_TQCTL),
		SAME(I40E_QTX_ENA(0), R::QTX_ENA),
		SAME(I40E_QINT_RQCTL(0), R::QINT_RQCTL),
		SAME(I40E_QRX_ENA(0), R::QRX_ENA),
		SAME(I40E_GLGEN_GPIO_CTL(0), R::GLGEN_GPIO_CTL),
		SAME(I40E_PRTGEN_CNF(0), R::PRTGEN_CNF),
		SAME(I40E_GLNVM_GENS, R::GLNVM_GENS),
		SAME(I40E_GLNVM_FLA, R::GLNVM_FLA),
		SAME(I40E_GLNVM_SRCTL, R::GLNVM_SRCTL),
		SAME(I40E_GLNVM_SRCTL_START, R::SRCTL_START),
		SAME(I40E_GLNVM_SRCTL_DONE, R::SRCTL_DONE),
		SAME(I40E_GLNVM_SRCTL_ADDR_SHIFT, R::SRCTL_ADDR_SHIFT),
		SAME(I40E_GLNVM_SRDATA, R::GLNVM_SRDATA),
		SAME(I40E_GLVFGEN_TIMER, R::GLVFGEN_TIMER),
		SAME(I40E_GLGEN_MSCA(0), R::GLGEN_MSCA),
		SAME(I40E_GLGEN_MSRWD(0), R::GLGEN_MSRWD),
		SAME(I40E_GLGEN_MDIO_I2C_SEL(0), R::GLGEN_MDIO_I2C_SEL),
		SAME(I40E_PFQF_CTL_0, R::PFQF_CTL_0),
		SAME(I40E_GLQF_CTL, R::GLQF_CTL),
		SAME(I40E_GLQF_CTL_HTOEP, R::GLQF_CTL_HTOEP),
		SAME(I40E_PFQF_HKEY(12), R::PFQF_HKEY + 12 * R::HASH_STRIDE),
		SAME(I40E_PFQF_HENA(1), R::PFQF_HENA + R::HASH_STRIDE),
		SAME(I40E_PFQF_HLUT(127), R::PFQF_HLUT + 127 * R::HASH_STRIDE),
		SAME(I40E_PRTQF_CTL_0, R::PRTQF_CTL_0),
		SAME(I40E_GLQF_HSYM(63), R::GLQF_HSYM + 4 * 63),
		SAME(I40E_PRTQF_FD_INSET(33, 1), R::PRTQF_FD_INSET + 33 * R::FD_INSET_STRIDE + R::FD_INSET_HIGH),
		SAME(I40E_GLQF_HASH_INSET(1, 33), R::GLQF_HASH_INSET + 8 * 33 + 4),
		SAME(I40E_GLQF_HASH_MSK(1, 33), R::GLQF_HASH_MSK + 8 * 33 + 4),
		SAME(I40E_GLQF_FD_MSK(1, 33), R::GLQF_FD_MSK + 8 * 33 + 4),
		SAME(I40E_GLQF_FD_PCTYPES(31), R::GLQF_FD_PCTYPES + 4 * 31),
		SAME(I40E_GL_PRS_FVBM(2), R::GL_PRS_FVBM + 8),
		SAME(I40E_GL_SWT_L2TAGCTRL(3), R::GL_SWT_L2TAGCTRL + 12),
		SAME(I40E_VSI_TSR(5), R::VSI_TSR + 20),
		SAME(I40E_VSI_L2TAGSTXVALID(5), R::VSI_L2TAGSTXVALID + 20),
		SAME(I40E_PFINT_DYN_CTL0_SWINT_TRIG, R::DYN_CTL0_SWINT_TRIG),
		SAME(I40E_PFINT_ICR0_ADMINQ, R::ICR0_ADMINQ),
		SAME(I40E_PFINT_ICR0_SWINT, R::ICR0_SWINT),
		SAME(I40E_GLHMC_FCOEFMAX, R::GLHMC_FCOEFMAX),
		SAME(I40E_AQ_FLAG_ERR, R::AQ_FLAG_ERR),
		SAME(I40E_AQ_FLAG_LB, R::AQ_FLAG_LB),
		SAME(I40E_AQ_FLAG_RD, R::AQ_FLAG_RD),
		SAME(I40E_AQ_FLAG_BUF, R::AQ_FLAG_BUF),
		SAME(I40E_AQ_FLAG_SI, R::AQ_FLAG_SI),
		SAME(i40e_aqc_opc_get_version, R::opc::get_version),
		SAME(i40e_aqc_opc_driver_version, R::opc::driver_version),
		SAME(i40e_aqc_opc_queue_shutdown, R::opc::queue_shutdown),
		SAME(i40e_aqc_opc_request_resource, R::opc::request_resource),
		SAME(i40e_aqc_opc_release_resource, R::opc::release_resource),
		SAME(i40e_aqc_opc_list_func_capabilities, R::opc::list_func_caps),
		SAME(i40e_aqc_opc_list_dev_capabilities, R::opc::list_dev_caps),
		SAME(i40e_aqc_opc_mac_address_read, R::opc::mac_address_read),
		SAME(i40e_aqc_opc_mac_address_write, R::opc::mac_address_write),
		SAME(i40e_aqc_opc_clear_pxe_mode, R::opc::clear_pxe_mode),
		SAME(i40e_aqc_opc_nvm_read, R::opc::nvm_read),
		SAME(i40e_aqc_opc_nvm_erase, R::opc::nvm_erase),
		SAME(i40e_aqc_opc_nvm_update, R::opc::nvm_update),
		SAME(i40e_aqc_opc_debug_read_reg, R::opc::debug_read_reg),
		SAME(i40e_aqc_opc_debug_write_reg, R::opc::debug_write_reg),
		SAME(i40e_aqc_opc_get_link_status, R::opc::get_link_status),
		SAME(I40E_SR_PBA_FLAGS, R::sr::pba_flags),
		SAME(I40E_SR_PBA_BLOCK_PTR, R::sr::pba_block),
		SAME(I40E_SR_BOOT_CONFIG_PTR, R::sr::boot_config),
		SAME(I40E_SR_NVM_DEV_STARTER_VERSION, R::sr::dev_starter),
		SAME(I40E_SR_NVM_EETRACK_LO, R::sr::eetrack_lo),
		SAME(I40E_SR_NVM_EETRACK_HI, R::sr::eetrack_hi),
		SAME(I40E_SR_VPD_PTR, R::sr::module1),
		SAME(I40E_SR_PCIE_ALT_AUTO_LOAD_PTR, R::sr::module2),
		SAME(I40E_SR_SW_CHECKSUM_WORD, R::sr::checksum),
		SAME(I40E_SR_SECTOR_SIZE_IN_WORDS, R::sr::sector_words),
		SAME(I40E_SR_SW_CHECKSUM_BASE, R::sr::checksum_base),
	};
	// Disagreements are gathered over the whole table before anything is asserted, so a single run
	// names each wrong constant instead of stopping at the first.
	std::string disagree;
	for (const Pair &p : pairs)
		if (p.driver != p.model)
			disagree += std::string(p.name) + ": driver 0x" + std::to_string(p.driver) + " model 0x" +
				    std::to_string(p.model) + "\n";
	// An empty string is the pass condition, so a row needs no expectation of its own; the
	// collected text becomes the failure message.
	EXPECT_TRUE(disagree.empty()) << disagree;
}

} // namespace
