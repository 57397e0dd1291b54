// The freed-memory check: replaced global allocation functions, a redirected
// LocalFree, and the scan that both run before a block goes back.
#include "freed_memory_check.h"

#include <windows.h>
#include <dbghelp.h>
#include <malloc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <utility>

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

#include "failing_allocations.h"
#include "import_redirect.h"

namespace zolmen::test_support {
// The check's own machinery; frames in it are left out of a finding's call site.
namespace freed_memory_detail {
namespace {

// Checks that no block released through operator delete or LocalFree still holds watched bytes.
// The replaced global allocation functions sit on malloc, so `_msize` gives each block's size, and
// the redirected LocalFree gets its size from LocalSize. Just before each release, CheckBlock
// scans the block for every marker under one lock on a zero-initialised global state, and records
// a finding with a stack trace. FreedMemoryWatch arms that state, takes markers, and on
// destruction disarms it before describing the findings, because describing allocates and
// releases. FailingAllocations shares the allocation path through thread-local counters.
constexpr std::size_t kMinMarker = 8;
constexpr std::size_t kMaxMarker = 64;
constexpr std::size_t kMaxMarkers = 48;
constexpr std::size_t kMaxFindings = 32;
constexpr std::size_t kFrames = 16;

enum class ReleasedBy { operator_delete, local_free };

struct Marker {
  std::uint8_t bytes[kMaxMarker];
  std::size_t size;
};

struct Finding {
  std::size_t block_size;
  std::size_t marker;
  ReleasedBy released_by;
  void* frames[kFrames];
  unsigned short frame_count;
};

// Plain zero-initialised data: usable by the first allocation of the program,
// before any constructor has run, and never allocating itself.
struct WatchState {
  // Read without the lock as a fast exit in CheckBlock and CheckedLocalFree, then read again under
  // the lock.
  std::atomic<bool> armed;
  SRWLOCK lock;  // all-zero is SRWLOCK_INIT
  // Fixed arrays, so recording a marker or a finding never allocates inside a release.
  Marker markers[kMaxMarkers];
  std::size_t marker_count;
  // Set when WatchBytes refuses a marker; TakeFindings reports it once and clears it.
  bool markers_overflowed;
  Finding findings[kMaxFindings];
  std::size_t finding_count;
  // Counts matches that arrive after the findings array is full.
  std::size_t findings_dropped;
  // Counts every block scanned while armed, matched or not; tests use it to show the check ran at
  // all.
  std::size_t scanned;
};
// No constructor runs for this, so allocations made during static initialisation can already read
// it.
WatchState g_state;

class StateLock {
 public:
  StateLock() noexcept { ::AcquireSRWLockExclusive(&g_state.lock); }
  ~StateLock() { ::ReleaseSRWLockExclusive(&g_state.lock); }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;
};

// memchr jumps to each occurrence of the first byte, and memcmp checks the rest. `end` is one past
// the last start that still fits the whole marker: a 10-byte block and an 8-byte marker give
// starts 0, 1 and 2. A block shorter than the marker never matches.
bool Contains(const std::uint8_t* block, std::size_t size, const Marker& marker) noexcept {
  if (size < marker.size) return false;
  const std::uint8_t first = marker.bytes[0];
  const std::uint8_t* end = block + (size - marker.size) + 1;
  for (const std::uint8_t* at = block; at < end;) {
    at = static_cast<const std::uint8_t*>(std::memchr(at, first, static_cast<std::size_t>(end - at)));
    if (at == nullptr) return false;
    if (std::memcmp(at, marker.bytes, marker.size) == 0) return true;
    ++at;
  }
  return false;
}

// Runs just before every release in the program; must not allocate.
void CheckBlock(const void* block, std::size_t size, ReleasedBy released_by) noexcept {
  // Null or empty blocks, and releases while disarmed, leave before taking the lock.
  if (block == nullptr || size == 0 || !g_state.armed.load(std::memory_order_acquire)) return;
  const StateLock hold;
  // The destructor may disarm between the first load and the lock; this second check keeps any
  // finding from landing after it.
  if (!g_state.armed.load(std::memory_order_relaxed)) return;
  ++g_state.scanned;
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  for (std::size_t m = 0; m < g_state.marker_count; ++m) {
    if (!Contains(bytes, size, g_state.markers[m])) continue;
    // Only the first matching marker in a block is recorded, so one block yields at most one
    // finding.
    if (g_state.finding_count == kMaxFindings) {
      ++g_state.findings_dropped;
      return;
    }
    Finding& finding = g_state.findings[g_state.finding_count++];
    finding.block_size = size;
    finding.marker = m;
    finding.released_by = released_by;
    // The trace starts inside CheckBlock; Describe skips these frames by name.
    finding.frame_count = ::RtlCaptureStackBackTrace(0, kFrames, finding.frames, nullptr);
    return;
  }
}

// ---- allocation functions: malloc underneath, so every block's size is known

// Allocation failure on demand (FailingAllocations), per thread.
thread_local bool t_failing = false;
// Thread-local, so a FailingAllocations on one thread leaves every other thread's allocations
// alone.
thread_local std::size_t t_allowed = 0;

// While failing, `allowed` 2 lets two allocations through and makes the third throw. Otherwise it
// retries malloc after each new_handler call, and throws once no handler is set.
void* Allocate(std::size_t size) {
  if (t_failing) {
    if (t_allowed == 0) throw std::bad_alloc();
    --t_allowed;
  }
  // Asking malloc for one byte instead of zero gives a real block that `_msize` can size.
  if (size == 0) size = 1;
  for (;;) {
    if (void* block = std::malloc(size)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

// Both an injected failure and real exhaustion become null for the nothrow forms.
void* AllocateNoThrow(std::size_t size) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}

// `_msize` reports the block's usable size, which can exceed the size requested, so slack bytes
// are scanned too. It is valid only for malloc blocks, which is why every form allocates through
// malloc.
void Release(void* block) noexcept {
  if (block == nullptr) return;
  CheckBlock(block, _msize(block), ReleasedBy::operator_delete);
  std::free(block);
}

// Over-aligned blocks keep the address malloc gave just below the one handed out.
void* AllocateAligned(std::size_t size, std::align_val_t align) {
  const auto alignment = static_cast<std::uintptr_t>(align);
  // The extra bytes cover rounding up plus one pointer slot. With raw 0x1008, alignment 64 and
  // 8-byte pointers: (0x1008 + 8 + 63) & ~63 = 0x1040, and the slot at 0x1038 still lies inside
  // the block.
  void* raw = Allocate(size + alignment + sizeof(void*));
  const std::uintptr_t aligned =
      (reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*) + alignment - 1) & ~(alignment - 1);
  // ReleaseAligned reads this slot to find the address malloc returned.
  reinterpret_cast<void**>(aligned)[-1] = raw;
  return reinterpret_cast<void*>(aligned);
}

void* AllocateAlignedNoThrow(std::size_t size, std::align_val_t align) noexcept {
  try {
    return AllocateAligned(size, align);
  } catch (...) {
    return nullptr;
  }
}

// Passing the original address lets Release size and scan the whole raw block, padding included.
void ReleaseAligned(void* block) noexcept {
  if (block == nullptr) return;
  Release(static_cast<void**>(block)[-1]);
}

// ---- LocalFree, for the blocks the system hands out (argument splits, DPAPI output)

using LocalFreeFunction = HLOCAL(WINAPI*)(HLOCAL);
// Set once, before the import is redirected, so CheckedLocalFree never calls through null.
LocalFreeFunction g_real_local_free = nullptr;

// Scans the block only while armed, then always forwards to the real LocalFree.
HLOCAL WINAPI CheckedLocalFree(HLOCAL memory) {
  if (memory != nullptr && g_state.armed.load(std::memory_order_acquire)) {
    // LocalSize, LocalLock and the scan may change the last error, so it is restored for callers
    // that read it after LocalFree.
    const DWORD last_error = ::GetLastError();
    const SIZE_T size = ::LocalSize(memory);
    // LocalLock turns the handle into an address that can be read; handles it cannot lock are
    // released without a scan.
    if (void* block = ::LocalLock(memory)) {
      CheckBlock(block, size, ReleasedBy::local_free);
      ::LocalUnlock(memory);
    }
    ::SetLastError(last_error);
  }
  return g_real_local_free(memory);
}

// The static initialiser tries the redirection only once per process, but every later watch still
// reports it if it failed.
void RedirectLocalFreeOnce() {
  static const bool redirected = [] {
    // The real function is known before any call can reach the replacement.
    g_real_local_free =
        reinterpret_cast<LocalFreeFunction>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "LocalFree"));
    // A null result from RedirectImport counts as no redirection.
    return g_real_local_free != nullptr &&
           RedirectImport(L"kernel32.dll", "LocalFree", reinterpret_cast<void*>(&CheckedLocalFree)) != nullptr;
  }();
  if (!redirected) ADD_FAILURE() << "this program imports no LocalFree to check";
}

// ---- describing a finding (runs with the watch disarmed, so it may allocate)

std::string Demangled(const char* name) {
#if defined(__GNUC__)
  // `__cxa_demangle` returns malloc memory, released here with free; any failure, and any non-GNU
  // build, keeps the raw name.
  int status = 0;
  char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status == 0 && readable != nullptr) {
    std::string text(readable);
    std::free(readable);
    return text;
  }
#endif
  return name;
}

// Function symbols of this program's own COFF symbol table (MinGW keeps one
// in the image file; MSVC builds have none and go through dbghelp instead),
// as (address relative to the image, name), sorted.
using SymbolTable = std::vector<std::pair<std::uint32_t, std::string>>;

// Loads the whole image file and walks its COFF symbol records, which start at
// PointerToSymbolTable, with the string table right after them. It returns empty when there is no
// table or the header offsets fall outside the file.
SymbolTable ReadCoffSymbols() {
  SymbolTable table;
  wchar_t path[MAX_PATH];
  if (::GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) return table;
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (image.size() < sizeof(IMAGE_DOS_HEADER)) return table;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
  if (static_cast<std::size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS) > image.size()) return table;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image.data() + dos->e_lfanew);
  const IMAGE_FILE_HEADER& file = nt->FileHeader;
  const std::size_t symbols_at = file.PointerToSymbolTable;
  const std::size_t strings_at = symbols_at + std::size_t{file.NumberOfSymbols} * IMAGE_SIZEOF_SYMBOL;
  if (symbols_at == 0 || strings_at > image.size()) return table;
  const auto* sections = IMAGE_FIRST_SECTION(nt);
  for (std::size_t i = 0; i < file.NumberOfSymbols; ++i) {
    IMAGE_SYMBOL symbol;
    std::memcpy(&symbol, image.data() + symbols_at + i * IMAGE_SIZEOF_SYMBOL, sizeof symbol);
    const bool function =
        ISFCN(symbol.Type) && symbol.SectionNumber > 0 && symbol.SectionNumber <= file.NumberOfSections;
    if (function) {
      std::string name;
      // A zero Short field means the name lives in the string table at offset Long. Short names
      // fill eight bytes with no terminator, hence strnlen.
      if (symbol.N.Name.Short != 0) {
        name.assign(reinterpret_cast<const char*>(symbol.N.ShortName),
                    strnlen(reinterpret_cast<const char*>(symbol.N.ShortName), 8));
      } else if (strings_at + symbol.N.Name.Long < image.size()) {
        name = image.data() + strings_at + symbol.N.Name.Long;
      }
      // The address relative to the image is the section's VirtualAddress plus the symbol's Value.
      table.emplace_back(sections[symbol.SectionNumber - 1].VirtualAddress + symbol.Value, std::move(name));
    }
    // Auxiliary records follow their symbol and are skipped, so they are never read as symbols.
    i += symbol.NumberOfAuxSymbols;
  }
  std::sort(table.begin(), table.end());
  return table;
}

// Read once; the constructor calls this before arming.
const SymbolTable& CoffSymbols() {
  static const SymbolTable table = ReadCoffSymbols();
  return table;
}

// Tries three sources in turn: the COFF table, then dbghelp, then module file name plus offset. In
// the table, symbols at 0x1000 and 0x1200 and an address at 0x1150 give upper_bound on 0x1200, and
// prev then names 0x1000.
std::string FrameName(void* address) {
  const SymbolTable& coff = CoffSymbols();
  const auto own_base = reinterpret_cast<std::uintptr_t>(::GetModuleHandleW(nullptr));
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  // Only addresses above the image base, with an offset that fits 32 bits, are looked up in the
  // table.
  if (!coff.empty() && at > own_base && at - own_base <= 0xFFFFFFFFu) {
    const auto rva = static_cast<std::uint32_t>(at - own_base);
    auto next = std::upper_bound(coff.begin(), coff.end(), std::make_pair(rva, std::string()),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
    if (next != coff.begin()) return Demangled(std::prev(next)->second.c_str());
  }
  // SymInitialize is attempted once; passing TRUE loads symbols for the modules already in the
  // process.
  static const bool symbols = ::SymInitialize(::GetCurrentProcess(), nullptr, TRUE) != FALSE;
  if (symbols) {
    // The storage holds the structure plus 512 bytes for the name; MaxNameLen 511 keeps the name
    // within it.
    alignas(SYMBOL_INFO) char storage[sizeof(SYMBOL_INFO) + 512] = {};
    auto* symbol = reinterpret_cast<SYMBOL_INFO*>(storage);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = 511;
    DWORD64 offset = 0;
    if (::SymFromAddr(::GetCurrentProcess(), reinterpret_cast<DWORD64>(address), &offset, symbol)) {
      return Demangled(symbol->Name);
    }
  }
  HMODULE module = nullptr;
  wchar_t path[MAX_PATH] = L"?";
  if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(address), &module)) {
    ::GetModuleFileNameW(module, path, MAX_PATH);
  }
  const wchar_t* name = std::wcsrchr(path, L'\\');
  name = name == nullptr ? path : name + 1;
  std::ostringstream text;
  // Characters outside ASCII are written as '?' to keep the text narrow.
  for (; *name != 0; ++name) text << static_cast<char>(*name < 128 ? *name : '?');
  // If no module is found, `module` stays null and the name "?" is printed with the absolute
  // address.
  text << "+0x" << std::hex << (reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module));
  return text.str();
}

// Frames of the check itself and of the allocation functions say nothing
// about who released the block.
bool IsCheckFrame(const std::string& name) {
  // Matches names containing the detail namespace, or names starting with "operator delete".
  return name.find("freed_memory_detail::") != std::string::npos || name.rfind("operator delete", 0) == 0;
}

std::string Describe(const Finding& finding, const Marker& marker) {
  std::ostringstream text;
  text << "a block of " << finding.block_size << " bytes still held watched marker #" << finding.marker << " ("
       << marker.size << " bytes) when it was released through "
       << (finding.released_by == ReleasedBy::local_free ? "LocalFree" : "operator delete") << "; released at:";
  // Only leading check frames are skipped; after the first other frame all are kept, up to eight.
  bool skipping = true;
  int shown = 0;
  for (unsigned short i = 0; i < finding.frame_count && shown < 8; ++i) {
    const std::string name = FrameName(finding.frames[i]);
    if (skipping && IsCheckFrame(name)) continue;
    skipping = false;
    text << "\n    " << name;
    ++shown;
  }
  return text.str();
}

}  // namespace
}  // namespace freed_memory_detail

using namespace freed_memory_detail;

// Redirects LocalFree and loads the symbols first, then resets the counters and arms. A second
// live watch adds a failure but still resets the shared state.
FreedMemoryWatch::FreedMemoryWatch() {
  RedirectLocalFreeOnce();
  // Loaded before anything is watched: the image file holds the test's own
  // marker texts.
  (void)CoffSymbols();
  const StateLock hold;
  if (g_state.armed.load(std::memory_order_relaxed)) ADD_FAILURE() << "only one freed-memory watch at a time";
  g_state.marker_count = 0;
  g_state.markers_overflowed = false;
  g_state.finding_count = 0;
  g_state.findings_dropped = 0;
  g_state.scanned = 0;
  g_state.armed.store(true, std::memory_order_release);
}

// Each finding becomes a separate test failure for the running test.
FreedMemoryWatch::~FreedMemoryWatch() {
  // Disarmed first: describing the findings allocates and releases.
  {
    const StateLock hold;
    g_state.armed.store(false, std::memory_order_release);
  }
  for (const std::string& finding : TakeFindings()) ADD_FAILURE() << finding;
}

// Refuses null data, sizes outside 8 to 64 bytes, and any marker past the 48th, and flags each
// refusal for TakeFindings.
void FreedMemoryWatch::WatchBytes(const void* data, std::size_t size) noexcept {
  const StateLock hold;
  if (data == nullptr || size < kMinMarker || size > kMaxMarker || g_state.marker_count == kMaxMarkers) {
    g_state.markers_overflowed = true;
    return;
  }
  Marker& marker = g_state.markers[g_state.marker_count];
  std::memcpy(marker.bytes, data, size);
  marker.size = size;
  ++g_state.marker_count;
}

// Uses two marker slots per text: the bytes as given, and a wide copy with each character in the
// low byte and a zero high byte. Texts longer than 32 characters fit only the first form.
void FreedMemoryWatch::WatchText(std::string_view text) noexcept {
  WatchBytes(text.data(), text.size());
  // The same text as the system holds it: UTF-16, little-endian.
  std::uint8_t wide[kMaxMarker] = {};
  if (text.size() * 2 > sizeof wide) {
    WatchBytes(nullptr, 0);  // counted as an overflow
    return;
  }
  for (std::size_t i = 0; i < text.size(); ++i) wide[2 * i] = static_cast<std::uint8_t>(text[i]);
  WatchBytes(wide, text.size() * 2);
}

// Copies findings and markers under the lock, then describes them without it. Counters and flags
// are cleared, but markers stay, so the watch keeps checking.
std::vector<std::string> FreedMemoryWatch::TakeFindings() {
  // Copied out under the lock; described outside it, since describing allocates.
  Finding findings[kMaxFindings];
  Marker markers[kMaxMarkers];
  std::size_t count = 0;
  std::size_t dropped = 0;
  bool overflowed = false;
  {
    const StateLock hold;
    count = g_state.finding_count;
    dropped = g_state.findings_dropped;
    overflowed = g_state.markers_overflowed;
    std::memcpy(findings, g_state.findings, sizeof(Finding) * count);
    std::memcpy(markers, g_state.markers, sizeof(Marker) * g_state.marker_count);
    g_state.finding_count = 0;
    g_state.findings_dropped = 0;
    g_state.markers_overflowed = false;
  }
  std::vector<std::string> described;
  // Each finding stores its marker's index, which selects the copied marker for the size in its
  // text.
  for (std::size_t i = 0; i < count; ++i) described.push_back(Describe(findings[i], markers[findings[i].marker]));
  if (dropped != 0) described.push_back(std::to_string(dropped) + " more blocks still held a marker");
  if (overflowed) described.push_back("a marker was refused (8 to 64 bytes, at most 48 markers)");
  return described;
}

// Taken under the lock because CheckBlock writes this count while holding it.
std::size_t FreedMemoryWatch::ScannedBlocks() const noexcept {
  const StateLock hold;
  return g_state.scanned;
}

// The count is stored before the flag is set, so Allocate never sees failing mode with a stale
// count.
FailingAllocations::FailingAllocations(std::size_t allowed) noexcept {
  t_allowed = allowed;
  t_failing = true;
}

// Clears failing mode for this thread entirely, whatever `allowed` has counted down to.
FailingAllocations::~FailingAllocations() { t_failing = false; }

}  // namespace zolmen::test_support

// ---- the replaced global allocation functions

using zolmen::test_support::freed_memory_detail::Allocate;
using zolmen::test_support::freed_memory_detail::AllocateAligned;
using zolmen::test_support::freed_memory_detail::AllocateAlignedNoThrow;
using zolmen::test_support::freed_memory_detail::AllocateNoThrow;
using zolmen::test_support::freed_memory_detail::Release;
using zolmen::test_support::freed_memory_detail::ReleaseAligned;

// Every form goes through Allocate, so injected failures and `_msize` sizing apply to all of them.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size); }
void* operator new(std::size_t size, std::align_val_t align) { return AllocateAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return AllocateAligned(size, align); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return AllocateAlignedNoThrow(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return AllocateAlignedNoThrow(size, align);
}

// The sized forms ignore the size they are given; Release measures the block itself.
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
// Aligned forms must reach ReleaseAligned, which recovers the malloc address stored below the
// block.
void operator delete(void* block, std::align_val_t) noexcept { ReleaseAligned(block); }
void operator delete[](void* block, std::align_val_t) noexcept { ReleaseAligned(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { ReleaseAligned(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { ReleaseAligned(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { ReleaseAligned(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { ReleaseAligned(block); }
