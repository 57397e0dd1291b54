// Stands in for ZOLMEN.exe inside a test installation: builds the readiness
// channel with the pins of the installation's release configuration and the
// packaged test system,
// asks "getReadinessV2" once through the stand-in engine, and writes the
// raw reply envelope to a file.
//   program CONFIGURATION REPLY_FILE [FLAGS...]
//   --elevated              the token says elevated
//   --streams=LISTING       every file's stream listing answers
//                           named-second, other-first or failing-next
//   --add-file-during-run   places a fourth file in the readiness folder when
//                           the library beside the program is examined, after
//                           the folder probe and before the final listing
//   --try-changes           when the library is examined and again when it is
//                           loaded, tries to read, write and delete each
//                           readiness file and the library
//   --load-elsewhere        the library load maps the copy in the folder
//                           "elsewhere" of the installation instead, as a
//                           loader that found another file of that name would
//   --work-in=FOLDER        the verification runs with FOLDER as the working
//                           folder
// Exit code 0 when a reply was written (and, with --try-changes, when every
// file could be read but none written or deleted, both times); 2 to 5 when
// no reply was written; 6 when a pinned file could be changed or not read;
// 7 when a change was never tried.
#include <windows.h>

#include <flutter/dart_project.h>
#include <flutter/flutter_engine.h>
#include <standin_channel_client.h>

#include <fstream>
#include <iterator>
#include <string>

#include "import_redirect.h"
#include "install_paths.h"
#include "install_probes.h"
#include "packaged_test_system.h"
#include "readiness/windows_matrix_readiness_channel.h"
#include "release_configuration.h"

namespace {

using namespace zolmen::readiness;

using LoadLibraryExFunction = HMODULE(WINAPI*)(LPCWSTR, HANDLE, DWORD);

constexpr wchar_t kLibraryName[] = L"sqlite3.dll";

std::wstring g_install_folder;
std::wstring g_readiness_folder;
LoadLibraryExFunction g_real_load_library = nullptr;
bool g_load_elsewhere = false;
bool g_try_changes = false;
int g_changes_tried = 0;
bool g_pinned_file_changed = false;

bool IsLibrary(const wchar_t* path) {
  const std::wstring probed(path);
  const std::size_t length = std::wstring(kLibraryName).size();
  return probed.size() >= length && probed.compare(probed.size() - length, length, kLibraryName) == 0;
}

void AddFourthFile(const wchar_t* path) {
  if (!IsLibrary(path)) return;
  const HANDLE file = ::CreateFileW(JoinPath(g_readiness_folder, L"late.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
}

// Another process may read a pinned file, but neither open it for writing
// nor delete it. Nothing is written even when the open succeeds.
void TryChanges() {
  ++g_changes_tried;
  const std::wstring files[] = {
      JoinPath(g_readiness_folder, kKeyringFileName), JoinPath(g_readiness_folder, kReceiptFileName),
      JoinPath(g_readiness_folder, kSignatureFileName), JoinPath(g_install_folder, kLibraryName)};
  for (const std::wstring& file : files) {
    const HANDLE reader =
        ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (reader == INVALID_HANDLE_VALUE) {
      g_pinned_file_changed = true;
    } else {
      ::CloseHandle(reader);
    }
    const HANDLE writer =
        ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    if (writer != INVALID_HANDLE_VALUE) {
      g_pinned_file_changed = true;
      ::CloseHandle(writer);
    }
    if (::DeleteFileW(file.c_str())) g_pinned_file_changed = true;
  }
}

void TryChangesAtTheLibrary(const wchar_t* path) {
  if (IsLibrary(path)) TryChanges();
}

// This program's import of LoadLibraryExW: the probe's load of the library.
HMODULE WINAPI LoadWatched(LPCWSTR path, HANDLE reserved, DWORD flags) {
  if (!IsLibrary(path)) return g_real_load_library(path, reserved, flags);
  if (g_try_changes) TryChanges();
  if (g_load_elsewhere) {
    const std::wstring elsewhere = JoinPath(JoinPath(g_install_folder, L"elsewhere"), kLibraryName);
    return g_real_load_library(elsewhere.c_str(), reserved, flags);
  }
  return g_real_load_library(path, reserved, flags);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  test::PackagedProcess process;
  std::wstring working_folder;
  for (int i = 3; i < argc; ++i) {
    const std::wstring flag = argv[i];
    if (flag == L"--elevated") process.elevated = true;
    if (flag == L"--streams=named-second") process.streams = test::StreamListing::named_second_stream;
    if (flag == L"--streams=other-first") process.streams = test::StreamListing::other_first_stream;
    if (flag == L"--streams=failing-next") process.streams = test::StreamListing::failing_next_step;
    if (flag == L"--add-file-during-run") process.on_stream_probe = AddFourthFile;
    if (flag == L"--try-changes") {
      process.on_stream_probe = TryChangesAtTheLibrary;
      g_try_changes = true;
    }
    if (flag == L"--load-elsewhere") g_load_elsewhere = true;
    if (flag.rfind(L"--work-in=", 0) == 0) working_folder = flag.substr(10);
  }
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  g_install_folder = InstallFolderOf(self).value_or(L"");
  g_readiness_folder = ReadinessFolderOf(g_install_folder);
  g_real_load_library = reinterpret_cast<LoadLibraryExFunction>(
      zolmen::test_support::RedirectImport(L"kernel32.dll", "LoadLibraryExW", reinterpret_cast<void*>(&LoadWatched)));
  if (g_real_load_library == nullptr) return 2;

  std::ifstream configuration_stream(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(configuration_stream)), std::istreambuf_iterator<char>());
  const zolmen::release::ConfigurationResult configuration = zolmen::release::ReadReleaseConfiguration(text);
  if (!configuration.error.empty()) return 3;

  flutter::FlutterEngine engine(flutter::DartProject(L"data"));
  WindowsMatrixReadinessChannel channel(engine.messenger(), configuration.configuration.pins,
                                        test::PackagedTestSystem(&process));
  if (!working_folder.empty() && !::SetCurrentDirectoryW(working_folder.c_str())) return 2;
  flutter::MethodCall<flutter::EncodableValue> call("getReadinessV2", nullptr);
  const auto message = flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(call);
  const auto reply = flutter_standin::SendRaw("app.zolmen.dizozuzazez/windows_matrix_readiness", *message, 30000);
  if (!reply) return 4;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(reply->data()), static_cast<std::streamsize>(reply->size()));
  if (!out) return 5;
  if (g_pinned_file_changed) return 6;
  if (g_try_changes && g_changes_tried < 2) return 7;
  return 0;
}
