/*
 * The event device's crypto-adapter binding on the board's DPSECI: the
 * capabilities name queue-pair binding for the security engine only, and
 * binding all queue pairs points their response queues at the event
 * queue's DPCON, with the pairs' callbacks in place; unbinding gives the
 * destinations back.
 */
#include <string>

#include <gtest/gtest.h>

#include "ovx_bus_vdev.h"
#include "ovx_event_crypto_adapter.h"
#include "ovx_event_eth_rx_adapter.h"
#include "ovx_eventdev.h"
#include "ovx_eventdev_pmd.h"
#include "mc_dpseci.h"
#include "ovx_zeda2_dpcon.h"
#include "zeda2_eventdev.h"
#include "zeda2_sec_fixture.h"

namespace {

class Zeda2EventCrypto : public zeda2_sec_test::SecBoard {};

TEST_F(Zeda2EventCrypto, BindsEveryQueuePairToTheEventQueue)
{
	topo.objects.insert(topo.objects.end(), {"dpcon.1", "dpci.1", "dpcon.2", "dpci.2"});
	args.arg("--vdev=event_zeda2").arg("--vdev=crypto_null");
	ASSERT_TRUE(start(true, 2));
	const int ev = ovx_event_dev_get_dev_id("event_zeda2");
	ASSERT_GE(ev, 0);
	const ovx_eventdev &d = ovx_eventdevs[ev];
	uint32_t caps = 0;
	EXPECT_EQ(d.dev_ops->crypto_adapter_caps_get(&d, dev(), &caps), 0);
	EXPECT_EQ(caps, uint32_t(OVX_EVENT_CRYPTO_ADAPTER_CAP_QP_BIND));
	const int null_id = ovx_cryptodev_get_dev_id("crypto_null");
	if (null_id >= 0) {
		EXPECT_EQ(d.dev_ops->crypto_adapter_caps_get(&d, ovx_cryptodev_pmd_get_dev(uint8_t(null_id)), &caps), -1);
	}

	ovx_event_eth_rx_adapter_queue_conf binding = {};
	binding.ev.queue_id = 1; /* the second pair: dpcon.2 */
	binding.ev.sched_type = OVX_SCHED_TYPE_PARALLEL;
	ASSERT_EQ(d.dev_ops->crypto_adapter_queue_pair_add(&d, dev(), -1, &binding), 0);
	const auto *evp = static_cast<const zeda2_eventdev *>(d.data->dev_private);
	const uint32_t dpcon = evp->evq_info[1].dpcon->dpcon_id;
	for (uint8_t q = 0; q < 2; q++) {
		SCOPED_TRACE(int(q));
		EXPECT_NE(qp(q)->rx_vq.process_event, nullptr);
		dpseci_rx_queue_attr a = {};
		ASSERT_EQ(dpseci_get_rx_queue(priv()->mc_io, 0, priv()->token, q, &a), 0);
		EXPECT_EQ(uint32_t(a.dest_cfg.dest_id), dpcon);
	}
	ASSERT_EQ(d.dev_ops->crypto_adapter_queue_pair_del(&d, dev(), -1), 0);
	binding.ev.queue_id = 9; /* a queue the device does not have */
	EXPECT_EQ(d.dev_ops->crypto_adapter_queue_pair_add(&d, dev(), 0, &binding), -EINVAL);
}

} // namespace
