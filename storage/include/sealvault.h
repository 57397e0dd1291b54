/* sealvault: sealed per-store state under the user's local application data.
 * Every function returns SVLT_OK or one of the SVLT_E_ codes below.
 * svlt_probe_root_absent answers SVLT_OK when the root is absent and
 * SVLT_E_CONFLICT when it is present, or another code when it cannot tell. */
#ifndef SEALVAULT_H
#define SEALVAULT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SVLT_CALL __stdcall

/* A result owned by the library. Pass an all-zero record to svlt_execute and
 * hand a filled one back to svlt_buffer_free exactly once. */
typedef struct svlt_buffer {
  uint64_t handle;
  const uint8_t* data;
  uint64_t len;
} svlt_buffer;

/* Return codes. */
enum {
  SVLT_OK = 0,
  SVLT_E_INVALID_ARGUMENT = 1, /* a null, oversized or malformed argument; nothing was done */
  SVLT_E_IO = 2,               /* the file system or a platform call failed */
  SVLT_E_BUSY = 3,             /* another request holds the store */
  SVLT_E_NOT_FOUND = 4,        /* no such store */
  SVLT_E_INTEGRITY = 5,        /* stored data failed a check, or the store belongs to someone else */
  SVLT_E_CONFLICT = 6,         /* the request contradicts the store's state */
  SVLT_E_WIPED = 7             /* the store was wiped */
};

enum {
  SVLT_OP_OPEN_OR_CREATE = 1,
  SVLT_OP_COMMIT_STATE = 2,
  SVLT_OP_PUT_CACHE = 3,
  SVLT_OP_CLEAR_CACHE = 4,
  SVLT_OP_WIPE = 5,
  SVLT_OP_OPEN_EXISTING = 7
};

int32_t SVLT_CALL svlt_abi_version(void);
int32_t SVLT_CALL svlt_execute(uint32_t op, const uint8_t* id, uint64_t id_len, int64_t p1, int64_t p2, int64_t p3,
                               const uint8_t* payload, uint64_t payload_len, svlt_buffer* out);
int32_t SVLT_CALL svlt_buffer_free(svlt_buffer* buf);
int32_t SVLT_CALL svlt_probe_root_absent(void);

typedef int32_t(SVLT_CALL* svlt_abi_version_fn)(void);
typedef int32_t(SVLT_CALL* svlt_execute_fn)(uint32_t, const uint8_t*, uint64_t, int64_t, int64_t, int64_t,
                                            const uint8_t*, uint64_t, svlt_buffer*);
typedef int32_t(SVLT_CALL* svlt_buffer_free_fn)(svlt_buffer*);
typedef int32_t(SVLT_CALL* svlt_probe_root_absent_fn)(void);

#ifdef __cplusplus
}
#endif

#endif /* SEALVAULT_H */
