/* In-place string splitting and bounded copy. */
#include <errno.h>
#include <string.h>

#include "ovx_string_fns.h"

extern "C" {

// Cuts string in place, so the tokens point into the caller's buffer and last only as long as it
// does; adjacent delimiters yield empty tokens.
int ovx_strsplit(char *string, int stringlen, char **tokens, int maxtokens, char delim)
{
	if (string == nullptr || tokens == nullptr) {
		errno = EINVAL;
		return -1;
	}
	if (stringlen <= 0 || maxtokens <= 0 || *string == '\0')
		return 0;

	int tok = 0;
	bool starts = true;
	// The loop ends once the last allowed token starts, so that token keeps the rest uncut:
	// "a/b/c" with maxtokens 2 gives "a" and "b/c".
	for (int i = 0; i < stringlen && string[i] != '\0' && tok < maxtokens; i++) {
		if (starts) {
			starts = false;
			tokens[tok++] = &string[i];
		}
		if (string[i] == delim) {
			string[i] = '\0';
			starts = true;
		}
	}
	return tok;
}

// Returns the length of src, not of the copy, so a result of size or more means truncation; size 0
// writes nothing.
size_t ovx_strlcpy(char *dst, const char *src, size_t size)
{
	size_t len = strlen(src);
	if (size != 0) {
		size_t n = len < size - 1 ? len : size - 1;
		memcpy(dst, src, n);
		dst[n] = '\0';
	}
	return len;
}

} // extern "C"
