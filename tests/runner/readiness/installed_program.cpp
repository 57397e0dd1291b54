// Stands in for ZOLMEN.exe inside a test installation: builds the readiness
// channel with the pins of the installation's release configuration and the
// packaged test system,
// asks "getReadinessV2" once through the stand-in engine, and writes the
// raw reply envelope to a file.
//   program CONFIGURATION REPLY_FILE [--elevated] [--add-file-during-run]
// --add-file-during-run places a fourth file in the readiness folder when
// the library beside the program is examined, after the folder probe and
// before the final listing. Exit code 0 when a reply was written.
#include <windows.h>

#include <flutter/dart_project.h>
#include <flutter/flutter_engine.h>
#include <standin_channel_client.h>

#include <fstream>
#include <iterator>
#include <string>

#include "install_paths.h"
#include "install_probes.h"
#include "packaged_test_system.h"
#include "readiness/windows_matrix_readiness_channel.h"
#include "release_configuration.h"

namespace {

using namespace zolmen::readiness;

std::wstring g_readiness_folder;

void AddFourthFile(const wchar_t* path) {
  const std::wstring probed(path);
  if (probed.size() < 11 || probed.compare(probed.size() - 11, 11, L"sqlite3.dll") != 0) return;
  const HANDLE file = ::CreateFileW(JoinPath(g_readiness_folder, L"late.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  test::PackagedProcess process;
  for (int i = 3; i < argc; ++i) {
    const std::wstring flag = argv[i];
    if (flag == L"--elevated") process.elevated = true;
    if (flag == L"--add-file-during-run") process.on_stream_probe = AddFourthFile;
  }
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  g_readiness_folder = ReadinessFolderOf(InstallFolderOf(self).value_or(L""));

  std::ifstream configuration_stream(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(configuration_stream)), std::istreambuf_iterator<char>());
  const zolmen::release::ConfigurationResult configuration = zolmen::release::ReadReleaseConfiguration(text);
  if (!configuration.error.empty()) return 3;

  flutter::FlutterEngine engine(flutter::DartProject(L"data"));
  WindowsMatrixReadinessChannel channel(engine.messenger(), configuration.configuration.pins,
                                        test::PackagedTestSystem(&process));
  flutter::MethodCall<flutter::EncodableValue> call("getReadinessV2", nullptr);
  const auto message = flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(call);
  const auto reply = flutter_standin::SendRaw("app.zolmen.dizozuzazez/windows_matrix_readiness", *message, 30000);
  if (!reply) return 4;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(reply->data()), static_cast<std::streamsize>(reply->size()));
  return out ? 0 : 5;
}
