// The resources built into ZOLMEN.exe: version information, icon group 101
// and the application manifest.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Expects ZOLMEN.exe in the same folder as the test executable; the test's path is cut at its last
// slash or backslash.
std::wstring ZolmenExe() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L"\\/")) + L"\\ZOLMEN.exe";
}

TEST(Resources, VersionInformationNamesTheProgram) {
  const std::wstring exe = ZolmenExe();
  DWORD ignored = 0;
  // A size of 0 means the file has no version resource or cannot be read.
  const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> block(size);
  ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root query "\\" returns the fixed-size VS_FIXEDFILEINFO block.
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // Every valid VS_FIXEDFILEINFO carries this signature.
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Each DWORD packs two 16-bit parts with the higher-order part in the high word.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00000005u);  // 0.5
  EXPECT_EQ(fixed->dwFileVersionLS, 0x0000002Au);  // 0.42
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00000005u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x0000002Au);

  const std::vector<std::pair<const wchar_t*, const wchar_t*>> strings = {
      {L"CompanyName", L"ZOLMEN"},      {L"FileDescription", L"ZOLMEN"},      {L"InternalName", L"ZOLMEN"},
      {L"ProductName", L"ZOLMEN"},      {L"OriginalFilename", L"ZOLMEN.exe"}, {L"FileVersion", L"0.5.0+42"},
      {L"ProductVersion", L"0.5.0+42"},
  };
  for (const auto& [name, expected] : strings) {
    wchar_t* value = nullptr;
    // 040904b0 selects the string table for language 0x0409 with code page 0x04b0 (Unicode).
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    ASSERT_TRUE(::VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) << name;
    EXPECT_EQ(std::wstring(value), expected);
  }
}

#pragma pack(push, 2)
// One entry of an RT_GROUP_ICON resource, which ends in a 16-bit resource id; packing at 2 keeps
// it at 14 bytes.
struct IconDirectoryEntry {
  BYTE width;
  BYTE height;
  BYTE colour_count;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes;
  WORD id;
};
// The 6-byte header ahead of the entries; count tells how many entries follow.
struct IconDirectory {
  WORD reserved;
  WORD type;
  WORD count;
};
#pragma pack(pop)

// Loads the executable only as a data file so its resources can be read without running its code,
// and frees it on destruction.
class DataModule {
 public:
  DataModule() : module_(::LoadLibraryExW(ZolmenExe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
  ~DataModule() {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

// Returns null when the resource is absent, leaving *size as it was.
const void* ResourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type, DWORD* size) {
  const HRSRC found = ::FindResourceW(module, name, type);
  if (found == nullptr) return nullptr;
  *size = ::SizeofResource(module, found);
  return ::LockResource(::LoadResource(module, found));
}

TEST(Resources, IconGroupHoldsEverySizeAt32Bits) {
  const DataModule module;
  ASSERT_NE(module.get(), nullptr);
  DWORD size = 0;
  const auto* group =
      static_cast<const unsigned char*>(ResourceBytes(module.get(), MAKEINTRESOURCEW(101), RT_GROUP_ICON, &size));
  ASSERT_NE(group, nullptr);
  IconDirectory directory{};
  std::memcpy(&directory, group, sizeof(directory));
  // The resource must be exactly the header plus its entries, e.g. 9 entries give 6 + 9*14 = 132
  // bytes.
  ASSERT_EQ(size, sizeof(IconDirectory) + directory.count * sizeof(IconDirectoryEntry));
  std::vector<int> sizes;
  for (WORD i = 0; i < directory.count; ++i) {
    IconDirectoryEntry entry{};
    // Copying into a struct avoids reading packed fields straight from the resource bytes.
    std::memcpy(&entry, group + sizeof(IconDirectory) + i * sizeof(IconDirectoryEntry), sizeof(entry));
    EXPECT_EQ(entry.bit_count, 32);
    // A width byte of 0 stands for 256 in icon directories.
    sizes.push_back(entry.width == 0 ? 256 : entry.width);
  }
  // The sizes must appear in this order, one entry each.
  EXPECT_EQ(sizes, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 128, 256}));
}

TEST(Resources, ManifestAsksForInvokerLevelAndPerMonitorDpi) {
  const DataModule module;
  ASSERT_NE(module.get(), nullptr);
  DWORD size = 0;
  const auto* manifest = static_cast<const char*>(ResourceBytes(module.get(), MAKEINTRESOURCEW(1), RT_MANIFEST, &size));
  ASSERT_NE(manifest, nullptr);
  // Built from the reported size rather than read as a C string, so no terminator is needed.
  const std::string text(manifest, size);
  for (const char* wanted :
       {"level=\"asInvoker\"", "uiAccess=\"false\"", ">PerMonitorV2<", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
    // Plain substring search: each fragment must occur somewhere, regardless of layout.
    EXPECT_NE(text.find(wanted), std::string::npos) << wanted;
  }
}

}  // namespace
