// Burst calls with post-receive and pre-transmit callbacks, event
// callbacks, and the transmit buffer.
#include <string.h>

#include "ethdev_fixture.h"
#include "ovx_malloc.h"

namespace {

using EthdevCallbacks = EthdevTest;

// Shared by all callbacks of one test, so order shows how their calls interleave. seen_count
// starts out unset, and only slots that a call has filled may be read.
struct Trace {
	std::string order;
	uint16_t seen_count[8];
	int calls = 0;
};

// Appends its tag to the trace, records the count it was given, and
// returns the count it was configured with (or passes the count on).
struct Cb {
	Trace *trace;
	char tag;
	int ret; // -1: pass on
};

// Logs the call before returning, so even a callback that trims the burst to 0 leaves its tag. The
// check on max ties it to tests that ask for bursts of 32.
uint16_t rx_cb(uint16_t, uint16_t, struct ovx_mbuf **, uint16_t n, uint16_t max, void *p)
{
	auto *c = static_cast<Cb *>(p);
	c->trace->order += c->tag;
	// The modulo keeps the write inside the 8 slots; a ninth call would overwrite slot 0.
	c->trace->seen_count[c->trace->calls++ % 8] = n;
	EXPECT_EQ(max, 32);
	return c->ret < 0 ? n : (uint16_t)c->ret;
}

uint16_t tx_cb(uint16_t, uint16_t, struct ovx_mbuf **, uint16_t n, void *p)
{
	auto *c = static_cast<Cb *>(p);
	c->trace->order += c->tag;
	c->trace->seen_count[c->trace->calls++ % 8] = n;
	return c->ret < 0 ? n : (uint16_t)c->ret;
}

// Distinct made-up addresses, 64 bytes apart, for tests that only compare or count packets. They
// point at no real buffer and must never be dereferenced or freed.
struct ovx_mbuf *fake(uintptr_t i) { return reinterpret_cast<struct ovx_mbuf *>(0x1000 + i * 64); }

TEST_F(EthdevCallbacks, ReceiveCallbacksRunInOrderAndChainCounts)
{
	struct mock_eth_port *m = ready("rxcb", 2, 1);
	ASSERT_NE(m, nullptr);
	Trace t;
	// f is added last but at the front, so the chain runs f, a, b. With 5 packets received, f sees
	// 5 and returns 3, a sees 3 and passes it on, and b sees 3 and returns 0, which is what the
	// burst reports.
	Cb a{&t, 'a', -1}, b{&t, 'b', 0}, first{&t, 'f', 3};
	auto *ea = ovx_eth_add_rx_callback(m->port_id, 1, rx_cb, &a);
	auto *eb = ovx_eth_add_rx_callback(m->port_id, 1, rx_cb, &b);
	auto *ef = ovx_eth_add_first_rx_callback(m->port_id, 1, rx_cb, &first);
	ASSERT_TRUE(ea && eb && ef);

	struct ovx_mbuf *in[5] = {fake(0), fake(1), fake(2), fake(3), fake(4)};
	ASSERT_EQ(mock_eth_rx_inject(m, 1, in, 5), 5);
	struct ovx_mbuf *out[32];
	EXPECT_EQ(ovx_eth_rx_burst(m->port_id, 1, out, 32), 0) << "the last callback returned 0";
	EXPECT_EQ(t.order, "fab");
	EXPECT_EQ(t.seen_count[0], 5) << "first sees what the driver received";
	EXPECT_EQ(t.seen_count[1], 3) << "then each the previous result";
	EXPECT_EQ(t.seen_count[2], 3);
	EXPECT_EQ(ovx_eth_rx_burst(m->port_id, 0, out, 32), 0) << "other queue: no callbacks";
	EXPECT_EQ(t.order, "fab");

	// Removal: once 0, then -EINVAL; the rest of the list still runs.
	EXPECT_EQ(ovx_eth_remove_rx_callback(m->port_id, 1, static_cast<ovx_eth_rxtx_callback *>(eb)), 0);
	// The entry is still allocated at this point: removal only unlinks it, and the test frees it
	// itself further down.
	EXPECT_EQ(ovx_eth_remove_rx_callback(m->port_id, 1, static_cast<ovx_eth_rxtx_callback *>(eb)), -EINVAL);
	EXPECT_EQ(ovx_eth_remove_rx_callback(m->port_id, 0, static_cast<ovx_eth_rxtx_callback *>(ea)), -EINVAL)
		<< "not on that queue's list";
	ASSERT_EQ(mock_eth_rx_inject(m, 1, in, 5), 5);
	t.order.clear();
	// Without b nothing cuts the count to 0: f turns 5 into 3 and a passes 3 on.
	EXPECT_EQ(ovx_eth_rx_burst(m->port_id, 1, out, 32), 3);
	EXPECT_EQ(t.order, "fa");
	ovx_free(eb);
	ovx_eth_remove_rx_callback(m->port_id, 1, static_cast<ovx_eth_rxtx_callback *>(ea));
	ovx_eth_remove_rx_callback(m->port_id, 1, static_cast<ovx_eth_rxtx_callback *>(ef));
	ovx_free(ea);
	ovx_free(ef);
	// Calls the mock's receive function directly, past the callbacks, to take out whatever the
	// queue still holds.
	mock_eth_rx_burst(m->dev->data->rx_queues[1], out, 32);
}

TEST_F(EthdevCallbacks, TransmitCallbacksRunBeforeTheDriver)
{
	struct mock_eth_port *m = ready("txcb", 1, 2);
	ASSERT_NE(m, nullptr);
	Trace t;
	// Here the entries run in the order added: a cuts 6 to 4 and b sees that 4, so the driver is
	// offered only the first four packets, the last being fake(3).
	Cb a{&t, 'a', 4}, b{&t, 'b', -1};
	auto *ea = ovx_eth_add_tx_callback(m->port_id, 1, tx_cb, &a);
	auto *eb = ovx_eth_add_tx_callback(m->port_id, 1, tx_cb, &b);
	ASSERT_TRUE(ea && eb);
	struct ovx_mbuf *pk[6] = {fake(0), fake(1), fake(2), fake(3), fake(4), fake(5)};
	EXPECT_EQ(ovx_eth_tx_burst(m->port_id, 1, pk, 6), 4);
	EXPECT_EQ(t.order, "ab");
	EXPECT_EQ(t.seen_count[1], 4);
	struct ovx_mbuf *sent[8];
	EXPECT_EQ(mock_eth_tx_take(m, 1, sent, 8), 4) << "the driver got the trimmed burst";
	EXPECT_EQ(sent[3], fake(3));
	EXPECT_EQ(ovx_eth_remove_tx_callback(m->port_id, 1, static_cast<ovx_eth_rxtx_callback *>(ea)), 0);
	// With a gone, b passes the count through and all 6 packets go out.
	EXPECT_EQ(ovx_eth_tx_burst(m->port_id, 1, pk, 6), 6);
	ovx_eth_remove_tx_callback(m->port_id, 1, static_cast<ovx_eth_rxtx_callback *>(eb));
	ovx_free(ea);
	ovx_free(eb);
}

TEST_F(EthdevCallbacks, AddAndRemoveRefusals)
{
	struct mock_eth_port *m = ready("cbargs", 2, 2);
	ASSERT_NE(m, nullptr);
	Trace t;
	Cb a{&t, 'a', -1};
	// Each row breaks one condition and goes through all three add functions. Queue 2 of 2 is the
	// boundary, as the last valid index is 1.
	struct Case {
		const char *what;
		uint16_t port, queue;
		bool null_fn;
	} cases[] = {
		{"queue 3 of 2", m->port_id, 3, false},
		{"queue 2 of 2", m->port_id, 2, false},
		{"invalid port", 17, 0, false},
		{"port 32", OVX_MAX_ETHPORTS, 0, false},
		{"null function", m->port_id, 0, true},
	};
	for (const Case &c : cases) {
		// Cleared before each call, so that a 22 left by the previous one cannot satisfy the
		// check.
		ovx_errno = 0;
		EXPECT_EQ(ovx_eth_add_rx_callback(c.port, c.queue, c.null_fn ? nullptr : rx_cb, &a), nullptr) << c.what;
		EXPECT_EQ(ovx_errno, 22) << c.what;
		ovx_errno = 0;
		EXPECT_EQ(ovx_eth_add_first_rx_callback(c.port, c.queue, c.null_fn ? nullptr : rx_cb, &a), nullptr)
			<< c.what;
		EXPECT_EQ(ovx_errno, 22) << c.what;
		ovx_errno = 0;
		EXPECT_EQ(ovx_eth_add_tx_callback(c.port, c.queue, c.null_fn ? nullptr : tx_cb, &a), nullptr) << c.what;
		EXPECT_EQ(ovx_errno, 22) << c.what;
	}
	// An entry that was never added to a list, so removal has to fail by lookup even though the
	// pointer is not null.
	struct ovx_eth_rxtx_callback never = {};
	EXPECT_EQ(ovx_eth_remove_rx_callback(m->port_id, 0, &never), -EINVAL);
	EXPECT_EQ(ovx_eth_remove_tx_callback(m->port_id, 0, nullptr), -EINVAL);
	EXPECT_EQ(ovx_eth_remove_rx_callback(m->port_id, 5, &never), -EINVAL);
}

// A receive callback that removes itself while the burst runs it: the
// burst still reaches the entries after it.
struct SelfRemove {
	uint16_t port;
	struct ovx_eth_rxtx_callback *self;
	Trace *trace;
};

uint16_t self_removing_cb(uint16_t port, uint16_t queue, struct ovx_mbuf **, uint16_t n, uint16_t, void *p)
{
	auto *s = static_cast<SelfRemove *>(p);
	s->trace->order += 's';
	EXPECT_EQ(ovx_eth_remove_rx_callback(port, queue, s->self), 0);
	return n;
}

TEST_F(EthdevCallbacks, RemovalFromInsideACallback)
{
	struct mock_eth_port *m = ready("selfrm", 1, 1);
	ASSERT_NE(m, nullptr);
	Trace t;
	SelfRemove s{m->port_id, nullptr, &t};
	Cb after{&t, 'z', -1};
	// The entry's address is known only after the add, so s.self is filled in afterwards; the
	// callback reads it when a burst runs, which is later.
	s.self = static_cast<ovx_eth_rxtx_callback *>(ovx_eth_add_rx_callback(m->port_id, 0, self_removing_cb, &s));
	auto *ez = ovx_eth_add_rx_callback(m->port_id, 0, rx_cb, &after);
	ASSERT_TRUE(s.self && ez);
	struct ovx_mbuf *out[32];
	// No packets are injected, yet the callbacks run on the empty burst. The first burst logs s
	// and then z, the second only z, giving "szz".
	ovx_eth_rx_burst(m->port_id, 0, out, 32);
	ovx_eth_rx_burst(m->port_id, 0, out, 32);
	EXPECT_EQ(t.order, "szz");
	// Freed only after the bursts, because the burst that ran the callback still had to move on
	// from this entry to the next one.
	ovx_free(s.self);
	ovx_eth_remove_rx_callback(m->port_id, 0, static_cast<ovx_eth_rxtx_callback *>(ez));
	ovx_free(ez);
}

struct EventLog {
	std::vector<std::string> calls;
	// Starts at 1, which is neither success nor -EAGAIN, so a callback that never ran would show.
	int unregister_ret = 1;
};

int ev_a(uint16_t port, enum ovx_eth_event_type ev, void *arg, void *ret_param)
{
	auto *log = static_cast<EventLog *>(arg);
	log->calls.push_back("a" + std::to_string(port) + ":" + std::to_string(ev) +
			     (ret_param ? ":p" : ":null"));
	// Differs from ev_b's 9, so the value returned by the processing call tells which callback ran
	// last.
	return 7;
}

int ev_b(uint16_t, enum ovx_eth_event_type, void *arg, void *)
{
	static_cast<EventLog *>(arg)->calls.push_back("b");
	return 9;
}

int ev_self(uint16_t port, enum ovx_eth_event_type ev, void *arg, void *)
{
	auto *log = static_cast<EventLog *>(arg);
	log->calls.push_back("self");
	log->unregister_ret = ovx_eth_dev_callback_unregister(port, ev, ev_self, arg);
	return 0;
}

TEST_F(EthdevCallbacks, EventCallbacks)
{
	struct mock_eth_port *m = create("events");
	uint16_t p = m->port_id;
	EventLog log;
	ASSERT_EQ(ovx_eth_dev_callback_register(p, OVX_ETH_EVENT_INTR_LSC, ev_a, &log), 0);
	ASSERT_EQ(ovx_eth_dev_callback_register(p, OVX_ETH_EVENT_INTR_LSC, ev_a, &log), 0);
	ASSERT_EQ(ovx_eth_dev_callback_register(p, OVX_ETH_EVENT_INTR_LSC, ev_b, &log), 0);
	ASSERT_EQ(ovx_eth_dev_callback_register(p, OVX_ETH_EVENT_INTR_RMV, ev_b, &log), 0);

	EXPECT_EQ(_ovx_eth_dev_callback_process(m->dev, OVX_ETH_EVENT_INTR_LSC, nullptr, nullptr), 9);
	EXPECT_EQ(log.calls, (std::vector<std::string>{"a" + std::to_string(p) + ":1:null", "b"}))
		<< "one entry for the duplicate, in registration order";
	log.calls.clear();
	// Only its address matters: a non-null return parameter makes ev_a log ":p" instead of
	// ":null".
	int param;
	EventLog other;
	EXPECT_EQ(_ovx_eth_dev_callback_process(m->dev, OVX_ETH_EVENT_INTR_LSC, &other, &param), 9);
	EXPECT_EQ(other.calls.size(), 2u) << "cb_arg given: replaces the registered argument";
	EXPECT_EQ(other.calls[0], "a" + std::to_string(p) + ":1:p");
	EXPECT_EQ(_ovx_eth_dev_callback_process(m->dev, OVX_ETH_EVENT_MACSEC, nullptr, nullptr), 0);

	// Unregister with another argument leaves it; the all-ones argument
	// registered entry matches any.
	EXPECT_EQ(ovx_eth_dev_callback_unregister(p, OVX_ETH_EVENT_INTR_LSC, ev_a, &other), 0);
	log.calls.clear();
	_ovx_eth_dev_callback_process(m->dev, OVX_ETH_EVENT_INTR_LSC, nullptr, nullptr);
	EXPECT_EQ(log.calls.size(), 2u);
	ASSERT_EQ(ovx_eth_dev_callback_register(p, OVX_ETH_EVENT_QUEUE_STATE, ev_b, OVX_ETH_CB_ARG_ANY), 0);
	EXPECT_EQ(ovx_eth_dev_callback_unregister(p, OVX_ETH_EVENT_QUEUE_STATE, ev_b, &log), 0);
	// Had the entry stayed, ev_b would have returned 9. &log is passed as the argument so that
	// even then ev_b would write to a real log and not through the all-ones pointer.
	EXPECT_EQ(_ovx_eth_dev_callback_process(m->dev, OVX_ETH_EVENT_QUEUE_STATE, &log, nullptr), 0);

	// A callback that unregisters itself while running gets -EAGAIN and stays.
	EventLog s;
	ASSERT_EQ(ovx_eth_dev_callback_register(p, OVX_ETH_EVENT_INTR_RESET, ev_self, &s), 0);
	_ovx_eth_dev_callback_process(m->dev, OVX_ETH_EVENT_INTR_RESET, nullptr, nullptr);
	EXPECT_EQ(s.unregister_ret, -EAGAIN);
	_ovx_eth_dev_callback_process(m->dev, OVX_ETH_EVENT_INTR_RESET, nullptr, nullptr);
	EXPECT_EQ(s.calls.size(), 2u);
	// Outside the callback the same request succeeds, so the -EAGAIN came from the entry being in
	// use.
	EXPECT_EQ(ovx_eth_dev_callback_unregister(p, OVX_ETH_EVENT_INTR_RESET, ev_self, &s), 0);

	EXPECT_EQ(ovx_eth_dev_callback_register(p, OVX_ETH_EVENT_INTR_LSC, nullptr, &log), -EINVAL);
	EXPECT_EQ(ovx_eth_dev_callback_register(25, OVX_ETH_EVENT_INTR_LSC, ev_a, &log), -EINVAL);
	EXPECT_EQ(ovx_eth_dev_callback_unregister(25, OVX_ETH_EVENT_INTR_LSC, ev_a, &log), -EINVAL);
	// The registrations hold the address of the local log, so they have to go before the test
	// returns. Pairs that were never registered are simply ignored.
	for (auto ev : {OVX_ETH_EVENT_INTR_LSC, OVX_ETH_EVENT_INTR_RMV})
		for (auto fn : {ev_a, ev_b})
			ovx_eth_dev_callback_unregister(p, ev, fn, &log);
}

TEST_F(EthdevCallbacks, TransmitBuffer)
{
	struct mock_eth_port *m = ready("txbuf", 1, 1);
	ASSERT_NE(m, nullptr);
	auto *buf = static_cast<struct ovx_eth_dev_tx_buffer *>(ovx_zmalloc("txb", OVX_ETH_TX_BUFFER_SIZE(4), 0));
	ASSERT_NE(buf, nullptr);
	EXPECT_EQ(ovx_eth_tx_buffer_init(nullptr, 4), -EINVAL);
	ASSERT_EQ(ovx_eth_tx_buffer_init(buf, 4), 0);
	EXPECT_EQ(buf->error_callback, ovx_eth_tx_buffer_drop_callback);
	uint64_t counter = 0;
	ASSERT_EQ(ovx_eth_tx_buffer_set_err_callback(buf, ovx_eth_tx_buffer_count_callback, &counter), 0);
	// The callback set above has to survive this second call; the drop callback is installed only
	// where none was set.
	ASSERT_EQ(ovx_eth_tx_buffer_init(buf, 4), 0);
	EXPECT_EQ(buf->error_callback, ovx_eth_tx_buffer_count_callback) << "initialised twice keeps it";

	struct ovx_mempool *mp = pool();
	// Taken before any packet is allocated, so the last check can show that all four came back to
	// the pool.
	unsigned avail = ovx_mempool_avail_count(mp);
	// Fill the driver's queue so that only 2 of 4 fit.
	struct ovx_mbuf *filler[MOCK_ETH_QUEUE_DEPTH];
	for (unsigned i = 0; i < MOCK_ETH_QUEUE_DEPTH - 2; i++)
		filler[i] = fake(i);
	ASSERT_EQ(ovx_eth_tx_burst(m->port_id, 0, filler, MOCK_ETH_QUEUE_DEPTH - 2), MOCK_ETH_QUEUE_DEPTH - 2);
	struct ovx_mbuf *pk[4];
	for (auto &p : pk)
		p = ovx_pktmbuf_alloc(mp);
	// The first three packets are only stored, hence 0. The fourth fills the buffer and triggers a
	// send: two fit the driver's queue, and the other two go to the count callback.
	EXPECT_EQ(ovx_eth_tx_buffer(m->port_id, 0, buf, pk[0]), 0);
	EXPECT_EQ(ovx_eth_tx_buffer(m->port_id, 0, buf, pk[1]), 0);
	EXPECT_EQ(ovx_eth_tx_buffer(m->port_id, 0, buf, pk[2]), 0);
	EXPECT_EQ(ovx_eth_tx_buffer(m->port_id, 0, buf, pk[3]), 2) << "full: flushed";
	EXPECT_EQ(counter, 2u) << "the two refused were counted and freed";
	EXPECT_EQ(buf->length, 0);
	EXPECT_EQ(ovx_eth_tx_buffer_flush(m->port_id, 0, buf), 0);
	struct ovx_mbuf *sent[MOCK_ETH_QUEUE_DEPTH];
	ASSERT_EQ(mock_eth_tx_take(m, 0, sent, MOCK_ETH_QUEUE_DEPTH), MOCK_ETH_QUEUE_DEPTH);
	// The fillers went in first, so the last two slots hold the real packets that were sent. Only
	// these may be freed, as the fillers are fake addresses.
	ovx_pktmbuf_free(sent[MOCK_ETH_QUEUE_DEPTH - 2]);
	ovx_pktmbuf_free(sent[MOCK_ETH_QUEUE_DEPTH - 1]);
	EXPECT_EQ(ovx_mempool_avail_count(mp), avail);
	ovx_free(buf);
}

} // namespace
