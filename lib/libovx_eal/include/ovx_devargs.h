/*
 * Device arguments: the "-w", "-b" and "--vdev" options and hot-plug
 * requests, one ovx_devargs record each, on the process-local devargs_list
 * (insertion order). A bus's scan walks the list for its own records.
 *
 * The text of a device argument is "[bus:]name[,key=value,...]".
 */
#ifndef OVX_DEVARGS_H
#define OVX_DEVARGS_H

#include <stdio.h>
#include <sys/queue.h>

#include "ovx_common.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ovx_bus;

enum ovx_devtype {
	OVX_DEVTYPE_WHITELISTED_PCI = 0, /* "-w"; hot-plug records too */
	OVX_DEVTYPE_BLACKLISTED_PCI = 1, /* "-b" */
	OVX_DEVTYPE_VIRTUAL = 2,         /* "--vdev" */
};

enum ovx_dev_policy {
	OVX_DEV_WHITELISTED = 0,
	OVX_DEV_BLACKLISTED = 1,
};

/* Room for a device name, its terminating zero included. */
#define OVX_DEV_NAME_MAX_LEN 64

struct ovx_devargs {
	TAILQ_ENTRY(ovx_devargs) next;  /* in devargs_list */
	enum ovx_devtype type;
	enum ovx_dev_policy policy;
	struct ovx_bus *bus;            /* the bus the name belongs to */
	char name[OVX_DEV_NAME_MAX_LEN]; /* at most 63 characters */
	char *args;                     /* heap text after the name's comma ("" when none) */
};

TAILQ_HEAD(ovx_devargs_list, ovx_devargs);

/* Every device argument of the process. */
extern struct ovx_devargs_list devargs_list;

/*
 * Fills bus, name and args of a zeroed record from "[bus:]name[,args]".
 * 0; -EINVAL null argument or name too long; -EFAULT no bus knows the name; -ENOMEM
 * without memory. Failures are printed on standard error.
 */
int ovx_eal_devargs_parse(const char *dev, struct ovx_devargs *da);
/* Parses and appends one device argument of the given type; 0 or -1. */
int ovx_eal_devargs_add(enum ovx_devtype devtype, const char *devargs_str);
/* Appends `da`, replacing a record of the same bus and device name; 0. */
int ovx_eal_devargs_insert(struct ovx_devargs *da);
/* Removes the first record of that bus and device name: 0, or 1 when none. */
int ovx_eal_devargs_remove(const char *busname, const char *devname);
unsigned int ovx_eal_devargs_type_count(enum ovx_devtype devtype);
void ovx_eal_devargs_dump(FILE *f);
/*
 * Splits "name,args" at the first comma into two new heap strings (args ""
 * when there is no comma); 0, or -1 for a null argument or without memory.
 */
int ovx_eal_parse_devargs_str(const char *devargs_str, char **drvname, char **drvargs);

#ifdef __cplusplus
}
#endif

#endif /* OVX_DEVARGS_H */
