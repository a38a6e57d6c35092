/* Random status and parameter words into the command functions' unpacking,
 * through a portal without firmware; and sysfs-style names into the bus's
 * device-name parser. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "mc_dpbp.h"
#include "mc_dpci.h"
#include "mc_dpcon.h"
#include "mc_dpdmai.h"
#include "mc_dpdmux.h"
#include "mc_dpio.h"
#include "mc_dpmng.h"
#include "mc_dpni.h"
#include "mc_dpseci.h"
#include "mc_fake_portal.h"
#include "ovx_bus_kyrmc.h"
#include "ovx_devargs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 57)
		return 0;
	static kyrmc_test::FakePortal portal;
	uint8_t status = data[0];
	if (status == 1) /* pending: the send waits its bound out */
		status = 0;
	uint8_t resp[56];
	memcpy(resp, data + 1, 56);
	portal.respond([&](const kyrmc_test::PortalCommand &, uint8_t r[56]) {
		memcpy(r, resp, 56);
		return status;
	});
	mc_io *io = &portal.io;
	const uint16_t t = 1;
	mc_version_info ver;
	mc_get_version(io, 0, &ver);
	dpbp_attr bp;
	dpbp_get_attributes(io, 0, t, &bp);
	dpio_attr pio;
	dpio_get_attributes(io, 0, t, &pio);
	dpcon_attr con;
	dpcon_get_attributes(io, 0, t, &con);
	dpci_rx_queue_attr cirx;
	dpci_get_rx_queue(io, 0, t, 0, &cirx);
	dpdmai_rx_queue_attr dmrx;
	dpdmai_get_rx_queue(io, 0, t, 0, 0, &dmrx);
	dpni_attr ni;
	dpni_get_attributes(io, 0, t, &ni);
	dpni_queue q;
	dpni_queue_id qid;
	dpni_get_queue(io, 0, t, DPNI_QUEUE_RX, 0, 0, &q, &qid);
	dpni_taildrop td;
	dpni_get_taildrop(io, 0, t, 0, DPNI_QUEUE_RX, 0, 0, &td);
	dpni_congestion_notification_cfg cn;
	dpni_get_congestion_notification(io, 0, t, DPNI_QUEUE_RX, 0, &cn);
	dpni_buffer_layout bl;
	dpni_get_buffer_layout(io, 0, t, DPNI_QUEUE_RX, &bl);
	union dpni_statistics st;
	dpni_get_statistics(io, 0, t, 0, 0, &st);
	dpseci_sec_attr sec;
	dpseci_get_sec_attr(io, 0, t, &sec);
	dpdmux_link_state ls;
	dpdmux_if_get_link_state(io, 0, t, 0, &ls);
	if (status == 0 && ni.options != (uint32_t(resp[0]) | uint32_t(resp[1]) << 8 | uint32_t(resp[2]) << 16 |
					  uint32_t(resp[3]) << 24))
		abort();

	/* The rest as a device name, up to its first NUL as a C string ends. */
	const char *rest = reinterpret_cast<const char *>(data + 57);
	const std::string name(rest, strnlen(rest, size - 57));
	char out[OVX_DEV_NAME_MAX_LEN];
	if (name.size() < sizeof(out) && ovx_kyrmc_parse(name.c_str(), out) == 0 && name != out)
		abort();
	return 0;
}
