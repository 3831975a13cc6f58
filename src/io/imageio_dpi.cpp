// TImageIO::AdjustDpi: after a load, resample the image so that one resolution holds in both
// directions; with a filter (in ieRGB24) or by picking pixels in the buffer's own format.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "io/imageio.h"

namespace {
// Source index of destination index i when n source samples are spread over m.
int PickIndex(int i, int m, int n) {
  return static_cast<int>(int64_t{i} * n / m);
}

void ResamplePicking(TIEBitmap& bitmap, int width, int height) {
  TIEBitmap source;
  source.Assign(bitmap);
  const TIEPixelFormat format = source.PixelFormat();
  const int sw = source.Width(), sh = source.Height();
  bitmap.Allocate(width, height, format);
  for (int i = 0; i < source.PaletteCount() && i < bitmap.PaletteCount(); ++i) {
    TBGRTriple entry;
    source.GetPaletteEntry(i, entry);
    bitmap.SetPaletteEntry(i, entry);
  }
  const int bytes = BytesPerPixelOf(format);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = source.RowPointer(PickIndex(y, height, sh));
    uint8_t* out = bitmap.RowPointer(y);
    if (format == ieGray1) {
      std::memset(out, 0, static_cast<size_t>(bitmap.RowLength()));
      for (int x = 0; x < width; ++x) {
        const int sx = PickIndex(x, width, sw);
        if (in[sx >> 3] & (0x80 >> (sx & 7))) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
      continue;
    }
    for (int x = 0; x < width; ++x)
      std::memcpy(out + int64_t{x} * bytes, in + int64_t{PickIndex(x, width, sw)} * bytes, bytes);
  }
}

// Position in the source of the centre of destination sample i, split into a left index and
// a weight of the right neighbour.
struct Tap {
  int left, right;
  double weight;
};

Tap TapFor(int i, int m, int n) {
  const double centre = std::clamp((i + 0.5) * n / m - 0.5, 0.0, static_cast<double>(n - 1));
  const int left = static_cast<int>(centre);
  return {left, std::min(left + 1, n - 1), centre - left};
}

// Bilinear filtering of a buffer of whole-byte samples (ieRGB24 or ieGray8).
void ResampleFiltered(TIEBitmap& bitmap, int width, int height) {
  TIEBitmap source;
  source.Assign(bitmap);
  const TIEPixelFormat format = source.PixelFormat();
  const int sw = source.Width(), sh = source.Height();
  const int channels = BytesPerPixelOf(format);
  std::vector<Tap> columns(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) columns[x] = TapFor(x, width, sw);
  std::vector<uint8_t> top, bottom;
  bitmap.Allocate(width, height, format);
  for (int y = 0; y < height; ++y) {
    const Tap row = TapFor(y, height, sh);
    // Row pointers of a paged buffer stay valid only until the next call.
    const uint8_t* p = source.RowPointer(row.left);
    top.assign(p, p + int64_t{sw} * channels);
    p = source.RowPointer(row.right);
    bottom.assign(p, p + int64_t{sw} * channels);
    uint8_t* out = bitmap.RowPointer(y);
    for (int x = 0; x < width; ++x) {
      const Tap& c = columns[x];
      for (int k = 0; k < channels; ++k) {
        const double upper =
            top[c.left * channels + k] * (1 - c.weight) + top[c.right * channels + k] * c.weight;
        const double lower = bottom[c.left * channels + k] * (1 - c.weight) +
                             bottom[c.right * channels + k] * c.weight;
        out[x * channels + k] =
            static_cast<uint8_t>(std::lround(upper * (1 - row.weight) + lower * row.weight));
      }
    }
  }
}

// Filtered resampling works on whole-byte samples: the image goes to ieRGB24 first; an alpha
// channel is filtered as it is when it has 8 bits, else picked.
void Resample(TIEBitmap& bitmap, int width, int height, bool filtered, bool isAlpha) {
  if (filtered && !isAlpha && bitmap.PixelFormat() != ieRGB24) bitmap.SetPixelFormat(ieRGB24);
  const TIEPixelFormat format = bitmap.PixelFormat();
  if (filtered && (format == ieRGB24 || format == ieGray8))
    ResampleFiltered(bitmap, width, height);
  else
    ResamplePicking(bitmap, width, height);
}
}  // namespace

void TImageIO::AdjustDpi() {
  TIEBitmap& bitmap = *bitmap_;
  const int dpiX = Params.DpiX, dpiY = Params.DpiY;
  if (!CheckBufferReady(0) || bitmap.IsEmpty() || dpiX <= 0 || dpiY <= 0 || dpiX == dpiY) return;
  int width = bitmap.Width(), height = bitmap.Height();
  double target;
  if (Params.Height < Params.Width)
    target = std::trunc(static_cast<double>(Params.Height) / dpiY * dpiX);
  else
    target = std::trunc(static_cast<double>(Params.Width) / dpiX * dpiY);
  // The resolutions come from the file: a size the buffer could not hold leaves the image alone.
  const double other = Params.Height < Params.Width ? width : height;
  if (target < 1 || target * other * 6 > static_cast<double>(kMaxImageBytes)) return;
  if (Params.Height < Params.Width) {
    height = static_cast<int>(target);
    Params.DpiY = dpiX;
  } else {
    width = static_cast<int>(target);
    Params.DpiX = dpiY;
  }
  // Allocating the resized image drops its alpha channel: that is resampled on the side.
  std::unique_ptr<TIEBitmap> alpha;
  if (bitmap.HasAlphaChannel()) {
    alpha = std::make_unique<TIEBitmap>();
    alpha->Assign(*bitmap.AlphaChannel());
    alpha->AllOpaque = bitmap.AlphaChannel()->AllOpaque;
    Resample(*alpha, width, height, FilteredAdjustDPI, true);
  }
  Resample(bitmap, width, height, FilteredAdjustDPI, false);
  if (!alpha) return;
  TIEBitmap& channel = *bitmap.AlphaChannel();
  channel.Assign(*alpha);
  channel.AllOpaque = alpha->AllOpaque;
}
