/*
 * Rewrites slots in the running program's own import address table. It resolves the real export
 * first, then walks every imported module's thunk array and replaces each slot holding that
 * address, whichever module's descriptor it sits under. Calls made through the table then reach
 * the replacement.
 */
#include "import_redirect.h"

#include <windows.h>

#include <cstdint>

namespace zolmen::test_support {

void* RedirectImport(const wchar_t* module, const char* function, void* replacement) noexcept {
  const HMODULE exporter = ::GetModuleHandleW(module);
  void* real = exporter == nullptr ? nullptr : reinterpret_cast<void*>(::GetProcAddress(exporter, function));
  // A module that is not loaded, or a function it does not export, gives null before the table is
  // touched.
  if (real == nullptr) return nullptr;

  auto* base = reinterpret_cast<std::uint8_t*>(::GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.Size == 0) return nullptr;

  bool found = false;
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name != 0;
       ++entry) {
    for (auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk); slot->u1.Function != 0; ++slot) {
      // The loader wrote the resolved address here, forwarders followed.
      if (reinterpret_cast<void*>(slot->u1.Function) != real) continue;
      DWORD old_protection = 0;
      // The slot is made writable only for this one write, and its old protection is put back; a
      // slot whose protection cannot change is skipped.
      if (!::VirtualProtect(&slot->u1.Function, sizeof(slot->u1.Function), PAGE_READWRITE, &old_protection)) continue;
      slot->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      ::VirtualProtect(&slot->u1.Function, sizeof(slot->u1.Function), old_protection, &old_protection);
      found = true;
    }
  }
  // Null also when no slot held the real address.
  return found ? real : nullptr;
}

}  // namespace zolmen::test_support
