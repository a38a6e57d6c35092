/*
 * The firmware's rows answered from its field table (zeda2_model_fields.h):
 * a set keeps its fields for the matching get; the rows with more to them
 * (pools, filters, classification rules, soft-parser programs, queue ids,
 * order restoration) check and apply them here. Anything a rule or program
 * points to is read through the container's DMA map, as the key images are.
 */
#include <string.h>

#include "zeda2_model.h"
#include "zeda2_model_internal.h"

namespace ovx::zeda2_model {

namespace {

uint64_t at(const std::map<std::string, uint64_t> &f, const char *name)
{
	auto it = f.find(name);
	return it == f.end() ? 0 : it->second;
}

constexpr unsigned SS_LAYOUT_ENTRIES = 32, SS_LAYOUT_ENTRY = 8, SS_PROGRAM_MAX = 0x1000;

} // namespace

uint8_t Firmware::read_rule(uint64_t key, uint64_t mask, unsigned size, std::vector<uint8_t> *out)
{
	const void *k = dma_ ? dma_(key, size) : nullptr;
	const void *m = mask == 0 ? nullptr : (dma_ ? dma_(mask, size) : nullptr);
	if (k == nullptr || (mask != 0 && m == nullptr)) {
		count_fault();
		return ST_DMA;
	}
	out->assign(static_cast<const uint8_t *>(k), static_cast<const uint8_t *>(k) + size);
	if (m != nullptr)
		out->insert(out->end(), static_cast<const uint8_t *>(m), static_cast<const uint8_t *>(m) + size);
	else
		out->insert(out->end(), size, 0xFF);
	return ST_OK;
}

/* A point made (option 1, create) gets the container's next id, once. */
void Firmware::opr_created(Fields &kept)
{
	if (kept.count("opr_id") != 0)
		return;
	const uint16_t id = next_orp_++;
	if (next_orp_ > 0x3FFF)
		next_orp_ = 1;
	kept["opr_id"] = id;
	/* The five bytes sit reversed in the command: byte 0 last. */
	const uint64_t v = kept["cfg"];
	std::array<uint8_t, 5> cfg;
	for (unsigned i = 0; i < 5; i++)
		cfg[i] = uint8_t(v >> (8 * (4 - i)));
	if (deferred_ != nullptr && orp_hook_)
		deferred_->push_back([fn = orp_hook_, id, cfg] { fn(id, cfg); });
}

/* A queue's set-up changes what its options name: bit 0 the user context,
 * bit 1 the destination, bit 2 the flow context, bit 3 hold active. */
bool Firmware::queue_field_named(const std::string &field, uint64_t options)
{
	if (field == "user_ctx")
		return (options & 0x1) != 0;
	if (field == "dest_id" || field == "dest_priority" || field == "dest_type")
		return (options & 0x2) != 0;
	if (field == "flc" || field == "stash_control")
		return (options & 0x4) != 0;
	if (field == "hold_active")
		return (options & 0x8) != 0;
	return true;
}

uint8_t Firmware::table_command(Obj &o, uint16_t id, uint64_t p[7], bool *handled)
{
	const FieldRow *row = nullptr;
	for (const FieldRow &r : FIELD_ROWS)
		if (cmd_id(r.code, r.version) == id && r.type == o.type)
			row = &r;
	if (row == nullptr)
		return ST_UNSUPPORTED;
	Fields req;
	decode_fields(row->req, row->nreq, p, req);
	o.last[row->name] = req;
	if (row->does == Does::key_image)
		return ST_OK; /* handled = false: the key image comes next */
	*handled = true;

	std::string key;
	if (row->store != nullptr) {
		key = row->store;
		size_t k = 0;
		for (size_t i = 0; i < row->nreq && k < row->nkeys; i++)
			for (unsigned j = 0; j < row->req[i].count && k < row->nkeys; j++, k++)
				key += ":" + std::to_string(req[field_name(row->req[i], j)]);
	}
	const uint8_t st = table_behaviour(o, *row, req, p);
	if (st != ST_OK)
		return st;
	if (row->store != nullptr && row->kind == RowKind::set) {
		Fields &kept = o.s.kept[key];
		for (const auto &kv : req)
			if (row->does != Does::queue || queue_field_named(kv.first, req.at("options")))
				kept[kv.first] = kv.second;
		if (row->does == Does::queue && o.type == T_DPNI && deferred_ != nullptr && dpni_queue_hook_)
			deferred_->push_back([fn = dpni_queue_hook_, id = o.id] { fn(id); });
		if (strcmp(row->store, "opr") == 0 && (req.at("options") & 0x1) != 0)
			opr_created(kept);
	} else if (row->store != nullptr && row->kind == RowKind::get) {
		auto kept = o.s.kept.find(key);
		const Fields answer = kept != o.s.kept.end() ? kept->second : Fields();
		uint64_t extra[7];
		memcpy(extra, p, sizeof(extra)); /* what table_behaviour added */
		memset(p, 0, 7 * sizeof(uint64_t));
		encode_fields(row->resp, row->nresp, answer, p);
		for (unsigned w = 0; w < 7; w++)
			p[w] |= extra[w];
	}
	return ST_OK;
}

/* Checks and side effects of one row; a get may leave extra answer fields
 * in p (the table's fields are merged over them). */
uint8_t Firmware::table_behaviour(Obj &o, const FieldRow &row, const Fields &f, uint64_t p[7])
{
	Settings &s = o.s;
	const Fields attr = [&] {
		uint64_t a[7] = {};
		Fields out;
		attributes(o, attr_version(o.type), a);
		for (const AttrRow &r : ATTR_ROWS)
			if (r.type == o.type)
				decode_fields(r.fields, r.n, a, out);
		return out;
	}();
	const bool get_row = row.kind == RowKind::get;
	if (get_row)
		memset(p, 0, 7 * sizeof(uint64_t));

	if (f.count("qtype") != 0 && at(f, "qtype") > 3)
		return ST_CONFIG;
	if (f.count("irq_index") != 0 && at(f, "irq_index") != 0)
		return ST_CONFIG; /* one interrupt per interface */

	if (row.does == Does::set_pools) {
		const uint64_t n = at(f, "num_dpbp");
		if (n == 0 || n > 8)
			return ST_CONFIG;
		for (unsigned i = 0; i < n; i++) {
			const uint64_t bp = at(f, ("dpbp_id" + std::to_string(i)).c_str());
			bool found = false;
			for (const Obj &x : objs_)
				found |= x.type == T_DPBP && x.id == bp;
			if (!found)
				return ST_NO_RESOURCE;
			if (at(f, ("buffer_size" + std::to_string(i)).c_str()) == 0)
				return ST_CONFIG;
		}
		return ST_OK;
	}
	if (row.does == Does::tx_data_offset) {
		auto it = o.attr_override.find("tx_data_offset");
		put(p, pos::TX_DATA_OFFSET, 2, it != o.attr_override.end() ? it->second : 64);
		return ST_OK;
	}
	if (row.does == Does::port_mac) {
		auto it = o.attr_override.find("port_mac");
		/* A locally administered address per interface, unless the topology gives one. */
		const uint64_t mac = it != o.attr_override.end() ? it->second : 0x020000000000ull | (o.id & 0xFFFF);
		encode_fields(fields::MAC, fields::n(fields::MAC), {{"mac", mac}}, p);
		return ST_OK;
	}
	if (row.does == Does::add_mac) {
		if (s.macs.count(at(f, "mac")) == 0 && s.macs.size() >= at(attr, "mac_filter_entries"))
			return ST_NO_RESOURCE;
		s.macs.insert(at(f, "mac"));
		return ST_OK;
	}
	if (row.does == Does::remove_mac)
		return s.macs.erase(at(f, "mac")) != 0 ? ST_OK : ST_NO_RESOURCE;
	if (row.does == Does::clear_macs) {
		for (auto it = s.macs.begin(); it != s.macs.end();) {
			const bool multicast = (*it >> 40) & 1; /* the group bit of a[0] */
			if ((multicast && at(f, "multicast")) || (!multicast && at(f, "unicast")))
				it = s.macs.erase(it);
			else
				++it;
		}
		return ST_OK;
	}
	if (row.does == Does::add_vlan) {
		const uint16_t v = uint16_t(at(f, "vlan_id"));
		if (v > 4095)
			return ST_CONFIG;
		if (s.vlans.count(v) == 0 && s.vlans.size() >= at(attr, "vlan_filter_entries"))
			return ST_NO_RESOURCE;
		s.vlans.insert(v);
		return ST_OK;
	}
	if (row.does == Does::remove_vlan)
		return s.vlans.erase(uint16_t(at(f, "vlan_id"))) != 0 ? ST_OK : ST_NO_RESOURCE;
	if (row.does == Does::clear_vlans) {
		s.vlans.clear();
		return ST_OK;
	}
	if (row.does == Does::add_qos || row.does == Does::remove_qos || row.does == Does::clear_qos ||
	    row.does == Does::add_fs || row.does == Does::remove_fs || row.does == Does::clear_fs)
		return rule_row(o, row, f, attr);
	if (row.does == Does::queue) {
		const uint64_t qtype = at(f, "qtype"), tc = at(f, "tc"), index = at(f, "index");
		const uint64_t tcs = at(attr, qtype == 1 ? "num_tx_tcs" : "num_rx_tcs");
		if (tc >= (tcs == 0 ? 1 : tcs) || index >= (at(attr, "num_queues") == 0 ? 1 : at(attr, "num_queues")))
			return ST_CONFIG;
		if (get_row) {
			/* One queue id per interface, type, class and index, below 2^24. */
			put(p, pos::Q_FQID, 4, ((o.id & 0x1FF) << 14 | qtype << 12 | (tc & 0xF) << 8 | (index & 0xFF)) + 1);
			put(p, pos::Q_QDBIN, 2, index);
		}
		return ST_OK;
	}
	if (row.does == Does::statistics) {
		if (at(f, "page") > 2)
			return ST_CONFIG;
		/* The network model's counters; none attached: no traffic, every counter 0. */
		if (stats_read_ && !stats_read_(o.id, unsigned(at(f, "page")), p))
			return ST_CONFIG;
		return ST_OK;
	}
	if (row.does == Does::reset_statistics) {
		if (stats_reset_)
			stats_reset_(o.id);
		return ST_OK;
	}
	if (row.does == Does::load_sequence || row.does == Does::enable_sequence)
		return sequence_row(o, row, f);
	if (row.does == Does::sequence_layout) {
		void *buf = dma_ ? dma_(at(f, "iova"), SS_LAYOUT_ENTRIES * SS_LAYOUT_ENTRY) : nullptr;
		if (buf == nullptr) {
			count_fault();
			return ST_DMA;
		}
		auto *b = static_cast<uint8_t *>(buf);
		memset(b, 0, SS_LAYOUT_ENTRIES * SS_LAYOUT_ENTRY);
		for (size_t i = 0; i < s.sequences.size() && i < SS_LAYOUT_ENTRIES; i++) {
			uint8_t *e = b + i * SS_LAYOUT_ENTRY;
			const DpniState::Sequence &q = s.sequences[i];
			const size_t size = q.program.size();
			e[0] = uint8_t(q.offset);
			e[1] = uint8_t(q.offset >> 8);
			e[2] = uint8_t(size);
			e[3] = uint8_t(size >> 8);
			e[4] = q.param_offset;
			e[5] = uint8_t(q.param.size());
		}
		return ST_OK;
	}
	if (row.does == Does::mux_counter) {
		uint64_t v = 0;
		if (at(f, "if_id") > at(attr, "num_ifs") || at(f, "counter_type") >= mux_counter::COUNT)
			return ST_CONFIG;
		if (mux_counter_ && !mux_counter_(o.id, uint16_t(at(f, "if_id")), uint8_t(at(f, "counter_type")), &v))
			return ST_CONFIG;
		put(p, pos::DMUX_COUNTER, 8, v);
		return ST_OK;
	}
	if (row.does == Does::opr) {
		const bool set = o.s.kept.count(std::string("opr") + ":" + std::to_string(at(f, o.type == T_DPNI ? "tc" : "index")) +
						(o.type == T_DPNI ? ":" + std::to_string(at(f, "index")) : "")) != 0;
		put(p, pos::OPR_FLAGS, 1, set ? 0x2 : 0); /* enabled, nothing in progress */
		const auto kept = o.s.kept.find(std::string("opr") + ":" + std::to_string(at(f, o.type == T_DPNI ? "tc" : "index")) +
						(o.type == T_DPNI ? ":" + std::to_string(at(f, "index")) : ""));
		put(p, pos::OPR_ID, 2, kept != o.s.kept.end() ? at(kept->second, "opr_id") : 0);
		put(p, pos::OPR_VIRTUAL_ID, 2, o.id & 0xFFFF);
		return ST_OK;
	}
	return ST_OK;
}

/* The QoS and flow-steering entries, kept by index with what a hit picks
 * (QoS: the entry's class; flow steering: its flow id); removal finds the
 * entry by its key and mask. */
uint8_t Firmware::rule_row(Obj &o, const FieldRow &row, const Fields &f, const Fields &attr)
{
	Settings &s = o.s;
	if (row.does == Does::clear_qos) {
		s.qos_rules.clear();
		return ST_OK;
	}
	if (row.does == Does::clear_fs) {
		if (at(f, "tc") >= at(attr, "num_rx_tcs"))
			return ST_CONFIG;
		s.fs_rules.erase(uint8_t(at(f, "tc")));
		return ST_OK;
	}
	const bool qos = row.does == Does::add_qos || row.does == Does::remove_qos;
	const bool add = row.does == Does::add_qos || row.does == Does::add_fs;
	const uint64_t size = at(f, "key_size");
	if (size == 0 || size > at(attr, qos ? "qos_key_size" : "fs_key_size"))
		return ST_CONFIG;
	if ((add || !qos) && at(f, "tc") >= at(attr, "num_rx_tcs"))
		return ST_CONFIG;
	std::vector<uint8_t> bytes;
	const uint8_t st = read_rule(at(f, "key_iova"), at(f, "mask_iova"), unsigned(size), &bytes);
	if (st != ST_OK)
		return st;
	DpniState::Entry e;
	e.key.assign(bytes.begin(), bytes.begin() + long(size));
	e.mask.assign(bytes.begin() + long(size), bytes.end());
	std::map<uint16_t, DpniState::Entry> &rules = qos ? s.qos_rules : s.fs_rules[uint8_t(at(f, "tc"))];
	if (!add) {
		for (auto it = rules.begin(); it != rules.end(); ++it)
			if (it->second.key == e.key && it->second.mask == e.mask) {
				rules.erase(it);
				return ST_OK;
			}
		return ST_NO_RESOURCE;
	}
	const uint16_t index = uint16_t(at(f, "index"));
	if (rules.count(index) == 0 && rules.size() >= at(attr, qos ? "qos_entries" : "fs_entries"))
		return ST_NO_RESOURCE;
	e.tc = uint8_t(at(f, "tc"));
	e.flow = uint16_t(qos ? 0 : at(f, "flow_id"));
	rules[index] = std::move(e);
	return ST_OK;
}

/* A software sequence keeps its program bytes where it was loaded; its
 * enable adds the parameter bytes, the header selector and the set-as-start
 * flag. The model does not run it. */
uint8_t Firmware::sequence_row(Obj &o, const FieldRow &row, const Fields &f)
{
	Settings &s = o.s;
	if (row.does == Does::load_sequence) {
		const uint64_t size = at(f, "ss_size");
		if (size == 0 || size > SS_PROGRAM_MAX)
			return ST_CONFIG;
		const void *prog = dma_ ? dma_(at(f, "ss_iova"), size) : nullptr;
		if (prog == nullptr) {
			count_fault();
			return ST_DMA;
		}
		const auto *b = static_cast<const uint8_t *>(prog);
		DpniState::Sequence *q = nullptr;
		for (DpniState::Sequence &x : s.sequences)
			if (x.offset == at(f, "ss_offset"))
				q = &x;
		if (q == nullptr) {
			if (s.sequences.size() >= SS_LAYOUT_ENTRIES)
				return ST_NO_RESOURCE;
			s.sequences.emplace_back();
			q = &s.sequences.back();
			q->offset = uint16_t(at(f, "ss_offset"));
		}
		q->program.assign(b, b + size);
		q->known = size == sizeof(KNOWN_PARSER_PROGRAM) && memcmp(b, KNOWN_PARSER_PROGRAM, size) == 0;
		return ST_OK;
	}
	const uint64_t psize = at(f, "param_size");
	const void *param = psize == 0 ? nullptr : dma_ ? dma_(at(f, "param_iova"), psize) : nullptr;
	if (psize != 0 && param == nullptr) {
		count_fault();
		return ST_DMA;
	}
	const uint64_t pc = at(f, "ss_offset");
	for (DpniState::Sequence &q : s.sequences)
		if (pc >= q.offset && pc <= q.offset + q.program.size()) {
			q.enabled = true;
			q.enable_offset = uint16_t(pc);
			q.param_offset = uint8_t(at(f, "param_offset"));
			q.set_start = uint8_t(at(f, "set_start"));
			q.hxs = uint16_t(at(f, "hxs"));
			const auto *b = static_cast<const uint8_t *>(param);
			q.param.assign(b, b + psize);
			return ST_OK;
		}
	return ST_CONFIG; /* no program loaded there */
}

} // namespace ovx::zeda2_model
