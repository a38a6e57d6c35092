/*
 * Virtual-channel requests from outside into the PF host of the 40 GbE PF
 * with two VFs on the controller model, as a guest VF could send them.
 *   the input   records of 1 + 1 + 2 bytes and a message: the sender (bits
 *               0-1: VF 0, VF 1, an absolute number below the first VF, one
 *               past the last; bit 2: a reset of the sender first), the
 *               opcode (modulo 32), the message length (little-endian,
 *               modulo 4097), then that many bytes (zeros past the input)
 * No crash, no sanitizer report; every request from a VF with a VSI gets
 * exactly one reply (a reset none; an enable of queues a link notice
 * besides), and nothing that belongs to the other VF or to the PF changes:
 * its VSI in the switch, its queues' enables, contexts, transmit ownership
 * and interrupt links, and its vector lists.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <memory>
#include <vector>

#include "i40e_ethdev.h"
#include "i40e_fuzz_bus.h"
#include "i40e_lan_hmc.h"
#include "i40e_model.h"
#include "i40e_model_regs.h"
#include "i40e_pf_host.h"
#include "model_clock.h"
#include "ovx_eal.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_malloc.h"
#include "virtchnl.h"

namespace {

using namespace ovx::i40e;
namespace R = ovx::model::i40e_regs;

struct Rig : i40e_fuzz::PfRig {
	unsigned replies = 0;
};
Rig *rig;

void up()
{
	rig = new Rig;
	i40e_fuzz::pf_rig_up(rig, "0000:0a:00.0", "i40e_fuzz_vf", {2, ovx::model::I40eVariant::xl710_api15});
	if (i40e_pf_host_init(rig->dev) != 0)
		abort();
	rig->card->aq(0).handle(R::opc::send_msg_to_vf, [](ovx::model::Cmd &) { rig->replies++; });
	/* Link notices go out: the VFs' admin queues look up. */
	rig->card->function(0).regs().set(R::VF_ATQLEN, 0x80000020);
	rig->card->function(0).regs().set(R::VF_ATQLEN + 4, 0x80000020);
}

/* What one VF or the PF owns, as the hardware holds it. */
struct Owned {
	std::vector<uint32_t> regs;
	std::vector<std::vector<uint64_t>> contexts;
	std::vector<uint8_t> vsi;
	bool operator==(const Owned &o) const = default;
};

Owned snapshot(const i40e_vsi *vsi, int vf)
{
	Owned o;
	ovx::model::I40eFunction &f = rig->card->function(0);
	ovx::model::RegFile &r = f.regs();
	for (unsigned q = vsi->base_queue; q < vsi->base_queue + vsi->nb_qps; q++) {
		for (uint32_t base : {R::QRX_ENA, R::QTX_ENA, R::QINT_RQCTL, R::QINT_TQCTL, R::QTX_CTL})
			o.regs.push_back(r.get(base + 4 * q));
		auto rx = f.hmc().rx_context(q);
		auto tx = f.hmc().tx_context(q);
		o.contexts.push_back(rx ? rx->fields : std::vector<uint64_t>{});
		o.contexts.push_back(tx ? tx->fields : std::vector<uint64_t>{});
	}
	if (vf >= 0) {
		const uint32_t n = rig->ad->hw.func_caps.msix_vf_vectors;
		o.regs.push_back(r.get(R::VPINT_LNKLST0 + 4 * vf));
		for (uint32_t k = 1; k < n; k++)
			o.regs.push_back(r.get(R::VPINT_LNKLSTN + 4 * ((n - 1) * vf + k - 1)));
	}
	auto it = f.vsis.find(vsi->seid);
	if (it == f.vsis.end())
		abort();
	const auto &v = it->second;
	o.vsi.assign(v.info.begin(), v.info.end());
	o.vsi.push_back(uint8_t(v.promisc));
	for (auto &[key, match] : v.macvlan) {
		o.vsi.insert(o.vsi.end(), key.first.begin(), key.first.end());
		o.vsi.push_back(uint8_t(key.second));
		o.vsi.push_back(uint8_t(match));
	}
	for (uint16_t id : v.vlans)
		o.vsi.push_back(uint8_t(id));
	return o;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	i40e_fuzz::register_va_bus("i40vf");
	char prog[] = "fuzz_i40e_pf_host", nopci[] = "--no-pci", nohuge[] = "--no-huge", mem[] = "-m", mb[] = "128",
	     prefix[] = "--file-prefix=fuzz_i40e_vf", quiet[] = "--log-level=3";
	char *argv[] = {prog, nopci, nohuge, mem, mb, prefix, quiet, nullptr};
	if (ovx_eal_init(7, argv) < 0 || ovx_eal_iova_mode() != OVX_IOVA_VA)
		abort();
	up();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	i40e_pf *pf = &rig->ad->pf;
	const uint32_t base = rig->ad->hw.func_caps.vf_base_id;
	static std::vector<uint8_t> msg(VIRTCHNL_MAX_MSG);
	size_t i = 0;
	for (unsigned n = 0; n < 16 && i + 4 <= size; n++) {
		const unsigned who = data[i] & 3;
		const bool reset_first = (data[i] & 4) != 0;
		const uint32_t op = data[i + 1] % 32;
		const uint16_t len = uint16_t((data[i + 2] | data[i + 3] << 8) % (VIRTCHNL_MAX_MSG + 1));
		i += 4;
		const size_t have = size - i < len ? size - i : len;
		std::fill(msg.begin(), msg.end(), 0);
		memcpy(msg.data(), data + i, have);
		i += have;
		const uint16_t abs = who == 2 ? uint16_t(base - 1) : who == 3 ? uint16_t(base + 2) : uint16_t(base + who);
		if (who < 2 && reset_first && i40e_pf_host_vf_reset(&pf->vfs[who], true) != 0)
			abort();
		/* The other VF's and the PF's, before and after. */
		const int other = who < 2 ? int(1 - who) : 0;
		const Owned vf_before = snapshot(pf->vfs[other].vsi, other);
		const Owned pf_before = snapshot(pf->main_vsi, -1);
		const unsigned replies = rig->replies;
		i40e_pf_host_handle_vf_msg(rig->dev, abs, op, 0, len != 0 ? msg.data() : nullptr, len);
		const unsigned got = rig->replies - replies;
		bool counted;
		if (who >= 2 || op == VIRTCHNL_OP_RESET_VF)
			counted = got == 0;
		else if (op == VIRTCHNL_OP_ENABLE_QUEUES)
			counted = got == 1 || got == 2; /* the reply, and the link notice unless refused */
		else
			counted = got == 1;
		if (!counted)
			abort();
		if (pf->vfs[0].vsi == nullptr || pf->vfs[1].vsi == nullptr)
			abort();
		if (!(snapshot(pf->vfs[other].vsi, other) == vf_before) || !(snapshot(pf->main_vsi, -1) == pf_before))
			abort();
	}
	return 0;
}
