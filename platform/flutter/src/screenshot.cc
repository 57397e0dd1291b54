/*
 * Captures a window's full area, non-client frame included, into a PNG file. It forces pending
 * paints, copies the window DC into a 32-bit top-down DIB section, converts BGRA to RGB and
 * encodes the result with EncodePng. Small RAII wrappers release the DCs and the bitmap on every
 * return path. outcome receives either a short failure reason or the captured size, such as
 * "640x480".
 */
#include "screenshot.h"

#include <vector>

#include "png_writer.h"

namespace standin {

namespace {

// Small owners of the GDI objects a capture needs.
struct WindowDc {
  HWND window;
  HDC dc;
  // GetWindowDC covers the whole window, title bar and borders included, which matches the
  // GetWindowRect size used for the bitmap.
  explicit WindowDc(HWND w) : window(w), dc(GetWindowDC(w)) {}
  ~WindowDc() {
    if (dc) ReleaseDC(window, dc);
  }
};
struct MemoryDc {
  HDC dc;
  explicit MemoryDc(HDC like) : dc(CreateCompatibleDC(like)) {}
  ~MemoryDc() {
    if (dc) DeleteDC(dc);
  }
};
struct Bitmap {
  HBITMAP bitmap = nullptr;
  ~Bitmap() {
    if (bitmap) DeleteObject(bitmap);
  }
};

}  // namespace

bool SaveWindowPng(HWND window, const std::wstring& path, std::string* outcome) {
  RECT rect;
  if (window == nullptr || !GetWindowRect(window, &rect)) {
    *outcome = "no window";
    return false;
  }
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) {
    *outcome = "empty window";
    return false;
  }
  // Pending paints would otherwise wait behind the script's posted steps.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
  WindowDc source(window);
  // The memory DC is made compatible with the window DC. Both are checked together after
  // construction, and the destructors skip null handles.
  MemoryDc memory(source.dc);
  if (source.dc == nullptr || memory.dc == nullptr) {
    *outcome = "no device context";
    return false;
  }
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // Top row first.
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  Bitmap bitmap;
  // bits points into the bitmap's own pixel memory: rows of width × 4 bytes with no padding,
  // because 32-bit rows are already aligned to four bytes.
  bitmap.bitmap = CreateDIBSection(source.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap.bitmap == nullptr || bits == nullptr) {
    *outcome = "no bitmap";
    return false;
  }
  HGDIOBJ previous = SelectObject(memory.dc, bitmap.bitmap);
  const bool copied = BitBlt(memory.dc, 0, 0, width, height, source.dc, 0, 0, SRCCOPY) != FALSE;
  // Flushing makes sure BitBlt's batched drawing has reached the pixel memory before the loop
  // below reads it.
  GdiFlush();
  // The old object is selected back so the bitmap is no longer selected into a DC when its wrapper
  // deletes it.
  SelectObject(memory.dc, previous);
  if (!copied) {
    *outcome = "capture failed";
    return false;
  }
  const auto* bgra = static_cast<const uint8_t*>(bits);
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
    // Each source pixel is stored as blue, green, red, unused; bytes 10 20 30 0 become 30 20 10.
    rgb[i * 3 + 0] = bgra[i * 4 + 2];
    rgb[i * 3 + 1] = bgra[i * 4 + 1];
    rgb[i * 3 + 2] = bgra[i * 4 + 0];
  }
  const std::vector<uint8_t> png = EncodePng(static_cast<uint32_t>(width), static_cast<uint32_t>(height), rgb);
  // CREATE_ALWAYS overwrites an existing file, and share mode 0 keeps other openers out while the
  // file is being written.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *outcome = "cannot create the file";
    return false;
  }
  DWORD written = 0;
  const bool ok =
      WriteFile(file, png.data(), static_cast<DWORD>(png.size()), &written, nullptr) && written == png.size();
  CloseHandle(file);
  *outcome = ok ? std::to_string(width) + "x" + std::to_string(height) : "write failed";
  return ok;
}

}  // namespace standin
