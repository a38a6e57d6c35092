/* String helpers. */
#ifndef OVX_STRING_FNS_H
#define OVX_STRING_FNS_H

#include <stddef.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

/*
 * Splits `string` in place at `delim`: every delimiter met becomes a zero
 * byte and the start of each token is stored in `tokens`. Stops after
 * `maxtokens` tokens have started (the last keeps any later delimiters),
 * after `stringlen` characters or at the terminating zero. The number of
 * tokens, or -1 (errno EINVAL) for a null string or token array.
 */
int ovx_strsplit(char *string, int stringlen, char **tokens, int maxtokens, char delim);

/* Copies at most size - 1 bytes and always terminates (size > 0);
 * returns strlen(src), so truncation shows as a result >= size. */
size_t ovx_strlcpy(char *dst, const char *src, size_t size);

OVX_EXTERN_C_END

#endif /* OVX_STRING_FNS_H */
