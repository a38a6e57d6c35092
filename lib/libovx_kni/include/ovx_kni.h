/*
 * The kernel NIC interface: packets between this process and a kernel
 * network interface without a copy. A kernel module behind "/dev/kni" makes
 * one interface per context; the two sides hand each other packet buffers
 * through single-producer, single-consumer FIFOs (ovx_kni_common.h) in
 * memory zones both can see.
 *
 *   ovx_kni_init(8);
 *   struct ovx_kni_conf conf = {};  strcpy(conf.name, "kni0");  conf.mbuf_size = 2048;
 *   struct ovx_kni *kni = ovx_kni_alloc(pool, &conf, NULL);
 *   n = ovx_kni_tx_burst(kni, pkts, n);     // to the kernel interface
 *   n = ovx_kni_rx_burst(kni, pkts, 32);    // what the kernel interface sent
 *   ovx_kni_handle_request(kni);            // MTU, up/down, MAC, promiscuous
 *   ovx_kni_release(kni);  ovx_kni_close();
 *
 *   FIFO      producer -> consumer   slots hold
 *   rx_q      library  -> kernel     IO addresses of buffers to receive
 *   alloc_q   library  -> kernel     IO addresses of empty buffers
 *   tx_q      kernel   -> library    buffers the interface sent (user addresses)
 *   free_q    kernel   -> library    buffers the kernel is done with
 *   req_q     kernel   -> library    the request record
 *   resp_q    library  -> kernel     the request record, answered
 *
 * Each context's bursts run on one lcore per direction; the request call
 * may run on another thread. Calls answer null or -1 on failure and log
 * why under the "KNI: " prefix.
 */
#ifndef OVX_KNI_H
#define OVX_KNI_H

#include <stdint.h>

#include "ovx_common.h"
#include "ovx_kni_common.h"

OVX_EXTERN_C_BEGIN

struct ovx_mbuf;
struct ovx_mempool;
struct ovx_kni;

/* Handlers of the kernel's requests; port_id 0xFFFF for none. */
struct ovx_kni_ops {
	uint16_t port_id;
	int (*change_mtu)(uint16_t port_id, unsigned int new_mtu);
	int (*config_network_if)(uint16_t port_id, uint8_t if_up);
	int (*config_mac_address)(uint16_t port_id, uint8_t mac_addr[]);
	int (*config_promiscusity)(uint16_t port_id, uint8_t to_on);
};

#define OVX_KNI_NO_PORT 0xFFFF

struct ovx_kni_pci_addr {
	uint32_t domain;
	uint8_t bus;
	uint8_t devid;
	uint8_t function;
};

struct ovx_kni_pci_id {
	uint32_t class_id;
	uint16_t vendor_id;
	uint16_t device_id;
	uint16_t subsystem_vendor_id;
	uint16_t subsystem_device_id;
};

struct ovx_kni_conf {
	char name[OVX_KNI_NAMESIZE];
	uint32_t core_id;
	uint16_t group_id;
	unsigned mbuf_size;
	struct ovx_kni_pci_addr addr;
	struct ovx_kni_pci_id id;
	uint8_t force_bind : 1;
	uint8_t mac_addr[6];
	uint16_t mtu;
};

/* Reserves room for max_kni_ifaces contexts and opens "/dev/kni". */
void ovx_kni_init(unsigned int max_kni_ifaces);

/* A new context and its kernel interface, or null. */
struct ovx_kni *ovx_kni_alloc(struct ovx_mempool *pktmbuf_pool, const struct ovx_kni_conf *conf,
			      struct ovx_kni_ops *ops);

/* Removes the kernel interface and frees every buffer it held; 0 or -1. */
int ovx_kni_release(struct ovx_kni *kni);

/* Serves at most one pending request of the kernel; 0, or -1 (or -EINVAL
 * for an unknown request). */
int ovx_kni_handle_request(struct ovx_kni *kni);

/* Gives up to num buffers to the kernel interface; the number taken (the
 * rest stay the caller's). Also frees what the kernel is done with. */
unsigned ovx_kni_tx_burst(struct ovx_kni *kni, struct ovx_mbuf **mbufs, unsigned num);

/* Takes up to num buffers the kernel interface sent; refills the kernel
 * with empty buffers when it took any. */
unsigned ovx_kni_rx_burst(struct ovx_kni *kni, struct ovx_mbuf **mbufs, unsigned num);

/* The context in use of that name (first 32 bytes), or null. */
struct ovx_kni *ovx_kni_get(const char *name);
const char *ovx_kni_get_name(const struct ovx_kni *kni);

/* 0, or -1 for a null argument or handlers already registered. */
int ovx_kni_register_handlers(struct ovx_kni *kni, struct ovx_kni_ops *ops);
/* Clears every handler and the port (0); -1 for null. */
int ovx_kni_unregister_handlers(struct ovx_kni *kni);

/* Closes "/dev/kni". */
void ovx_kni_close(void);

OVX_EXTERN_C_END

#endif /* OVX_KNI_H */
