/* The multiplexer model of the board. */
#include "zeda2_dpdmux_model.h"

#include "model_offload.h"
#include "zeda2_dpni_model.h"

namespace ovx::zeda2_model {

DpdmuxModel::DpdmuxModel(Firmware &fw, uint32_t id) : fw_(fw), id_(id) {}

void DpdmuxModel::set_uplink(model::Backend *b)
{
	std::lock_guard<std::mutex> g(lock_);
	uplink_ = b;
}

bool DpdmuxModel::connect(unsigned ifc, DpniModel *n)
{
	if (ifc == 0 || ifc >= MAX_IFS || n == nullptr)
		return false;
	{
		std::lock_guard<std::mutex> g(lock_);
		// An existing Port is reused, so connecting the same interface again keeps the frames
		// already waiting in it.
		if (ports_[ifc] == nullptr) {
			ports_[ifc] = std::make_unique<Port>();
			ports_[ifc]->mux = this;
			ports_[ifc]->ifc = ifc;
		}
	}
	// attach() takes the DPNI's lock, and a sending DPNI holds that lock while Port::transmit()
	// takes lock_ in up(). Calling attach() with lock_ held would invert that order and could
	// deadlock.
	n->attach(ports_[ifc].get());
	return true;
}

bool DpdmuxModel::connect(unsigned ifc, model::Backend *b)
{
	if (ifc == 0 || ifc >= MAX_IFS)
		return false;
	std::lock_guard<std::mutex> g(lock_);
	ends_[ifc] = b;
	return true;
}

void DpdmuxModel::count(unsigned ifc, bool in, size_t bytes)
{
	auto &c = counters_[ifc];
	c[in ? mux_counter::IN_FRAMES : mux_counter::OUT_FRAMES].fetch_add(1, std::memory_order_relaxed);
	c[in ? mux_counter::IN_BYTES : mux_counter::OUT_BYTES].fetch_add(bytes, std::memory_order_relaxed);
}

uint64_t DpdmuxModel::counter(unsigned ifc, uint8_t type) const
{
	return ifc < MAX_IFS && type < mux_counter::COUNT ? counters_[ifc][type].load(std::memory_order_relaxed) : 0;
}

// The first entry that matches under its mask decides, so the order of entries is their priority.
// An entry longer than the extracted key cannot match, and a destination above num_ifs becomes 0,
// which from_uplink() treats as a drop.
unsigned DpdmuxModel::classify(const DpdmuxState &st, const model::Frame &f)
{
	if (st.key_set) {
		const std::vector<uint8_t> key = DpniModel::extract_key(st.key, f, model::parse_frame(f));
		for (const DpdmuxState::Entry &e : st.entries) {
			bool hit = e.key.size() <= key.size();
			for (size_t i = 0; hit && i < e.key.size(); i++)
				hit = (key[i] & e.mask[i]) == (e.key[i] & e.mask[i]);
			if (hit)
				return e.dest_if <= st.num_ifs ? e.dest_if : 0;
		}
	}
	return st.default_if <= st.num_ifs ? st.default_if : 0;
}

// Returns the interface the frame went to, or 0 when it went nowhere. A dropped frame still counts
// as received on interface 0, the uplink.
unsigned DpdmuxModel::from_uplink(const model::Frame &f)
{
	std::lock_guard<std::mutex> g(lock_);
	if (const uint64_t gen = fw_.generation(); gen != gen_) {
		fw_.dpdmux_state(id_, &st_);
		gen_ = gen;
	}
	count(0, true, f.size());
	const unsigned ifc = classify(st_, f);
	if (ifc == 0 || ifc >= MAX_IFS)
		return 0;
	if (ports_[ifc] != nullptr) {
		// The queue has its own lock, so receive() can take a frame without lock_.
		std::lock_guard<std::mutex> pg(ports_[ifc]->lock);
		ports_[ifc]->waiting.push_back(f);
	} else if (ends_[ifc] != nullptr) {
		ends_[ifc]->transmit(f);
	} else {
		return 0; /* nothing behind the interface */
	}
	count(ifc, false, f.size());
	return ifc;
}

void DpdmuxModel::up(unsigned ifc, const model::Frame &f)
{
	model::Backend *uplink = nullptr;
	{
		std::lock_guard<std::mutex> g(lock_);
		uplink = uplink_;
	}
	count(ifc, true, f.size());
	if (uplink == nullptr)
		return;
	uplink->transmit(f);
	count(0, false, f.size());
}

void DpdmuxModel::Port::transmit(const model::Frame &f)
{
	mux->up(ifc, f);
}

bool DpdmuxModel::Port::receive(model::Frame *f)
{
	std::lock_guard<std::mutex> g(lock);
	if (waiting.empty())
		return false;
	*f = std::move(waiting.front());
	waiting.pop_front();
	return true;
}

void DpdmuxModel::pump(unsigned budget)
{
	// from_uplink() and up() take lock_, which is not recursive, so the back ends are copied first
	// and the loops run unlocked. Ports are not polled here: their DPNI fetches the frames through
	// receive().
	model::Backend *uplink;
	std::array<model::Backend *, MAX_IFS> ends;
	{
		std::lock_guard<std::mutex> g(lock_);
		uplink = uplink_;
		ends = ends_;
	}
	model::Frame f;
	for (unsigned i = 0; uplink != nullptr && i < budget && uplink->receive(&f); i++)
		(void)from_uplink(f);
	for (unsigned ifc = 1; ifc < MAX_IFS; ifc++)
		for (unsigned i = 0; ends[ifc] != nullptr && i < budget && ends[ifc]->receive(&f); i++)
			up(ifc, f);
}

} // namespace ovx::zeda2_model
