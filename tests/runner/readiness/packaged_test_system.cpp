/*
 * Supplies the install-system table a packaged, non-elevated process would see, built from plain
 * functions in a fixed table. Every function reads one global PackagedProcess, which
 * PackagedTestSystem sets, so the process must be handed in before the table is used, and the last
 * call decides for all users. A null process, or a null or zero field, falls back to the test
 * package's values. The stream functions wrap the real file-find calls so the handles stay
 * genuine, and they report only the streams the chosen listing describes.
 */
#include "packaged_test_system.h"

#include <cstring>
#include <cwchar>

#include "test_pins.h"

namespace zolmen::readiness::test {
namespace {

// Shared by every table function; null means the defaults everywhere.
const PackagedProcess* g_process = nullptr;

// The two-call form of the package functions: the size first, then the text.
LONG AnswerName(const char* name, UINT32* length, PWSTR buffer) noexcept {
  // Counted in UTF-16 units including the terminating null; for example, "ZOLMEN.Test" of 11
  // characters needs 12.
  const UINT32 needed = static_cast<UINT32>(std::strlen(name) + 1);
  // A null or short buffer gets only the needed length, which serves the caller's first,
  // size-asking call.
  if (buffer == nullptr || *length < needed) {
    *length = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  // Widens each byte by a plain cast, terminator included, so the names are written as single-byte
  // text.
  for (UINT32 i = 0; i < needed; ++i) buffer[i] = static_cast<wchar_t>(name[i]);
  *length = needed;
  return ERROR_SUCCESS;
}

LONG PackageFullName(UINT32* length, PWSTR name) noexcept {
  // An unset name falls back to the test package's; the same choice is made in each of the three
  // name functions.
  const char* chosen = g_process != nullptr ? g_process->package_full_name : nullptr;
  return AnswerName(chosen != nullptr ? chosen : kTestPackageFullName, length, name);
}

LONG ApplicationUserModelId(UINT32* length, PWSTR id) noexcept {
  const char* chosen = g_process != nullptr ? g_process->application_user_model_id : nullptr;
  return AnswerName(chosen != nullptr ? chosen : kTestApplicationUserModelId, length, id);
}

LONG PackageFamilyName(UINT32* length, PWSTR name) noexcept {
  const char* chosen = g_process != nullptr ? g_process->package_family_name : nullptr;
  return AnswerName(chosen != nullptr ? chosen : "ZOLMEN.Test_8wekyb3d8bbwe", length, name);
}

// A PACKAGE_ID followed by its texts, which it points to, in one buffer.
LONG PackageId(UINT32* length, BYTE* buffer) noexcept {
  // The name, publisher and version fall back one by one, so a test may override any one of them
  // alone.
  const char* name =
      g_process != nullptr && g_process->package_name != nullptr ? g_process->package_name : "ZOLMEN.Test";
  const char* publisher =
      g_process != nullptr && g_process->package_publisher != nullptr ? g_process->package_publisher : "CN=ZOLMEN Test";
  // A version of 0 in the process means the test package's own version.
  const unsigned long long version =
      g_process != nullptr && g_process->package_version != 0 ? g_process->package_version : 0x0000000500000000ull + 42;
  const std::size_t name_units = std::strlen(name) + 1;
  const std::size_t publisher_units = std::strlen(publisher) + 1;
  // The struct, then both texts with their terminators; with the default texts that is 12 + 15 =
  // 27 units, so 54 bytes after the struct where wchar_t is 2 bytes.
  const UINT32 needed = static_cast<UINT32>(sizeof(PackageIdLayout) + (name_units + publisher_units) * sizeof(wchar_t));
  if (buffer == nullptr || *length < needed) {
    *length = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  // The texts sit right after the struct in the same buffer, and the struct's pointers point into
  // them, so the caller's buffer must stay where it is while the id is used.
  auto* id = reinterpret_cast<PackageIdLayout*>(buffer);
  auto* texts = reinterpret_cast<wchar_t*>(buffer + sizeof(PackageIdLayout));
  *id = PackageIdLayout{};
  id->processor_architecture = 9;  // x64
  id->version = version;
  id->name = texts;
  for (std::size_t i = 0; i < name_units; ++i) texts[i] = static_cast<wchar_t>(name[i]);
  id->publisher = texts + name_units;
  for (std::size_t i = 0; i < publisher_units; ++i) id->publisher[i] = static_cast<wchar_t>(publisher[i]);
  *length = needed;
  return ERROR_SUCCESS;
}

// Without a process the listing is the default stream alone.
StreamListing Listing() noexcept { return g_process != nullptr ? g_process->streams : StreamListing::default_only; }

BOOL TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, void* buffer, DWORD size, DWORD* returned) noexcept {
  // Only the elevation query is answered; a null token, another kind or a short buffer gets FALSE
  // without setting a last error.
  if (token == nullptr || kind != TokenElevation || size < sizeof(TOKEN_ELEVATION)) return FALSE;
  static_cast<TOKEN_ELEVATION*>(buffer)->TokenIsElevated = g_process != nullptr && g_process->elevated ? 1 : 0;
  *returned = sizeof(TOKEN_ELEVATION);
  return TRUE;
}

constexpr wchar_t kDefaultStream[] = L"::$DATA";
constexpr wchar_t kNamedStream[] = L":extra:$DATA";

// A real find handle of the file itself (so FindClose is right), described
// as its default stream, or as a named one when the listing says so.
HANDLE FindFirstStream(const wchar_t* path, STREAM_INFO_LEVELS, void* data, DWORD) noexcept {
  // The hook runs before the file is even looked up, so it runs for a missing path too.
  if (g_process != nullptr && g_process->on_stream_probe != nullptr) g_process->on_stream_probe(path);
  WIN32_FIND_DATAW file{};
  const HANDLE find = ::FindFirstFileW(path, &file);
  // A missing file returns FindFirstFileW's failure and its last error unchanged.
  if (find == INVALID_HANDLE_VALUE) return find;
  auto* stream = static_cast<WIN32_FIND_STREAM_DATA*>(data);
  stream->StreamSize.LowPart = file.nFileSizeLow;
  stream->StreamSize.HighPart = static_cast<LONG>(file.nFileSizeHigh);
  // Only other_first_stream changes the first entry; every other listing starts with the default
  // stream.
  std::wcscpy(stream->cStreamName, Listing() == StreamListing::other_first_stream ? kNamedStream : kDefaultStream);
  return find;
}

// The handle is ignored; the answer depends on the listing alone.
BOOL FindNextStream(HANDLE, void* data) noexcept {
  switch (Listing()) {
    case StreamListing::named_second_stream: {
      auto* stream = static_cast<WIN32_FIND_STREAM_DATA*>(data);
      // Reports a second stream of 1 byte on every call.
      stream->StreamSize.QuadPart = 1;
      std::wcscpy(stream->cStreamName, kNamedStream);
      return TRUE;
    }
    case StreamListing::failing_next_step:
      ::SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    default:
      ::SetLastError(ERROR_HANDLE_EOF);
      return FALSE;
  }
}

// Positional initialization, so the order follows InstallSystem's members.
constexpr InstallSystem kPackaged = {PackageFullName, ApplicationUserModelId, TokenInformation, FindFirstStream,
                                     FindNextStream,  PackageFamilyName,      PackageId};

}  // namespace

const InstallSystem& PackagedTestSystem(const PackagedProcess* process) {
  // Stores the pointer without copying it; a null process is allowed and gives the defaults.
  g_process = process;
  return kPackaged;
}

}  // namespace zolmen::readiness::test
