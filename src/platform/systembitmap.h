// Our own device-independent bitmap: bottom-up rows padded to 4 bytes, 1, 8 or
// 24 bits per pixel (or the display's default of 32 bits), a 256-entry palette.
// Image buffers of the preview views wrap one of these, and the Windows
// backend paints it as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

enum class SysPixelFormat : uint8_t { Device, Bit1, Bit8, Bit24 };

// Storage that starts as zero because the system gives it so: a large block is then not
// written over before its first use, and its pages are touched only by whoever fills them.
template <class T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <class U>
  ZeroedAllocator(const ZeroedAllocator<U>&) {}
  T* allocate(size_t n) {
    void* block = std::calloc(n, sizeof(T));
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* p, size_t) { std::free(p); }
  // A value-initialised element is already zero.
  template <class U>
  void construct(U*) {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const ZeroedAllocator<U>&) const {
    return true;
  }
};

struct SysPaletteEntry {
  uint8_t red = 0, green = 0, blue = 0, flags = 0;
};

class SystemBitmap {
 public:
  SystemBitmap() = default;
  SystemBitmap(int width, int height, SysPixelFormat format);

  int Width() const { return width_; }
  int Height() const { return height_; }
  SysPixelFormat PixelFormat() const { return format_; }
  int BitCount() const;  // 1, 8, 24 or 32
  int Stride() const;    // bytes per row
  bool Empty() const { return width_ <= 0 || height_ <= 0; }

  // Changing the format keeps the size; pixels become undefined (zero here).
  void SetPixelFormat(SysPixelFormat format);
  // Resizing keeps the top-left pixels that fit; new pixels are zero.
  void SetSize(int width, int height);
  void Assign(const SystemBitmap& other) { *this = other; }

  // Row 0 is the top row; rows are stored bottom-up.
  uint8_t* ScanLine(int row);
  const uint8_t* ScanLine(int row) const;
  // The first byte of the bottom row: the whole pixel block in storage order.
  uint8_t* Bits() { return pixels_.data(); }
  const uint8_t* Bits() const { return pixels_.data(); }

  SysPaletteEntry* Palette() { return palette_; }
  const SysPaletteEntry* Palette() const { return palette_; }

 private:
  static int64_t StorageSize(int width, int height, SysPixelFormat format);

  int width_ = 0;
  int height_ = 0;
  SysPixelFormat format_ = SysPixelFormat::Device;
  std::vector<uint8_t, ZeroedAllocator<uint8_t>> pixels_;
  SysPaletteEntry palette_[256] = {};
};
