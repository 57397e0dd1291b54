// The package reader COM server: CLSID_AppxFactory's CreatePackageReader,
// and on what it returns the calls a reader of a package's identity and
// signature makes (the manifest's package id, the footprint files). Every
// other method answers E_NOTIMPL.
//
// The objects are laid out as COM sees them, one table of function
// pointers per interface with its slots in the order of the Windows SDK's
// AppxPackaging.idl (also recorded in Microsoft's Windows metadata,
// Windows.Win32.Storage.Packaging.Appx). They are written here apart from
// the product's declarations of the same interfaces, so that a slot out of
// place on either side shows up as a failing call in the tests instead of
// agreeing with itself.
#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "package_contents.h"
#include "registration.h"

namespace zolmen::appx_standin {
namespace {

// {5842a140-ff9f-4166-8f5c-62f5b7b0c781}
constexpr CLSID kClsidAppxFactory = {0x5842a140, 0xff9f, 0x4166, {0x8f, 0x5c, 0x62, 0xf5, 0xb7, 0xb0, 0xc7, 0x81}};
// Each object's QueryInterface accepts only IUnknown and the one IID bound into its slot table by
// Unknown<>().
constexpr IID kIidAppxFactory = {0xbeb94909, 0xe451, 0x438b, {0xb5, 0xa7, 0xd7, 0x9e, 0x76, 0x7b, 0x75, 0xd8}};
constexpr IID kIidAppxPackageReader = {0xb5c49650, 0x99bc, 0x481c, {0x9a, 0x34, 0x3d, 0x53, 0xa4, 0x10, 0x67, 0x08}};
constexpr IID kIidAppxManifestReader = {0x4e1bd148, 0x55a0, 0x4480, {0xa3, 0xd1, 0x15, 0x54, 0x47, 0x10, 0x63, 0x7c}};
constexpr IID kIidAppxManifestPackageId = {
    0x283ce2d7, 0x7153, 0x4a91, {0x96, 0x49, 0x7a, 0x0f, 0x72, 0x40, 0x94, 0x5f}};
constexpr IID kIidAppxFile = {0x91df827b, 0x94fd, 0x468f, {0x82, 0x7b, 0x57, 0xf4, 0x1b, 0x2f, 0x6f, 0x2e}};

// APPX_FOOTPRINT_FILE_TYPE and APPX_COMPRESSION_OPTION values.
constexpr int kFootprintManifest = 0;
// ReaderFootprintFile switches on these footprint types. FileCompression reports the two
// compression values.
constexpr int kFootprintBlockMap = 1;
constexpr int kFootprintSignature = 2;
constexpr int kFootprintCodeIntegrity = 3;
constexpr int kCompressionNone = 0;
constexpr int kCompressionNormal = 1;

// The largest package the stand-in reads into memory.
constexpr ULONGLONG kMaxPackageSize = 256ull * 1024 * 1024;

// Counts every live Object plus each outstanding LockServer(TRUE). NewObject and LockServer raise
// it, Release and LockServer(FALSE) lower it, and DllCanUnloadNow allows unloading only at zero.
std::atomic<long> g_live_objects{0};

// One COM object: its interface's slot table first, as COM expects, then
// the count and what the object holds.
template <typename Slots, typename Payload>
struct Object {
  // This must stay the first member: COM callers treat the object pointer as a pointer to a
  // pointer to the slot table and call through it. NewObject asserts standard layout so this
  // holds.
  const Slots* slots;
  // Atomic because the class is registered with threading model "Both", so AddRef and Release may
  // run on different threads at once.
  std::atomic<ULONG> references;
  // Owned by the object and deleted by Release when the count reaches zero.
  Payload* payload;
};

template <typename Self>
struct UnknownSlots {
  // Slots take the concrete object type where COM passes its interface pointer; this works because
  // both are the same address.
  HRESULT(STDMETHODCALLTYPE* query_interface)(Self*, REFIID, void**);  // 0
  ULONG(STDMETHODCALLTYPE* add_ref)(Self*);                            // 1
  ULONG(STDMETHODCALLTYPE* release)(Self*);                            // 2
};

// Always takes ownership of payload: on allocation failure it is deleted here, so callers must not
// delete it after a failed call. On success *out holds the one reference the caller owns.
template <typename Self>
HRESULT NewObject(const typename Self::Slots* slots, typename Self::Payload* payload, void** out) {
  static_assert(std::is_standard_layout_v<Self>);
  auto* self = new (std::nothrow) Self{slots, {1}, payload};
  if (self == nullptr) {
    delete payload;
    return E_OUTOFMEMORY;
  }
  ++g_live_objects;
  *out = self;
  return S_OK;
}

template <typename Self, const IID& kIid>
HRESULT STDMETHODCALLTYPE QueryInterface(Self* self, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Every object exposes one interface beyond IUnknown. Because that interface's table starts with
  // the IUnknown slots, the same pointer answers both.
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, kIid)) return E_NOINTERFACE;
  ++self->references;
  *out = self;
  return S_OK;
}

template <typename Self>
ULONG STDMETHODCALLTYPE AddRef(Self* self) {
  return ++self->references;
}

template <typename Self>
ULONG STDMETHODCALLTYPE Release(Self* self) {
  // Destruction follows only from the decrement that reaches zero. The payload is deleted before
  // self because its pointer lives in self.
  const ULONG left = --self->references;
  if (left == 0) {
    delete self->payload;
    delete self;
    --g_live_objects;
  }
  return left;
}

template <typename Self, const IID& kIid>
constexpr UnknownSlots<Self> Unknown() {
  return {&QueryInterface<Self, kIid>, &AddRef<Self>, &Release<Self>};
}

// The copy is allocated with CoTaskMemAlloc, so the caller frees it with CoTaskMemFree, as COM
// out-strings require. Example: L"x64" takes (3+1)*2 = 8 bytes, NUL included.
HRESULT CopyText(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, text.c_str(), bytes);
  *out = copy;
  return S_OK;
}

// ---- IAppxFile -----------------------------------------------------------

struct FilePayload {
  std::wstring name;
  std::vector<std::uint8_t> data;
  // Set from the ZIP entry's method: true for anything but method 0 (stored).
  bool compressed = false;
};

struct FileObject;
// After the three IUnknown slots, the members follow IAppxFile's method order. Swapping two
// members would call the wrong function.
struct FileSlots {
  UnknownSlots<FileObject> unknown;
  HRESULT(STDMETHODCALLTYPE* get_compression_option)(FileObject*, int*);  // 3
  HRESULT(STDMETHODCALLTYPE* get_content_type)(FileObject*, LPWSTR*);     // 4
  HRESULT(STDMETHODCALLTYPE* get_name)(FileObject*, LPWSTR*);             // 5
  HRESULT(STDMETHODCALLTYPE* get_size)(FileObject*, UINT64*);             // 6
  HRESULT(STDMETHODCALLTYPE* get_stream)(FileObject*, IStream**);         // 7
};
struct FileObject : Object<FileSlots, FilePayload> {
  using Slots = FileSlots;
  using Payload = FilePayload;
};

HRESULT STDMETHODCALLTYPE FileCompression(FileObject* self, int* option) {
  if (option == nullptr) return E_POINTER;
  *option = self->payload->compressed ? kCompressionNormal : kCompressionNone;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FileContentType(FileObject*, LPWSTR*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE FileName(FileObject* self, LPWSTR* name) { return CopyText(self->payload->name, name); }

HRESULT STDMETHODCALLTYPE FileSize(FileObject* self, UINT64* size) {
  if (size == nullptr) return E_POINTER;
  *size = self->payload->data.size();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FileStream(FileObject* self, IStream** stream) {
  if (stream == nullptr) return E_POINTER;
  const auto& data = self->payload->data;
  *stream = SHCreateMemStream(data.data(), static_cast<UINT>(data.size()));
  // SHCreateMemStream returns null on failure, and that is reported as out of memory.
  return *stream != nullptr ? S_OK : E_OUTOFMEMORY;
}

constexpr FileSlots kFileSlots = {
    Unknown<FileObject, kIidAppxFile>(), &FileCompression, &FileContentType, &FileName, &FileSize, &FileStream};

// ---- IAppxManifestPackageId ---------------------------------------------

struct PackageIdObject;
struct PackageIdSlots {
  UnknownSlots<PackageIdObject> unknown;
  HRESULT(STDMETHODCALLTYPE* get_name)(PackageIdObject*, LPWSTR*);                  // 3
  HRESULT(STDMETHODCALLTYPE* get_architecture)(PackageIdObject*, UINT32*);          // 4
  HRESULT(STDMETHODCALLTYPE* get_publisher)(PackageIdObject*, LPWSTR*);             // 5
  HRESULT(STDMETHODCALLTYPE* get_version)(PackageIdObject*, UINT64*);               // 6
  HRESULT(STDMETHODCALLTYPE* get_resource_id)(PackageIdObject*, LPWSTR*);           // 7
  HRESULT(STDMETHODCALLTYPE* compare_publisher)(PackageIdObject*, LPCWSTR, BOOL*);  // 8
  HRESULT(STDMETHODCALLTYPE* get_package_full_name)(PackageIdObject*, LPWSTR*);     // 9
  HRESULT(STDMETHODCALLTYPE* get_package_family_name)(PackageIdObject*, LPWSTR*);   // 10
};
// Owns a private copy of the identity, so it outlives the manifest reader that created it.
struct PackageIdObject : Object<PackageIdSlots, PackageIdentity> {
  using Slots = PackageIdSlots;
  using Payload = PackageIdentity;
};

HRESULT STDMETHODCALLTYPE IdName(PackageIdObject* self, LPWSTR* out) { return CopyText(self->payload->name, out); }

HRESULT STDMETHODCALLTYPE IdArchitecture(PackageIdObject* self, UINT32* out) {
  if (out == nullptr) return E_POINTER;
  *out = self->payload->architecture;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE IdPublisher(PackageIdObject* self, LPWSTR* out) {
  return CopyText(self->payload->publisher, out);
}

HRESULT STDMETHODCALLTYPE IdVersion(PackageIdObject* self, UINT64* out) {
  if (out == nullptr) return E_POINTER;
  *out = self->payload->version;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE IdResourceId(PackageIdObject* self, LPWSTR* out) {
  return CopyText(self->payload->resource_id, out);
}

HRESULT STDMETHODCALLTYPE IdComparePublisher(PackageIdObject* self, LPCWSTR other, BOOL* same) {
  if (other == nullptr || same == nullptr) return E_POINTER;
  *same = self->payload->publisher == other ? TRUE : FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE IdFullName(PackageIdObject* self, LPWSTR* out) {
  // The full and family names are built on each call from the identity fields, then copied out.
  return CopyText(PackageFullName(*self->payload), out);
}

HRESULT STDMETHODCALLTYPE IdFamilyName(PackageIdObject* self, LPWSTR* out) {
  return CopyText(PackageFamilyName(*self->payload), out);
}

constexpr PackageIdSlots kPackageIdSlots = {Unknown<PackageIdObject, kIidAppxManifestPackageId>(),
                                            &IdName,
                                            &IdArchitecture,
                                            &IdPublisher,
                                            &IdVersion,
                                            &IdResourceId,
                                            &IdComparePublisher,
                                            &IdFullName,
                                            &IdFamilyName};

// ---- IAppxManifestReader ------------------------------------------------

struct ManifestObject;
using ManifestCall = HRESULT(STDMETHODCALLTYPE*)(ManifestObject*, void**);
// Slots 4, 5, 7, 8, 10 and 11 share ManifestCall because each takes only an out pointer and
// answers E_NOTIMPL.
struct ManifestSlots {
  UnknownSlots<ManifestObject> unknown;
  HRESULT(STDMETHODCALLTYPE* get_package_id)(ManifestObject*, void**);              // 3
  ManifestCall get_properties;                                                      // 4
  ManifestCall get_package_dependencies;                                            // 5
  HRESULT(STDMETHODCALLTYPE* get_capabilities)(ManifestObject*, UINT32*);           // 6
  ManifestCall get_resources;                                                       // 7
  ManifestCall get_device_capabilities;                                             // 8
  HRESULT(STDMETHODCALLTYPE* get_prerequisite)(ManifestObject*, LPCWSTR, UINT64*);  // 9
  ManifestCall get_applications;                                                    // 10
  ManifestCall get_stream;                                                          // 11
};
struct ManifestObject : Object<ManifestSlots, PackageIdentity> {
  using Slots = ManifestSlots;
  using Payload = PackageIdentity;
};

// Each call makes a fresh package id object with its own copy of the identity, so repeated calls
// return distinct objects.
HRESULT STDMETHODCALLTYPE ManifestPackageId(ManifestObject* self, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* identity = new (std::nothrow) PackageIdentity(*self->payload);
  if (identity == nullptr) return E_OUTOFMEMORY;
  return NewObject<PackageIdObject>(&kPackageIdSlots, identity, out);
}

HRESULT STDMETHODCALLTYPE ManifestNotImplemented(ManifestObject*, void**) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE ManifestCapabilities(ManifestObject*, UINT32*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE ManifestPrerequisite(ManifestObject*, LPCWSTR, UINT64*) { return E_NOTIMPL; }

// The order of these entries must match ManifestSlots member for member.
constexpr ManifestSlots kManifestSlots = {Unknown<ManifestObject, kIidAppxManifestReader>(),
                                          &ManifestPackageId,
                                          &ManifestNotImplemented,
                                          &ManifestNotImplemented,
                                          &ManifestCapabilities,
                                          &ManifestNotImplemented,
                                          &ManifestNotImplemented,
                                          &ManifestPrerequisite,
                                          &ManifestNotImplemented,
                                          &ManifestNotImplemented};

// ---- IAppxPackageReader -------------------------------------------------

struct ReaderObject;
struct ReaderSlots {
  UnknownSlots<ReaderObject> unknown;
  HRESULT(STDMETHODCALLTYPE* get_block_map)(ReaderObject*, void**);              // 3
  HRESULT(STDMETHODCALLTYPE* get_footprint_file)(ReaderObject*, int, void**);    // 4
  HRESULT(STDMETHODCALLTYPE* get_payload_file)(ReaderObject*, LPCWSTR, void**);  // 5
  HRESULT(STDMETHODCALLTYPE* get_payload_files)(ReaderObject*, void**);          // 6
  HRESULT(STDMETHODCALLTYPE* get_manifest)(ReaderObject*, void**);               // 7
};
struct ReaderObject : Object<ReaderSlots, OpenedPackage> {
  using Slots = ReaderSlots;
  using Payload = OpenedPackage;
};

HRESULT STDMETHODCALLTYPE ReaderBlockMap(ReaderObject*, void**) { return E_NOTIMPL; }

// Maps the footprint type to two names: the narrow ZIP entry name to look up, and the wide name
// that the returned IAppxFile reports. An unknown type gives E_INVALIDARG, a missing entry gives
// ERROR_NOT_FOUND, and an unreadable entry gives kAppxCorruptContent.
HRESULT STDMETHODCALLTYPE ReaderFootprintFile(ReaderObject* self, int type, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  const char* name = nullptr;
  const wchar_t* wide_name = nullptr;
  switch (type) {
    case kFootprintManifest:
      name = kManifestName;
      wide_name = L"AppxManifest.xml";
      break;
    case kFootprintBlockMap:
      name = kBlockMapName;
      wide_name = L"AppxBlockMap.xml";
      break;
    case kFootprintSignature:
      name = kSignatureName;
      wide_name = L"AppxSignature.p7x";
      break;
    case kFootprintCodeIntegrity:
      name = kCodeIntegrityName;
      wide_name = L"AppxMetadata\\CodeIntegrity.cat";
      break;
    default:
      return E_INVALIDARG;
  }
  // The lookup uses the central directory parsed when the package was opened; the bytes are the
  // whole package held in memory.
  const ZipEntry* entry = FindEntry(self->payload->archive, name);
  if (entry == nullptr) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  auto* file = new (std::nothrow) FilePayload;
  if (file == nullptr) return E_OUTOFMEMORY;
  file->name = wide_name;
  file->compressed = entry->method != 0;
  if (!ReadEntry(self->payload->bytes, *entry, file->data)) {
    // NewObject has not yet taken ownership here, so the payload is freed by hand.
    delete file;
    return kAppxCorruptContent;
  }
  return NewObject<FileObject>(&kFileSlots, file, out);
}

HRESULT STDMETHODCALLTYPE ReaderPayloadFile(ReaderObject*, LPCWSTR, void**) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE ReaderPayloadFiles(ReaderObject*, void**) { return E_NOTIMPL; }

// The manifest reader gets a copy of the identity parsed when the package was opened; the manifest
// is not read again.
HRESULT STDMETHODCALLTYPE ReaderManifest(ReaderObject* self, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* identity = new (std::nothrow) PackageIdentity(self->payload->identity);
  if (identity == nullptr) return E_OUTOFMEMORY;
  return NewObject<ManifestObject>(&kManifestSlots, identity, out);
}

// The order must match ReaderSlots; the footprint-file entry at slot 4 is the only one besides the
// manifest that does any work.
constexpr ReaderSlots kReaderSlots = {Unknown<ReaderObject, kIidAppxPackageReader>(),
                                      &ReaderBlockMap,
                                      &ReaderFootprintFile,
                                      &ReaderPayloadFile,
                                      &ReaderPayloadFiles,
                                      &ReaderManifest};

// ---- IAppxFactory --------------------------------------------------------

struct NoPayload {};
struct FactoryObject;
struct FactorySlots {
  UnknownSlots<FactoryObject> unknown;
  HRESULT(STDMETHODCALLTYPE* create_package_writer)(FactoryObject*, IStream*, void*, void**);                // 3
  HRESULT(STDMETHODCALLTYPE* create_package_reader)(FactoryObject*, IStream*, void**);                       // 4
  HRESULT(STDMETHODCALLTYPE* create_manifest_reader)(FactoryObject*, IStream*, void**);                      // 5
  HRESULT(STDMETHODCALLTYPE* create_block_map_reader)(FactoryObject*, IStream*, void**);                     // 6
  HRESULT(STDMETHODCALLTYPE* create_validated_block_map_reader)(FactoryObject*, IStream*, LPCWSTR, void**);  // 7
};
struct FactoryObject : Object<FactorySlots, NoPayload> {
  using Slots = FactorySlots;
  using Payload = NoPayload;
};

// Gets the size from Stat and refuses anything over kMaxPackageSize before allocating. It seeks to
// the start, so the caller's current stream position does not matter, then reads until the buffer
// is full.
HRESULT ReadWholeStream(IStream* stream, std::vector<std::uint8_t>& bytes) {
  STATSTG stat{};
  if (const HRESULT status = stream->Stat(&stat, STATFLAG_NONAME); FAILED(status)) return status;
  if (stat.cbSize.QuadPart > kMaxPackageSize) return E_OUTOFMEMORY;
  LARGE_INTEGER start{};
  if (const HRESULT status = stream->Seek(start, STREAM_SEEK_SET, nullptr); FAILED(status)) return status;
  bytes.assign(static_cast<std::size_t>(stat.cbSize.QuadPart), 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ULONG read = 0;
    const HRESULT status = stream->Read(bytes.data() + done, static_cast<ULONG>(bytes.size() - done), &read);
    if (FAILED(status)) return status;
    // A read of zero bytes before the buffer is full means the stream is shorter than Stat
    // reported, and that is treated as corrupt content.
    if (read == 0) return kAppxCorruptContent;
    done += read;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FactoryPackageWriter(FactoryObject*, IStream*, void*, void**) { return E_NOTIMPL; }

// Reads the whole stream into memory first, so the reader never touches the caller's stream again.
// Any failure from reading or from OpenPackage is returned as is, with nothing created.
HRESULT STDMETHODCALLTYPE FactoryPackageReader(FactoryObject*, IStream* stream, void** out) {
  if (stream == nullptr || out == nullptr) return E_POINTER;
  *out = nullptr;
  std::vector<std::uint8_t> bytes;
  if (const HRESULT status = ReadWholeStream(stream, bytes); FAILED(status)) return status;
  auto* package = new (std::nothrow) OpenedPackage;
  if (package == nullptr) return E_OUTOFMEMORY;
  // OpenPackage takes the bytes and fills package. On failure the package was never handed to
  // NewObject, so it is deleted here.
  if (const HRESULT status = OpenPackage(std::move(bytes), *package); FAILED(status)) {
    delete package;
    return status;
  }
  return NewObject<ReaderObject>(&kReaderSlots, package, out);
}

HRESULT STDMETHODCALLTYPE FactoryStreamReader(FactoryObject*, IStream*, void**) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE FactoryValidatedBlockMap(FactoryObject*, IStream*, LPCWSTR, void**) { return E_NOTIMPL; }

// The manifest-reader and block-map-reader slots both point at FactoryStreamReader, which answers
// E_NOTIMPL for either.
constexpr FactorySlots kFactorySlots = {Unknown<FactoryObject, kIidAppxFactory>(),
                                        &FactoryPackageWriter,
                                        &FactoryPackageReader,
                                        &FactoryStreamReader,
                                        &FactoryStreamReader,
                                        &FactoryValidatedBlockMap};

// ---- Class factory -------------------------------------------------------

class ClassFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  // One static instance: its count does not decide its life.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  // The new object starts with one reference. QueryInterface adds one for the caller, and the
  // following release drops the creation reference. If the IID is unsupported, that release brings
  // the count to zero and destroys the object, so nothing leaks.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    void* factory = nullptr;
    if (const HRESULT status = NewObject<FactoryObject>(&kFactorySlots, new (std::nothrow) NoPayload, &factory);
        FAILED(status)) {
      return status;
    }
    auto* object = static_cast<FactoryObject*>(factory);
    const HRESULT status = object->slots->unknown.query_interface(object, iid, out);
    object->slots->unknown.release(object);
    return status;
  }

  // Uses the same counter as live objects, so a locked server keeps DllCanUnloadNow answering
  // S_FALSE.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      ++g_live_objects;
    } else {
      --g_live_objects;
    }
    return S_OK;
  }
};

// The single class factory, handed out by DllGetClassObject for the one class this DLL serves.
ClassFactory g_class_factory;

}  // namespace
}  // namespace zolmen::appx_standin

using zolmen::appx_standin::g_class_factory;
using zolmen::appx_standin::g_live_objects;

// Only kClsidAppxFactory is served. The static factory is returned through its own QueryInterface,
// so an unsupported iid gives E_NOINTERFACE.
extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualCLSID(clsid, zolmen::appx_standin::kClsidAppxFactory)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_class_factory.QueryInterface(iid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return g_live_objects.load() == 0 ? S_OK : S_FALSE; }

// HKLM\Software\Classes\CLSID\{...}\InprocServer32 of the machine (a test
// prefix): this DLL, usable from either apartment kind.
extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  // This string must name the same class as kClsidAppxFactory, or the registered CLSID would not
  // be the one DllGetClassObject accepts.
  return zolmen::appx_standin::RegisterInprocServer(L"{5842a140-ff9f-4166-8f5c-62f5b7b0c781}",
                                                    L"AppxFactory (ZOLMEN test stand-in)");
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  // Removes the whole class key, InprocServer32 included; an absent key counts as success.
  return zolmen::appx_standin::UnregisterInprocServer(L"{5842a140-ff9f-4166-8f5c-62f5b7b0c781}");
}
