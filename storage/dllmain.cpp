// The four exported functions of sealvault.dll. Nothing but a return code
// leaves them: every failure inside becomes a code.
#include <windows.h>

#include "buffer_table.h"
#include "request_dispatch.h"
#include "sealvault.h"

namespace {

using zolmen::matrix_rust_platform::BufferTable;

// Lives as long as the library is loaded; its destruction at unload zeroes
// every result the caller never freed.
BufferTable g_buffers;

}  // namespace

extern "C" {

int32_t SVLT_CALL svlt_abi_version(void) { return 1; }  // the interface version, not a code

int32_t SVLT_CALL svlt_execute(uint32_t op, const uint8_t* id, uint64_t id_len, int64_t p1, int64_t p2, int64_t p3,
                               const uint8_t* payload, uint64_t payload_len, svlt_buffer* out) {
  zolmen::matrix_rust_platform::RequestArgs args;
  args.op = op;
  args.id = id;
  args.id_len = id_len;
  args.p1 = p1;
  args.p2 = p2;
  args.p3 = p3;
  args.payload = payload;
  args.payload_len = payload_len;
  args.out = out;
  return zolmen::matrix_rust_platform::execute_request(g_buffers, args, out);
}

int32_t SVLT_CALL svlt_buffer_free(svlt_buffer* buf) { return g_buffers.free(buf); }

int32_t SVLT_CALL svlt_probe_root_absent(void) { return zolmen::matrix_rust_platform::probe_root_code(); }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // No per-thread state: thread notifications would only cost time.
  if (reason == DLL_PROCESS_ATTACH) ::DisableThreadLibraryCalls(instance);
  return TRUE;
}

}  // extern "C"
