/*
 * Key images as a driver (or anything) might write them into the
 * firmware's reading of them, then a frame classified under the profile
 * read: the rule key, the QoS and flow-steering lookup and the
 * multiplexer's. Nothing may be read outside the image or the frame (the
 * sanitizers watch); the key keeps its size and the class and flow stay
 * within the interface's.
 *
 * Input: 256 bytes of image, one byte of entry size, then the frame.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "model_offload.h"
#include "zeda2_dpdmux_model.h"
#include "zeda2_dpni_model.h"

namespace z = ovx::zeda2_model;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 257)
		return 0;
	z::KeyProfile k;
	if (!z::parse_key_image(data, &k))
		return 0;
	if (k.count > 10)
		abort();
	const ovx::model::Frame f(data + 257, data + size);
	const ovx::model::FrameInfo fi = ovx::model::parse_frame(f);
	const std::vector<uint8_t> key = z::DpniModel::rule_key(k, f, fi);
	if (key.size() != z::rkey::BYTES)
		abort();
	(void)z::DpniModel::extract_key(k, f, fi);

	/* One entry of the frame's own key bytes (the first `n`, all masked). */
	const size_t n = data[256];
	z::DpniState st;
	st.rx_tcs = 4;
	st.num_queues = 2;
	st.qos_set = true;
	st.qos_key = k;
	z::DpniState::Entry e;
	e.key.assign(key.begin(), key.begin() + long(n));
	e.mask.assign(n, 0xFF);
	e.tc = uint8_t(data[256] & 7);
	e.flow = uint16_t(data[256] >> 3);
	st.qos[0] = e;
	z::DpniState::Dist d;
	d.mode = 2;
	d.size = 2;
	d.key = k;
	for (uint8_t tc = 0; tc < 4; tc++) {
		st.dist[tc] = d;
		st.fs[tc][0] = e;
	}
	z::DpniModel::Steer s;
	st.qos_discard = (data[256] & 1) != 0;
	if (z::DpniModel::classify(st, f, fi, &s) && (s.tc >= st.rx_tcs || s.flow >= st.num_queues))
		abort();

	z::DpdmuxState mux;
	mux.num_ifs = 2;
	mux.key_set = true;
	mux.key = k;
	mux.default_if = 1;
	z::DpdmuxState::Entry me;
	me.key.assign(key.begin(), key.begin() + long(n % 8));
	me.mask.assign(n % 8, 0xFF);
	me.dest_if = uint16_t(data[256] % 4);
	mux.entries.push_back(me);
	if (z::DpdmuxModel::classify(mux, f) > mux.num_ifs)
		abort();
	return 0;
}
