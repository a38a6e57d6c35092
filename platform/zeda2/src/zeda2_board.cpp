/*
 * The board: the container's sysfs entries, a VFIO device per object, and
 * the command portals, each served by the firmware through the register
 * seam once the driver maps its dpmcp region.
 */
#include <inttypes.h>
#include <linux/vfio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "model_clock.h"
#include "model_platform.h"
#include "ovx_io.h"
#include "qm_gen2.h"
#include "vfio_model.h"
#include "zeda2_dpdmux_model.h"
#include "zeda2_dpio_model.h"
#include "zeda2_dpni_model.h"
#include "zeda2_model.h"
#if OVX_ZEDA2_DPSECI_MODEL
#include "zeda2_dpseci_model.h"
#else
namespace ovx::zeda2_model {
/* Where the engine model is not built, a board has no security-engine interfaces. */
class DpseciModel {};
} // namespace ovx::zeda2_model
#endif
#include "zeda2_model_cmds.h"

namespace fs = std::filesystem;

namespace ovx::zeda2_model {

namespace {

constexpr uint64_t PORTAL_REGION = 0x1000;
constexpr uint64_t CONTAINER_REGION = 0x6031000; /* holds the MSI page at 0x6030000 */
constexpr uint64_t DPIO_REGION = 0x10000;
constexpr uint32_t QV2280_FAMILY = 0x87360000;
constexpr size_t PORTAL_BYTES = 64;
constexpr uint32_t DPIO_QMAN_VERSION = 0x04010000; /* what the firmware's attributes say */
constexpr unsigned ENGINE_PERIOD_US = 10;    /* the engine loop's nap: other processes' commands wait this long */

/* "dpni.1" and the like: a prefix, a dot and digits. */
bool object_name(const std::string &name, std::string *prefix)
{
	size_t dot = name.find('.');
	if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
		return false;
	for (size_t i = dot + 1; i < name.size(); i++)
		if (name[i] < '0' || name[i] > '9')
			return false;
	*prefix = name.substr(0, dot);
	return true;
}

} // namespace

/*
 * One dpmcp: the firmware answers the portal in every mapping of its region.
 *
 * A delayed answer (the firmware's delay knob) is due at a time kept here;
 * whoever looks at the slot after that completes it: the driver's own
 * header read in this process (virtual time, when a model::VirtualClock is
 * installed), or the engine loop (real time, for a portal another process
 * writes). The loop never touches the virtual clock, and nothing reads
 * the clock while holding serve_lock, nor takes serve_lock from a clock
 * timer: the clock's lock and serve_lock are never held together, so the
 * engine loop and a driver thread that moves virtual time cannot wait on each
 * other. (The knob's first form armed a clock timer from serve(), under
 * serve_lock, while the clock ran due timers, which took serve_lock, under
 * its own lock.)
 */
struct Board::Portal : model::PlatformDevice {
	Firmware &fw;
	std::string name;
	std::vector<void *> mapped;
	std::atomic<uint64_t> served{0};
	/* The model's own view of the slot, from the driver's first mapping:
	 * it outlives the driver's, and shows the stores of every process
	 * that mapped the region. */
	std::atomic<uint8_t *> own{nullptr};
	/* A delayed command (under serve_lock). */
	struct Wait {
		bool on = false;
		bool virtual_time = false;
		const model::VirtualClock *clock = nullptr;
		uint64_t due_us = 0;
	} wait;
	bool writing = false; /* this process is filling the slot: no late answer now */
	/* Answered "still pending": left so until the slot holds another
	 * command (a write here, or any change another process makes). */
	bool stuck = false;
	uint64_t stuck_words[8] = {};

	/* Called at every mapping the driver makes. */
	std::function<void()> on_map;

	Portal(ovx::platform::FakePciTree &tree, const model::PlatformDesc &desc, Firmware &f)
		: PlatformDevice(tree, desc), fw(f), name(desc.name)
	{
	}
	~Portal() override
	{
		for (void *va : mapped)
			ovx_io_model_unregister(va);
	}

	/* Only the slot's first bytes are the firmware's: the seam serves
	 * them in every mapping, the rest of the page is plain memory. */
	void window_mapped(unsigned w, uint64_t off, void *va, size_t len) override
	{
		if (w != 0 || off != 0 || len < PORTAL_BYTES)
			return;
		own.store(static_cast<uint8_t *>(window_store(0)));
		/* A mapping at an address an earlier, since unmapped, one had. */
		ovx_io_model_unregister(va);
		if (ovx_io_model_register(va, PORTAL_BYTES, read_cb, write_cb, va) == 0) {
			std::lock_guard<std::mutex> g(list_lock());
			mapped.push_back(va);
			by_va()[va] = this;
		}
		if (on_map)
			on_map();
	}

	/* Out of line, so a copy of this code in a plug-in keeps its own. */
	static std::map<void *, Portal *> &by_va();

	static Portal *of(void *va)
	{
		std::lock_guard<std::mutex> g(list_lock());
		auto it = by_va().find(va);
		return it != by_va().end() && it->second->own.load() != nullptr ? it->second : nullptr;
	}

	static uint64_t real_now_us()
	{
		return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
					std::chrono::steady_clock::now().time_since_epoch())
					.count());
	}

	/* What the driver's thread sees as now: the virtual clock if any. */
	struct Now {
		const model::VirtualClock *clock;
		uint64_t us;
	};
	static Now driver_now()
	{
		const model::VirtualClock *c = model::VirtualClock::current();
		return {c, c != nullptr ? c->now_us() : real_now_us()};
	}

	/* The driver's stores land in the slot; its last header write (the
	 * low half, with the pending status) hands the command to the firmware. */
	static void write_cb(void *ctx, uint64_t off, uint64_t value, unsigned width)
	{
		auto *slot = static_cast<uint8_t *>(ctx);
		Portal *p = of(ctx);
		if (p != nullptr && off != 0) {
			std::lock_guard<std::mutex> g(serve_lock());
			p->writing = true;
		}
		memcpy(slot + off, &value, width);
		if (off != 0 || p == nullptr)
			return;
		const Now now = driver_now();
		/* One hold of the lock: the poller may have begun a real-time
		 * wait for this command; the driver's own time replaces it. */
		std::lock_guard<std::mutex> g(serve_lock());
		p->writing = false;
		p->stuck = false;
		p->wait.on = false; /* a new command: an old one's late answer is dropped */
		p->serve_locked(p->own.load(), &now);
	}

	/* The driver's status poll: a delayed answer shows once it is due. */
	static uint64_t read_cb(void *ctx, uint64_t off, unsigned width)
	{
		auto *slot = static_cast<uint8_t *>(ctx);
		if (off == 0) {
			if (Portal *p = of(ctx)) {
				const Now now = driver_now();
				p->serve(p->own.load(), &now);
			}
		}
		uint64_t v = 0;
		if (width == 8)
			v = __atomic_load_n(reinterpret_cast<uint64_t *>(slot + off), __ATOMIC_ACQUIRE);
		else
			memcpy(&v, slot + off, width);
		return v;
	}

	/* Completes the command in the slot if it is pending and due: from the
	 * seam in this process (now: the driver's time), or from the poller
	 * (now null: real time only) for a portal another process wrote. */
	void serve(uint8_t *slot, const Now *now)
	{
		std::lock_guard<std::mutex> g(serve_lock());
		serve_locked(slot, now);
	}

	void serve_locked(uint8_t *slot, const Now *now)
	{
		const uint64_t real = now == nullptr ? real_now_us() : 0;
		auto *words = reinterpret_cast<uint64_t *>(slot);
		if (stuck) {
			bool same = true;
			for (unsigned i = 0; i < 8; i++)
				same &= __atomic_load_n(&words[i], __ATOMIC_ACQUIRE) == stuck_words[i];
			stuck = same;
		}
		if (((__atomic_load_n(&words[0], __ATOMIC_ACQUIRE) >> 16) & 0xFF) != 1 || fw.stalled() || writing || stuck) {
			if (!writing)
				wait.on = wait.on && ((__atomic_load_n(&words[0], __ATOMIC_ACQUIRE) >> 16) & 0xFF) == 1;
			return;
		}
		uint64_t cmd[8];
		for (unsigned i = 0; i < 8; i++)
			cmd[i] = __atomic_load_n(&words[i], __ATOMIC_ACQUIRE);
		if (!wait.on) {
			const uint64_t delay = fw.delay_for(cmd);
			if (delay != 0) {
				wait.on = true;
				wait.virtual_time = now != nullptr && now->clock != nullptr;
				wait.clock = now != nullptr ? now->clock : nullptr;
				wait.due_us = (now != nullptr ? now->us : real) + delay;
				return;
			}
		} else if (wait.virtual_time) {
			/* Only the driver's thread moves virtual time; a clock gone
			 * since leaves nothing to wait for. */
			if (now == nullptr)
				return;
			if (now->clock == wait.clock && now->us < wait.due_us)
				return;
		} else if ((now != nullptr && now->clock == nullptr ? now->us : real_now_us()) < wait.due_us) {
			return;
		}
		wait.on = false;
		stuck = fw.execute(cmd) == 1;
		memcpy(stuck_words, cmd, sizeof(stuck_words));
		served.fetch_add(1, std::memory_order_relaxed);
		for (unsigned i = 1; i < 8; i++)
			__atomic_store_n(&words[i], cmd[i], __ATOMIC_RELAXED);
		/* Parameters first, the header with its status last. */
		__atomic_store_n(&words[0], cmd[0], __ATOMIC_RELEASE);
	}

	/* Guards the mapping lists (and by_va) against the poller. */
	static std::mutex &list_lock();
	static std::mutex &serve_lock();
};

/* Never destroyed: a board that a plug-in tears down at exit still finds it. */
std::map<void *, Board::Portal *> &Board::Portal::by_va()
{
	static auto *m = new std::map<void *, Portal *>;
	return *m;
}

std::mutex &Board::Portal::list_lock()
{
	static std::mutex m;
	return m;
}

std::mutex &Board::Portal::serve_lock()
{
	static std::mutex m;
	return m;
}

Board::Board(ovx::platform::FakePciTree &tree, const Topology &topo) : topo_(topo), fw_(topo)
{
	vfio_model::Options opt;
	opt.noiommu_mode = topo.noiommu;
	if (vfio_model::install(opt) != 0)
		return;
	qm_ = std::make_unique<qm::Engine>();
	ok_ = make_sysfs(tree) && make_vfio(tree);
	/* The container is the IOMMU: the firmware sees only what the driver mapped. */
	const int group = topo.iommu_group;
	fw_.set_dma([group](uint64_t iova, size_t len) { return vfio_model::group_dma_to_virt(group, iova, len); });
	fw_.set_free_bufs([this](uint16_t bpid) { return qm_->bp_free(bpid); });
	/* A congestion group's state changes are written where the container
	 * maps its message address (nowhere, when it does not). */
	qm_->set_cg_notify([group](const qm::CgChange &c) {
		if (void *m = vfio_model::group_dma_to_virt(group, c.msg_iova, qm::gen2::CSCN_BYTES))
			qm::gen2::write_cscn(static_cast<uint8_t *>(m), c);
	});
	/* A DPIO's reset and enable reach its portal. */
	fw_.set_state_hook([this](uint8_t type, uint32_t id, bool enabled, bool reset) {
		if (type == T_DPNI) {
			if (DpniModel *n = dpni_by_id(id))
				n->firmware_state(enabled, reset);
			return;
		}
		if (type == T_DPSECI) {
			if (DpseciModel *m = dpseci("dpseci." + std::to_string(id)))
				seci_state(m, enabled, reset);
			return;
		}
		if (type != T_DPIO)
			return;
		auto it = dpios_.find("dpio." + std::to_string(id));
		if (it != dpios_.end())
			it->second->firmware_state(enabled, reset);
	});
	add_channel_steps();
	/* The statistics pages come from the interfaces' counters. */
	fw_.set_stats(
		[this](uint32_t id, unsigned page, uint64_t out[7]) {
			DpniModel *n = dpni_by_id(id);
			return n == nullptr ? page <= 2 : n->read_page(page, out);
		},
		[this](uint32_t id) {
			if (DpniModel *n = dpni_by_id(id))
				n->reset_counters();
		});
	/* An enqueue to an interface's queuing destination lands in its
	 * transmit queue, and the interface sends it at once. */
	for (auto &d : dpios_)
		d.second->set_qd(
			[this](uint32_t qdid, uint16_t bin, uint8_t prio) -> uint32_t {
				DpniModel *n = dpni_by_id(qdid);
				return n == nullptr ? 0 : n->qd_fqid(bin, prio);
			},
			[this](uint32_t fqid) {
				if (DpniModel *n = dpni_by_id((fqid - 1) >> 14))
					n->transmit();
			});
	if (ok_)
		ok_ = attach_backends();
	if (!ok_)
		return;
	engine_.add([this] { poll(); });
	add_dpseci_steps();
	for (auto &n : dpnis_) {
		DpniModel *m = n.second.get();
		engine_.add([m] { m->pump(); });
	}
	for (auto &d : dpios_) {
		DpioModel *m = d.second.get();
		engine_.add([m] { m->pump(); });
	}
	for (auto &d : dpdmuxes_) {
		DpdmuxModel *m = d.second.get();
		engine_.add([m] { m->pump(); });
	}
	/* The loop starts with the first command portal the driver maps:
	 * by then the runtime has placed its lcores, which it keeps off. */
	for (auto &p : portals_)
		p->on_map = [this] { std::call_once(engine_once_, [this] { engine_.start(ENGINE_PERIOD_US); }); };
}

void Board::poll()
{
	for (auto &p : portals_)
		if (uint8_t *o = p->own.load())
			p->serve(o, nullptr);
}

#if OVX_ZEDA2_DPSECI_MODEL
DpseciModel *Board::dpseci(const std::string &name)
{
	auto it = dpsecis_.find(name);
	return it == dpsecis_.end() ? nullptr : it->second.get();
}

void Board::seci_state(DpseciModel *m, bool enabled, bool reset)
{
	m->firmware_state(enabled, reset);
}

/* The engines run their queues in the loop; the firmware reads their counters. */
void Board::add_dpseci_steps()
{
	fw_.set_sec_counters([this](uint32_t id, uint64_t out[7]) {
		DpseciModel *m = dpseci("dpseci." + std::to_string(id));
		if (m != nullptr)
			m->counters(out);
		return m != nullptr;
	});
	for (auto &s : dpsecis_) {
		DpseciModel *m = s.second.get();
		engine_.add([m] { m->pump(); });
	}
}

/* A frame for an engine runs at once, in the thread that sent it. */
void Board::seci_after(uint32_t fqid)
{
	for (auto &s : dpsecis_)
		if ((fqid & ~0x7Fu) == DpseciModel::fq_base(s.second->id()) && (fqid & 0x40))
			s.second->pump();
}

bool Board::make_dpseci(const std::string &entry)
{
	const int group = topo_.iommu_group;
	dpsecis_[entry] = std::make_unique<DpseciModel>(
		*qm_, uint32_t(atoi(entry.c_str() + 7)),
		[group](uint64_t iova, size_t len) { return vfio_model::group_dma_to_virt(group, iova, len); });
	return true;
}
#else
DpseciModel *Board::dpseci(const std::string &)
{
	return nullptr;
}
void Board::seci_state(DpseciModel *, bool, bool) {}
void Board::add_dpseci_steps() {}
void Board::seci_after(uint32_t) {}
bool Board::make_dpseci(const std::string &)
{
	return true;
}
#endif

/*
 * The channels: a DPIO's static dequeue channels reach its portal, and a
 * command interface's queues are the queue manager's. A receive queue
 * of a DPCI or a DPSECI is parked (pulls only) until its set-up names a
 * DPCON; a frame sent to a
 * transmit queue lands at once in the peer's receive queue of the same
 * priority (an interface is its own peer).
 */
void Board::add_channel_steps()
{
	fw_.set_channel_hook([this](uint32_t dpio, unsigned i, uint32_t channel) {
		auto it = dpios_.find("dpio." + std::to_string(dpio));
		if (it != dpios_.end())
			it->second->map_sdq_channel(i, channel);
	});
	for (const auto &[id, prios] : fw_.dpcis())
		for (unsigned p = 0; p < prios; p++) {
			(void)qm_->fq_create(Firmware::dpci_rx_fqid(id, p), {});
			(void)qm_->fq_create(Firmware::dpci_tx_fqid(id, p), {});
		}
	fw_.set_dpni_queue_hook([this](uint32_t id) {
		if (DpniModel *n = dpni_by_id(id))
			n->queues_changed();
	});
	fw_.set_orp_hook([this](uint16_t id, const std::array<uint8_t, 5> &cfg) {
		(void)qm_->orp_create(id, qm::gen2::orp_config(cfg.data()));
	});
	fw_.set_ci_queue_hook([this](uint32_t fqid, const Firmware::CiQueue &q) {
		qm_->fq_set_ctx(fqid, q.ctx, q.hold_active);
		qm_->fq_set_dest(fqid, q.channel, q.wq);
	});
	for (auto &d : dpios_)
		d.second->set_fq_after([this](uint32_t fqid) {
			ci_deliver(fqid);
			seci_after(fqid);
		});
}

void Board::ci_deliver(uint32_t fqid)
{
	if ((fqid & 0xFF0000u) != (Firmware::dpci_rx_fqid(0, 0) & 0xFF0000u) || (fqid & 0x40) == 0)
		return;
	const uint32_t rx = fqid & ~0x40u;
	std::vector<qm::Dequeued> got;
	qm_->dequeue_fq(fqid, ~0u, got);
	for (const qm::Dequeued &d : got)
		if (qm_->enqueue(rx, d.frame) != qm::RC_OK)
			qm_->discard(d.frame);
}

DpniModel *Board::dpni(const std::string &name)
{
	auto it = dpnis_.find(name);
	return it == dpnis_.end() ? nullptr : it->second.get();
}

/* A back end of the kinds a topology names (not "wire"), owned by the
 * board; `name` is what capture() finds it under. Null when it cannot be made. */
model::Backend *Board::make_backend(const BackendSpec &b, const std::string &name)
{
	if (b.kind == "capture") {
		auto c = std::make_unique<model::CaptureBackend>();
		captures_[name] = c.get();
		backends_.push_back(std::move(c));
	} else if (b.kind == "tap") {
		auto t = std::make_unique<model::TapBackend>(b.tap);
		if (!t->ok())
			return nullptr;
		backends_.push_back(std::move(t));
	} else if (b.kind == "pcap") {
		model::Backend *out = nullptr;
		if (!b.pcap_out.empty()) {
			auto w = std::make_unique<model::PcapWriter>(b.pcap_out);
			if (!w->ok())
				return nullptr;
			out = w.get();
			backends_.push_back(std::move(w));
		}
		if (b.pcap_in.empty())
			return out != nullptr ? out : nullptr;
		auto r = std::make_unique<model::PcapReader>(b.pcap_in, out);
		if (!r->ok())
			return nullptr;
		backends_.push_back(std::move(r));
	} else {
		return nullptr;
	}
	return backends_.back().get();
}

bool Board::attach_backends()
{
	for (const BackendSpec &b : topo_.backends) {
		DpniModel *n = dpni(b.dpni);
		if (n == nullptr)
			return false;
		if (b.kind == "wire") {
			DpniModel *peer = dpni(b.peer);
			if (peer == nullptr)
				return false;
			wires_.push_back(std::make_unique<model::Wire>());
			n->attach(&wires_.back()->end(0));
			peer->attach(&wires_.back()->end(1));
			continue;
		}
		model::Backend *be = make_backend(b, b.dpni);
		if (be == nullptr)
			return false;
		n->attach(be);
	}
	return attach_muxes();
}

/* Each mux of the topology: a model over its dpdmux object, its uplink's
 * back end, and its interfaces. */
bool Board::attach_muxes()
{
	for (const MuxSpec &m : topo_.muxes) {
		const uint32_t id = uint32_t(atoi(m.dpdmux.c_str() + 7));
		DpdmuxState st;
		if (!fw_.dpdmux_state(id, &st))
			return false;
		auto mux = std::make_unique<DpdmuxModel>(fw_, id);
		model::Backend *up = make_backend(m.uplink, m.dpdmux);
		if (up == nullptr)
			return false;
		mux->set_uplink(up);
		for (const auto &kv : m.ifs) {
			DpniModel *n = kv.second.kind == "dpni" ? dpni(kv.second.dpni) : nullptr;
			model::Backend *be = n == nullptr ? make_backend(kv.second, m.dpdmux + "/if" + std::to_string(kv.first)) : nullptr;
			if (n == nullptr && be == nullptr)
				return false;
			if (!(n != nullptr ? mux->connect(kv.first, n) : mux->connect(kv.first, be)))
				return false;
		}
		dpdmuxes_[m.dpdmux] = std::move(mux);
	}
	fw_.set_mux_counters([this](uint32_t id, uint16_t ifc, uint8_t type, uint64_t *out) {
		DpdmuxModel *m = dpdmux("dpdmux." + std::to_string(id));
		*out = m != nullptr ? m->counter(ifc, type) : 0; /* an unwired mux moves nothing */
		return true;
	});
	return true;
}

DpdmuxModel *Board::dpdmux(const std::string &name)
{
	auto it = dpdmuxes_.find(name);
	return it == dpdmuxes_.end() ? nullptr : it->second.get();
}

model::CaptureBackend *Board::capture(const std::string &name)
{
	auto it = captures_.find(name);
	return it == captures_.end() ? nullptr : it->second;
}

std::string Board::counters()
{
	std::string out;
	for (auto &d : dpnis_) {
		const DpniModel &n = *d.second;
		char line[512];
		snprintf(line, sizeof(line),
			 "%s: in %" PRIu64 " frames %" PRIu64 " bytes, out %" PRIu64 " frames %" PRIu64
			 " bytes, filtered %" PRIu64 ", discarded %" PRIu64 ", no buffer %" PRIu64
			 ", out discarded %" PRIu64 ", dma faults %" PRIu64 ", bad descriptors %" PRIu64 "\n",
			 d.first.c_str(), n.counter(0, 0), n.counter(0, 1), n.counter(1, 0), n.counter(1, 1), n.counter(2, 0),
			 n.counter(2, 1), n.counter(2, 2), n.counter(2, 3), n.dma_faults(), n.bad_descriptors());
		out += line;
	}
	for (const std::string &name : topo_.objects) {
		DpdmuxState st;
		if (name.compare(0, 7, "dpdmux.") != 0 || !fw_.dpdmux_state(uint32_t(atoi(name.c_str() + 7)), &st))
			continue;
		char line[256];
		snprintf(line, sizeof(line), "%s: default interface %u, custom key of %u extracts, %zu entries\n", name.c_str(),
			 unsigned(st.default_if), st.key_set ? st.key.count : 0u, st.entries.size());
		out += line;
	}
	const qm::Violations v = qm_->violations();
	char line[256];
	snprintf(line, sizeof(line),
		 "queue manager: unknown queues %" PRIu64 ", unknown pools %" PRIu64 ", double releases %" PRIu64
		 ", overflows %" PRIu64 "\n",
		 v.unknown_fq, v.unknown_bpid, v.double_release, v.pool_overflow);
	return out + line;
}

DpniModel *Board::dpni_by_id(uint32_t id)
{
	return dpni("dpni." + std::to_string(id));
}

PortalModel *Board::dpio_portal(const std::string &dpio)
{
	auto it = dpios_.find(dpio);
	return it == dpios_.end() ? nullptr : it->second->portal();
}

Board::~Board()
{
	engine_.stop();
	{
		std::lock_guard<std::mutex> g(Portal::list_lock());
		for (auto &p : portals_)
			for (void *va : p->mapped)
				Portal::by_va().erase(va);
	}
	portals_.clear();
	dpios_.clear();
	vfio_model::uninstall();
}

size_t Board::portals() const
{
	std::lock_guard<std::mutex> g(Portal::list_lock());
	size_t n = 0;
	for (const auto &p : portals_)
		n += p->mapped.size();
	return n;
}

uint64_t Board::portal_commands(const std::string &dpmcp) const
{
	for (const auto &p : portals_)
		if (p->name == dpmcp)
			return p->served.load(std::memory_order_relaxed);
	return 0;
}

bool Board::link_change(const std::string &dpni, bool up)
{
	if (dpni.compare(0, 5, "dpni.") != 0 || dpni.size() == 5 ||
	    dpni.find_first_not_of("0123456789", 5) != std::string::npos || dpni.size() > 14)
		return false;
	fw_.set_link(uint32_t(std::stoul(dpni.substr(5))), up);
	return vfio_model::fire_irq(dpni, 0, 0) == 0;
}

bool Board::make_sysfs(ovx::platform::FakePciTree &tree)
{
	std::error_code ec;
	const std::string base = tree.path("/sys/bus/kyr-mc/devices");
	const std::string group = tree.path("/sys/kernel/iommu_groups/" + std::to_string(topo_.iommu_group));
	fs::create_directories(group, ec);
	const std::string dprc = base + "/" + topo_.container;
	fs::create_directories(dprc, ec);
	tree.symlink_file(group, dprc + "/iommu_group");
	for (const std::string &entry : topo_.objects) {
		fs::create_directories(dprc + "/" + entry, ec);
		std::string prefix;
		if (!object_name(entry, &prefix) || prefix == "dprc")
			continue;
		fs::create_directories(base + "/" + entry, ec);
		tree.symlink_file(group, base + "/" + entry + "/iommu_group");
	}
	return fs::is_directory(dprc) && make_interrupt_table(tree);
}

/* The kernel's list of interrupts, with a line for each DPIO's portal
 * interrupt, and each interrupt's CPU mask: what a driver reads to steer
 * a portal's interrupt to its core, and what it writes. */
bool Board::make_interrupt_table(ovx::platform::FakePciTree &tree)
{
	std::error_code ec;
	std::ofstream list(tree.path("/proc/interrupts"));
	list << "           CPU0       CPU1\n";
	unsigned irq = FIRST_DPIO_IRQ;
	for (const std::string &entry : topo_.objects) {
		std::string prefix;
		if (!object_name(entry, &prefix) || prefix != "dpio")
			continue;
		const std::string dir = tree.path("/proc/irq/" + std::to_string(irq));
		fs::create_directories(dir, ec);
		std::ofstream(dir + "/smp_affinity") << "ff\n";
		char line[96];
		snprintf(line, sizeof(line), "%4u:          0          0   ITS-fMSI %u Edge      %s\n", irq, irq,
			 entry.c_str());
		list << line;
		irq++;
	}
	return bool(list);
}

unsigned Board::dpio_irq(const std::string &dpio) const
{
	unsigned irq = FIRST_DPIO_IRQ;
	for (const std::string &entry : topo_.objects) {
		std::string prefix;
		if (!object_name(entry, &prefix) || prefix != "dpio")
			continue;
		if (entry == dpio)
			return irq;
		irq++;
	}
	return 0;
}

bool Board::make_vfio(ovx::platform::FakePciTree &tree)
{
	vfio_model::GroupDesc g;
	g.node = topo_.noiommu ? vfio_model::GroupNode::noiommu : vfio_model::GroupNode::normal;
	if (vfio_model::add_group(topo_.iommu_group, g) != 0)
		return false;
	vfio_model::DeviceDesc c;
	c.name = topo_.container;
	c.group = topo_.iommu_group;
	c.flags = 0;
	c.num_regions = 1;
	c.regions[0] = {CONTAINER_REGION, VFIO_REGION_INFO_FLAG_READ | VFIO_REGION_INFO_FLAG_WRITE |
						  VFIO_REGION_INFO_FLAG_MMAP};
	c.num_irqs = 0;
	if (vfio_model::add_device(c) != 0)
		return false;
	for (const std::string &entry : topo_.objects) {
		std::string prefix;
		if (!object_name(entry, &prefix) || prefix == "dprc")
			continue;
		model::PlatformDesc face;
		face.name = entry;
		face.bus = "kyr-mc";
		face.iommu_group = topo_.iommu_group;
		face.maskable = false;
		if (prefix == "dpmcp") {
			face.windows = {{"dpmcp", PORTAL_REGION}};
			face.irqs = 0;
			portals_.push_back(std::make_unique<Portal>(tree, face, fw_));
			if (!portals_.back()->ok())
				return false;
			continue;
		}
		if (prefix == "dpio") {
			const unsigned windows = (topo_.svr & 0xFFFF0000) == QV2280_FAMILY ? 3 : 2;
			for (unsigned i = 0; i < windows; i++)
				face.windows.push_back({"portal" + std::to_string(i), DPIO_REGION});
			auto m = std::make_unique<DpioModel>(
				tree, face, *qm_, PortalConfig{DPIO_QMAN_VERSION, unsigned(atoi(entry.c_str() + 5)) % 64},
				windows > 2 ? 2 : 0);
			if (!m->ok())
				return false;
			dpios_[entry] = std::move(m);
			continue;
		}
		vfio_model::DeviceDesc d;
		d.name = entry;
		d.group = topo_.iommu_group;
		d.flags = 0;
		d.num_regions = 0;
		d.num_irqs = 0;
		if (prefix == "dpni") {
			d.num_irqs = 1;
			d.irqs[0] = {1, VFIO_IRQ_INFO_EVENTFD};
			const int group = topo_.iommu_group;
			auto n = std::make_unique<DpniModel>(
				fw_, *qm_, uint32_t(atoi(entry.c_str() + 5)), topo_.svr,
				[group](uint64_t iova, size_t len) { return vfio_model::group_dma_to_virt(group, iova, len); });
			n->set_irq([entry] { (void)vfio_model::fire_irq(entry, 0, 0); });
			dpnis_[entry] = std::move(n);
		}
		if (prefix == "dpseci" && !make_dpseci(entry))
			return false;
		if (vfio_model::add_device(d) != 0)
			return false;
	}
	return true;
}

} // namespace ovx::zeda2_model
