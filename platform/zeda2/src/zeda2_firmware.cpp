/*
 * The management-complex firmware: decodes a command by id and token and
 * answers it from the objects' state. Unknown commands, create and
 * destroy complete with status 11 (unsupported); a bad or closed token
 * with status 3.
 */
#include <string.h>

#include "zeda2_model.h"
#include "zeda2_model_cmds.h"
#include "zeda2_model_fields.h"
#include "zeda2_model_internal.h"

namespace ovx::zeda2_model {

namespace {

// The trailing dot is part of the text, so no prefix is the start of another and a name matches at
// most one row.
struct Prefix {
	const char *text;
	uint8_t type;
};
constexpr Prefix PREFIXES[] = {
	{"dpni.", T_DPNI}, {"dpio.", T_DPIO}, {"dpbp.", T_DPBP}, {"dpdmux.", T_DPDMUX},
	{"dpci.", T_DPCI}, {"dpcon.", T_DPCON}, {"dpseci.", T_DPSECI}, {"dpdmai.", T_DPDMAI},
};


} // namespace

// Decodes into a local profile and copies it to out only at the end, so a rejected image leaves
// the caller's profile as it was. It refuses more than 10 extracts, an extract type other than 0,
// 1 or 3, and more than 4 masks in one extract. A count of 0 is accepted and gives an empty key.
bool parse_key_image(const uint8_t image[256], KeyProfile *out)
{
	using namespace pos;
	KeyProfile k;
	k.count = image[IMG_COUNT];
	if (k.count > 10)
		return false;
	for (unsigned i = 0; i < k.count; i++) {
		const uint8_t *e = image + IMG_FIRST + IMG_STRIDE * i;
		KeyProfile::Extract &x = k.extracts[i];
		x.type = e[IMG_TYPE] & 0x0F;
		x.size = e[IMG_SIZE];
		x.offset = e[IMG_OFFSET];
		switch (x.type) {
		case 0:
			x.prot = e[IMG_PROT];
			x.kind = e[IMG_KIND] & 0x0F;
			// Assembled a byte at a time, low byte first, so the result does not depend on the
			// host's byte order or alignment: bytes 78 56 34 12 give 0x12345678.
			x.field = uint32_t(e[IMG_FIELD]) | uint32_t(e[IMG_FIELD + 1]) << 8 | uint32_t(e[IMG_FIELD + 2]) << 16 |
				  uint32_t(e[IMG_FIELD + 3]) << 24;
			x.hdr_index = e[IMG_HDR_INDEX];
			break;
		case 1:
		case 3:
			break;
		default:
			return false;
		}
		x.num_masks = e[IMG_NUM_MASKS];
		if (x.num_masks > 4)
			return false;
		memcpy(x.masks, e + IMG_MASKS, sizeof(x.masks));
	}
	*out = k;
	return true;
}

Firmware::Firmware(const Topology &topo) : topo_(topo)
{
	// A name becomes an object only when it is a known prefix followed by one to nine decimal
	// digits; others are passed over without an error. "dpni.12" gives id 12, while "dpni.",
	// "dpni.1a" and a ten-digit number give nothing. Nine digits stay at or below 999999999, so
	// std::stoul cannot throw and the id fits 32 bits.
	for (const std::string &name : topo.objects) {
		for (const Prefix &p : PREFIXES) {
			size_t n = strlen(p.text);
			if (name.compare(0, n, p.text) != 0 || name.size() == n || name.size() - n > 9 ||
			    name.find_first_not_of("0123456789", n) != std::string::npos)
				continue;
			Obj o{};
			o.type = p.type;
			o.id = uint32_t(std::stoul(name.substr(n)));
			auto a = topo.attributes.find(name);
			if (a != topo.attributes.end())
				o.attr_override = Fields(a->second.begin(), a->second.end());
			objs_.push_back(std::move(o));
		}
	}
}

// Applies the constructor's name rule again, so a name skipped there is not found here either. It
// takes no lock itself: callers such as set_attribute and request already hold lock_, and a
// std::mutex must not be locked twice by one thread.
Firmware::Obj *Firmware::find(const std::string &object)
{
	for (const Prefix &p : PREFIXES) {
		size_t n = strlen(p.text);
		if (object.compare(0, n, p.text) != 0 || object.size() == n || object.size() - n > 9 ||
		    object.find_first_not_of("0123456789", n) != std::string::npos)
			continue;
		const uint32_t id = uint32_t(std::stoul(object.substr(n)));
		for (Obj &o : objs_)
			if (o.type == p.type && o.id == id)
				return &o;
	}
	return nullptr;
}

const Firmware::Obj *Firmware::find(const std::string &object) const
{
	return const_cast<Firmware *>(this)->find(object);
}

namespace {
// Counts the faults of all Firmware instances in the process together, beside each one's own
// dma_faults_. It is atomic because it is read and reset without taking lock_.
std::atomic<uint64_t> g_unclaimed_faults{0};
}

uint64_t unclaimed_dma_faults()
{
	return g_unclaimed_faults.load();
}

// Reads and zeroes in a single exchange, so a fault counted at the same moment is either returned
// here or left for the next call.
uint64_t claim_dma_faults()
{
	return g_unclaimed_faults.exchange(0);
}

void Firmware::count_fault()
{
	dma_faults_++;
	g_unclaimed_faults.fetch_add(1);
}

void Firmware::set_dma(DmaTranslate fn)
{
	std::lock_guard<std::mutex> g(lock_);
	dma_ = std::move(fn);
}

void Firmware::set_free_bufs(FreeBufs fn)
{
	std::lock_guard<std::mutex> g(lock_);
	free_bufs_ = std::move(fn);
}

void Firmware::set_state_hook(StateHook fn)
{
	std::lock_guard<std::mutex> g(lock_);
	state_hook_ = std::move(fn);
}

void Firmware::set_channel_hook(ChannelHook fn)
{
	std::lock_guard<std::mutex> g(lock_);
	channel_hook_ = std::move(fn);
}

void Firmware::set_ci_queue_hook(CiQueueHook fn)
{
	std::lock_guard<std::mutex> g(lock_);
	ci_queue_hook_ = std::move(fn);
}

void Firmware::set_dpni_queue_hook(DpniQueueHook fn)
{
	std::lock_guard<std::mutex> g(lock_);
	dpni_queue_hook_ = std::move(fn);
}

void Firmware::set_orp_hook(OrpHook fn)
{
	std::lock_guard<std::mutex> g(lock_);
	orp_hook_ = std::move(fn);
}

std::vector<std::pair<uint32_t, unsigned>> Firmware::dpcis() const
{
	std::lock_guard<std::mutex> g(lock_);
	std::vector<std::pair<uint32_t, unsigned>> out;
	for (const Obj &o : objs_)
		if (o.type == T_DPCI)
			out.emplace_back(o.id, dpci_priorities(o));
	return out;
}

// A count above 8 is cut to 8, because a priority is three bits wide in the commands and queue
// ids. Takes no lock; dpcis calls it with lock_ held.
unsigned Firmware::dpci_priorities(const Obj &o) const
{
	const auto np = o.attr_override.find("num_of_priorities");
	const uint64_t n = np != o.attr_override.end() ? np->second : DPCI_PRIORITIES;
	return unsigned(n > 8 ? 8 : n);
}

/* The channel a DPCON's attributes name (none for no such object). */
uint32_t Firmware::dpcon_channel(uint32_t dpcon_id) const
{
	for (const Obj &o : objs_) {
		if (o.type != T_DPCON || o.id != dpcon_id)
			continue;
		const auto ov = o.attr_override.find("qbman_ch_id");
		// The default must stay the formula that attributes() reports, or the driver and the queue
		// hooks would disagree: DPCON 5 is channel 0x105.
		return uint32_t(ov != o.attr_override.end() ? ov->second : 0x100 + o.id);
	}
	return ~0u;
}

uint64_t Firmware::dma_faults() const
{
	std::lock_guard<std::mutex> g(lock_);
	return dma_faults_;
}

// Finds a key by object type, object id and class together, as set_key files it. When there is
// none, out is left untouched.
bool Firmware::key_profile(uint8_t type, uint32_t id, uint8_t tc, KeyProfile *out) const
{
	std::lock_guard<std::mutex> g(lock_);
	auto it = keys_.find({type, id, tc});
	if (it == keys_.end())
		return false;
	*out = it->second;
	return true;
}

/* 0, 5 (the IOMMU does not map the image: a counted fault), or 6 for an image it cannot read. */
uint8_t Firmware::read_key(uint64_t iova, KeyProfile *out)
{
	void *img = dma_ ? dma_(iova, 256) : nullptr;
	if (img == nullptr) {
		count_fault();
		return 5;
	}
	return parse_key_image(static_cast<const uint8_t *>(img), out) ? ST_OK : 6;
}

// Narrows a knob to one object when a name is given: "dpni.3" sets the type to T_DPNI and the id
// to 3. An empty name leaves the type negative, which matches() takes as any object.
void Firmware::add_knob(Knob k, const std::string &object)
{
	for (const Prefix &p : PREFIXES) {
		size_t n = strlen(p.text);
		if (!object.empty() && object.compare(0, n, p.text) == 0 && object.size() > n &&
		    object.find_first_not_of("0123456789", n) == std::string::npos && object.size() - n <= 9) {
			k.type = p.type;
			k.id = uint32_t(std::stoul(object.substr(n)));
		}
	}
	if (!object.empty() && k.type < 0)
		k.type = 0xFF; /* an object the firmware does not know: matches nothing */
	std::lock_guard<std::mutex> g(lock_);
	// The chaos knobs share one generator, so adding another reseeds it for all of them. The same
	// seed followed by the same commands gives the same answers.
	if (k.kind == Knob::CHAOS)
		chaos_rng_.seed(k.value);
	knobs_.push_back(k);
}

// A count of 0 keeps the status in force until clear_knobs; any other count is the number of
// matching commands it answers.
void Firmware::inject(int cmd_id, uint8_t status, unsigned count, const std::string &object)
{
	add_knob({Knob::INJECT, cmd_id, -1, 0, count, status}, object);
}

void Firmware::chaos(uint64_t seed, int cmd_id, const std::string &object)
{
	add_knob({Knob::CHAOS, cmd_id, -1, 0, 0, seed}, object);
}

// Drops the delays already set for this command id, whatever object they named, then adds the new
// one; 0 microseconds only removes. The inner block releases lock_ before add_knob takes it again.
void Firmware::delay(uint64_t us, int cmd_id, const std::string &object)
{
	{
		std::lock_guard<std::mutex> g(lock_);
		for (size_t i = knobs_.size(); i-- > 0;)
			if (knobs_[i].kind == Knob::DELAY && knobs_[i].cmd_id == cmd_id)
				knobs_.erase(knobs_.begin() + long(i));
	}
	if (us != 0)
		add_knob({Knob::DELAY, cmd_id, -1, 0, 0, us}, object);
}

void Firmware::clear_knobs()
{
	std::lock_guard<std::mutex> g(lock_);
	knobs_.clear();
	stall_ = false;
}

void Firmware::set_version(uint32_t major, uint32_t minor, uint32_t revision)
{
	std::lock_guard<std::mutex> g(lock_);
	topo_.fw_major = major;
	topo_.fw_minor = minor;
	topo_.fw_revision = revision;
}

// Accepts only a field that the attribute layout of the object's type names. An unknown object or
// field returns false and changes nothing.
bool Firmware::set_attribute(const std::string &object, const std::string &field, uint64_t value)
{
	std::lock_guard<std::mutex> g(lock_);
	Obj *o = find(object);
	if (o == nullptr)
		return false;
	for (const AttrRow &r : ATTR_ROWS)
		if (r.type == o->type)
			for (size_t i = 0; i < r.n; i++)
				if (field == r.fields[i].name) {
					o->attr_override[field] = value;
					return true;
				}
	return false;
}

std::map<std::string, uint64_t> Firmware::request(const std::string &object, const std::string &row) const
{
	std::lock_guard<std::mutex> g(lock_);
	const Obj *o = find(object);
	if (o == nullptr)
		return {};
	auto it = o->last.find(row);
	return it == o->last.end() ? Fields() : it->second;
}

// Decides whether a knob applies to a command. An open has no token for its object yet, so it is
// matched by the type in its code and the id in its payload: a knob on type 3 looks for code
// 0x803, version 1. Any other command is matched through the object its token names, so an unknown
// token matches no knob that is bound to an object.
bool Firmware::matches(const Knob &k, uint16_t cmd_id, uint16_t token, const uint64_t p[7]) const
{
	if (k.cmd_id != any_cmd && uint16_t(k.cmd_id) != cmd_id)
		return false;
	if (k.type < 0)
		return true;
	const uint16_t code = cmd_id >> 4;
	if (code == 0x800u + unsigned(k.type) && (cmd_id & 0xF) == 1)
		return get(p, pos::OBJ_ID, 4) == k.id;
	auto t = tokens_.find(token);
	return token != 0 && t != tokens_.end() && objs_[t->second].type == k.type && objs_[t->second].id == k.id;
}

// The first matching knob, in the order added, decides the status. The command is then not
// dispatched, so the objects' state and the payload stay as they were. A counted knob is removed
// on its last use: count 2 answers two commands.
bool Firmware::injected(uint16_t cmd_id, uint16_t token, const uint64_t p[7], uint8_t *status)
{
	for (size_t i = 0; i < knobs_.size(); i++) {
		Knob &k = knobs_[i];
		if (k.kind != Knob::INJECT || !matches(k, cmd_id, token, p))
			continue;
		*status = uint8_t(k.value);
		if (k.count != 0 && --k.count == 0)
			knobs_.erase(knobs_.begin() + long(i));
		return true;
	}
	return false;
}

uint64_t Firmware::delay_for(const uint64_t cmd[8]) const
{
	std::lock_guard<std::mutex> g(lock_);
	const uint16_t id = uint16_t(cmd[0] >> 48), token = uint16_t(cmd[0] >> 32);
	for (const Knob &k : knobs_)
		if (k.kind == Knob::DELAY && matches(k, id, token, cmd + 1))
			return k.value;
	return 0;
}

/* Chaos: what a confused firmware might answer, never "pending" (the
 * driver would wait its bound for every command). */
void Firmware::scramble(uint16_t cmd_id, uint16_t token, uint64_t cmd[8])
{
	for (const Knob &k : knobs_) {
		if (k.kind != Knob::CHAOS || !matches(k, cmd_id, token, cmd + 1))
			continue;
		for (unsigned i = 1; i < 8; i++)
			cmd[i] = chaos_rng_();
		const uint64_t r = chaos_rng_();
		// Three times in four the status is 0; otherwise it is bits 8 to 15 of the random word,
		// with 1 turned into 0.
		uint8_t status = (r & 3) != 0 ? 0 : uint8_t(r >> 8);
		if (status == 1)
			status = 0;
		// One answer in eight also gets a random token. The mask below clears only the token and
		// status bits, so the command id survives.
		const uint16_t tok = (r >> 16 & 7) == 0 ? uint16_t(r >> 24) : uint16_t(cmd[0] >> 32);
		cmd[0] = (cmd[0] & ~(0xFFFFull << 32) & ~(0xFFull << 16)) | uint64_t(tok) << 32 | uint64_t(status) << 16;
		return;
	}
}

// Latches the interrupt bit only on a real change, so setting the same state twice raises one
// event. set_carrier changes the link without the bit, and link_event sets the bit without
// changing the link.
void Firmware::set_link(uint32_t dpni_id, bool up)
{
	std::lock_guard<std::mutex> g(lock_);
	for (Obj &o : objs_) {
		if (o.type != T_DPNI || o.id != dpni_id)
			continue;
		if (o.link_up != up)
			o.s.irq_status |= 1; /* link state changed */
		o.link_up = up;
	}
	generation_.fetch_add(1, std::memory_order_release);
}

// Returns true only if interrupt 0 is enabled and bit 0 of its mask is set. The status bit is
// latched either way, so a driver that polls the status still finds it.
bool Firmware::link_event(uint32_t dpni_id)
{
	std::lock_guard<std::mutex> g(lock_);
	for (Obj &o : objs_) {
		if (o.type != T_DPNI || o.id != dpni_id)
			continue;
		o.s.irq_status |= 1; /* link state changed */
		generation_.fetch_add(1, std::memory_order_release);
		auto en = o.s.kept.find("irq_enable:0");
		auto mask = o.s.kept.find("irq_mask:0");
		return en != o.s.kept.end() && en->second["enable"] != 0 && mask != o.s.kept.end() &&
		       (mask->second["mask"] & 1) != 0;
	}
	return false;
}

void Firmware::set_carrier(uint32_t dpni_id, bool up)
{
	std::lock_guard<std::mutex> g(lock_);
	for (Obj &o : objs_)
		if (o.type == T_DPNI && o.id == dpni_id)
			o.link_up = up;
	generation_.fetch_add(1, std::memory_order_release);
}

void Firmware::set_stats(StatsRead read, StatsReset reset)
{
	std::lock_guard<std::mutex> g(lock_);
	stats_read_ = std::move(read);
	stats_reset_ = std::move(reset);
}

// Builds a snapshot of one interface under a single hold of the lock, so its parts belong to the
// same moment. An unknown id returns false with out put back to its defaults.
bool Firmware::dpni_state(uint32_t id, DpniState *out) const
{
	std::lock_guard<std::mutex> g(lock_);
	const Obj *o = nullptr;
	for (const Obj &x : objs_)
		if (x.type == T_DPNI && x.id == id)
			o = &x;
	*out = DpniState();
	if (o == nullptr)
		return false;
	const Settings &s = o->s;
	auto kept = [&](const std::string &key) -> const Fields * {
		auto it = s.kept.find(key);
		return it == s.kept.end() ? nullptr : &it->second;
	};
	// A setting the driver has not made, or a field it lacks, reads as 0, which spares the lines
	// below a presence check.
	auto val = [](const Fields *f, const char *name) -> uint64_t {
		if (f == nullptr)
			return 0;
		auto it = f->find(name);
		return it == f->end() ? 0 : it->second;
	};
	DpniState &d = *out;
	d.exists = true;
	d.id = id;
	d.enabled = o->enabled;
	d.link_up = o->link_up;
	d.mfl = s.mfl;
	memcpy(d.mac, s.mac, 6);
	d.macs = s.macs;
	d.vlans = s.vlans;
	d.vlan_filter = val(kept("vlan_filter"), "enable") != 0;
	d.uc_promisc = val(kept("uc_promisc"), "enable") != 0;
	d.mc_promisc = val(kept("mc_promisc"), "enable") != 0;
	const Fields *err = kept("errors");
	d.errors_set = err != nullptr;
	d.errors = uint32_t(val(err, "errors"));
	d.error_action = uint8_t(val(err, "error_action"));
	d.error_annotation = val(err, "set_frame_annotation") != 0;
	if (const Fields *l = kept("layout:0")) {
		d.rx_layout_set = true;
		d.rx_head_room = uint16_t(val(l, "head_room"));
		d.rx_data_align = uint16_t(val(l, "data_align"));
		d.rx_private_size = uint16_t(val(l, "private_data_size"));
	}
	if (const Fields *pl = kept("pools")) {
		const uint64_t n = val(pl, "num_dpbp");
		// Reads at most eight pools, however many the command claimed. A pool whose DPBP does not
		// exist is left out, so d.pools may be shorter than num_dpbp.
		for (unsigned i = 0; i < n && i < 8; i++) {
			const uint64_t dpbp = val(pl, ("dpbp_id" + std::to_string(i)).c_str());
			for (const Obj &x : objs_) {
				if (x.type != T_DPBP || x.id != dpbp)
					continue;
				const auto ov = x.attr_override.find("bpid");
				DpniState::Pool pool;
				// The default pool id must match attributes() and dpbp_get_num_free_bufs: object
				// ids 0 to 254 give 1 to 255, and 255 gives 1 again.
				pool.bpid = uint16_t(ov != x.attr_override.end() ? ov->second : x.id % 255 + 1);
				pool.buffer_size = uint16_t(val(pl, ("buffer_size" + std::to_string(i)).c_str()));
				d.pools.push_back(pool);
			}
		}
	}
	// The text before the colon in a key picks the kind of setting; the selectors are taken from
	// the stored fields and not parsed out of the key.
	for (const auto &kv : s.kept) {
		const std::string &k = kv.first;
		const Fields *f = &kv.second;
		if (k.rfind("offload:", 0) == 0)
			d.offloads[uint8_t(val(f, "type"))] = uint32_t(val(f, "value"));
		else if (k.rfind("queue:", 0) == 0) {
			DpniState::Queue q;
			q.ctx = val(f, "user_ctx");
			q.flc = val(f, "flc");
			q.dest_type = uint8_t(val(f, "dest_type"));
			q.dest_priority = uint8_t(val(f, "dest_priority"));
			q.dest_id = uint32_t(val(f, "dest_id"));
			q.hold_active = val(f, "hold_active") != 0;
			// Queue type, class and index share one key: 1, 2 and 3 make 0x010203.
			d.queues[uint32_t(val(f, "qtype") << 16 | val(f, "tc") << 8 | val(f, "index"))] = q;
		} else if (k.rfind("opr:", 0) == 0 && f->count("opr_id") != 0) {
			d.oprs[uint32_t(val(f, "tc") << 8 | val(f, "index"))] = uint16_t(val(f, "opr_id"));
		} else if (k.rfind("taildrop:", 0) == 0) {
			DpniState::TailDrop t;
			t.enable = val(f, "enable") != 0;
			t.units = uint8_t(val(f, "units"));
			t.threshold = uint32_t(val(f, "threshold"));
			d.taildrop[uint32_t(val(f, "qtype") << 16 | val(f, "tc") << 8 | val(f, "index"))] = t;
		} else if (k.rfind("cn:", 0) == 0) {
			DpniState::Cn c;
			c.units = uint8_t(val(f, "units"));
			c.entry = uint32_t(val(f, "threshold_entry"));
			c.exit = uint32_t(val(f, "threshold_exit"));
			c.message_iova = val(f, "message_iova");
			c.message_ctx = val(f, "message_ctx");
			c.mode = uint16_t(val(f, "notification_mode"));
			d.cn[uint32_t(val(f, "qtype") << 8 | val(f, "tc"))] = c;
		}
	}
	// set_key puts a distribution's size and mode in the settings and its key in keys_; the two
	// are joined here.
	for (const auto &kv : s.dist) {
		DpniState::Dist dist = kv.second;
		auto k = keys_.find({T_DPNI, id, kv.first});
		if (k != keys_.end())
			dist.key = k->second;
		d.dist[kv.first] = dist;
	}
	d.qos_set = s.qos_set;
	d.qos_discard = s.qos_discard;
	d.qos_default_tc = s.qos_default_tc;
	if (auto k = keys_.find({T_DPNI, id, 0xFF}); k != keys_.end())
		d.qos_key = k->second;
	d.qos = s.qos_rules;
	d.fs = s.fs_rules;
	d.sequences = s.sequences;
	d.irq_enable = val(kept("irq_enable:0"), "enable") != 0;
	d.irq_mask = uint32_t(val(kept("irq_mask:0"), "mask"));
	d.irq_status = s.irq_status;
	uint64_t a[7] = {};
	Fields attr;
	// The limits are decoded from the same attribute answer a driver gets, so overrides count.
	// attributes() writes only to a, so the cast changes nothing in the object.
	const_cast<Firmware *>(this)->attributes(*o, attr_version(T_DPNI), a);
	for (const AttrRow &r : ATTR_ROWS)
		if (r.type == T_DPNI)
			decode_fields(r.fields, r.n, a, attr);
	// A count of 0, as an override may give, becomes 1, so a reader of the snapshot has at least
	// one queue and one class.
	d.num_queues = unsigned(attr["num_queues"] == 0 ? 1 : attr["num_queues"]);
	d.rx_tcs = unsigned(attr["num_rx_tcs"] == 0 ? 1 : attr["num_rx_tcs"]);
	d.tx_tcs = unsigned(attr["num_tx_tcs"] == 0 ? 1 : attr["num_tx_tcs"]);
	return true;
}

bool Firmware::dpdmux_state(uint32_t id, DpdmuxState *out) const
{
	std::lock_guard<std::mutex> g(lock_);
	*out = DpdmuxState();
	for (const Obj &o : objs_) {
		if (o.type != T_DPDMUX || o.id != id)
			continue;
		uint64_t a[7] = {};
		const_cast<Firmware *>(this)->attributes(o, attr_version(T_DPDMUX), a);
		out->exists = true;
		out->id = id;
		out->num_ifs = unsigned(get(a, pos::DMUX_ATTR_NUM_IFS, 2));
		out->default_if = o.s.default_if;
		auto k = keys_.find({T_DPDMUX, id, 0});
		out->key_set = k != keys_.end();
		if (out->key_set)
			out->key = k->second;
		out->entries = o.s.mux_rules;
		return true;
	}
	return false;
}

void Firmware::set_mux_counters(MuxCounter fn)
{
	std::lock_guard<std::mutex> g(lock_);
	mux_counter_ = std::move(fn);
}

void Firmware::stall(bool on)
{
	std::lock_guard<std::mutex> g(lock_);
	stall_ = on;
}

bool Firmware::stalled() const
{
	std::lock_guard<std::mutex> g(lock_);
	return stall_;
}

uint64_t Firmware::commands() const
{
	std::lock_guard<std::mutex> g(lock_);
	return commands_;
}

std::vector<uint16_t> Firmware::history() const
{
	std::lock_guard<std::mutex> g(lock_);
	return history_;
}

size_t Firmware::open_objects() const
{
	std::lock_guard<std::mutex> g(lock_);
	return tokens_.size();
}

// The hooks run only after execute_locked has released lock_, state hooks first and then the
// deferred calls in the order they were queued. The status returned is the one also written into
// the header.
uint8_t Firmware::execute(uint64_t cmd[8])
{
	std::vector<std::tuple<uint8_t, uint32_t, bool, bool>> states;
	std::vector<std::function<void()>> deferred;
	const uint8_t status = execute_locked(cmd, &states, &deferred);
	/* Outside the lock: a hook may read the firmware's state. */
	for (const auto &t : states)
		if (state_hook_)
			state_hook_(std::get<0>(t), std::get<1>(t), std::get<2>(t), std::get<3>(t));
	for (const auto &fn : deferred)
		fn();
	return status;
}

// states_ and deferred_ point at execute's vectors only for the length of this call. Handlers
// append to them, and both are set back to null before returning because the vectors belong to the
// caller.
uint8_t Firmware::execute_locked(uint64_t cmd[8], std::vector<std::tuple<uint8_t, uint32_t, bool, bool>> *states,
				 std::vector<std::function<void()>> *deferred)
{
	std::lock_guard<std::mutex> g(lock_);
	states_ = states;
	deferred_ = deferred;
	const uint64_t header = cmd[0];
	const uint16_t id = uint16_t(header >> 48);
	uint16_t token = uint16_t(header >> 32);
	commands_++;
	history_.push_back(id);
	// Raised while lock_ is held. A reader that sees the new number and then asks for a snapshot
	// waits for the lock, so it gets the state after this command.
	generation_.fetch_add(1, std::memory_order_release);
	uint8_t status;
	const uint16_t in_token = token;
	if (!injected(id, token, cmd + 1, &status))
		status = dispatch(id, token, cmd + 1, &token);
	// The command id goes in bits 48 to 63, the token in 32 to 47 and the status in 16 to 23; the
	// mask carries over bits 8 to 15 and 24 to 31 of the request. Status 11 appears as 0x0B0000.
	cmd[0] = (uint64_t(id) << 48) | (uint64_t(token) << 32) | (header & 0xFF00FF00u) | (uint64_t(status) << 16);
	// Uses the token the command came with, because an open has by now replaced token with its new
	// one. A knob bound to an object can still match an open, since open_object leaves the id in
	// the payload.
	scramble(id, in_token, cmd);
	states_ = nullptr;
	deferred_ = nullptr;
	return uint8_t(cmd[0] >> 16);
}

// Collects defaults by field name, lays the overrides over them, and only then encodes the result,
// so an override wins even over the id. A version other than the type's own is refused before the
// payload is touched.
uint8_t Firmware::attributes(const Obj &o, uint16_t version, uint64_t p[7])
{
	if (version != attr_version(o.type))
		return ST_UNSUPPORTED;
	/* Defaults inside the drivers' fixed arrays; the topology or a knob
	 * may answer anything. */
	Fields f;
	f["id"] = o.id;
	switch (o.type) {
	case T_DPBP:
		f["bpid"] = o.id % 255 + 1;
		break;
	case T_DPIO:
		f["qbman_portal_id"] = o.id % 64;
		f["num_priorities"] = 8;
		f["channel_mode"] = 1;
		f["qbman_version"] = 0x04010000;
		break;
	case T_DPCON:
		f["qbman_ch_id"] = 0x100 + o.id;
		f["num_priorities"] = 2;
		break;
	case T_DPCI:
		f["num_of_priorities"] = DPCI_PRIORITIES;
		break;
	case T_DPDMAI:
		f["num_of_priorities"] = 2;
		f["num_of_queues"] = 8;
		break;
	case T_DPSECI:
		f["num_tx_queues"] = 2;
		f["num_rx_queues"] = 2;
		break;
	case T_DPNI:
		f["num_queues"] = 8;
		f["num_rx_tcs"] = 1;
		f["num_tx_tcs"] = 8;
		f["mac_filter_entries"] = 16;
		f["vlan_filter_entries"] = 16;
		f["qos_entries"] = 64;
		f["fs_entries"] = 64;
		f["qos_key_size"] = 56;
		f["fs_key_size"] = 56;
		f["wriop_version"] = 0x0421;
		break;
	case T_DPDMUX:
		f["method"] = 3; /* custom classification */
		f["num_ifs"] = 2;
		f["mem_size"] = 1024;
		break;
	default:
		return ST_UNSUPPORTED;
	}
	for (const auto &kv : o.attr_override)
		f[kv.first] = kv.second;
	memset(p, 0, 7 * sizeof(uint64_t));
	for (const AttrRow &r : ATTR_ROWS)
		if (r.type == o.type)
			encode_fields(r.fields, r.n, f, p);
	return ST_OK;
}

} // namespace ovx::zeda2_model
