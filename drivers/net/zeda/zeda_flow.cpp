/*
 * The zeda port's receive classification, set up through the frame-manager
 * library: per port a network environment of the header types its RSS
 * hash functions name, a KeyGen scheme hashing two fields of each over the
 * port's receive queues, a default scheme, and the port's PCD set-up.
 *
 * The kernel keeps these objects after the process ends, so their ids go
 * to the state file "/tmp/fmkova.bin" (under the path root) at every
 * configure, start and link-up; the next run's first probe deletes what
 * the file names. The file is trusted only when it is a regular file of
 * this user (never through a symbolic link) and its counts fit the record.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>

#include "ovx_devfile.h"
#include "ovx_ethdev_types.h"
#include "ovx_platform.h"
#include "zeda_ethdev.h"
#include "zeda_fmlib.h"

namespace {

// Turns a port's RSS request into kernel classification objects and keeps a record that lets a
// later process delete them. zeda_fm_init comes first: it replays the clean-up of the previous
// record, then opens the frame manager and its PCD device into fm_info. zeda_fm_config then builds
// port, network environment, schemes and port PCD in that order, noting each id in fm_model under
// the port's ifid, and zeda_fm_deconfig takes them apart with the users of an object going before
// the object. zeda_write_fm_config_to_file saves fm_model, while zeda_fm_term closes the devices
// and removes the file. Both globals are used without a lock, so these calls belong on one thread.
constexpr unsigned FM_MAX_PORTS = 8;
constexpr unsigned HDR_ETH = 2, HDR_IPV4 = 4, HDR_IPV6 = 5, HDR_TCP = 7, HDR_UDP = 8, HDR_SCTP = 11;
constexpr uint32_t PCD_PRS_KG = 4;
// Keeps the two schemes of a port on separate relative ids: port 3 uses 3 for hashing and 13 for
// the default. With port indexes 0 to 7 the ranges are 0-7 and 10-17, which never meet.
constexpr unsigned DEFAULT_SCHEME_OFFSET = 10;

/* The state record, written and read as one block. */
struct zeda_fm_model {
	uint32_t dev_count;
	// The first dev_count entries are slot numbers into the arrays below, in the order the ports
	// were first configured.
	uint8_t device_order[FM_MAX_PORTS];
	uint32_t rsv;
	struct fm_port_open_params fm_port_params[FM_MAX_PORTS];
	// Zero in this array or the next means that the slot has no such object; the clean-up then
	// makes no handle for it.
	uint64_t netenv_devid[FM_MAX_PORTS];
	uint64_t scheme_devid[FM_MAX_PORTS][2];
};
// The layout is a file format shared between runs, so a changed field or padding must stop the
// build. The header takes 16 bytes, eight port records of 120 bytes end at 976, eight 8-byte ids
// end at 1040, and sixteen more end at 1168.
static_assert(sizeof(zeda_fm_model) == 1168 && offsetof(zeda_fm_model, fm_port_params) == 16 &&
	      offsetof(zeda_fm_model, netenv_devid) == 976 && offsetof(zeda_fm_model, scheme_devid) == 1040);

// The open devices that all ports share. Null means not open, which zeda_fm_config and
// zeda_fm_term test for.
struct {
	struct fm_handle *fm;
	struct fm_handle *pcd;
} fm_info;

struct zeda_fm_model fm_model;
/* The state file, resolved once under the path root. */
char fm_state_path[OVX_SYS_PATH_MAX];

int state_path()
{
	return ovx_sys_path(fm_state_path, sizeof(fm_state_path), "%s", "/tmp/fmkova.bin") < 0 ? -ENAMETOOLONG : 0;
}

/* A regular file of this user, or refused with a message. */
bool trusted(int fd)
{
	struct stat st;
	// The check uses the open descriptor, not the path, so it describes the very file that is read
	// or written afterwards, even if the name is pointed elsewhere in between.
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
		ZEDA_PMD_LOG(ERR, "%s: not a regular file of this user, ignored\n", fm_state_path);
		return false;
	}
	return true;
}

bool model_sane(const struct zeda_fm_model &m)
{
	if (m.dev_count > FM_MAX_PORTS)
		return false;
	// Entries past dev_count are not looked at, because the clean-up does not use them either.
	for (unsigned i = 0; i < m.dev_count; i++)
		if (m.device_order[i] >= FM_MAX_PORTS)
			return false;
	return true;
}

/* 0 when fm_model holds the file's record, -1 otherwise (nothing to do). */
int zeda_read_fm_config_from_file()
{
	const int fd = open(fm_state_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0) {
		if (errno == ELOOP)
			ZEDA_PMD_LOG(ERR, "%s: a symbolic link, ignored\n", fm_state_path);
		return -1;
	}
	if (!trusted(fd)) {
		close(fd);
		return -1;
	}
	// One byte more than a record, so that a longer file shows itself: it reads as 1169 bytes and
	// fails the exact length check instead of passing as a cut-off record.
	uint8_t buf[sizeof(struct zeda_fm_model) + 1];
	const ssize_t n = read(fd, buf, sizeof(buf));
	close(fd);
	// A failed read counts as length 0 and so takes the same -ENODATA path as an empty file.
	const int r = zeda_fm_state_check(buf, n < 0 ? 0 : size_t(n));
	if (r == -ENODATA) {
		ZEDA_PMD_LOG(WARNING, "No bytes read\n");
		return -1;
	}
	if (r != 0) {
		ZEDA_PMD_LOG(WARNING, "%s: port count or index out of range, ignored\n", fm_state_path);
		return -1;
	}
	// The global is overwritten only once the record has passed, so a refused file leaves it as it
	// was.
	memcpy(&fm_model, buf, sizeof(fm_model));
	return 0;
}

enum { FM_OPEN_FAILED = 1, PCD_OPEN_FAILED = 2 };

/* 0, or which of the two opens failed. */
int open_fm()
{
	// When the PCD open fails, fm_info.fm stays open and the caller has to close it: zeda_fm_init
	// does so directly, fm_prev_cleanup through zeda_fm_term.
	fm_info.fm = FM_Open(0);
	if (fm_info.fm == nullptr)
		return FM_OPEN_FAILED;
	struct fm_pcd_open_params p = {};
	p.flag0 = 1;
	p.flag2 = 1;
	p.fm = fm_info.fm;
	fm_info.pcd = FM_PCD_Open(&p);
	return fm_info.pcd == nullptr ? PCD_OPEN_FAILED : 0;
}

/* Gives back an object handle the clean-up made and could not delete. */
void drop_obj(struct fm_handle *h)
{
	if (h == nullptr)
		return;
	// Balances the increment in CreateDevice. FM_PCD_Close frees the PCD handle only at a count of
	// zero, so a missed decrement would keep it allocated. Nothing is sent to the kernel here.
	if (h->pcd != nullptr && h->pcd->owners != 0)
		h->pcd->owners--;
	free(h);
}

// Rebuilds a temporary zeda_if from one slot's saved ids, so that zeda_fm_deconfig can delete a
// former process's objects just as it deletes the current one's.
void cleanup_port(unsigned p)
{
	struct fm_port_open_params params = fm_model.fm_port_params[p];
	// The saved pointer belonged to the process that wrote the file and means nothing here, so the
	// handle opened in this run replaces it.
	params.fm = fm_info.fm;
	struct zeda_if tmp = {};
	tmp.port_handle = FM_PORT_Open(&params);
	tmp.netenv_handle = fm_model.netenv_devid[p] != 0 ? CreateDevice(fm_info.pcd, fm_model.netenv_devid[p]) : nullptr;
	// Non-zero ids are packed to the front, since zeda_fm_deconfig walks scheme_handle from 0 to
	// scheme_count without gaps.
	for (unsigned k = 0; k < 2; k++)
		if (fm_model.scheme_devid[p][k] != 0)
			tmp.scheme_handle[tmp.scheme_count++] = CreateDevice(fm_info.pcd, fm_model.scheme_devid[p][k]);
	// A deletion is tried only with a complete set of handles; otherwise the port is left alone
	// and just the memory is given back.
	bool all = tmp.port_handle != nullptr && tmp.netenv_handle != nullptr;
	for (unsigned k = 0; k < tmp.scheme_count; k++)
		all = all && tmp.scheme_handle[k] != nullptr;
	if (all && zeda_fm_deconfig(&tmp) == 0)
		return;
	if (all) {
		printf("\nZEDA FM deconfig failed\n");
		fflush(stdout);
	}
	// A deconfig that stopped halfway has already nulled the handles it freed, and drop_obj skips
	// null, so nothing is freed twice.
	for (unsigned k = 0; k < tmp.scheme_count; k++)
		drop_obj(static_cast<struct fm_handle *>(tmp.scheme_handle[k]));
	drop_obj(static_cast<struct fm_handle *>(tmp.netenv_handle));
	FM_PORT_Close(static_cast<struct fm_handle *>(tmp.port_handle));
}

void fm_prev_cleanup()
{
	if (zeda_read_fm_config_from_file() != 0)
		return;
	const int r = open_fm();
	if (r != 0) {
		printf(r == FM_OPEN_FAILED ? "\n%s- unable to open FMAN" : "\n%s- unable to open PCD", "fm_prev_cleanup");
		fflush(stdout);
	} else {
		for (unsigned i = 0; i < fm_model.dev_count; i++)
			cleanup_port(fm_model.device_order[i]);
	}
	// Runs after a failed open too, to close the frame manager that open_fm may have left open. It
	// also removes the state file that was just used up.
	if (zeda_fm_term() != 0) {
		printf("\nZEDA FM term failed");
		fflush(stdout);
	}
	// The new run starts with no recorded ports; otherwise its first save would list the old ids
	// again.
	memset(&fm_model, 0, sizeof(fm_model));
}

/* The header types the RSS bits name, each once, in bit order. */
unsigned set_dist_units(struct fm_netenv_params *env, uint64_t rss_hf)
{
	// Several RSS bits can name one header: bits 2, 3 and 7 all lead to IPv4. With rss_hf 0x1C,
	// bits 2 and 3 give one IPv4 unit and bit 4 a TCP unit, so the result is two units.
	static const struct {
		unsigned bit, hdr;
	} map[] = {{2, HDR_IPV4},  {3, HDR_IPV4},  {7, HDR_IPV4},  {8, HDR_IPV6},  {9, HDR_IPV6},  {13, HDR_IPV6},
		   {15, HDR_IPV6}, {4, HDR_TCP},   {10, HDR_TCP},  {16, HDR_TCP},  {5, HDR_UDP},   {11, HDR_UDP},
		   {17, HDR_UDP},  {6, HDR_SCTP},  {12, HDR_SCTP}, {14, HDR_ETH}};
	unsigned n = 0;
	for (unsigned bit = 0; bit < 64; bit++) {
		if (!(rss_hf & (1ULL << bit)))
			continue;
		unsigned hdr = 0;
		for (const auto &e : map)
			if (e.bit == bit)
				hdr = e.hdr;
		// An unknown bit is logged and skipped; the remaining bits still count.
		if (hdr == 0) {
			ZEDA_PMD_LOG(ERR, "Bad flow distribution option\n");
			continue;
		}
		bool seen = false;
		for (unsigned i = 0; i < n; i++)
			seen = seen || env->units[i].hdr == hdr;
		if (!seen)
			env->units[n++].hdr = hdr;
	}
	// The environment has at least one unit, even when rss_hf is 0 or holds nothing but unknown
	// bits.
	if (n == 0)
		env->units[n++].hdr = HDR_ETH;
	env->num_units = uint8_t(n);
	return n;
}

uint32_t get_port_type(const struct fman_if *fif)
{
	if (fif->mac_type == FMAN_IF_MAC_1G)
		return FM_PORT_RX_1G;
	if (fif->mac_type == FMAN_IF_MAC_10G)
		return FM_PORT_RX_10G;
	ZEDA_PMD_LOG(ERR, "MAC type unsupported\n");
	// Not a port type: FM_PORT_Open returns null for a type it has no case for, so the error
	// surfaces there.
	return uint32_t(-1);
}

int set_fm_port_handle(struct zeda_if *zif, uint64_t rss_hf, unsigned idx)
{
	// Indexed by mac_idx. MACs 1 to 8 become ports 0 to 7, while 9 and 10 restart at 0 and 1
	// because FM_PORT_Open adds the 10 Gb/s base itself. Index 0 and indexes past the table give
	// 0xFF.
	static const uint8_t port_of_mac[] = {0xFF, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1};
	struct fm_port_open_params params = {};
	params.fm = fm_info.fm;
	params.port_type = get_port_type(zif->fif);
	params.port_id = zif->fif->mac_idx < sizeof(port_of_mac) ? port_of_mac[zif->fif->mac_idx] : 0xFF;
	zif->port_handle = FM_PORT_Open(&params);
	if (zif->port_handle == nullptr) {
		ZEDA_PMD_LOG(ERR, "FM_PORT_Open: Failed\n\n");
		return -1;
	}
	// Saved so that the next run can open the same port again; see cleanup_port for the pointer
	// inside.
	fm_model.fm_port_params[idx] = params;
	struct fm_netenv_params env = {};
	set_dist_units(&env, rss_hf);
	zif->netenv_handle = FM_PCD_NetEnvCharacteristicsSet(fm_info.pcd, &env);
	if (zif->netenv_handle == nullptr) {
		ZEDA_PMD_LOG(ERR, "FM_PCD_NetEnvCharacteristicsSet: Failed\n");
		// Closed here because zeda_fm_config calls undo_port only for failures that come after
		// this function has succeeded.
		FM_PORT_Close(static_cast<struct fm_handle *>(zif->port_handle));
		zif->port_handle = nullptr;
		return -1;
	}
	fm_model.netenv_devid[idx] = GetDeviceId(static_cast<struct fm_handle *>(zif->netenv_handle));
	return 0;
}

/* Two extractions per unit: the fields the hash reads of its header. */
int set_extracts(struct fm_kg_scheme_params *s, const struct fm_netenv_params &env)
{
	// Runs on across units, two entries for each: an environment of IPv4 and TCP fills entries 0
	// to 3 with fields 0x800, 0x1000, 1 and 2, and num_extracts becomes 4.
	unsigned e = 0;
	for (unsigned u = 0; u < env.num_units; u++) {
		uint16_t f1, f2;
		switch (env.units[u].hdr) {
		case HDR_ETH:
			f1 = 2, f2 = 1;
			break;
		case HDR_IPV4:
			f1 = 0x800, f2 = 0x1000;
			break;
		case HDR_IPV6:
			f1 = 4, f2 = 8;
			break;
		case HDR_TCP:
		case HDR_UDP:
		case HDR_SCTP:
			f1 = 1, f2 = 2;
			break;
		default:
			ZEDA_PMD_LOG(ERR, "Invalid Distinction Unit\n");
			return -1;
		}
		for (uint16_t f : {f1, f2}) {
			s->extracts[e].hdr = env.units[u].hdr;
			s->extracts[e].kind = 2;
			s->extracts[e].field = f;
			e++;
		}
	}
	s->num_extracts = uint8_t(e);
	return 0;
}

/* Sets the scheme and records it as the port's next one. */
int add_scheme(struct zeda_if *zif, unsigned idx, struct fm_kg_scheme_params *s)
{
	struct fm_handle *h = FM_PCD_KgSchemeSet(fm_info.pcd, s);
	if (h == nullptr) {
		ZEDA_PMD_LOG(ERR, "FM_PCD_KgSchemeSet: Failed\n");
		return -1;
	}
	// The count is the next free slot in both the handle array and the saved ids, which have two
	// places per port: one for the hashing scheme and one for the default. The count grows only
	// after success, so a failed scheme leaves no trace.
	zif->scheme_handle[zif->scheme_count] = h;
	fm_model.scheme_devid[idx][zif->scheme_count] = GetDeviceId(h);
	zif->scheme_count++;
	return 0;
}

void scheme_common(struct fm_kg_scheme_params *s, struct zeda_if *zif, unsigned n_fq)
{
	s->netenv = static_cast<struct fm_handle *>(zif->netenv_handle);
	s->num_fqs = n_fq;
	// A scheme knows only a first FQID and a count, so the port's receive queues need consecutive
	// FQIDs. With base 0x400 and four queues it covers 0x400 to 0x403.
	s->base_fqid = zif->rx_queues[0].fqid;
	s->next_engine = FM_NEXT_ENGINE_DONE;
	s->b1352 = 1;
}

int set_pcd_netenv_scheme(struct zeda_if *zif, uint64_t rss_hf, unsigned idx, unsigned n_fq)
{
	struct fm_netenv_params env = {};
	// Derives the units again instead of keeping those of set_fm_port_handle. Both calls must get
	// the same rss_hf, or the scheme would name headers that its network environment lacks.
	set_dist_units(&env, rss_hf);
	struct fm_kg_scheme_params s = {};
	s.id_or_handle.relative_id = uint8_t(idx);
	scheme_common(&s, zif, n_fq);
	s.num_units = env.num_units;
	s.use_hash = 1;
	if (set_extracts(&s, env) != 0) {
		ZEDA_PMD_LOG(ERR, "Set scheme params: Failed\n");
		return -1;
	}
	return add_scheme(zif, idx, &s);
}

int set_default_scheme(struct zeda_if *zif, unsigned idx)
{
	struct fm_kg_scheme_params s = {};
	s.id_or_handle.relative_id = uint8_t(idx + DEFAULT_SCHEME_OFFSET);
	// One queue, no hash and no extractions: frames that take this scheme land on receive queue 0.
	scheme_common(&s, zif, 1);
	return add_scheme(zif, idx, &s);
}

// Removes the scheme added last. It does nothing at a count of zero, so a caller may call it twice
// without knowing whether one or two schemes exist. The slot is given up even if the kernel
// refuses the deletion.
void unset_pcd_netenv_scheme(struct zeda_if *zif)
{
	if (zif->scheme_count == 0)
		return;
	zif->scheme_count--;
	if (FM_PCD_KgSchemeDelete(static_cast<struct fm_handle *>(zif->scheme_handle[zif->scheme_count])) != 0)
		ZEDA_PMD_LOG(ERR, "FM_PCD_KgSchemeDelete: Failed\n");
	zif->scheme_handle[zif->scheme_count] = nullptr;
}

int set_port_pcd(struct zeda_if *zif)
{
	struct fm_handle *port = static_cast<struct fm_handle *>(zif->port_handle);
	uint8_t prs[FM_PCD_PRS_SIZE] = {};
	const uint32_t prs_word = 2;
	memcpy(prs + 4, &prs_word, sizeof(prs_word));
	struct fm_port_pcd_kg kg = {};
	// Schemes go in the order they were added, so the hashing one, if there is one, stands before
	// the default.
	kg.num_schemes = uint8_t(zif->scheme_count);
	for (unsigned i = 0; i < zif->scheme_count; i++)
		kg.schemes[i] = static_cast<struct fm_handle *>(zif->scheme_handle[i]);
	struct fm_port_pcd_params p = {};
	p.support = PCD_PRS_KG;
	p.netenv = static_cast<struct fm_handle *>(zif->netenv_handle);
	p.prs = prs;
	p.kg = &kg;
	// The PCD is attached while the port is stopped, and the port is enabled only once the set-up
	// is in place.
	if (FM_PORT_Disable(port) != 0) {
		ZEDA_PMD_LOG(ERR, "FM_PORT_Disable: Failed\n");
		return -1;
	}
	if (FM_PORT_SetPCD(port, &p) != 0) {
		ZEDA_PMD_LOG(ERR, "FM_PORT_SetPCD: Failed\n");
		return -1;
	}
	if (FM_PORT_Enable(port) != 0) {
		ZEDA_PMD_LOG(ERR, "FM_PORT_Enable: Failed\n");
		// Detaches the PCD again, because the caller goes on to delete the schemes and the network
		// environment that it refers to. Either return below is non-zero, which is all the caller
		// tests.
		const uint32_t r = FM_PORT_DeletePCD(port);
		if (r != 0) {
			ZEDA_PMD_LOG(ERR, "FM_PORT_DeletePCD: Failed\n\n");
			return int(r);
		}
		return -1;
	}
	return 0;
}

void close_port(struct zeda_if *zif)
{
	FM_PORT_Close(static_cast<struct fm_handle *>(zif->port_handle));
	// Null marks the port as not configured; zeda_fm_config looks at this to decide whether to
	// deconfigure first.
	zif->port_handle = nullptr;
}

/* A set-up that failed after the port was opened leaves nothing behind:
 * its network environment would otherwise be on no list the next run
 * deletes from. */
void undo_port(struct zeda_if *zif, unsigned idx)
{
	// Schemes must be gone before this is called, since they refer to the network environment
	// deleted next.
	close_port(zif);
	if (FM_PCD_NetEnvCharacteristicsDelete(static_cast<struct fm_handle *>(zif->netenv_handle)) != 0) {
		ZEDA_PMD_LOG(ERR, "FM_PCD_NetEnvCharacteristicsDelete: Failed\n");
		return;
	}
	zif->netenv_handle = nullptr;
	fm_model.netenv_devid[idx] = 0;
}

void record_port(unsigned idx)
{
	// A port configured again keeps its one entry. As the caller admits only indexes below 8 and
	// none is listed twice, dev_count cannot pass the eight slots.
	for (unsigned i = 0; i < fm_model.dev_count; i++)
		if (fm_model.device_order[i] == idx)
			return;
	fm_model.device_order[fm_model.dev_count++] = uint8_t(idx);
}

bool power_of_2(unsigned n)
{
	// Clearing the lowest set bit leaves nothing for a power of two: 8 & 7 is 0, but 6 & 5 is 4.
	// Zero passes as well, so the caller deals with it beforehand.
	return (n & (n - 1)) == 0;
}

} // namespace

extern "C" {

int zeda_fm_state_check(const void *rec, size_t len)
{
	/* Exactly one record: a longer file is not one this driver wrote. */
	if (len != sizeof(struct zeda_fm_model))
		return -ENODATA;
	// Copied to a local because the caller's bytes need not be aligned for the structure.
	struct zeda_fm_model m;
	memcpy(&m, rec, sizeof(m));
	return model_sane(m) ? 0 : -ERANGE;
}

int zeda_fm_init(void)
{
	if (state_path() != 0)
		return -1;
	// Must precede open_fm below: the clean-up opens and closes devices through the same fm_info
	// fields.
	fm_prev_cleanup();
	const int r = open_fm();
	if (r == FM_OPEN_FAILED) {
		ZEDA_PMD_LOG(ERR, "FM_Open: Failed\n");
		return -1;
	}
	if (r != 0) {
		ZEDA_PMD_LOG(ERR, "FM_PCD_Open: Failed\n");
		FM_Close(fm_info.fm);
		fm_info.fm = nullptr;
		return -1;
	}
	if (FM_PCD_Enable(fm_info.pcd) != 0) {
		ZEDA_PMD_LOG(ERR, "FM_PCD_Enable: Failed\n");
		zeda_fm_term();
		return -1;
	}
	return 0;
}

int zeda_fm_config(struct ovx_eth_dev *dev, uint64_t rss_hf)
{
	auto *zif = ovx::ethdev::priv_of<struct zeda_if>(dev);
	// A second configure first takes down the earlier set-up, since the number of queues or the
	// hash functions may have changed.
	if (zif->port_handle != nullptr && zeda_fm_deconfig(zif) != 0)
		ZEDA_PMD_LOG(ERR, "ZEDA FM deconfig failed\n");
	const unsigned n = dev->data->nb_rx_queues;
	// Without receive queues there is nothing to classify, and this counts as success.
	if (n == 0)
		return 0;
	if (!power_of_2(n)) {
		ZEDA_PMD_LOG(ERR, "No of queues should be power of 2\n");
		return -1;
	}
	/* The scheme spreads over queues the port made, never beyond them. */
	if (n > zif->nb_rx_queues) {
		ZEDA_PMD_LOG(ERR, "%u queues but the port has %u\n", n, zif->nb_rx_queues);
		return -1;
	}
	const unsigned idx = zif->ifid;
	if (idx >= FM_MAX_PORTS) {
		ZEDA_PMD_LOG(ERR, "port index %u has no slot in the frame-manager state (%u)\n", idx, FM_MAX_PORTS);
		return -1;
	}
	if (fm_info.pcd == nullptr || set_fm_port_handle(zif, rss_hf, idx) != 0) {
		ZEDA_PMD_LOG(ERR, "Set FM Port handle: Failed\n");
		return -1;
	}
	// Clears ids of an earlier configuration. If a port goes from hashing to rss_hf 0, only slot 0
	// is filled again, and slot 1 would otherwise still name a deleted scheme.
	fm_model.scheme_devid[idx][0] = fm_model.scheme_devid[idx][1] = 0;
	if (rss_hf != 0 && set_pcd_netenv_scheme(zif, rss_hf, idx, n) != 0) {
		ZEDA_PMD_LOG(ERR, "Set PCD NetEnv and Scheme dist: Failed\n");
		undo_port(zif, idx);
		return -1;
	}
	if (set_default_scheme(zif, idx) != 0) {
		ZEDA_PMD_LOG(ERR, "Set PCD NetEnv and Scheme: Failed\n");
		unset_pcd_netenv_scheme(zif);
		undo_port(zif, idx);
		return -1;
	}
	if (set_port_pcd(zif) != 0) {
		ZEDA_PMD_LOG(ERR, "Set Port PCD: Failed\n");
		// Called twice for up to two schemes; with rss_hf 0 there is one, and the second call does
		// nothing.
		unset_pcd_netenv_scheme(zif);
		unset_pcd_netenv_scheme(zif);
		undo_port(zif, idx);
		return -1;
	}
	// The port enters the clean-up list only when every step has succeeded.
	record_port(idx);
	return 0;
}

// Works from user to used: stop the port, detach its PCD, then delete the schemes, then the
// network environment they refer to. The first failure ends it with a non-zero value, leaving the
// remaining handles in zif for zeda_fm_forget or drop_obj.
int zeda_fm_deconfig(struct zeda_if *zif)
{
	struct fm_handle *port = static_cast<struct fm_handle *>(zif->port_handle);
	uint32_t r = FM_PORT_Disable(port);
	if (r != 0) {
		ZEDA_PMD_LOG(ERR, "FM_PORT_Disable: Failed\n");
		return int(r);
	}
	r = FM_PORT_DeletePCD(port);
	if (r != 0) {
		ZEDA_PMD_LOG(ERR, "FM_PORT_DeletePCD: Failed\n");
		return int(r);
	}
	for (unsigned i = 0; i < zif->scheme_count; i++) {
		r = FM_PCD_KgSchemeDelete(static_cast<struct fm_handle *>(zif->scheme_handle[i]));
		if (r != 0) {
			ZEDA_PMD_LOG(ERR, "FM_PCD_KgSchemeDelete: Failed\n");
			return int(r);
		}
		// The successful delete has freed the handle, so the pointer must not stay behind.
		zif->scheme_handle[i] = nullptr;
	}
	zif->scheme_count = 0;
	r = FM_PCD_NetEnvCharacteristicsDelete(static_cast<struct fm_handle *>(zif->netenv_handle));
	if (r != 0) {
		ZEDA_PMD_LOG(ERR, "FM_PCD_NetEnvCharacteristicsDelete: Failed\n");
		return int(r);
	}
	zif->netenv_handle = nullptr;
	close_port(zif);
	return 0;
}

int zeda_fm_term(void)
{
	if (fm_info.pcd != nullptr) {
		// If disabling fails, both devices stay open and the state file stays in place.
		if (FM_PCD_Disable(fm_info.pcd) != 0) {
			ZEDA_PMD_LOG(ERR, "FM_PCD_Disable: Failed\n");
			return -1;
		}
		FM_PCD_Close(fm_info.pcd);
		fm_info.pcd = nullptr;
	}
	if (fm_info.fm != nullptr) {
		FM_Close(fm_info.fm);
		fm_info.fm = nullptr;
	}
	// An empty path means that zeda_fm_init never resolved it. A file that does not exist is no
	// error, as a run may end before its first save.
	if (fm_state_path[0] != '\0' && access(fm_state_path, F_OK) == 0 && unlink(fm_state_path) != 0) {
		ZEDA_PMD_LOG(ERR, "File remove: Failed\n");
		return -errno;
	}
	return 0;
}

void zeda_fm_forget(struct zeda_if *zif)
{
	// May follow a deconfig that stopped partway, so some of these handles can be null already.
	// The second bound keeps the index inside the two-entry array.
	for (unsigned k = 0; k < zif->scheme_count && k < 2; k++) {
		drop_obj(static_cast<struct fm_handle *>(zif->scheme_handle[k]));
		zif->scheme_handle[k] = nullptr;
	}
	zif->scheme_count = 0;
	drop_obj(static_cast<struct fm_handle *>(zif->netenv_handle));
	zif->netenv_handle = nullptr;
	close_port(zif);
}

void zeda_fm_forget_all(void)
{
	if (fm_info.pcd != nullptr) {
		if (fm_info.pcd->fd >= 0)
			ovx_devfile_close(fm_info.pcd->fd);
		// Freed directly, because FM_PCD_Close keeps the handle while owners is non-zero. Unlike
		// zeda_fm_term, this neither disables the PCD nor removes the state file.
		free(fm_info.pcd);
		fm_info.pcd = nullptr;
	}
	FM_Close(fm_info.fm);
	fm_info.fm = nullptr;
}

void zeda_write_fm_config_to_file(void)
{
	if (fm_state_path[0] == '\0')
		return;
	/* Never through a link, never another user's file, never readable by others. */
	const int fd = open(fm_state_path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
	if (fd < 0) {
		ZEDA_PMD_LOG(ERR, "File open failed\n");
		return;
	}
	if (!trusted(fd)) {
		close(fd);
		return;
	}
	// Overwrites in place and cuts afterwards, so a file is not altered before it has passed the
	// check above. The cut matters when the old file was longer: the reader accepts exactly 1168
	// bytes.
	const ssize_t n = pwrite(fd, &fm_model, sizeof(fm_model), 0);
	if (n != ssize_t(sizeof(fm_model)))
		ZEDA_PMD_LOG(WARNING, "No bytes write\n");
	else if (ftruncate(fd, sizeof(fm_model)) != 0)
		ZEDA_PMD_LOG(WARNING, "%s: truncate failed\n", fm_state_path);
	close(fd);
}

} // extern "C"
