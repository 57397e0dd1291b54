#pragma once
// The packaging API's package reader, as the updater uses it: the factory,
// the package reader, the manifest's package id and a package file.
//
// With the Windows SDK the declarations come from its appxpackaging.h.
// MinGW-w64 has no such header; for it the interfaces are declared here from
// Microsoft's documentation of appxpackaging.h. The documentation lists each
// interface's methods alphabetically; the slot order below is the order of
// the SDK's AppxPackaging.idl, which Microsoft's Windows metadata
// (Windows.Win32.Storage.Packaging.Appx) records method by method. A method
// out of place here would call the wrong slot, so every method up to the
// last one used is declared, and interfaces the updater never calls are
// only named.
//
// The class and interface identifiers are defined here in both cases, so
// the code using them is the same with either header.
#include <windows.h>
#include <objbase.h>
#include <objidl.h>

#if __has_include(<appxpackaging.h>)
#include <appxpackaging.h>
#else

struct IAppxPackageWriter;
struct IAppxBlockMapReader;
struct IAppxFilesEnumerator;
struct IAppxManifestProperties;
struct IAppxManifestPackageDependenciesEnumerator;
struct IAppxManifestResourcesEnumerator;
struct IAppxManifestDeviceCapabilitiesEnumerator;
struct IAppxManifestApplicationsEnumerator;
struct APPX_PACKAGE_SETTINGS;
enum APPX_CAPABILITIES : int;

enum APPX_FOOTPRINT_FILE_TYPE {
  APPX_FOOTPRINT_FILE_TYPE_MANIFEST = 0,
  APPX_FOOTPRINT_FILE_TYPE_BLOCKMAP = 1,
  APPX_FOOTPRINT_FILE_TYPE_SIGNATURE = 2,
  APPX_FOOTPRINT_FILE_TYPE_CODEINTEGRITY = 3,
  APPX_FOOTPRINT_FILE_TYPE_CONTENTGROUPMAP = 4
};

enum APPX_PACKAGE_ARCHITECTURE {
  APPX_PACKAGE_ARCHITECTURE_X86 = 0,
  APPX_PACKAGE_ARCHITECTURE_ARM = 5,
  APPX_PACKAGE_ARCHITECTURE_X64 = 9,
  APPX_PACKAGE_ARCHITECTURE_NEUTRAL = 11,
  APPX_PACKAGE_ARCHITECTURE_ARM64 = 12
};

enum APPX_COMPRESSION_OPTION {
  APPX_COMPRESSION_OPTION_NONE = 0,
  APPX_COMPRESSION_OPTION_NORMAL = 1,
  APPX_COMPRESSION_OPTION_MAXIMUM = 2,
  APPX_COMPRESSION_OPTION_FAST = 3,
  APPX_COMPRESSION_OPTION_SUPERFAST = 4
};

struct IAppxFile : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCompressionOption(APPX_COMPRESSION_OPTION* compressionOption) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetContentType(LPWSTR* contentType) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetName(LPWSTR* fileName) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSize(UINT64* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStream(IStream** stream) = 0;
};

struct IAppxManifestPackageId : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetName(LPWSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetArchitecture(APPX_PACKAGE_ARCHITECTURE* architecture) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPublisher(LPWSTR* publisher) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVersion(UINT64* packageVersion) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResourceId(LPWSTR* resourceId) = 0;
  virtual HRESULT STDMETHODCALLTYPE ComparePublisher(LPCWSTR other, BOOL* isSame) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPackageFullName(LPWSTR* packageFullName) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPackageFamilyName(LPWSTR* packageFamilyName) = 0;
};

struct IAppxManifestReader : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPackageId(IAppxManifestPackageId** packageId) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperties(IAppxManifestProperties** packageProperties) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  GetPackageDependencies(IAppxManifestPackageDependenciesEnumerator** dependencies) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCapabilities(APPX_CAPABILITIES* capabilities) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResources(IAppxManifestResourcesEnumerator** resources) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  GetDeviceCapabilities(IAppxManifestDeviceCapabilitiesEnumerator** deviceCapabilities) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPrerequisite(LPCWSTR name, UINT64* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetApplications(IAppxManifestApplicationsEnumerator** applications) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStream(IStream** manifestStream) = 0;
};

struct IAppxPackageReader : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetBlockMap(IAppxBlockMapReader** blockMapReader) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFootprintFile(APPX_FOOTPRINT_FILE_TYPE type, IAppxFile** file) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPayloadFile(LPCWSTR fileName, IAppxFile** file) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPayloadFiles(IAppxFilesEnumerator** filesEnumerator) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetManifest(IAppxManifestReader** manifestReader) = 0;
};

struct IAppxFactory : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreatePackageWriter(IStream* outputStream, APPX_PACKAGE_SETTINGS* settings,
                                                        IAppxPackageWriter** packageWriter) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePackageReader(IStream* inputStream, IAppxPackageReader** packageReader) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateManifestReader(IStream* inputStream,
                                                         IAppxManifestReader** manifestReader) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateBlockMapReader(IStream* inputStream,
                                                         IAppxBlockMapReader** blockMapReader) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateValidatedBlockMapReader(IStream* blockMapStream, LPCWSTR signatureFileName,
                                                                  IAppxBlockMapReader** blockMapReader) = 0;
};

#endif

namespace zolmen::windows_updater::appx {

// CLSID_AppxFactory and the interface identifiers, from the documentation.
inline constexpr CLSID kClsidAppxFactory = {
    0x5842a140, 0xff9f, 0x4166, {0x8f, 0x5c, 0x62, 0xf5, 0xb7, 0xb0, 0xc7, 0x81}};
inline constexpr IID kIidAppxFactory = {0xbeb94909, 0xe451, 0x438b, {0xb5, 0xa7, 0xd7, 0x9e, 0x76, 0x7b, 0x75, 0xd8}};
inline constexpr IID kIidAppxPackageReader = {
    0xb5c49650, 0x99bc, 0x481c, {0x9a, 0x34, 0x3d, 0x53, 0xa4, 0x10, 0x67, 0x08}};
inline constexpr IID kIidAppxManifestReader = {
    0x4e1bd148, 0x55a0, 0x4480, {0xa3, 0xd1, 0x15, 0x54, 0x47, 0x10, 0x63, 0x7c}};
inline constexpr IID kIidAppxManifestPackageId = {
    0x283ce2d7, 0x7153, 0x4a91, {0x96, 0x49, 0x7a, 0x0f, 0x72, 0x40, 0x94, 0x5f}};
inline constexpr IID kIidAppxFile = {0x91df827b, 0x94fd, 0x468f, {0x82, 0x7b, 0x57, 0xf4, 0x1b, 0x2f, 0x6f, 0x2e}};

}  // namespace zolmen::windows_updater::appx
