/* Frame-manager interface discovery and the network configuration table (fman.h). */
#include "fman.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fman_regs.h"
#include "ovx_byteorder.h"
#include "ovx_debug.h"
#include "ovx_devfile.h"
#include "ovx_io.h"
#include "zeda_log.h"

struct fman_if *fman_if_list;
int fman_ccsr_map_fd = -1;
uint16_t fman_ip_rev;
uint32_t fman_dealloc_bufs_mask_hi;
uint32_t fman_dealloc_bufs_mask_lo;
struct netcfg_table *netcfg;
int skfd = -1;

namespace {

/* The value at cell i of a property: na cells read as one number; false
 * when they do not lie inside the property. */
bool cell_value(const void *prop, size_t len, size_t i, uint32_t na, uint64_t *out)
{
	if (na == 0 || na > 2 || (i + na) * 4 > len)
		return false;
	const uint8_t *p = static_cast<const uint8_t *>(prop) + 4 * i;
	uint64_t v = 0;
	for (uint32_t c = 0; c < na; c++) {
		uint32_t w;
		memcpy(&w, p + 4 * c, 4);
		v = (v << 32) | ovx_be_to_cpu_32(w);
	}
	*out = v;
	return true;
}

/* The node named by a 4-byte phandle property, or null. */
const of_node *by_phandle(const void *prop, size_t len, size_t i)
{
	if (len < 4 * (i + 1))
		return nullptr;
	uint32_t ph;
	memcpy(&ph, static_cast<const uint8_t *>(prop) + 4 * i, 4);
	return of_find_node_by_phandle(ph);
}

void *map_block(uint64_t pa, uint64_t size)
{
	return ovx_devfile_mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fman_ccsr_map_fd,
				static_cast<off_t>(pa));
}

void free_pools(fman_if *i)
{
	while (i->bpool_list != nullptr) {
		fman_if_pool *p = i->bpool_list;
		i->bpool_list = p->next;
		free(p);
	}
}

void unmap_blocks(fman_if *i)
{
	if (i->ccsr_map != nullptr && ovx_devfile_munmap(i->ccsr_map, i->ccsr_size) != 0)
		fprintf(stderr, "%s:%d:%s(): munmap() = %d (%s)\n", __FILE__, __LINE__, "fman_finish", -errno,
			strerror(errno));
	if (i->bmi_map != nullptr && ovx_devfile_munmap(i->bmi_map, i->regs_size) != 0)
		fprintf(stderr, "%s:%d:%s(): munmap() = %d (%s)\n", __FILE__, __LINE__, "fman_finish", -errno,
			strerror(errno));
	i->ccsr_map = i->bmi_map = nullptr;
}

/* The FMan's IP revision into fman_ip_rev; 0 or -6. */
int read_ip_rev(const of_node *fman)
{
	uint64_t size = 0;
	const uint32_t *reg = of_get_address(fman, 0, &size, nullptr);
	if (reg == nullptr) {
		printf("ERR:of_get_address cannot return fman address\n");
		fflush(stdout);
		return -ENXIO;
	}
	const uint64_t pa = of_translate_address(fman, reg);
	if (pa == 0) {
		printf("ERR:of_translate_address failed\n");
		fflush(stdout);
		return -ENXIO;
	}
	void *ccsr = map_block(pa, size);
	if (ccsr == MAP_FAILED) {
		printf("ERR:Can not map FMan ccsr base");
		fflush(stdout);
		return -ENXIO;
	}
	uint32_t rev = 0;
	if (size >= FMAN_IP_REV_1 + 4)
		rev = ovx_be_to_cpu_32(ovx_io_read32(OVX_PTR_ADD(ccsr, FMAN_IP_REV_1)));
	fman_ip_rev = static_cast<uint16_t>((rev >> FMAN_IP_REV_1_MAJOR_SHIFT) & FMAN_IP_REV_1_MAJOR_MASK);
	if (ovx_devfile_munmap(ccsr, size) != 0) {
		printf("ERR:munmap() of FMan ccsr failed");
		fflush(stdout);
	}
	return size >= FMAN_IP_REV_1 + 4 ? 0 : -ENXIO;
}

/* Fills the MAC type and flags from M's compatible; 0 or -EINVAL. */
int mac_type(fman_if *i, const of_node *mac)
{
	if (of_device_is_compatible(mac, "kyr,fman-1g-mac")) {
		i->mac_type = FMAN_IF_MAC_1G;
		return 0;
	}
	if (of_device_is_compatible(mac, "kyr,fman-10g-mac")) {
		i->mac_type = FMAN_IF_MAC_10G;
		return 0;
	}
	if (!of_device_is_compatible(mac, "kyr,fman-memac"))
		return -ENOENT;
	i->is_memac = 1;
	size_t len = 0;
	const char *phy = static_cast<const char *>(of_get_property(mac, "phy-connection-type", &len));
	if (phy == nullptr) {
		printf("memac: unknown MII type assuming 1G\n");
		fflush(stdout);
		i->mac_type = FMAN_IF_MAC_1G;
		return 0;
	}
	/* Only the bytes read, as one string. */
	char type[OF_PROPERTY_MAX + 1];
	memcpy(type, phy, len);
	type[len] = '\0';
	if (strstr(type, "sgmii") != nullptr) {
		i->mac_type = FMAN_IF_MAC_1G;
	} else if (strstr(type, "rgmii") != nullptr) {
		i->mac_type = FMAN_IF_MAC_1G;
		i->is_rgmii = 1;
	} else if (strstr(type, "xgmii") != nullptr) {
		i->mac_type = FMAN_IF_MAC_10G;
	} else {
		/* Type 0 is an offline port, which a MAC never is. */
		ZEDA_LOG(ERR, "%s: unknown MII type %s\n(%d)\n", mac->path, type, errno);
		return -EINVAL;
	}
	return 0;
}

/* A (FQID, 1) pair of pairs: the first and the second FQID. */
int fq_pair(const of_node *d, const char *name, uint32_t na, uint32_t *first, uint32_t *second)
{
	size_t len = 0;
	const void *p = of_get_property(d, name, &len);
	if (p == nullptr) {
		ZEDA_LOG(ERR, "%s: no %s\n(%d)\n", d->path, name, errno);
		return -EINVAL;
	}
	uint64_t a, an, b, bn;
	if (len != 16 || !cell_value(p, len, 0, na, &a) || !cell_value(p, len, 1, na, &an) ||
	    !cell_value(p, len, 2, na, &b) || !cell_value(p, len, 3, na, &bn) || an != 1 || bn != 1) {
		ZEDA_LOG(ERR, "%s: bad %s\n(%d)\n", d->path, name, errno);
		return -EINVAL;
	}
	*first = static_cast<uint32_t>(a);
	*second = static_cast<uint32_t>(b);
	return 0;
}

int read_pools(fman_if *i, const of_node *d, uint32_t na)
{
	size_t len = 0;
	const void *list = of_get_property(d, "kyr,bman-buffer-pools", &len);
	if (list == nullptr) {
		ZEDA_LOG(ERR, "%s: no kyr,bman-buffer-pools\n(%d)\n", d->path, errno);
		return -EINVAL;
	}
	if (len == 0 || len % 4 != 0) {
		ZEDA_LOG(ERR, "%s: bad kyr,bman-buffer-pools\n(%d)\n", d->path, errno);
		return -EINVAL;
	}
	fman_if_pool **tail = &i->bpool_list;
	for (size_t k = 0; k < len / 4; k++) {
		fman_if_pool *p = static_cast<fman_if_pool *>(calloc(1, sizeof(*p)));
		if (p == nullptr) {
			ZEDA_LOG(ERR, "malloc(%zu)\n(%d)\n", sizeof(*p), errno);
			return -ENOMEM;
		}
		*tail = p;
		tail = &p->next;
		const of_node *pn = by_phandle(list, len, k);
		if (pn == nullptr) {
			ZEDA_LOG(ERR, "%s: bad kyr,bman-buffer-pools\n(%d)\n", d->path, errno);
			return -ENXIO;
		}
		size_t blen = 0;
		const void *bpid = of_get_property(pn, "kyr,bpid", &blen);
		if (bpid == nullptr) {
			ZEDA_LOG(ERR, "%s: no kyr,bpid\n(%d)\n", pn->path, errno);
			return -EINVAL;
		}
		uint64_t v;
		if (blen != 4 || !cell_value(bpid, blen, 0, na, &v)) {
			ZEDA_LOG(ERR, "%s: bad kyr,bpid\n(%d)\n", pn->path, errno);
			return -EINVAL;
		}
		p->bpid = static_cast<uint32_t>(v);
		size_t clen = 0;
		const void *cfg = of_get_property(pn, "kyr,bpool-cfg", &clen);
		if (cfg == nullptr)
			cfg = of_get_property(pn, "kyr,bpool-ethernet-cfg", &clen);
		if (cfg == nullptr)
			continue;
		uint64_t c[6];
		bool ok = clen == 24;
		for (size_t k2 = 0; k2 < 6 && ok; k2++)
			ok = cell_value(cfg, clen, k2, 1, &c[k2]);
		if (!ok) {
			ZEDA_LOG(ERR, "%s: bad kyr,bpool-cfg\n(%d)\n", pn->path, errno);
			return -EINVAL;
		}
		p->count = c[0] << 32 | c[1];
		p->size = c[2] << 32 | c[3];
		p->addr = c[4] << 32 | c[5];
	}
	return 0;
}

/* Maps entry 0 of node's "reg"; 0 or a negative errno. */
int map_reg(const of_node *node, const of_node *named, void **map, uint64_t *size, uint64_t *addr)
{
	const uint32_t *reg = of_get_address(node, 0, size, nullptr);
	if (reg == nullptr) {
		ZEDA_LOG(ERR, "of_get_address(%s)\n(%d)\n", named->path, errno);
		return -EINVAL;
	}
	const uint64_t pa = of_translate_address(node, reg);
	if (pa == 0) {
		ZEDA_LOG(ERR, "of_translate_address(%s, %p)\n(%d)\n", named->path, static_cast<const void *>(reg),
			 errno);
		return -EINVAL;
	}
	void *m = map_block(pa, *size);
	if (m == MAP_FAILED) {
		const int err = errno;
		ZEDA_LOG(ERR, "mmap(0x%lx)\n(%d)\n", static_cast<unsigned long>(pa), err);
		return -err;
	}
	*map = m;
	if (addr != nullptr) {
		const uint32_t na = of_n_addr_cells(node);
		uint64_t a = 0;
		for (uint32_t c = 0; c < na; c++)
			a = (a << 32) | ovx_be_to_cpu_32(reg[c]);
		*addr = a;
	}
	return 0;
}

int if_init(fman_if *i, const of_node *d)
{
	memcpy(i->node_path, d->path, sizeof(i->node_path));
	size_t len = 0;
	const void *macph = of_get_property(d, "kyr,fman-mac", &len);
	if (macph == nullptr) {
		ZEDA_LOG(ERR, "%s: no %s\n(%d)\n", d->path, "kyr,fman-mac", errno);
		return -EINVAL;
	}
	const of_node *mac = len == 4 ? by_phandle(macph, len, 0) : nullptr;
	if (mac == nullptr) {
		ZEDA_LOG(ERR, "%s: bad 'kyr,fman-mac\n(%d)\n", d->path, errno);
		return -ENXIO;
	}
	uint64_t mac_addr = 0;
	int ret = map_reg(mac, mac, &i->ccsr_map, &i->ccsr_size, &mac_addr);
	if (ret < 0)
		return ret;
	i->regs_size = i->ccsr_size;

	const of_node *fman = of_get_parent(mac);
	if (fman == nullptr) {
		ZEDA_LOG(ERR, "of_get_parent(%s)\n(%d)\n", mac->path, errno);
		return -ENXIO;
	}
	const void *cidx = of_get_property(fman, "cell-index", &len);
	uint64_t v;
	if (cidx == nullptr || !cell_value(cidx, len, 0, 1, &v) || len != 4) {
		ZEDA_LOG(ERR, "%s: no cell-index)\n(%d)\n", fman->path, errno);
		return -ENXIO;
	}
	i->fman_idx = static_cast<uint8_t>(v);
	if (read_ip_rev(fman) < 0) {
		ZEDA_LOG(ERR, "%s: ip_rev is not available\n(%d)\n", fman->path, errno);
		return -ENXIO;
	}
	fman_dealloc_bufs_mask_hi = fman_ip_rev >= FMAN_V3_DEALLOC_REV ? FMAN_DEALLOC_BUFS_MASK_HI : 0;
	fman_dealloc_bufs_mask_lo = fman_ip_rev >= FMAN_V3_DEALLOC_REV ? FMAN_DEALLOC_BUFS_MASK_LO : 0;

	ret = mac_type(i, mac);
	if (ret == -ENOENT) {
		ZEDA_LOG(ERR, "%s: unknown MAC type\n(%d)\n", mac->path, errno);
		return -EINVAL;
	}
	if (ret < 0)
		return ret;
	if (mac_addr < FMAN_MAC_BASE || (mac_addr - FMAN_MAC_BASE) % FMAN_MAC_STEP != 0 ||
	    (mac_addr - FMAN_MAC_BASE) / FMAN_MAC_STEP >= FMAN_MAC_MAX_INDEX) {
		ZEDA_LOG(ERR, "Invalid register address: %lx(%d)\n", static_cast<unsigned long>(mac_addr), errno);
		return -EINVAL;
	}
	i->mac_idx = static_cast<uint8_t>((mac_addr - FMAN_MAC_BASE) / FMAN_MAC_STEP + 1);

	const void *lmac = of_get_property(mac, "local-mac-address", &len);
	if (lmac == nullptr || len < 6) {
		ZEDA_LOG(ERR, "%s: no local-mac-address\n(%d)\n", mac->path, errno);
		return -EINVAL;
	}
	memcpy(i->mac_addr, lmac, 6);

	const void *ports = of_get_property(mac, "kyr,port-handles", &len);
	if (ports == nullptr)
		ports = of_get_property(mac, "kyr,fman-ports", &len);
	if (ports == nullptr || len != 8) {
		ZEDA_LOG(ERR, "%s: no kyr,port-handles\n(%d)\n", mac->path, errno);
		return -EINVAL;
	}
	const of_node *tx = by_phandle(ports, len, 1);
	if (tx == nullptr) {
		ZEDA_LOG(ERR, "%s: bad kyr,port-handle[1]\n(%d)\n", mac->path, errno);
		return -ENXIO;
	}
	size_t chlen = 0;
	const void *ch = of_get_property(tx, "kyr,qman-channel-id", &chlen);
	if (ch == nullptr) {
		ZEDA_LOG(ERR, "%s: no kyr-qman-channel-id\n(%d)\n", tx->path, errno);
		return -EINVAL;
	}
	const of_node *rx = by_phandle(ports, len, 0);
	if (rx == nullptr) {
		ZEDA_LOG(ERR, "%s: bad kyr,port-handle[0]\n(%d)\n", mac->path, errno);
		return -ENXIO;
	}
	ret = map_reg(rx, mac, &i->bmi_map, &i->regs_size, nullptr);
	if (ret < 0)
		return ret;
	const uint32_t na = of_n_addr_cells(mac);
	if (chlen != 4 || !cell_value(ch, chlen, 0, na, &v)) {
		ZEDA_LOG(ERR, "%s: bad kyr,qman-channel-id\n(%d)\n", tx->path, errno);
		return -EINVAL;
	}
	i->tx_channel_id = static_cast<uint16_t>(v);
	ret = fq_pair(d, "kyr,qman-frame-queues-rx", na, &i->fqid_rx_err, &i->fqid_rx_def);
	if (ret == 0)
		ret = fq_pair(d, "kyr,qman-frame-queues-tx", na, &i->fqid_tx_err, &i->fqid_tx_confirm);
	if (ret == 0)
		ret = read_pools(i, d, na);
	if (ret < 0)
		return ret;
	ZEDA_LOG(DEBUG, "Found %s, Tx Channel = %x, FMAN = %x,Port ID = %x\n", d->path, i->tx_channel_id,
		 i->fman_idx, i->mac_idx);
	return 0;
}

void disable_mac(const fman_if *i)
{
	if (i->ccsr_map == nullptr)
		return;
	if (i->mac_type == FMAN_IF_MAC_1G && !i->is_memac) {
		volatile void *cfg = OVX_PTR_ADD(i->ccsr_map, DTSEC_MACCFG1);
		const uint32_t v = ovx_be_to_cpu_32(ovx_io_read32(cfg));
		ovx_io_write32(cfg, ovx_cpu_to_be_32(v & ~static_cast<uint32_t>(DTSEC_MACCFG1_DISABLE)));
	} else {
		volatile void *cmd = OVX_PTR_ADD(i->ccsr_map, MAC_COMMAND_CONFIG);
		const uint32_t v = ovx_be_to_cpu_32(ovx_io_read32(cmd));
		ovx_io_write32(cmd, ovx_cpu_to_be_32(v & ~static_cast<uint32_t>(MEMAC_CMD_DISABLE)));
	}
}

} // namespace

int fman_init(void)
{
	if (fman_ccsr_map_fd >= 0)
		return 0;
	fman_ccsr_map_fd = ovx_devfile_open("/dev/mem", O_RDWR | O_CLOEXEC);
	if (fman_ccsr_map_fd < 0) {
		ZEDA_LOG(ERR, "Unable to open (/dev/mem)\n");
		return -errno;
	}
	fman_if **tail = &fman_if_list;
	while (*tail != nullptr)
		tail = &(*tail)->next;
	for (const of_node *d = of_find_compatible_node(nullptr, nullptr, "kyr,zedp-ethernet-init"); d != nullptr;
	     d = of_find_compatible_node(d, nullptr, "kyr,zedp-ethernet-init")) {
		if (!of_device_is_available(d))
			continue;
		fman_if *i = static_cast<fman_if *>(calloc(1, sizeof(*i)));
		if (i == nullptr) {
			ZEDA_LOG(ERR, "malloc(%zu)\n(%d)\n", sizeof(*i), errno);
			fman_finish();
			return -ENOMEM;
		}
		const int ret = if_init(i, d);
		if (ret < 0) {
			ZEDA_LOG(ERR, "if_init(%s)\n(%d)\n", d->path, errno);
			unmap_blocks(i);
			free_pools(i);
			free(i);
			fman_finish();
			return ret;
		}
		*tail = i;
		tail = &i->next;
	}
	return 0;
}

void fman_finish(void)
{
	if (fman_ccsr_map_fd < 0)
		ovx_panic("fman_finish() without discovery\n");
	while (fman_if_list != nullptr) {
		fman_if *i = fman_if_list;
		disable_mac(i);
		unmap_blocks(i);
		printf("Tearing down %s\n", i->node_path);
		fman_if_list = i->next;
		free_pools(i);
		free(i);
	}
	ovx_devfile_close(fman_ccsr_map_fd);
	fman_ccsr_map_fd = -1;
}

struct netcfg_table *netcfg_acquire(void)
{
	skfd = socket(AF_PACKET, SOCK_RAW, 0);
	if (skfd < 0) {
		fprintf(stderr, "%s: %s(): open(SOCK_RAW): %s\n", program_invocation_short_name, "netcfg_acquire",
			strerror(errno));
		return nullptr;
	}
	if (fman_init() != 0) {
		ZEDA_LOG(ERR, "FMAN driver init failed (%d)\n", errno);
		close(skfd);
		skfd = -1;
		return nullptr;
	}
	/* Counted in full: the table's 8-bit count must not wrap. */
	uint32_t n = 0;
	for (const fman_if *i = fman_if_list; i != nullptr; i = i->next)
		n++;
	if (n == 0) {
		ZEDA_LOG(ERR, "FMAN ports not available\n");
		return nullptr;
	}
	if (n > UINT8_MAX) {
		ZEDA_LOG(ERR, "Too many FMAN ports (%u, at most %u)\n", n, UINT8_MAX);
		return nullptr;
	}
	auto *t = static_cast<netcfg_table *>(calloc(1, sizeof(netcfg_table) + n * sizeof(netcfg_port)));
	if (t == nullptr) {
		ZEDA_LOG(ERR, "Unable to allocat mem for netcfg\n");
		return nullptr;
	}
	t->num_ethports = static_cast<uint8_t>(n);
	uint32_t k = 0;
	for (fman_if *i = fman_if_list; i != nullptr; i = i->next, k++) {
		t->port_cfg[k].rx_def = i->fqid_rx_def;
		t->port_cfg[k].fman_if = i;
	}
	netcfg = t;
	return t;
}

void netcfg_release(struct netcfg_table *table)
{
	free(table);
	if (netcfg == table)
		netcfg = nullptr;
	if (skfd >= 0) {
		close(skfd);
		skfd = -1;
	}
}
