/* The frame manager's receive and transmit on the zeda board (zeda_fman_path.h). */
#include "zeda_fman_path.h"

#include <string.h>

#include <vector>

#include "model_offload.h"
#include "qm_engine.h"
#include "qm_gen1.h"
#include "zeda_fm_model.h"
#include "zeda_fm_model_regs.h"
#include "zeda_model_regs.h"

namespace ovx::zeda_model {

namespace {

/* The parse result's fields as the frame manager writes them. */
constexpr unsigned PRS_OFF = 16, HASH_OFF = 56, PRS_L2R = 2, PRS_L3R = 4, PRS_L4R = 6, PRS_IP_OFF = 27,
		   PRS_L4_OFF = 30;
// L3R_FRAG and L3R_IPV6 have the same value but do not clash: the fragment flag is written to the
// second byte of the l3r field, the protocol flags to the first.
constexpr uint8_t L2R_ETHER = 0x80, L3R_IPV4 = 0x80, L3R_IPV6 = 0x40, L3R_OPTS = 0x01, L3R_FRAG = 0x40;
constexpr uint8_t L4R_TCP = 0x20, L4R_UDP = 0x40, L4R_SCTP = 0x80;
/* The transmit request: checksums from the prepended l3r/l4r and offsets. */
constexpr uint32_t TX_CMD_CSUM = 0x50000000U;
// These are the parse result's offsets counted from the start of the buffer: 16 + 4, 16 + 6, 16 +
// 27 and 16 + 30. A change to the PRS_ constants has to be repeated here.
constexpr unsigned PREP_L3R = 20, PREP_L4R = 22, PREP_IP_OFF = 43, PREP_L4_OFF = 46;
constexpr uint8_t NO_RELEASE = 0xFF;
constexpr uint8_t FD_FORMAT_SG = 4; /* bits 29-31 of the format word */
constexpr uint32_t SG_FINAL = 0x40000000U, SG_EXT = 0x80000000U, SG_LEN = 0x3FFFFFFFU;
// A register value of 0x80030800 reads as valid, pool 3, buffers of 2048 bytes.
constexpr uint32_t EBMPI_VALID = 0x80000000U, EBMPI_BPID_SHIFT = 16, EBMPI_BPID = 0x3F, EBMPI_SIZE = 0xFFFF;
constexpr uint32_t FPNE_FDOFF_SHIFT = 16, FPNE_FDOFF = 0x1FF;

constexpr uint32_t FMC_FQID_BASE = 0x400, FMC_FQID_PER_MAC = 0x100;
constexpr uint32_t MAC_BASE = 0xE0000, MAC_STEP = 0x2000;

/* The receive hash, over the frame's first 64 bytes. */
uint32_t hash_of(const model::Frame &f)
{
	uint32_t h = 2166136261u;
	for (size_t i = 0; i < f.size() && i < 64; i++)
		h = (h ^ f[i]) * 16777619u;
	return h;
}

// Fills bytes 16 to 47 and 56 to 59 of the buffer. For an untagged IPv4 TCP frame without options
// it writes 0x80 at 20, 0x20 at 22, 14 at 43 and 34 at 46.
void parse_result(uint8_t *buf, const model::Frame &f)
{
	const model::FrameInfo fi = model::parse_frame(f);
	uint8_t *prs = buf + PRS_OFF;
	memset(prs, 0, 32);
	prs[PRS_L2R] = L2R_ETHER;
	if (fi.ipv4 || fi.ipv6) {
		prs[PRS_L3R] = uint8_t((fi.ipv4 ? L3R_IPV4 : L3R_IPV6) | (fi.ip_options ? L3R_OPTS : 0));
		prs[PRS_L3R + 1] = fi.fragment ? L3R_FRAG : 0;
		// No fragment gets a layer 4 result here, not even the first one, although has_header()
		// does accept a first fragment for classification.
		if (!fi.fragment)
			prs[PRS_L4R] = fi.tcp ? L4R_TCP : fi.udp ? L4R_UDP : fi.sctp ? L4R_SCTP : 0;
		prs[PRS_IP_OFF] = uint8_t(fi.l3);
		prs[PRS_L4_OFF] = uint8_t(fi.l4);
	}
	// The same hash picks the queue in receive() when fmc_queues_ spreads the frames, so the value
	// in the buffer agrees with the queue.
	const uint32_t h = hash_of(f);
	memcpy(buf + HASH_OFF, &h, 4);
}

uint16_t get16(const uint8_t *p)
{
	return uint16_t(p[0] << 8 | p[1]);
}

/* The checksums a prepended request asks for, into the frame. */
void insert_requested(model::Frame &f, const uint8_t *buf)
{
	const unsigned l3 = buf[PREP_IP_OFF], l4 = buf[PREP_L4_OFF];
	const bool ipv4 = get16(buf + PREP_L3R) == 0x8000, ipv6 = get16(buf + PREP_L3R) == 0x4000;
	const uint8_t l4r = buf[PREP_L4R];
	// The layer 3 result is compared as a whole, so a value with further flags set gets no
	// checksums. The offsets come from the sender's buffer and are checked before they index the
	// frame.
	if ((!ipv4 && !ipv6) || l4 <= l3 || l4 > f.size())
		return;
	if (ipv4) {
		// The checksum field lies inside the summed header and has to count as zero.
		f[l3 + 10] = f[l3 + 11] = 0;
		model::insert_checksum(f, l3, l3 + 10, l4 - 1);
	}
	// The checksum is 16 bytes into a TCP header and 6 into a UDP one. Other protocols, SCTP
	// included, stop after the IPv4 header checksum.
	const unsigned field = l4r == 0x20 ? 16 : l4r == 0x40 ? 6 : 0;
	if (field == 0 || l4 + field + 2 > f.size())
		return;
	const unsigned len = unsigned(f.size()) - l4;
	// Sums the pseudo header: both addresses, the protocol number and the layer 4 length. A TCP
	// segment of 120 bytes adds 6 + 120. The folded sum is stored in the checksum field, so the
	// pass over the segment that follows takes it in.
	uint32_t sum = ipv4 ? model::csum_add(&f[l3 + 12], 8) : model::csum_add(&f[l3 + 8], 32);
	sum += (l4r == 0x20 ? 6 : 17) + len;
	const uint16_t pseudo = model::csum_fold(sum);
	f[l4 + field] = uint8_t(pseudo >> 8);
	f[l4 + field + 1] = uint8_t(pseudo);
	model::insert_checksum(f, l4, l4 + field, 0);
	// In UDP a checksum of zero means that none was computed, so a result of zero is sent as
	// 0xFFFF.
	if (l4r == 0x40 && f[l4 + 6] == 0 && f[l4 + 7] == 0)
		f[l4 + 6] = f[l4 + 7] = 0xFF;
}

/* The receive-port device that serves a MAC: MACs 1 to 8 are ports 0 to
 * 7, 9 and 10 ports 0 and 1; the 10 Gb/s ones are numbered from 6. */
unsigned rx_port_device(const Mac &mac)
{
	// A MAC at 0xE4000 has index 3 and port 2; one at 0xF0000 has index 9 and starts again at port
	// 0.
	const unsigned idx = (mac.reg - MAC_BASE) / MAC_STEP + 1;
	const bool ten_g = mac.kind == MacKind::g10 || (mac.kind == MacKind::memac && mac.phy.find("xgmii") != std::string::npos);
	return (idx <= 8 ? idx - 1 : idx - 9) + (ten_g ? fm::TEN_G_PORT0 : 0);
}

} // namespace

FmanPath::FmanPath(Board &board) : board_(board) {}

FmanPath::~FmanPath()
{
	// The registered consumers capture this object, so they must be gone before it is.
	for (auto &[key, b] : ends_)
		if (b != nullptr)
			board_.qbman().set_dc_consumer(board_.topology().fmans[key.first].macs[key.second].tx_channel, nullptr);
}

void FmanPath::attach(unsigned f, unsigned m, model::Backend *b)
{
	const Mac &mac = board_.topology().fmans.at(f).macs.at(m);
	ends_[{f, m}] = b;
	counters_[{f, m}]; /* made here: receive and transmit may run on two threads */
	// Detaching leaves a null end and the counters in place. pump() skips such a MAC, and
	// receive() still accepts frames for it.
	if (b == nullptr) {
		board_.qbman().set_dc_consumer(mac.tx_channel, nullptr);
		return;
	}
	// The consumer captures the MAC's indices and not b; transmit() looks the end up for each
	// frame, so attaching another end takes effect there.
	board_.qbman().set_dc_consumer(mac.tx_channel,
				       [this, f, m](uint32_t, const uint8_t fd[16]) { return transmit(f, m, fd); });
}

MacCounters FmanPath::counters(unsigned f, unsigned m) const
{
	auto it = counters_.find({f, m});
	return it == counters_.end() ? MacCounters{} : it->second;
}

namespace {

/* A frame of n bytes into a MAC's 64-bit frame and byte counters (low word
 * first); the 1 Gb/s MAC's layout has none. */
void count_frame(model::RegFile &r, const Mac &mac, uint32_t frames, uint32_t bytes, size_t n)
{
	if (mac.kind == MacKind::g1)
		return;
	const auto add = [&](uint32_t off, uint64_t v) {
		// Both words are joined before adding so that the carry arrives: a low word of 0xFFFFFFFF
		// plus 1 becomes 0 with the high word one greater.
		const uint64_t now = (uint64_t(r.get(mac.reg + off + 4)) << 32 | r.get(mac.reg + off)) + v;
		r.set(mac.reg + off, uint32_t(now));
		r.set(mac.reg + off + 4, uint32_t(now >> 32));
	};
	add(frames, 1);
	add(bytes, n);
}

} // namespace

// Takes a frame through the MAC's checks, a pool buffer and a queue, in that order. Returns true
// only once the frame is queued; for an attached MAC each refusal raises one of its drop counters.
bool FmanPath::receive(unsigned f, unsigned m, const model::Frame &frame)
{
	auto it = counters_.find({f, m});
	if (it == counters_.end())
		return false; /* a MAC nobody attached */
	MacCounters &c = it->second;
	const Mac &mac = board_.topology().fmans.at(f).macs.at(m);
	model::RegFile &r = board_.fman(f);
	const uint32_t cmd = r.get(mac.reg + regs::mac_command_config);
	if (!(cmd & regs::cmd_rx_en)) {
		c.rx_disabled++;
		return false;
	}
	// Frames too short for an Ethernet header are counted under rx_too_long as well. The check
	// also lets the address comparison below read 6 bytes.
	if (frame.size() < 14 || frame.size() > (r.get(mac.reg + regs::mac_maxfrm) & 0xFFFF)) {
		c.rx_too_long++;
		return false;
	}
	// The lowest bit of the first byte marks multicast and broadcast addresses, which pass without
	// a comparison.
	const bool group = frame[0] & 1;
	if (!(cmd & regs::cmd_promis) && !group && memcmp(frame.data(), mac.addr.data(), 6) != 0) {
		c.rx_filtered++;
		return false;
	}
	const uint32_t rxp = Board::rx_port_of(mac);
	const uint32_t ebmpi = r.get(rxp + regs::rx_ebmpi_0);
	const uint32_t fdoff = (r.get(rxp + regs::rx_fpne_cfg) >> FPNE_FDOFF_SHIFT) & FPNE_FDOFF;
	const uint8_t bpid = uint8_t((ebmpi >> EBMPI_BPID_SHIFT) & EBMPI_BPID);
	const uint32_t size = ebmpi & EBMPI_SIZE;
	uint64_t addr = 0;
	// The buffer is acquired last, so a frame that does not fit takes none from the pool. The
	// engine's pool ids are one above the hardware's, here and at each release.
	if (!(ebmpi & EBMPI_VALID) || fdoff + frame.size() > size ||
	    board_.qbman().engine().acquire(uint16_t(bpid + 1), &addr, 1) != 1) {
		c.rx_no_buffer++;
		return false;
	}
	auto *buf = static_cast<uint8_t *>(dma_.map(addr, size, "receive buffer"));
	if (buf == nullptr) {
		c.rx_no_buffer++;
		return false;
	}
	memset(buf, 0, 64);
	parse_result(buf, frame);
	memcpy(buf + fdoff, frame.data(), frame.size());
	qm::gen1::Fd fd;
	fd.bpid = bpid;
	fd.addr = addr;
	fd.offset = uint16_t(fdoff);
	fd.length = uint32_t(frame.size());
	uint8_t ring[16];
	qm::gen1::encode_fd(ring, fd);
	// The MAC's default queue stands unless the port's schemes choose one, or else fmc_queues_ is
	// set. In that last case the MAC at 0xE2000 starts at 0x400 + 0x100 + 0x100 = 0x600, plus the
	// hash modulo fmc_queues_.
	uint32_t fqid = mac.rx_def_fqid;
	if (board_.fm().classify(rx_port_device(mac), frame, &fqid))
		; /* the port's KeyGen schemes chose it */
	else if (fmc_queues_ != 0)
		fqid = FMC_FQID_BASE + (mac.reg - MAC_BASE) / MAC_STEP * FMC_FQID_PER_MAC + FMC_FQID_PER_MAC +
		       hash_of(frame) % fmc_queues_;
	// No consumer will see a rejected descriptor, so its buffer goes back to the pool here.
	if (board_.qbman().enqueue(fqid, ring) != qm::RC_OK) {
		board_.qbman().engine().release(uint16_t(bpid + 1), &addr, 1);
		c.rx_rejected++;
		return false;
	}
	count_frame(r, mac, regs::mac_rx_frames, regs::mac_rx_bytes, frame.size());
	c.rx++;
	return true;
}

// Gathers the frame, adds requested checksums, returns the buffers and hands the frame to the
// attached end. The result is true on every path, bad descriptors included; those show in tx_bad.
// The MAC must have been attached, since at() throws otherwise.
bool FmanPath::transmit(unsigned f, unsigned m, const uint8_t ring[16])
{
	MacCounters &c = counters_.at({f, m});
	const qm::gen1::Fd fd = qm::gen1::decode_fd(ring);
	model::Frame out;
	// Collects pool and address of each buffer to return: the descriptor's own, which for a
	// scattered frame holds the table, and then one per segment.
	std::vector<std::pair<uint8_t, uint64_t>> give_back = {{fd.bpid, fd.addr}};
	auto *head = static_cast<uint8_t *>(dma_.map(fd.addr, size_t(fd.offset) + 64, "transmit buffer"));
	if (head == nullptr) {
		c.tx_bad++;
		return true;
	}
	if (fd.format == FD_FORMAT_SG) {
		const auto *sg = static_cast<const uint8_t *>(dma_.map(fd.addr + fd.offset, 16 * 16, "table"));
		for (unsigned i = 0; sg != nullptr && i < 16; i++) {
			const uint8_t *e = sg + 16 * i;
			// Byte 3 holds address bits 32 to 39, so a 1 there with 0x2000 in the low word is
			// 0x100002000. The data begins at the entry's offset, but the buffer is released by
			// its address without it.
			const uint64_t a = uint64_t(e[3]) << 32 | qm::gen1::be32(e + 4);
			const uint32_t val = qm::gen1::be32(e + 8);
			const unsigned off = get16(e + 14) & 0x1FFF;
			const auto *p = static_cast<const uint8_t *>(dma_.map(a + off, val & SG_LEN, "segment"));
			if (p == nullptr || (val & SG_EXT)) {
				c.tx_bad++;
				break;
			}
			out.insert(out.end(), p, p + (val & SG_LEN));
			give_back.push_back({e[13], a});
			if (val & SG_FINAL)
				break;
		}
	} else {
		const auto *p = static_cast<const uint8_t *>(dma_.map(fd.addr + fd.offset, fd.length, "frame"));
		if (p != nullptr)
			out.assign(p, p + fd.length);
	}
	// Checksums need the gathered frame and the request in the first buffer, so this comes before
	// the buffers are released.
	if (fd.cmd == TX_CMD_CSUM)
		insert_requested(out, head);
	// By now the data has been copied into out. Once released, a buffer can be acquired again and
	// overwritten.
	for (const auto &[id, a] : give_back)
		if (id != NO_RELEASE)
			board_.qbman().engine().release(uint16_t(id + 1), &a, 1);
	count_frame(board_.fman(f), board_.topology().fmans.at(f).macs.at(m), regs::mac_tx_frames, regs::mac_tx_bytes,
		    out.size());
	c.tx++;
	if (model::Backend *b = ends_.at({f, m}))
		b->transmit(out);
	return true;
}

// Empties each attached end in turn until it has no more frames. A frame that receive() refuses is
// dropped and not retried.
void FmanPath::pump()
{
	for (auto &[key, b] : ends_) {
		model::Frame fr;
		while (b != nullptr && b->receive(&fr))
			receive(key.first, key.second, fr);
	}
}

} // namespace ovx::zeda_model
