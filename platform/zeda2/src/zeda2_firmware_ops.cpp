/*
 * The firmware's commands as a table of {code, version, object type,
 * handler}. A command finds its row in three steps: the rows that need no
 * open object (the firmware and SoC versions, and the per-type open,
 * create, destroy and API-version codes), then, once its token names an
 * open object, the rows every object answers, then the field table
 * (zeda2_firmware_table.cpp) and the rows of the object's type. A code the
 * firmware does not know is unsupported whatever the token; a known one
 * sent to the wrong type of object is unsupported after the token check.
 */
#include <string.h>

#include "zeda2_model.h"
#include "zeda2_model_cmds.h"
#include "zeda2_model_fields.h"
#include "zeda2_model_internal.h"

namespace ovx::zeda2_model {

namespace {

// Answers start from a cleared payload so that no request bytes come back in them. A handler must
// read its arguments before calling this.
void clear(uint64_t p[7])
{
	memset(p, 0, 7 * sizeof(uint64_t));
}

} // namespace

// A row gives the first code, the number of codes it spans, the version (0 takes any), the object
// type and the handler. 0x801 with a span of 15 covers 0x801 to 0x80F, so the handler must work
// out the type from the code. NO_TOKEN and ANY_OBJECT stand in the type column as markers for the
// two groups that do not depend on the object's type.
const Firmware::Op Firmware::OPS[] = {
	{0x831, 1, 1, NO_TOKEN, &Firmware::mc_get_version},
	{0x832, 1, 1, NO_TOKEN, &Firmware::mc_get_soc_version},
	{0x801, 15, 1, NO_TOKEN, &Firmware::open_object},
	{0xA01, 15, 1, NO_TOKEN, &Firmware::get_api_version},
	{0x900, 256, 0, NO_TOKEN, &Firmware::create_destroy},

	{0x800, 1, 1, ANY_OBJECT, &Firmware::close_object},
	{0x002, 1, 1, ANY_OBJECT, &Firmware::set_state},
	{0x003, 1, 1, ANY_OBJECT, &Firmware::set_state},
	{0x005, 1, 1, ANY_OBJECT, &Firmware::set_state},
	{0x006, 1, 1, ANY_OBJECT, &Firmware::is_enabled},
	{0x004, 1, 0, ANY_OBJECT, &Firmware::get_attributes},

	{0x1B2, 1, 1, T_DPBP, &Firmware::dpbp_get_num_free_bufs},

	{0x120, 1, 1, T_DPIO, &Firmware::dpio_set_stashing_destination},
	{0x121, 1, 1, T_DPIO, &Firmware::dpio_get_stashing_destination},
	{0x122, 1, 1, T_DPIO, &Firmware::dpio_add_static_dequeue_channel},
	{0x123, 1, 1, T_DPIO, &Firmware::dpio_remove_static_dequeue_channel},

	{0x235, 1, 3, T_DPNI, &Firmware::set_key},
	{0x240, 1, 2, T_DPNI, &Firmware::set_key},
	{0x273, 1, 1, T_DPNI, &Firmware::set_key},
	{0x274, 1, 1, T_DPNI, &Firmware::set_key},
	{0x210, 1, 1, T_DPNI, &Firmware::dpni_get_qdid},
	{0x215, 1, 1, T_DPNI, &Firmware::dpni_get_link_state},
	{0x016, 1, 1, T_DPNI, &Firmware::dpni_get_irq_status},
	{0x017, 1, 1, T_DPNI, &Firmware::dpni_clear_irq_status},
	{0x216, 1, 1, T_DPNI, &Firmware::dpni_set_max_frame_length},
	{0x217, 1, 1, T_DPNI, &Firmware::dpni_get_max_frame_length},
	{0x224, 1, 1, T_DPNI, &Firmware::dpni_set_primary_mac_addr},
	{0x225, 1, 1, T_DPNI, &Firmware::dpni_get_primary_mac_addr},

	{0x0B5, 1, 1, T_DPDMUX, &Firmware::set_key},
	{0x0B6, 1, 1, T_DPDMUX, &Firmware::dpdmux_custom_cls_entry},
	{0x0B7, 1, 1, T_DPDMUX, &Firmware::dpdmux_custom_cls_entry},
	{0x0B8, 1, 1, T_DPDMUX, &Firmware::dpdmux_if_set_default},
	{0x0B9, 1, 1, T_DPDMUX, &Firmware::dpdmux_if_get_default},

	{0x194, 1, 1, T_DPSECI, &Firmware::dpseci_set_rx_queue},
	{0x196, 1, 1, T_DPSECI, &Firmware::dpseci_get_rx_queue},
	{0x197, 1, 1, T_DPSECI, &Firmware::dpseci_get_tx_queue},
	{0x198, 1, 2, T_DPSECI, &Firmware::dpseci_get_sec_attr},
	{0x199, 1, 1, T_DPSECI, &Firmware::dpseci_get_sec_counters},

	{0x0E0, 1, 1, T_DPCI, &Firmware::set_rx_queue},
	{0x0E3, 1, 1, T_DPCI, &Firmware::get_rx_queue},
	{0x0E4, 1, 1, T_DPCI, &Firmware::get_tx_queue},
	{0x1A0, 1, 2, T_DPDMAI, &Firmware::set_rx_queue},
	{0x1A1, 1, 2, T_DPDMAI, &Firmware::get_rx_queue},
	{0x1A2, 1, 2, T_DPDMAI, &Firmware::get_tx_queue},
};

// Splits an id into code and version: 0x2353 is code 0x235, version 3, and finds set_key for
// T_DPNI, while 0x2351 finds no row. The type must equal the row's, so dispatch asks separately
// for NO_TOKEN, ANY_OBJECT and the object's own type.
const Firmware::Op *Firmware::find_op(uint16_t id, uint8_t type)
{
	const unsigned code = id >> 4, version = id & 0xF;
	for (const Op &op : OPS)
		if (code >= op.code && code < unsigned(op.code) + op.span && (op.version == 0 || op.version == version) &&
		    op.type == type)
			return &op;
	return nullptr;
}

// Goes by code alone, so a known code in a wrong version still gets the token check first and is
// refused only afterwards.
bool Firmware::known(uint16_t code)
{
	for (const CmdRow &row : CMD_ROWS)
		if (row.code == code)
			return true;
	for (const FieldRow &row : FIELD_ROWS)
		if (row.code == code)
			return true;
	return code == 0x004;
}

uint8_t Firmware::dispatch(uint16_t id, uint16_t token, uint64_t p[7], uint16_t *out_token)
{
	// The object is still null here, so a NO_TOKEN handler must not touch c.o. The answer carries
	// the request's token unless a handler writes out_token, as open_object does.
	Call c{id, token, p, nullptr, out_token};
	if (const Op *op = find_op(id, NO_TOKEN))
		return (this->*op->run)(c);
	if (!known(id >> 4))
		return ST_UNSUPPORTED; /* whatever the token */
	auto t = tokens_.find(token);
	if (token == 0 || t == tokens_.end())
		return ST_AUTH;
	c.o = &objs_[t->second];
	if (const Op *op = find_op(id, ANY_OBJECT))
		return (this->*op->run)(c);
	bool handled = false;
	// handled tells a table command that failed from one the table does not have; only the latter
	// goes on to the rows of the object's type.
	const uint8_t st = table_command(*c.o, id, p, &handled);
	if (handled)
		return st;
	const Op *op = find_op(id, c.o->type);
	return op != nullptr ? (this->*op->run)(c) : ST_UNSUPPORTED;
}

/* ---- no open object ---- */

uint8_t Firmware::mc_get_version(Call &c)
{
	clear(c.p);
	put(c.p, pos::VER_REVISION, 4, topo_.fw_revision);
	put(c.p, pos::VER_MAJOR, 4, topo_.fw_major);
	put(c.p, pos::VER_MINOR, 4, topo_.fw_minor);
	return ST_OK;
}

uint8_t Firmware::mc_get_soc_version(Call &c)
{
	clear(c.p);
	put(c.p, pos::SOC_SVR, 4, topo_.svr);
	put(c.p, pos::SOC_PVR, 4, topo_.pvr);
	return ST_OK;
}

uint8_t Firmware::open_object(Call &c)
{
	// The code carries the type: 0x803 opens type 3. A successful open makes a new token, so one
	// object may be open under several at once.
	const unsigned type = (c.id >> 4) - 0x800;
	const uint32_t obj_id = uint32_t(get(c.p, pos::OBJ_ID, 4));
	for (size_t i = 0; i < objs_.size(); i++) {
		if (objs_[i].type != type || objs_[i].id != obj_id)
			continue;
		// The counter steps over 0 when it wraps, since dispatch refuses token 0: after 0xFFFF
		// comes 1.
		uint16_t t = next_token_++;
		if (next_token_ == 0)
			next_token_ = 1;
		tokens_[t] = i;
		*c.out_token = t;
		return ST_OK;
	}
	return ST_NO_RESOURCE;
}

uint8_t Firmware::get_api_version(Call &c)
{
	clear(c.p);
	put(c.p, pos::API_MAJOR, 2, 1);
	put(c.p, pos::API_MINOR, 2, 0);
	return ST_OK;
}

uint8_t Firmware::create_destroy(Call &)
{
	return ST_UNSUPPORTED; /* the container is fixed */
}

/* ---- every object ---- */

uint8_t Firmware::close_object(Call &c)
{
	// Only this token ends. The object keeps its settings and enabled state, and other tokens for
	// it stay valid.
	tokens_.erase(c.token);
	return ST_OK;
}

// Serves three codes: 0x002 enables, while 0x003 and 0x005 leave the object disabled. 0x005 also
// puts the settings back to their defaults and drops the object's keys, which live in keys_ and
// not in Settings. Link state, attribute overrides and open tokens survive a reset.
uint8_t Firmware::set_state(Call &c)
{
	Obj &o = *c.o;
	const bool reset = c.id == cmd_id(0x005, 1);
	o.enabled = c.id == cmd_id(0x002, 1);
	if (reset) {
		o.s = Settings();
		for (auto it = keys_.begin(); it != keys_.end();)
			it = std::get<0>(it->first) == o.type && std::get<1>(it->first) == o.id ? keys_.erase(it) : std::next(it);
	}
	if (states_ != nullptr)
		states_->push_back({o.type, o.id, o.enabled, reset});
	return ST_OK;
}

uint8_t Firmware::is_enabled(Call &c)
{
	clear(c.p);
	put(c.p, pos::ENABLED, 1, c.o->enabled ? 1 : 0);
	return ST_OK;
}

uint8_t Firmware::get_attributes(Call &c)
{
	return attributes(*c.o, c.id & 0xF, c.p);
}

/* ---- dpbp ---- */

uint8_t Firmware::dpbp_get_num_free_bufs(Call &c)
{
	/* The pool id the attributes report, and what the manager holds under it. */
	const auto ov = c.o->attr_override.find("bpid");
	const uint64_t bpid = ov != c.o->attr_override.end() ? ov->second : c.o->id % 255 + 1;
	// Without a counter hook, or when it returns a negative number, the pool is reported as empty.
	const long n = free_bufs_ ? free_bufs_(uint16_t(bpid)) : 0;
	clear(c.p);
	put(c.p, pos::DPBP_FREE, 4, n > 0 ? uint64_t(n) : 0);
	return ST_OK;
}

/* ---- dpio ---- */

uint8_t Firmware::dpio_set_stashing_destination(Call &c)
{
	c.o->s.sdest = uint8_t(get(c.p, pos::DPIO_SDEST, 1));
	return ST_OK;
}

uint8_t Firmware::dpio_get_stashing_destination(Call &c)
{
	clear(c.p);
	put(c.p, pos::DPIO_SDEST, 1, c.o->s.sdest);
	return ST_OK;
}

uint8_t Firmware::dpio_add_static_dequeue_channel(Call &c)
{
	const int dpcon = int(get(c.p, pos::DPIO_DPCON, 4));
	const uint32_t channel = dpcon_channel(uint32_t(dpcon));
	if (channel == ~0u)
		return ST_NO_RESOURCE; /* no such DPCON */
	int *channels = c.o->s.channels;
	// A negative entry is a free slot. The first one is taken, and its number is both the index
	// answered and the one given to the hook. With all 16 in use the command returns
	// ST_NO_RESOURCE. Adding a DPCON twice uses two slots.
	for (unsigned i = 0; i < 16; i++) {
		if (channels[i] >= 0)
			continue;
		channels[i] = dpcon;
		clear(c.p);
		put(c.p, pos::DPIO_CHANNEL_INDEX, 1, i);
		// Queued for execute to run after lock_ is released. The hook and its arguments are
		// captured by value because the Call is gone by then.
		if (deferred_ != nullptr && channel_hook_)
			deferred_->push_back([fn = channel_hook_, id = c.o->id, i, channel] { fn(id, i, channel); });
		return ST_OK;
	}
	return ST_NO_RESOURCE;
}

uint8_t Firmware::dpio_remove_static_dequeue_channel(Call &c)
{
	const int dpcon = int(get(c.p, pos::DPIO_DPCON, 4));
	for (unsigned i = 0; i < 16; i++) {
		int &ch = c.o->s.channels[i];
		if (ch != dpcon)
			continue;
		// Frees the first slot holding this DPCON and leaves the others at their index. The hook
		// gets ~0u as the channel to mark the slot empty.
		ch = -1;
		if (deferred_ != nullptr && channel_hook_)
			deferred_->push_back([fn = channel_hook_, id = c.o->id, i] { fn(id, i, ~0u); });
		return ST_OK;
	}
	return ST_NO_RESOURCE;
}

/* ---- dpni and dpdmux ---- */

/* A distribution, QoS table or custom key: the key image the command
 * points to becomes the class's (QoS: 0xFF; a dpdmux's custom key: 0)
 * profile, and a distribution keeps its size and mode. */
uint8_t Firmware::set_key(Call &c)
{
	Obj &o = *c.o;
	const uint64_t *p = c.p;
	uint64_t iova = 0;
	uint8_t tc = 0;
	const bool tc_dist = c.id == cmd_id(0x235, 3), qos = c.id == cmd_id(0x240, 2);
	const bool fs_dist = c.id == cmd_id(0x273, 1), hash_dist = c.id == cmd_id(0x274, 1);
	if (tc_dist) {
		iova = get(p, pos::TC_DIST_KEY, 8);
		tc = uint8_t(get(p, pos::TC_DIST_TC, 1));
	} else if (qos) {
		iova = get(p, pos::QOS_KEY, 8);
		tc = 0xFF;
	} else if (fs_dist || hash_dist) {
		iova = get(p, pos::RX_DIST_KEY, 8);
		tc = uint8_t(get(p, pos::RX_DIST_TC, 1));
	} else {
		iova = get(p, pos::DMUX_KEY, 8);
	}
	Settings &s = o.s;
	/* A class's distribution of size 0 without a key is off: nothing to read. */
	if (tc_dist && iova == 0 && get(p, pos::TC_DIST_SIZE, 2) == 0) {
		// Turning the distribution off also drops its stored key, so a later snapshot shows
		// neither. The class's flow rules go too unless the command asks to keep them.
		s.dist.erase(tc);
		keys_.erase({o.type, o.id, tc});
		if (!(get(p, pos::TC_DIST_FLAGS, 1) & pos::TC_DIST_KEEP_ENTRIES))
			s.fs_rules.erase(tc);
		return ST_OK;
	}
	KeyProfile k;
	// Reads into a local first: if the image is unmapped or malformed, the status is returned and
	// the previous key and settings stay in force.
	const uint8_t st = read_key(iova, &k);
	if (st != ST_OK)
		return st;
	keys_[{o.type, o.id, tc}] = k;
	DpniState::Dist d;
	d.size = uint16_t(get(p, pos::TC_DIST_SIZE, 2));
	if (tc_dist) {
		d.mode = uint8_t(get(p, pos::TC_DIST_MODE, 1) & 0xF);
		d.default_flow = uint16_t(get(p, pos::TC_DIST_DEFAULT_FLOW, 2));
		s.dist[tc] = d;
		if (!(get(p, pos::TC_DIST_FLAGS, 1) & pos::TC_DIST_KEEP_ENTRIES))
			s.fs_rules.erase(tc);
	} else if (qos) {
		const uint64_t flags = get(p, pos::QOS_FLAGS, 1);
		s.qos_set = true;
		s.qos_discard = (flags & pos::QOS_DISCARD_ON_MISS) != 0;
		s.qos_default_tc = uint8_t(get(p, pos::QOS_DEFAULT_TC, 1));
		if (!(flags & pos::QOS_KEEP_ENTRIES))
			s.qos_rules.clear();
	} else if (fs_dist || hash_dist) {
		const bool on = (get(p, pos::RX_DIST_ENABLE, 1) & 1) != 0;
		// Code 0x273 gives mode 2 and 0x274 gives mode 1, or 0 when the enable bit is clear. Both
		// fill the same class entry, so the later command replaces the earlier one. The key is
		// stored even when the distribution is disabled.
		d.mode = uint8_t(!on ? 0 : fs_dist ? 2 : 1);
		d.default_flow = uint16_t(fs_dist ? get(p, pos::RX_DIST_MISS_FLOW, 2) : 0);
		s.dist[tc] = d;
	}
	return ST_OK;
}

/* An entry needs the custom key; the key, mask and destination are kept in
 * the order added. Removal takes the first entry of that key and mask. */
uint8_t Firmware::dpdmux_custom_cls_entry(Call &c)
{
	Obj &o = *c.o;
	if (keys_.count({o.type, o.id, 0}) == 0)
		return ST_CONFIG;
	const unsigned size = unsigned(get(c.p, pos::DMUX_CLS_KEY_SIZE, 1));
	if (size == 0 || size > DPDMUX_KEY_MAX)
		return ST_CONFIG;
	std::vector<uint8_t> bytes;
	const uint8_t st = read_rule(get(c.p, pos::DMUX_CLS_KEY, 8), get(c.p, pos::DMUX_CLS_MASK, 8), size, &bytes);
	if (st != ST_OK)
		return st;
	DpdmuxState::Entry e;
	// The buffer holds the key bytes followed by as many mask bytes: with size 4, bytes 0 to 3 are
	// the key and 4 to 7 the mask.
	e.key.assign(bytes.begin(), bytes.begin() + size);
	e.mask.assign(bytes.begin() + size, bytes.end());
	std::vector<DpdmuxState::Entry> &rules = o.s.mux_rules;
	if (c.id == cmd_id(0x0B7, 1)) {
		for (auto it = rules.begin(); it != rules.end(); ++it)
			if (it->key == e.key && it->mask == e.mask) {
				// Erasing invalidates the iterator, so the loop must end here. A second copy of
				// the same rule stays in place.
				rules.erase(it);
				return ST_OK;
			}
		return ST_NO_RESOURCE;
	}
	uint64_t a[7] = {};
	attributes(o, attr_version(o.type), a);
	e.dest_if = uint16_t(get(c.p, pos::DMUX_CLS_DEST_IF, 2));
	// The interface count comes from the attributes, overrides included, and the count itself is a
	// valid destination: with 2, interfaces 0, 1 and 2 are accepted and 3 returns ST_CONFIG.
	if (e.dest_if > get(a, pos::DMUX_ATTR_NUM_IFS, 2))
		return ST_CONFIG;
	if (rules.size() >= DPDMUX_ENTRIES_MAX)
		return ST_NO_RESOURCE;
	rules.push_back(std::move(e));
	return ST_OK;
}

uint8_t Firmware::dpdmux_if_set_default(Call &c)
{
	c.o->s.default_if = uint16_t(get(c.p, pos::DMUX_IF, 2));
	return ST_OK;
}

uint8_t Firmware::dpdmux_if_get_default(Call &c)
{
	clear(c.p);
	put(c.p, pos::DMUX_IF, 2, c.o->s.default_if);
	return ST_OK;
}

uint8_t Firmware::dpni_get_qdid(Call &c)
{
	clear(c.p);
	put(c.p, pos::DPNI_QDID, 2, c.o->id); /* one queuing destination per interface */
	return ST_OK;
}

uint8_t Firmware::dpni_get_link_state(Call &c)
{
	Settings &s = c.o->s;
	// Up needs both an enabled interface and a carrier. The rate is reported as 0 while down, but
	// configured options are reported either way.
	const bool up = c.o->enabled && c.o->link_up;
	clear(c.p);
	auto cfg = s.kept.find("link");
	// A rate that was not configured, or was set to 0, is reported as 10000 while the link is up.
	const uint64_t rate = cfg != s.kept.end() && cfg->second["rate"] != 0 ? cfg->second["rate"] : 10000;
	put(c.p, pos::DPNI_LINK_UP, 1, up ? 1 : 0);
	put(c.p, pos::DPNI_LINK_RATE, 4, up ? rate : 0);
	if (cfg != s.kept.end())
		put(c.p, pos::DPNI_LINK_OPTIONS, 8, cfg->second["options"]);
	return ST_OK;
}

uint8_t Firmware::dpni_get_irq_status(Call &c)
{
	clear(c.p);
	put(c.p, pos::DPNI_IRQ_STATUS, 4, c.o->s.irq_status);
	return ST_OK;
}

uint8_t Firmware::dpni_clear_irq_status(Call &c)
{
	// Clears the bits written as 1 and leaves the others: status 0x3 with 0x1 written leaves 0x2.
	c.o->s.irq_status &= ~uint32_t(get(c.p, pos::DPNI_IRQ_STATUS, 4));
	return ST_OK;
}

uint8_t Firmware::dpni_set_max_frame_length(Call &c)
{
	c.o->s.mfl = uint16_t(get(c.p, pos::DPNI_MFL, 2));
	return ST_OK;
}

uint8_t Firmware::dpni_get_max_frame_length(Call &c)
{
	clear(c.p);
	put(c.p, pos::DPNI_MFL, 2, c.o->s.mfl);
	return ST_OK;
}

uint8_t Firmware::dpni_set_primary_mac_addr(Call &c)
{
	// The address lies in the payload last byte first: mac[0] is at DPNI_MAC + 5 and mac[5] at
	// DPNI_MAC. The getter must mirror this.
	for (unsigned i = 0; i < 6; i++)
		c.o->s.mac[i] = uint8_t(get(c.p, pos::DPNI_MAC + 5 - i, 1));
	return ST_OK;
}

uint8_t Firmware::dpni_get_primary_mac_addr(Call &c)
{
	clear(c.p);
	for (unsigned i = 0; i < 6; i++)
		put(c.p, pos::DPNI_MAC + 5 - i, 1, c.o->s.mac[i]);
	return ST_OK;
}

/* ---- queues of dpseci, dpci and dpdmai ---- */

/* Queue ids below 2^24, one per object, queue and priority: the upper
 * half of the id space, a range per object type; the interfaces' queues
 * have the lower half. */
uint32_t Firmware::fq_base(const Obj &o)
{
	// Bit 23 marks the upper half, bits 16 to 19 hold the type and bits 7 to 15 the low nine bits
	// of the object id. Bits 0 to 6 are left for the caller: 0x40 for transmit and a six-bit queue
	// key. Object 3 adds 0x180.
	return 0x800000u | (uint32_t(o.type) & 0xF) << 16 | (o.id & 0x1FF) << 7;
}

uint32_t Firmware::dpci_rx_fqid(uint32_t dpci_id, unsigned prio)
{
	// Gives the same number as fq_base does for a DPCI, for callers that have only its id. The two
	// formulas must change together.
	return 0x800000u | uint32_t(T_DPCI) << 16 | (dpci_id & 0x1FF) << 7 | (prio & 0x7);
}

uint32_t Firmware::dpci_tx_fqid(uint32_t dpci_id, unsigned prio)
{
	return dpci_rx_fqid(dpci_id, prio) | 0x40;
}

uint8_t Firmware::dpseci_set_rx_queue(Call &c)
{
	const uint32_t q = uint32_t(get(c.p, pos::SECI_QUEUE, 1));
	// A dpseci keeps its order-preservation flag in a different field from a dpci, hence the
	// position and bit passed in.
	return queue_dest(c, q, pos::SECI_ORDER_PRESERVATION, 0x1);
}

uint8_t Firmware::dpseci_get_rx_queue(Call &c)
{
	const uint32_t q = uint32_t(get(c.p, pos::SECI_QUEUE, 1));
	Settings &s = c.o->s;
	clear(c.p);
	put(c.p, pos::QUEUE_DEST_ID, 4, s.queue_dest[q]);
	put(c.p, pos::QUEUE_USER_CTX, 8, s.queue_ctx[q]);
	put(c.p, pos::SECI_RX_FQID, 4, fq_base(*c.o) | (q & 0x3F));
	return ST_OK;
}

uint8_t Firmware::dpseci_get_tx_queue(Call &c)
{
	const uint32_t q = uint32_t(get(c.p, pos::SECI_QUEUE, 1));
	clear(c.p);
	put(c.p, pos::SECI_TX_FQID, 4, fq_base(*c.o) | 0x40 | (q & 0x3F));
	return ST_OK;
}

uint8_t Firmware::dpseci_get_sec_attr(Call &c)
{
	clear(c.p);
	put(c.p, pos::SEC_IP_ID, 2, 0x0A10);
	put(c.p, pos::SEC_MAJOR, 1, 5);
	put(c.p, pos::SEC_MINOR, 1, 0);
	put(c.p, pos::SEC_ERA, 1, 8);
	return ST_OK;
}

uint8_t Firmware::dpseci_get_sec_counters(Call &c)
{
	clear(c.p);
	// Seven counters lie eight bytes apart, the last 48 bytes after the first. They stay 0 when no
	// reader is set or it returns false.
	uint64_t v[7] = {};
	if (sec_counters_ && sec_counters_(c.o->id, v))
		for (unsigned i = 0; i < 7; i++)
			put(c.p, pos::SEC_COUNTERS + i * 8, 8, v[i]);
	return ST_OK;
}

/* A dpci's queue is its priority; a dpdmai's, a queue and a priority. A
 * command interface has the receive and transmit queues of its priorities
 * only. */
uint8_t Firmware::queue_key(const Call &c, bool set, uint32_t *key)
{
	const bool ci = c.o->type == T_DPCI;
	// Priority and queue are cut to three bits each, so the key stays below 64 and clear of the
	// 0x40 transmit bit: queue 2, priority 5 gives 21. Set and get commands carry a dpdmai's queue
	// at different positions, which is why set is passed in.
	const uint32_t prio = uint32_t(get(c.p, ci ? pos::DPCI_PRIO : pos::DPDMAI_PRIO, 1)) & 0x7;
	const uint32_t queue = ci ? 0 : uint32_t(get(c.p, set ? pos::DPDMAI_SET_QUEUE : pos::DPDMAI_GET_QUEUE, 1)) & 0x7;
	*key = queue << 3 | prio;
	const auto np = c.o->attr_override.find("num_of_priorities");
	// Only a DPCI's priority is checked against its count: with 2 priorities, 0 and 1 pass and 2
	// returns ST_CONFIG.
	if (ci && prio >= (np != c.o->attr_override.end() ? np->second : DPCI_PRIORITIES))
		return ST_CONFIG;
	return ST_OK;
}

/* A receive queue takes what the options name (bit 0 the user context,
 * bit 1 the destination and its order preservation), and the queue
 * manager follows. */
uint8_t Firmware::queue_dest(Call &c, uint32_t key, unsigned order_at, uint8_t order_bit)
{
	Settings &s = c.o->s;
	const uint32_t options = uint32_t(get(c.p, pos::DPCI_OPTIONS, 4));
	if (options & pos::DPCI_OPT_USER_CTX)
		s.queue_ctx[key] = get(c.p, pos::QUEUE_USER_CTX, 8);
	if (options & pos::DPCI_OPT_DEST) {
		const uint8_t type = uint8_t(get(c.p, pos::DPCI_DEST_TYPE, 1) & 0xF);
		if (type > 2)
			return ST_CONFIG;
		const uint32_t dest = uint32_t(get(c.p, pos::QUEUE_DEST_ID, 4));
		if (type == 2 && dpcon_channel(dest) == ~0u)
			return ST_CONFIG; /* no such DPCON */
		s.queue_dest[key] = dest;
		s.queue_dest_type[key] = type;
		s.queue_dest_prio[key] = uint8_t(get(c.p, pos::DPCI_DEST_PRIO, 1) & 0x7);
		s.queue_order_preservation[key] = (get(c.p, order_at, 1) & order_bit) != 0;
	}
	// Built from the stored settings and not from the command, so a command that changes only the
	// user context still passes on the destination set earlier.
	CiQueue q;
	q.ctx = s.queue_ctx[key];
	q.hold_active = s.queue_order_preservation[key];
	/* Destination 1 (a DPIO's channel) is not modelled: parked like none. */
	if (s.queue_dest_type[key] == 2) {
		q.channel = dpcon_channel(s.queue_dest[key]);
		q.wq = s.queue_dest_prio[key];
	}
	// Must be the id that the matching get command reports, since the driver knows the queue by
	// that number.
	const uint32_t fqid = fq_base(*c.o) | key;
	if (deferred_ != nullptr && ci_queue_hook_)
		deferred_->push_back([fn = ci_queue_hook_, fqid, q] { fn(fqid, q); });
	return ST_OK;
}

uint8_t Firmware::set_rx_queue(Call &c)
{
	uint32_t key;
	if (const uint8_t st = queue_key(c, true, &key); st != ST_OK)
		return st;
	// A dpdmai's queue is only recorded so that get_rx_queue can give it back; the options are not
	// read and the queue hook is not called.
	if (c.o->type != T_DPCI) {
		c.o->s.queue_ctx[key] = get(c.p, pos::QUEUE_USER_CTX, 8);
		c.o->s.queue_dest[key] = uint32_t(get(c.p, pos::QUEUE_DEST_ID, 4));
		return ST_OK;
	}
	// A DPCI packs the order-preservation bit into the same byte as the destination type, so one
	// position serves for both.
	return queue_dest(c, key, pos::DPCI_DEST_TYPE, pos::DPCI_ORDER_PRESERVATION);
}

uint8_t Firmware::get_rx_queue(Call &c)
{
	uint32_t key;
	if (const uint8_t st = queue_key(c, false, &key); st != ST_OK)
		return st;
	Settings &s = c.o->s;
	clear(c.p);
	put(c.p, pos::QUEUE_DEST_ID, 4, s.queue_dest[key]);
	put(c.p, pos::QUEUE_USER_CTX, 8, s.queue_ctx[key]);
	put(c.p, c.o->type == T_DPCI ? pos::DPCI_RX_FQID : pos::DPDMAI_RX_FQID, 4, fq_base(*c.o) | key);
	return ST_OK;
}

uint8_t Firmware::get_tx_queue(Call &c)
{
	uint32_t key;
	if (const uint8_t st = queue_key(c, false, &key); st != ST_OK)
		return st;
	clear(c.p);
	// The transmit id is the receive id with 0x40 set: key 21 (0x15) becomes 0x55 in the low seven
	// bits.
	put(c.p, c.o->type == T_DPCI ? pos::DPCI_TX_FQID : pos::DPDMAI_TX_FQID, 4, fq_base(*c.o) | 0x40 | key);
	return ST_OK;
}

} // namespace ovx::zeda2_model
