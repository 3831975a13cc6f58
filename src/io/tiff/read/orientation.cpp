// The turns a TIFF Orientation asks for, on whole quarter turns (nothing is filled in).
#include <cstring>
#include <vector>

#include "io/tiff/read/page_state.h"

namespace {

// A plane of pixels held aside while it is turned: whole bytes per pixel, or bits for ieGray1.
struct Plane {
  int width = 0, height = 0, bits = 0;
  int64_t rowBytes = 0;
  std::vector<uint8_t> bytes;

  uint8_t* Row(int y) { return bytes.data() + rowBytes * y; }
  void CopyPixel(int sx, int sy, Plane& to, int tx, int ty) {
    if (bits == 1) {
      const int bit = (Row(sy)[sx >> 3] >> (7 - (sx & 7))) & 1;
      uint8_t& b = to.Row(ty)[tx >> 3];
      b = static_cast<uint8_t>(bit ? b | (0x80 >> (tx & 7)) : b & ~(0x80 >> (tx & 7)));
    } else {
      const int n = bits / 8;
      std::memcpy(to.Row(ty) + int64_t{tx} * n, Row(sy) + int64_t{sx} * n, n);
    }
  }
};

Plane MakePlane(int width, int height, int bits) {
  Plane p{width, height, bits, (int64_t{width} * bits + 7) / 8, {}};
  p.bytes.assign(static_cast<size_t>(p.rowBytes * height), 0);
  return p;
}

// Maps a target pixel to its source pixel for each orientation; `w` and `h` are the source's.
struct Turn {
  bool swapsAxes;
  void (*source)(int tx, int ty, int w, int h, int& sx, int& sy);
};

Turn TurnFor(int orientation) {
  switch (orientation) {
    case kOrientationTopRight:
      return {false, [](int x, int y, int w, int h, int& sx, int& sy) { sx = w - 1 - x, sy = y; }};
    case kOrientationBottomRight:
      return {false,
              [](int x, int y, int w, int h, int& sx, int& sy) { sx = w - 1 - x, sy = h - 1 - y; }};
    case kOrientationBottomLeft:
      return {false, [](int x, int y, int w, int h, int& sx, int& sy) { sx = x, sy = h - 1 - y; }};
    // LeftTop and RightBottom are the transpose and the transverse: the mirror is taken before
    // the quarter turn, which is what makes the 0th row the left or right side of the picture.
    case kOrientationLeftTop:
      return {true, [](int x, int y, int w, int h, int& sx, int& sy) { sx = y, sy = x; }};
    case kOrientationRightTop:
      return {true, [](int x, int y, int w, int h, int& sx, int& sy) { sx = y, sy = h - 1 - x; }};
    case kOrientationRightBottom:
      return {true,
              [](int x, int y, int w, int h, int& sx, int& sy) { sx = w - 1 - y, sy = h - 1 - x; }};
    case kOrientationLeftBottom:
      return {true, [](int x, int y, int w, int h, int& sx, int& sy) { sx = w - 1 - y, sy = x; }};
    default:
      return {false, nullptr};
  }
}

Plane TurnPlane(Plane& src, const Turn& turn) {
  const int w = turn.swapsAxes ? src.height : src.width;
  const int h = turn.swapsAxes ? src.width : src.height;
  Plane out = MakePlane(w, h, src.bits);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sx, sy;
      turn.source(x, y, src.width, src.height, sx, sy);
      src.CopyPixel(sx, sy, out, x, y);
    }
  return out;
}

void TurnBitmap(TIEBitmap& bitmap, const Turn& turn) {
  const TIEPixelFormat format = bitmap.PixelFormat();
  Plane src = MakePlane(bitmap.Width(), bitmap.Height(), bitmap.BitsPerPixel());
  for (int y = 0; y < src.height; ++y)
    std::memcpy(src.Row(y), bitmap.RowPointer(y), static_cast<size_t>(src.rowBytes));
  std::vector<TBGRTriple> palette(bitmap.Palette(), bitmap.Palette() + bitmap.PaletteCount());
  Plane out = TurnPlane(src, turn);
  src.bytes.clear();
  bitmap.Allocate(out.width, out.height, format);
  for (int i = 0; i < static_cast<int>(palette.size()); ++i) bitmap.SetPaletteEntry(i, palette[i]);
  for (int y = 0; y < out.height; ++y)
    std::memcpy(bitmap.RowPointer(y), out.Row(y), static_cast<size_t>(out.rowBytes));
}

void TurnMask(TIEMask& mask, const Turn& turn) {
  Plane src = MakePlane(mask.Width(), mask.Height(), mask.BitsPerSample());
  for (int y = 0; y < src.height; ++y)
    std::memcpy(src.Row(y), mask.RowAddress(y), static_cast<size_t>(src.rowBytes));
  const bool allOpaque = mask.AllOpaque;
  Plane out = TurnPlane(src, turn);
  mask.Allocate(out.width, out.height, out.bits);
  for (int y = 0; y < out.height; ++y)
    std::memcpy(mask.RowAddress(y), out.Row(y), static_cast<size_t>(out.rowBytes));
  mask.RecomputeBounds();
  mask.AllOpaque = allOpaque;
}

}  // namespace

void ApplyOrientation(TIEBitmap& bitmap, TIEMask* mask, int orientation) {
  const Turn turn = TurnFor(orientation);
  if (!turn.source || bitmap.IsEmpty() || bitmap.BitsPerPixel() == 0) return;
  TurnBitmap(bitmap, turn);
  // The alpha samples belong to the pixels, so they turn with them.
  if (mask && mask->Width() > 0 && mask->Height() > 0) TurnMask(*mask, turn);
}
