/* The framework's version. */
#ifndef OVX_VERSION_H
#define OVX_VERSION_H

#define OVX_VER_NAME "KOVA"
#define OVX_VER_YEAR 17
#define OVX_VER_MONTH 11
#define OVX_VER_MINOR 2

#ifdef __cplusplus
extern "C" {
#endif

/* "KOVA 17.11.2", formatted once. */
const char *ovx_version(void);

#ifdef __cplusplus
}
#endif

#endif
