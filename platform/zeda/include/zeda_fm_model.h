/*
 * The kernel frame-manager driver of the zeda board as its character
 * devices show it: "/dev/fm0", "/dev/fm0-pcd" and "/dev/fm0-port-{rx,tx,oh}N"
 * (N 0 to 7), answering the requests of type 0xE1 of zeda_fm_model_regs.h.
 *
 *   the frame manager     its API version (21.1.0)
 *   the PCD object        enable and disable; network environments and
 *                         KeyGen schemes, each given a 64-bit id written
 *                         back into the caller's record (at 968, at 1360)
 *   a port                enable, disable; a classification set-up whose
 *                         KeyGen record is read through its pointer
 *
 * The kernel's objects outlast the process that made them: the store is
 * a file under the path root, read at every request, so a second process
 * on the same root (the next run) finds what the first one left.
 *
 * KeyGen: a frame arriving at a receive port with a set-up goes to the
 * first hash scheme one of whose header types the frame carries, at the
 * scheme's base FQID + keygen_hash(key) mod its queue count, the key
 * being the extracted fields in order (zeros for a header the frame
 * lacks); else to the port's scheme without hashing, at its base. What
 * a request gets wrong is refused with the kernel's errno and counted
 * in violations(); a refused request changes nothing.
 */
#ifndef ZEDA_FM_MODEL_H
#define ZEDA_FM_MODEL_H

#include <stdint.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "model_offload.h"

namespace ovx::zeda_model {

struct FmNetenv {
	std::vector<uint32_t> units; /* header types */
};

struct FmScheme {
	uint64_t netenv = 0;
	unsigned rel_id = 0;
	bool hash = false;
	uint32_t num_fqs = 0, base_fqid = 0;
	std::vector<std::pair<uint32_t, uint16_t>> extracts; /* header type, field bit */
};

struct FmPort {
	bool enabled = true;
	bool pcd = false;
	uint64_t netenv = 0;
	std::vector<uint64_t> schemes;
};

struct FmStore {
	uint64_t next_id = 1;
	bool pcd_enabled = false;
	std::map<uint64_t, FmNetenv> netenvs;
	std::map<uint64_t, FmScheme> schemes;
	std::map<std::string, FmPort> ports; /* "rx3", "tx7", "oh1" */
	/* Environments, schemes and port set-ups the kernel holds. */
	size_t objects() const;
};

class FmDevices {
public:
	explicit FmDevices(const std::string &root);
	~FmDevices();
	FmDevices(const FmDevices &) = delete;
	FmDevices &operator=(const FmDevices &) = delete;

	/* Claims "/dev/fm*"; false when the claim failed. */
	bool claim();
	void unclaim();

	/* The kernel's objects as the store file has them now. */
	FmStore store() const;
	/* Receive port n's queue for a frame: true when its set-up chose one. */
	bool classify(unsigned rx_port, const model::Frame &f, uint32_t *fqid) const;
	/* The record the last request of this number carried, as the model read it. */
	std::vector<uint8_t> last_record(unsigned long request) const;
	/* Requests seen, by number. */
	unsigned requests(unsigned long request) const;
	/* The next request of this number fails with err (a positive errno). */
	void fail_next(unsigned long request, int err);
	/* Descriptors the driver holds open. */
	size_t open_fds() const;
	unsigned violations() const;
	std::string last_violation() const;

	/* KeyGen's hash over a key (FNV-1a, 32 bits). */
	static uint32_t keygen_hash(const uint8_t *key, size_t len);
	/* The key a scheme extracts from a frame. */
	static std::vector<uint8_t> keygen_key(const FmScheme &s, const model::Frame &f);

	/* The model's device-file callbacks (zeda_fm_dev.cpp). */
	int open(const char *path);
	int owns(int fd) const;
	int close(int fd);
	int ioctl(int fd, unsigned long request, void *arg);

private:
	int request_locked(const std::string &dev, unsigned long request, void *arg);
	int pcd_request(unsigned long request, void *arg);
	int port_request(const std::string &dev, unsigned long request, void *arg);
	int scheme_set(uint8_t *rec);
	int port_set_pcd(FmPort &port, const uint8_t *rec);
	void load();
	void save() const;
	void violation(const std::string &what);

	std::string root_, store_path_;
	mutable std::mutex lock_;
	FmStore st_;
	std::map<int, std::string> fds_; /* descriptor: "fm0", "pcd", "rx3" ... */
	std::map<unsigned long, std::vector<uint8_t>> last_;
	std::map<unsigned long, unsigned> counts_;
	std::map<unsigned long, int> fail_;
	unsigned violations_ = 0;
	std::string last_violation_;
	bool claimed_ = false;
};

} // namespace ovx::zeda_model

#endif /* ZEDA_FM_MODEL_H */
