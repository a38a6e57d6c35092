/* The frame-manager library over the kernel driver's devices (zeda_fmlib.h). */
#include "zeda_fmlib.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ovx_devfile.h"
#include "zeda_ethdev.h"

namespace {

// Carries each library call to the kernel as an ioctl on a device file under /dev. Frame-manager,
// PCD and port handles own a descriptor; network environments and schemes are just a kernel id
// plus a pointer to their PCD handle, whose descriptor carries their requests and whose owners
// field counts them. Since the kernel knows objects by id, parameter records are copied and the
// handle pointers in the copy replaced by ids before sending. Functions that make a handle return
// null on failure, the others FM_LIB_ERROR.
bool version_asked;

constexpr const char *DEV_PREFIX = "/dev/", *DEV_NAME = "fm";
constexpr unsigned TEN_G_PORT_BASE = 6; /* 10 Gb/s ports follow the 1 Gb/s ones */

struct fm_handle *new_handle(enum fm_handle_kind kind)
{
	auto *h = static_cast<struct fm_handle *>(calloc(1, sizeof(struct fm_handle)));
	if (h != nullptr) {
		h->kind = kind;
		// calloc would leave 0, which is a valid descriptor number; -1 marks a handle that has no
		// device of its own.
		h->fd = -1;
	}
	return h;
}

/* The handle's id in the field that held the handle. */
void put_id(void *field, const struct fm_handle *h)
{
	// Overwrites eight bytes, so the field must be that wide, as a 64-bit pointer is. A null
	// handle is sent as id 0.
	const uint64_t id = h != nullptr ? h->id : 0;
	memcpy(field, &id, sizeof(id));
}

uint32_t request(int fd, unsigned long req, void *arg)
{
	// Folds every failure into one code; the messages of some callers take the detail from errno.
	return ovx_devfile_ioctl(fd, req, arg) < 0 ? FM_LIB_ERROR : 0;
}

int open_dev(const char *path)
{
	return ovx_devfile_open(path, O_RDWR);
}

} // namespace

extern "C" {

int zeda_fmlib_version_asked(void)
{
	return version_asked ? 1 : 0;
}

uint32_t FM_GetApiVersion(struct fm_handle *h, struct fm_api_version *v)
{
	if (h == nullptr || v == nullptr)
		return FM_LIB_ERROR;
	return request(h->fd, FM_IOC_GET_API_VERSION, v);
}

struct fm_handle *FM_Open(uint8_t id)
{
	struct fm_handle *h = new_handle(FM_H_FM);
	if (h == nullptr)
		return nullptr;
	char path[30];
	snprintf(path, sizeof(path), "%s%s%d", DEV_PREFIX, DEV_NAME, id);
	h->id = id;
	h->fd = open_dev(path);
	if (h->fd < 0) {
		free(h);
		return nullptr;
	}
	// The version is asked for once per process, by the first open that succeeds. The flag is set
	// before the request, so a failed query is not repeated.
	if (version_asked)
		return h;
	version_asked = true;
	struct fm_api_version v = {};
	// Neither a failed query nor a different version makes the open fail; both are just logged.
	// The three parts are packed into one word for the comparison, so version 2.1.3 would be 2 +
	// 0x100 + 0x30000 = 0x30102.
	if (FM_GetApiVersion(h, &v) != 0) {
		ZEDA_PMD_LOG(ERR, "cannot get API version, error %i (%s)\n\n", errno, strerror(errno));
	} else if ((uint32_t(v.major) | uint32_t(v.minor) << 8 | uint32_t(v.respin) << 16) !=
		   (FM_API_MAJOR | FM_API_MINOR << 8 | FM_API_RESPIN << 16)) {
		ZEDA_PMD_LOG(WARNING, "Compiled against FMD API ver %u.%u.%u\n", FM_API_MAJOR, FM_API_MINOR, FM_API_RESPIN);
		ZEDA_PMD_LOG(WARNING, "Running with FMD API ver %u.%u.%u\n", v.major, v.minor, v.respin);
	}
	return h;
}

void FM_Close(struct fm_handle *h)
{
	if (h == nullptr)
		return;
	ovx_devfile_close(h->fd);
	free(h);
}

struct fm_handle *FM_PCD_Open(struct fm_pcd_open_params *p)
{
	if (p == nullptr || p->fm == nullptr)
		return nullptr;
	struct fm_handle *h = new_handle(FM_H_PCD);
	if (h == nullptr)
		return nullptr;
	char path[30];
	// The PCD device is named after its frame manager: id 0 gives /dev/fm0-pcd.
	snprintf(path, sizeof(path), "%s%s%u-pcd", DEV_PREFIX, DEV_NAME, unsigned(p->fm->id));
	h->id = p->fm->id;
	h->fd = open_dev(path);
	if (h->fd < 0) {
		free(h);
		return nullptr;
	}
	return h;
}

void FM_PCD_Close(struct fm_handle *h)
{
	if (h == nullptr)
		return;
	if (h->fd >= 0)
		ovx_devfile_close(h->fd);
	// Objects may still point at this handle. With -1 their later requests fail, instead of
	// reaching whatever file has been given the old number.
	h->fd = -1;
	// The memory stays allocated while objects refer to it, because deleting or dropping one still
	// reads and lowers owners.
	if (h->owners != 0) {
		printf("\nTrying to delete a previously created pcd handler(owners:%u)!!\n", h->owners);
		fflush(stdout);
		return;
	}
	free(h);
}

uint32_t FM_PCD_Enable(struct fm_handle *h)
{
	return h == nullptr ? FM_LIB_ERROR : request(h->fd, FM_PCD_IOC_ENABLE, nullptr);
}

uint32_t FM_PCD_Disable(struct fm_handle *h)
{
	return h == nullptr ? FM_LIB_ERROR : request(h->fd, FM_PCD_IOC_DISABLE, nullptr);
}

// Wraps an id the kernel already knows and sends nothing. That is why it serves both for objects
// just created and for ids read back from the state file.
struct fm_handle *CreateDevice(struct fm_handle *pcd, uint64_t id)
{
	if (pcd == nullptr)
		return nullptr;
	struct fm_handle *h = new_handle(FM_H_OBJ);
	if (h == nullptr)
		return nullptr;
	h->id = id;
	h->pcd = pcd;
	pcd->owners++;
	return h;
}

uint64_t GetDeviceId(const struct fm_handle *h)
{
	return h != nullptr ? h->id : 0;
}

struct fm_handle *FM_PCD_NetEnvCharacteristicsSet(struct fm_handle *pcd, struct fm_netenv_params *p)
{
	if (pcd == nullptr || p == nullptr)
		return nullptr;
	// The field is an output: the kernel's id comes back in the caller's record and goes into the
	// new handle.
	p->id = 0;
	if (request(pcd->fd, FM_PCD_IOC_NET_ENV_SET, p) != 0)
		return nullptr;
	return CreateDevice(pcd, p->id);
}

/* Sends the id and, on success, frees the handle. */
static uint32_t delete_object(struct fm_handle *h, unsigned long req)
{
	// Handles not made by CreateDevice have no PCD pointer and are refused here.
	if (h == nullptr || h->pcd == nullptr)
		return FM_LIB_ERROR;
	uint64_t id = h->id;
	// On failure the handle stays valid and counted, so the caller still has to dispose of it. On
	// success it is freed, and the caller must clear its own pointer.
	if (request(h->pcd->fd, req, &id) != 0)
		return FM_LIB_ERROR;
	if (h->pcd->owners != 0)
		h->pcd->owners--;
	free(h);
	return 0;
}

uint32_t FM_PCD_NetEnvCharacteristicsDelete(struct fm_handle *h)
{
	return delete_object(h, FM_PCD_IOC_NET_ENV_DELETE);
}

struct fm_handle *FM_PCD_KgSchemeSet(struct fm_handle *pcd, struct fm_kg_scheme_params *p)
{
	if (pcd == nullptr || p == nullptr)
		return nullptr;
	p->id = 0;
	// Changing a scheme needs the handle of the existing one, as its id tells the kernel which
	// scheme is meant.
	if (p->modify && p->id_or_handle.handle == nullptr)
		return nullptr;
	/* Sent on a copy, so the caller's record keeps its handles. */
	struct fm_kg_scheme_params sent = *p;
	// For a new scheme this field holds the relative id the caller chose, which writing an id here
	// would destroy.
	if (p->modify)
		put_id(&sent.id_or_handle, p->id_or_handle.handle);
	if (p->netenv != nullptr)
		put_id(&sent.netenv, p->netenv);
	// next_obj is translated only when the next engine is CC; otherwise it is sent as the caller
	// set it.
	if (p->next_engine == FM_NEXT_ENGINE_CC && p->next_obj != nullptr)
		put_id(&sent.next_obj, p->next_obj);
	if (request(pcd->fd, FM_PCD_IOC_KG_SCHEME_SET, &sent) != 0) {
		ZEDA_PMD_LOG(ERR, "  cannot set kg scheme, error %i (%s)\n\n", errno, strerror(errno));
		return nullptr;
	}
	p->id = sent.id;
	// A changed scheme keeps its handle, so owners does not grow; a new one gets its own handle
	// and is counted.
	if (p->modify) {
		p->id_or_handle.handle->id = sent.id;
		return p->id_or_handle.handle;
	}
	return CreateDevice(pcd, sent.id);
}

uint32_t FM_PCD_KgSchemeDelete(struct fm_handle *h)
{
	const uint32_t r = delete_object(h, FM_PCD_IOC_KG_SCHEME_DELETE);
	if (r != 0)
		ZEDA_PMD_LOG(WARNING, "cannot delete kg scheme, error %i (%s)\n\n", errno, strerror(errno));
	return r;
}

struct fm_handle *FM_PORT_Open(struct fm_port_open_params *p)
{
	if (p == nullptr || p->fm == nullptr)
		return nullptr;
	const char *kind;
	unsigned number = p->port_id;
	switch (p->port_type) {
	case FM_PORT_OH:
		kind = "oh";
		break;
	case FM_PORT_RX_1G:
	case FM_PORT_RX_10G:
		kind = "rx";
		break;
	case FM_PORT_TX_1G:
	case FM_PORT_TX_10G:
		kind = "tx";
		break;
	default:
		return nullptr;
	}
	// Receive port 1 at 10 Gb/s becomes number 7 and opens /dev/fm0-port-rx7 on frame manager 0,
	// while port 1 at 1 Gb/s opens /dev/fm0-port-rx1.
	if (p->port_type == FM_PORT_RX_10G || p->port_type == FM_PORT_TX_10G)
		number += TEN_G_PORT_BASE;
	char path[30];
	snprintf(path, sizeof(path), "%s%s%u-port-%s%d", DEV_PREFIX, DEV_NAME, unsigned(p->fm->id), kind, int(number));
	struct fm_handle *h = new_handle(FM_H_PORT);
	auto *d = static_cast<struct fm_port_desc *>(calloc(1, sizeof(struct fm_port_desc)));
	// One test covers both allocations, since free accepts null.
	if (h == nullptr || d == nullptr) {
		free(h);
		free(d);
		return nullptr;
	}
	h->fd = open_dev(path);
	if (h->fd < 0) {
		free(h);
		free(d);
		return nullptr;
	}
	// Keeps the caller's port id without the 10 Gb/s base, which is used for the device name
	// alone.
	h->id = p->port_id;
	d->port_type = p->port_type;
	d->port_id = p->port_id;
	h->port = d;
	return h;
}

// Releases this process's descriptor and memory and sends no request, so a PCD has to be detached
// beforehand with FM_PORT_DeletePCD.
void FM_PORT_Close(struct fm_handle *h)
{
	if (h == nullptr)
		return;
	ovx_devfile_close(h->fd);
	free(h->port);
	free(h);
}

uint32_t FM_PORT_Disable(struct fm_handle *h)
{
	return h == nullptr ? FM_LIB_ERROR : request(h->fd, FM_PORT_IOC_DISABLE, nullptr);
}

uint32_t FM_PORT_Enable(struct fm_handle *h)
{
	return h == nullptr ? FM_LIB_ERROR : request(h->fd, FM_PORT_IOC_ENABLE, nullptr);
}

/* The KeyGen record's schemes (and the direct one) sent as ids. */
static void kg_ids(const struct fm_port_pcd_kg *kg, struct fm_port_pcd_kg *sent)
{
	*sent = *kg;
	// A missing scheme draws a warning but is still sent, as id 0. The second bound holds the loop
	// to the array when num_schemes is too large.
	for (unsigned i = 0; i < kg->num_schemes && i < FM_KG_MAX_SCHEMES; i++) {
		if (kg->schemes[i] == nullptr)
			ZEDA_PMD_LOG(WARNING, "Scheme:%u not set!!\n", i);
		put_id(&sent->schemes[i], kg->schemes[i]);
	}
	if (kg->direct)
		put_id(&sent->direct_scheme, kg->direct_scheme);
}

/* A sub-record whose first word is a handle, sent with its id there. */
static void first_word_id(void **field, uint64_t *copy, const char *missing)
{
	// A missing sub-record is only warned about: the field stays null and the request still goes
	// out.
	if (*field == nullptr) {
		ZEDA_PMD_LOG(WARNING, "%s", missing);
		return;
	}
	// The field is turned to point at the caller's copy of the id, so that copy has to live until
	// the request has been sent.
	const struct fm_handle *h = *static_cast<struct fm_handle **>(*field);
	*copy = h != nullptr ? h->id : 0;
	*field = copy;
}

uint32_t FM_PORT_SetPCD(struct fm_handle *h, struct fm_port_pcd_params *p)
{
	if (h == nullptr || p == nullptr)
		return FM_LIB_ERROR;
	// A shallow copy takes all the changes, leaving the caller's record with its handles. The
	// locals below back its pointers and so must last until the request at the end.
	struct fm_port_pcd_params sent = *p;
	struct fm_port_pcd_kg kg = {};
	uint64_t cc_id = 0, plcr_id = 0;
	put_id(&sent.netenv, p->netenv);
	// Decides which sub-records are translated. Support 4, which set_port_pcd passes, takes the
	// KeyGen branch and skips the other two; 6 takes all three.
	const uint32_t t = p->support;
	if (t == 5 || t == 6 || t == 8)
		first_word_id(&sent.cc, &cc_id, "Coarse Clasification not set !\n");
	if (t >= 4 && t <= 7) {
		if (p->kg == nullptr) {
			ZEDA_PMD_LOG(WARNING, "KeyGen not set !\n");
		} else {
			kg_ids(p->kg, &kg);
			sent.kg = &kg;
		}
	}
	if (t == 2 || t == 3 || t == 6 || t == 7)
		first_word_id(&sent.plcr, &plcr_id, "Policer not set !\n");
	if (p->h48 != nullptr)
		put_id(&sent.h48, p->h48);
	if (p->h56 != nullptr)
		put_id(&sent.h56, p->h56);
	return request(h->fd, FM_PORT_IOC_SET_PCD, &sent);
}

uint32_t FM_PORT_DeletePCD(struct fm_handle *h)
{
	return h == nullptr ? FM_LIB_ERROR : request(h->fd, FM_PORT_IOC_DELETE_PCD, nullptr);
}

} // extern "C"
