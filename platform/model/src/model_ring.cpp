/* The ring engine and its back ends (model_ring.h). */
#include "model_ring.h"

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace ovx::model {

// The frame is copied, so the caller may go on to reuse its own. The lock is the one receive() and
// inject() take.
void CaptureBackend::transmit(const Frame &f)
{
	std::lock_guard<std::mutex> g(lock_);
	captured.push_back(f);
}

// Hands out injected frames oldest first. With none waiting it returns false and leaves *f as it
// was.
bool CaptureBackend::receive(Frame *f)
{
	std::lock_guard<std::mutex> g(lock_);
	if (injected_.empty())
		return false;
	*f = std::move(injected_.front());
	injected_.pop_front();
	return true;
}

void CaptureBackend::inject(Frame f)
{
	std::lock_guard<std::mutex> g(lock_);
	injected_.push_back(std::move(f));
}

Wire::Wire()
{
	// Both ends keep a pointer to this object, so a Wire copied or moved elsewhere would have ends
	// still using the old one.
	e0_.wire = this;
	e0_.side = 0;
	e1_.wire = this;
	e1_.side = 1;
	ends_[0] = &e0_;
	ends_[1] = &e1_;
}

void Wire::End::transmit(const Frame &f)
{
	std::lock_guard<std::mutex> g(wire->lock_);
	// A queue belongs to the end that reads it: side 0 pushes to queue_[1] and side 1 to
	// queue_[0], so an end never receives its own frames.
	wire->queue_[side ^ 1].push_back(f);
}

bool Wire::End::receive(Frame *f)
{
	std::lock_guard<std::mutex> g(wire->lock_);
	std::deque<Frame> &q = wire->queue_[side];
	if (q.empty())
		return false;
	*f = std::move(q.front());
	q.pop_front();
	return true;
}

namespace {

struct PcapHeader {
	uint32_t magic, version; /* version: major 2 | minor 4 << 16 */
	int32_t thiszone;
	uint32_t sigfigs, snaplen, linktype;
};
// The struct goes to and from the file as raw bytes in one call, so padding would shift each field
// after it.
static_assert(sizeof(PcapHeader) == 24, "capture file header");

struct PcapRecord {
	uint32_t sec, usec, caplen, len;
};
static_assert(sizeof(PcapRecord) == 16, "capture record header");

constexpr uint32_t PCAP_MAGIC_US = 0xa1b2c3d4;
constexpr uint32_t PCAP_MAGIC_NS = 0xa1b23c4d;
constexpr uint32_t LINKTYPE_ETHERNET = 1;
constexpr uint32_t SNAPLEN = 65535;

} // namespace

PcapWriter::PcapWriter(const std::string &path)
{
	// If the open or the header write fails, f_ ends up null and transmit() drops its frames
	// without a word.
	f_ = fopen(path.c_str(), "wbe");
	if (f_ == nullptr)
		return;
	const PcapHeader h = {PCAP_MAGIC_US, 2u | 4u << 16, 0, 0, SNAPLEN, LINKTYPE_ETHERNET};
	if (fwrite(&h, sizeof(h), 1, f_) != 1) {
		fclose(f_);
		f_ = nullptr;
	}
}

PcapWriter::~PcapWriter()
{
	if (f_ != nullptr)
		fclose(f_);
}

void PcapWriter::transmit(const Frame &frame)
{
	std::lock_guard<std::mutex> g(lock_);
	if (f_ == nullptr)
		return;
	struct timeval tv;
	gettimeofday(&tv, nullptr);
	// The record keeps both lengths. They differ only for a frame above SNAPLEN: 70000 bytes are
	// stored as cap 65535 with len 70000.
	const uint32_t cap = frame.size() < SNAPLEN ? uint32_t(frame.size()) : SNAPLEN;
	const PcapRecord r = {uint32_t(tv.tv_sec), uint32_t(tv.tv_usec), cap, uint32_t(frame.size())};
	fwrite(&r, sizeof(r), 1, f_);
	fwrite(frame.data(), 1, cap, f_);
	// Flushed per frame, so another process can read the capture up to the last frame while the
	// writer is still open.
	fflush(f_);
}

PcapReader::PcapReader(const std::string &path, Backend *sent) : sent_(sent)
{
	f_ = fopen(path.c_str(), "rbe");
	if (f_ == nullptr) {
		error_ = "cannot open " + path;
		// Every failure in this constructor sets done_, which keeps receive() from reading through
		// a null or unusable f_.
		done_ = true;
		return;
	}
	PcapHeader h;
	if (fread(&h, sizeof(h), 1, f_) != 1) {
		error_ = "no capture header";
		done_ = true;
		return;
	}
	const uint32_t m = h.magic;
	// The file may come from a machine of the other byte order, so the magic is compared both as
	// read and swapped.
	const uint32_t ms = __builtin_bswap32(m);
	if (m != PCAP_MAGIC_US && m != PCAP_MAGIC_NS && ms != PCAP_MAGIC_US && ms != PCAP_MAGIC_NS) {
		error_ = "not a capture file";
		done_ = true;
		return;
	}
	swap_ = m != PCAP_MAGIC_US && m != PCAP_MAGIC_NS;
	const uint32_t link = swap_ ? __builtin_bswap32(h.linktype) : h.linktype;
	// The top four bits are not part of the link type: 0x10000001 is accepted as Ethernet, while
	// the error text prints the whole word.
	if ((link & 0x0FFFFFFF) != LINKTYPE_ETHERNET) {
		error_ = "not an Ethernet capture (link type " + std::to_string(link) + ")";
		done_ = true;
		return;
	}
	ok_ = true;
}

PcapReader::~PcapReader()
{
	if (f_ != nullptr)
		fclose(f_);
}

bool PcapReader::done() const
{
	std::lock_guard<std::mutex> g(lock_);
	return done_;
}

uint64_t PcapReader::frames() const
{
	std::lock_guard<std::mutex> g(lock_);
	return frames_;
}

uint64_t PcapReader::skipped() const
{
	std::lock_guard<std::mutex> g(lock_);
	return skipped_;
}

void PcapReader::transmit(const Frame &f)
{
	if (sent_ != nullptr)
		sent_->transmit(f);
}

// Returns the next complete record. The loop goes round again only for records that were cut at
// capture; the end of the file and each error set done_ for good.
bool PcapReader::receive(Frame *out)
{
	std::lock_guard<std::mutex> g(lock_);
	while (!done_) {
		PcapRecord r;
		const size_t got = fread(&r, 1, sizeof(r), f_);
		if (got != sizeof(r)) {
			// Nothing at all at a record boundary is the ordinary end of the file. Only 1 to 15
			// bytes of a header count as an error.
			if (got != 0)
				error_ = "record header cut short";
			done_ = true;
			break;
		}
		// The two time fields stay unswapped because nothing here uses them.
		if (swap_) {
			r.caplen = __builtin_bswap32(r.caplen);
			r.len = __builtin_bswap32(r.len);
		}
		// The length is checked before the buffer is allocated, so a corrupt record cannot ask for
		// gigabytes.
		if (r.caplen > MAX_RECORD) {
			error_ = "record of " + std::to_string(r.caplen) + " bytes";
			done_ = true;
			break;
		}
		Frame f(r.caplen);
		if (r.caplen != 0 && fread(f.data(), 1, r.caplen, f_) != r.caplen) {
			error_ = "record cut short";
			done_ = true;
			break;
		}
		// A record with caplen 96 and len 1500 lacks the frame's tail. Its bytes have been read
		// already, so the next pass starts on the next record.
		if (r.caplen < r.len) {
			skipped_++;
			continue;
		}
		frames_++;
		*out = std::move(f);
		return true;
	}
	return false;
}

TapBackend::TapBackend(const std::string &ifname) : name_(ifname)
{
	// The name needs room for its terminating zero in ifr_name; the zeroed ifreq supplies that
	// byte, as the memcpy below does not copy one.
	if (ifname.empty() || ifname.size() >= IFNAMSIZ)
		return;
	// Non-blocking, so that receive() can poll and return false when no frame waits.
	const int fd = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return;
	struct ifreq ifr = {};
	// IFF_NO_PI leaves out the kernel's packet information prefix, so reads and writes carry the
	// bare Ethernet frame.
	ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
	memcpy(ifr.ifr_name, ifname.c_str(), ifname.size());
	if (ioctl(fd, TUNSETIFF, &ifr) < 0) {
		close(fd);
		return;
	}
	// Set only once the interface is attached; the other methods take fd_ >= 0 as proof of that.
	fd_ = fd;
}

// Asks by interface name through a throwaway socket, so it does not use fd_. On failure mac is
// left untouched.
bool TapBackend::hw_address(uint8_t mac[6]) const
{
	const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (s < 0)
		return false;
	struct ifreq ifr = {};
	snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", name_.c_str());
	const bool ok = ioctl(s, SIOCGIFHWADDR, &ifr) == 0;
	close(s);
	if (ok)
		memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
	return ok;
}

TapBackend::~TapBackend()
{
	if (fd_ >= 0)
		close(fd_);
}

void TapBackend::transmit(const Frame &f)
{
	/* A frame the kernel refuses (interface down, queue full) is lost on the
	 * wire, as it would be on a cable. */
	if (fd_ >= 0 && !f.empty())
		(void)!write(fd_, f.data(), f.size());
}

bool TapBackend::receive(Frame *f)
{
	if (fd_ < 0)
		return false;
	f->resize(SNAPLEN);
	const ssize_t n = read(fd_, f->data(), f->size());
	// An empty queue and a read error look the same here. Clearing drops the SNAPLEN bytes of
	// filler made for the read.
	if (n <= 0) {
		f->clear();
		return false;
	}
	f->resize(size_t(n));
	return true;
}

// Lets the two packet engines run on a plain DescCodec: each ready descriptor becomes a data slot
// with no offloads set, and of a receive writeback only the length and end-of-frame flag get
// through.
class RingEngine::Adapter : public PacketCodec {
public:
	explicit Adapter(const DescCodec &c) : c_(c) {}
	size_t desc_size() const override { return c_.desc_size(); }
	void tx_decode(const void *desc, TxSlot *s) const override
	{
		uint64_t buf;
		size_t len;
		bool eop;
		if (!c_.tx_read(desc, &buf, &len, &eop))
			return; /* not ready: the engine waits */
		s->kind = TxSlot::data;
		s->buf = buf;
		s->len = len;
		s->eop = eop;
	}
	void tx_done(void *desc) const override { c_.tx_done(desc); }
	uint64_t rx_buffer(const void *desc) const override
	{
		uint64_t buf = 0;
		size_t cap;
		// The ready result is ignored because RingEngine::receive() has already tested this
		// descriptor before it hands over a frame.
		c_.rx_read(desc, &buf, &cap);
		return buf;
	}
	void rx_write(void *desc, const RxWriteback &wb) const override { c_.rx_done(desc, wb.len, wb.eop); }

private:
	const DescCodec &c_;
};

RingEngine::RingEngine(Dma &dma, const DescCodec &codec, Backend &backend)
	: codec_(codec), backend_(backend), adapter_(std::make_unique<Adapter>(codec)), tx_(dma, *adapter_),
	  rx_(dma, *adapter_)
{
	// Frames leave at their exact length: an 11-byte frame stays 11 bytes instead of growing to
	// 60.
	tx_.set_pad_short(false);
}

RingEngine::~RingEngine() = default;

void RingEngine::set_ring(uint64_t iova, unsigned count)
{
	count_ = count;
	tx_.set_ring(iova, count);
	rx_.set_ring(iova, count);
}

unsigned RingEngine::transmit(unsigned head, unsigned tail)
{
	QueueTraffic t;
	head = tx_.transmit(head, tail, backend_, &t);
	frames_ += t.frames;
	return head;
}

unsigned RingEngine::receive(unsigned head, unsigned tail)
{
	Frame f;
	while (!rx_.stopped() && count_ != 0 && head != tail && head < count_) {
		const void *d = rx_.descriptor(head);
		if (d == nullptr)
			break;
		uint64_t buf;
		size_t cap;
		// The descriptor is tested first, since taking a frame from the back end removes it there
		// and it would be lost if no buffer were ready.
		if (!codec_.rx_read(d, &buf, &cap) || !backend_.receive(&f))
			break;
		// A frame is cut to a single buffer, so it takes exactly one descriptor here and never
		// spans several.
		if (f.size() > cap)
			f.resize(cap);
		// needed() refuses a buffer size of 0. With cap 0 the frame is empty by now, and size 1
		// lets it complete one descriptor with length 0.
		if (!rx_.receive(f, RxWriteback(), &head, tail, cap != 0 ? cap : 1))
			break;
		frames_++;
	}
	return head;
}

} // namespace ovx::model

namespace ovx::model {

TxPacketEngine::TxPacketEngine(Dma &dma, const PacketCodec &codec) : dma_(dma), codec_(codec)
{
	// At least one entry, because slots are chosen by index modulo the table's size.
	ctx_.resize(codec.contexts() != 0 ? codec.contexts() : 1);
}

void TxPacketEngine::set_ring(uint64_t iova, unsigned count)
{
	ring_ = iova;
	count_ = count;
	reset();
}

void TxPacketEngine::reset()
{
	stopped_ = false;
	partial_.clear();
	first_ = TxSlot();
	for (TxOffload &c : ctx_)
		c = TxOffload();
}

// Works from head towards tail and returns the first descriptor not completed. A frame may be
// spread over several calls, as partial_ and first_ keep what has been gathered.
unsigned TxPacketEngine::transmit(unsigned head, unsigned tail, Backend &out, QueueTraffic *t)
{
	const size_t dsz = codec_.desc_size();
	while (!stopped_ && count_ != 0 && head != tail && head < count_) {
		const char *what = name_.empty() ? "transmit descriptor" : name_.c_str();
		void *d = dma_.map(ring_ + uint64_t(head) * dsz, dsz, what);
		if (d == nullptr) {
			// Stays set until reset(), so later calls return head unchanged.
			stopped_ = true;
			break;
		}
		TxSlot s;
		codec_.tx_decode(d, &s);
		if (s.kind == TxSlot::not_ready)
			break;
		if (s.kind == TxSlot::context) {
			ctx_[s.ctx_index % ctx_.size()] = s.ctx;
		} else {
			// The offloads come from the frame's first descriptor. The test of kind covers one of
			// length 0, after which partial_ is still empty but first_ must not be replaced.
			if (partial_.empty() && first_.kind != TxSlot::data)
				first_ = s;
			if (s.len != 0) {
				const void *data = dma_.map(s.buf, s.len, "transmit buffer");
				if (data == nullptr) {
					// Leaving here skips tx_done() and the head update, so head still names the
					// descriptor that faulted.
					stopped_ = true;
					break;
				}
				const uint8_t *p = static_cast<const uint8_t *>(data);
				partial_.insert(partial_.end(), p, p + s.len);
			}
			if (s.eop) {
				TxOffload o = first_.inline_ctx ? first_.ctx : ctx_[first_.ctx_index % ctx_.size()];
				o.ip_csum = first_.ip_csum;
				o.l4_csum = first_.l4_csum;
				o.tso = first_.tso;
				o.vlan = first_.vlan;
				// Otherwise the tag stays the one in the context copied into o.
				if (!first_.tci_from_ctx)
					o.tci = first_.tci;
				emit(partial_, o, out, t);
				partial_.clear();
				first_ = TxSlot();
			}
		}
		codec_.tx_done(d);
		head = (head + 1) % count_;
	}
	return head;
}

void TxPacketEngine::emit(Frame &f, const TxOffload &o, Backend &out, QueueTraffic *t)
{
	std::vector<Frame> frames;
	if (o.tso) {
		TsoParams p;
		p.l3 = o.ipcss;
		p.l4 = o.tucss;
		p.hdr_len = o.hdr_len;
		p.mss = o.mss;
		p.ipv4 = o.ipv4;
		p.ip_csum = o.ip_csum;
		p.l4_csum = o.l4_csum;
		frames = tso_segment(f, p);
		// A frame that cannot be segmented is sent whole and counted as malformed, not as a TSO
		// context.
		if (frames.empty()) {
			malformed_++;
			frames.push_back(f);
		} else if (t != nullptr) {
			t->tso_contexts++;
		}
	} else {
		bool ok = true;
		if (o.l4_csum)
			ok = insert_checksum(f, o.tucss, o.tucso, o.tucse) && ok;
		// The call stands before "&& ok" so that the IP checksum is still inserted when the one
		// above failed.
		if (o.ip_csum)
			ok = insert_checksum(f, o.ipcss, o.ipcso, o.ipcse) && ok;
		if (!ok)
			malformed_++;
		frames.push_back(std::move(f));
	}
	for (Frame &s : frames) {
		// Tagging follows checksums and segmentation because their offsets count from the untagged
		// frame. Padding comes last: 50 bytes become 54 with the tag, then 60.
		if (o.vlan)
			vlan_insert(s, tpid_, o.tci);
		if (pad_ && s.size() < 60)
			s.resize(60, 0);
		out.transmit(s);
		if (t != nullptr) {
			t->frames++;
			t->bytes += s.size();
		}
	}
}

RxPacketEngine::RxPacketEngine(Dma &dma, const PacketCodec &codec) : dma_(dma), codec_(codec) {}

void RxPacketEngine::set_ring(uint64_t iova, unsigned count)
{
	ring_ = iova;
	count_ = count;
	stopped_ = false;
}

void *RxPacketEngine::descriptor(unsigned i)
{
	const size_t dsz = codec_.desc_size();
	void *d = dma_.map(ring_ + uint64_t(i) * dsz, dsz, name_.empty() ? "receive descriptor" : name_.c_str());
	if (d == nullptr)
		stopped_ = true;
	return d;
}

unsigned RxPacketEngine::available(unsigned head, unsigned tail) const
{
	if (count_ == 0 || head >= count_ || tail >= count_)
		return 0;
	// The descriptor at tail is not included. With 8 descriptors, head 6 and tail 2 give (2 + 8 -
	// 6) % 8 = 4: numbers 6, 7, 0 and 1.
	return (tail + count_ - head) % count_;
}

unsigned RxPacketEngine::needed(size_t len, size_t buf_size)
{
	// No ring has this many descriptors available, so receive() turns the frame away.
	if (buf_size == 0)
		return ~0u;
	// Rounds up: 1500 bytes in 1024-byte buffers need 2. An empty frame still takes one descriptor
	// to report its end.
	return len == 0 ? 1 : unsigned((len + buf_size - 1) / buf_size);
}

// The space for the whole frame is checked before anything is written. *head moves only after the
// last descriptor, so a DMA fault halfway leaves it where it was.
bool RxPacketEngine::receive(const Frame &f, RxWriteback wb, unsigned *head, unsigned tail, size_t buf_size)
{
	const unsigned n = needed(f.size(), buf_size);
	if (stopped_ || n > available(*head, tail))
		return false;
	unsigned h = *head;
	size_t off = 0;
	for (unsigned i = 0; i < n; i++) {
		void *d = descriptor(h);
		if (d == nullptr)
			return false;
		const size_t chunk = f.size() - off < buf_size ? f.size() - off : buf_size;
		if (chunk != 0) {
			void *data = dma_.map(codec_.rx_buffer(d), chunk, "receive buffer");
			if (data == nullptr) {
				stopped_ = true;
				return false;
			}
			memcpy(data, f.data() + off, chunk);
		}
		off += chunk;
		RxWriteback w = wb;
		w.len = chunk;
		// Each descriptor repeats the caller's writeback; only the length and the end-of-frame
		// mark differ.
		w.eop = i + 1 == n;
		codec_.rx_write(d, w);
		h = (h + 1) % count_;
	}
	*head = h;
	return true;
}

} // namespace ovx::model
