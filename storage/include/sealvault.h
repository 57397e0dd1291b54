/* sealvault: sealed per-store state under the user's local application data.
 * Every function returns 0 on success or an error code:
 *   1 invalid argument, 2 I/O failure, 3 busy, 4 not found, 5 integrity,
 *   6 conflict, 7 wiped.
 * svlt_probe_root_absent answers 0 (absent) or 6 (present) instead. */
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
