/*
 * The commands every object has (open, close, enable, disable, reset, is
 * enabled, destroy, API version): one body each, and the definitions that
 * give every object type its own names. Open returns the token of the
 * header; destroy addresses the container.
 */
#ifndef MC_OBJ_H
#define MC_OBJ_H

#include "mc_sys.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The shared bodies, by object type code. */
int mc_obj_open(struct mc_io *mc_io, uint8_t type, uint32_t cmd_flags, int id, uint16_t *token);
/* Takes a finished command id instead of a type code, which is why one body serves close, enable,
   disable and reset. It returns just the error code, since nothing is read from the response. */
int mc_obj_simple(struct mc_io *mc_io, uint16_t cmd_id, uint32_t cmd_flags, uint16_t token);
/* Sets *en to 0 or 1 from a single response bit, and leaves it alone when the command fails. */
int mc_obj_is_enabled(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int *en);
/* The type picks the command id and `id` names the object within the container, so the object's
   own token is not needed. */
int mc_obj_destroy(struct mc_io *mc_io, uint8_t type, uint16_t dprc_token, uint32_t cmd_flags, uint32_t id);
/* Sent with token 0, so it works without an open object. Both outputs are written on success and
   neither on failure. */
int mc_obj_api_version(struct mc_io *mc_io, uint8_t type, uint32_t cmd_flags, uint16_t *major, uint16_t *minor);
/* A create whose request is packed by the caller; the new id on 0. */
int mc_obj_create(struct mc_io *mc_io, struct mc_command *cmd, uint32_t *obj_id);

#ifdef __cplusplus
}
#endif

/* Expand at file scope in a C++ source, once per object in the program, since these are full
   external definitions. `obj` is pasted into the names: dpseci gives dpseci_open, dpseci_close and
   so on, so it must be a plain identifier. The MC_CMDID_ names are not defined in this header, so
   the expanding source has to bring them in. If it also includes the object's own header, a
   prototype that has drifted from these definitions fails to compile, because functions with C
   linkage cannot be overloaded. */
#define MC_OBJ_COMMON_DEFINE(obj, type)                                                                   \
	extern "C" int obj##_open(struct mc_io *mc_io, uint32_t cmd_flags, int id, uint16_t *token)     \
	{                                                                                                 \
		return mc_obj_open(mc_io, type, cmd_flags, id, token);                                    \
	}                                                                                                 \
	extern "C" int obj##_close(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token)             \
	{                                                                                                 \
		return mc_obj_simple(mc_io, MC_CMDID_CLOSE, cmd_flags, token);                            \
	}                                                                                                 \
	extern "C" int obj##_enable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token)            \
	{                                                                                                 \
		return mc_obj_simple(mc_io, MC_CMDID_ENABLE, cmd_flags, token);                           \
	}                                                                                                 \
	extern "C" int obj##_disable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token)           \
	{                                                                                                 \
		return mc_obj_simple(mc_io, MC_CMDID_DISABLE, cmd_flags, token);                          \
	}                                                                                                 \
	extern "C" int obj##_reset(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token)             \
	{                                                                                                 \
		return mc_obj_simple(mc_io, MC_CMDID_RESET, cmd_flags, token);                            \
	}                                                                                                 \
	extern "C" int obj##_is_enabled(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int *en) \
	{                                                                                                 \
		return mc_obj_is_enabled(mc_io, cmd_flags, token, en);                                    \
	}                                                                                                 \
	extern "C" int obj##_destroy(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags,      \
				     uint32_t object_id)                                                  \
	{                                                                                                 \
		return mc_obj_destroy(mc_io, type, dprc_token, cmd_flags, object_id);                     \
	}

/* Kept apart from MC_OBJ_COMMON_DEFINE, so a source that wants the version query expands both. The
   same rules hold: C++ source, file scope, once per object. */
#define MC_OBJ_API_VERSION_DEFINE(obj, type)                                                        \
	extern "C" int obj##_get_api_version(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t *major, \
					     uint16_t *minor)                                           \
	{                                                                                           \
		return mc_obj_api_version(mc_io, type, cmd_flags, major, minor);                    \
	}

#endif /* MC_OBJ_H */
