/* Buffer dumps for debugging. */
#ifndef OVX_HEXDUMP_H
#define OVX_HEXDUMP_H

#include <stdio.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

/* 16 bytes per line: offset, hex bytes, printable characters. */
void ovx_hexdump(FILE *f, const char *title, const void *buf, unsigned int len);
/* All bytes on one line as "xx:xx:...". */
void ovx_memdump(FILE *f, const char *title, const void *buf, unsigned int len);

OVX_EXTERN_C_END

#endif /* OVX_HEXDUMP_H */
