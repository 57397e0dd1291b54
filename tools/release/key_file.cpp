#include "key_file.h"

#include <windows.h>

#include <zolmen/unique_handle.h>

#include "files/whole_file.h"
#include "release_signing.h"

namespace zolmen::release {

KeyFileWrite WriteNewKeyFile(const std::wstring& path, const SecureBytes& key) noexcept {
  // CREATE_NEW, not a look first: between a look and a write another file
  // could take the name, and a key must never be written over anything.
  unique_file file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return ::GetLastError() == ERROR_FILE_EXISTS ? KeyFileWrite::exists : KeyFileWrite::failed;
  const std::uint8_t* at = key.data();
  std::size_t left = key.size();
  bool written = !key.empty();
  while (written && left > 0) {
    DWORD chunk = 0;
    written = ::WriteFile(file.get(), at, static_cast<DWORD>(left), &chunk, nullptr) != FALSE && chunk != 0;
    at += chunk;
    left -= chunk;
  }
  written = written && ::FlushFileBuffers(file.get()) != FALSE;
  written = ::CloseHandle(file.release()) != FALSE && written;
  if (written) return KeyFileWrite::written;
  ::DeleteFileW(path.c_str());
  return KeyFileWrite::failed;
}

std::optional<SecureBytes> ReadKeyFile(const std::wstring& path) noexcept {
  // Read straight into self-wiping memory: a stream would keep a copy of the
  // key in a buffer of its own that goes back unwiped.
  SecureBytes key;
  if (files::ReadWholeFile(path, kPrivateBlobSize, key) != files::ReadStatus::read) return std::nullopt;
  return key;
}

}  // namespace zolmen::release
