// TImageProc: the frame every pixel operation runs in.
#include <algorithm>
#include <cstring>

#include "imaging/iemask.h"
#include "imaging/imageproc.h"

namespace {
// The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 7 - 2 = 5.
bool Bit(const uint8_t* row, int x) {
  return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

void PutBit(uint8_t* row, int x, bool on) {
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
  row[x >> 3] = static_cast<uint8_t>(on ? row[x >> 3] | bit : row[x >> 3] & ~bit);
}

// target := target + floor((work - target) * m / 256), in 8 bits.
uint8_t Blend(uint8_t target, uint8_t work, int m) {
  // The shift rounds down for negative differences too. At m = 255, target 100 and work 200 give
  // 100 + 99 = 199, while target 200 and work 100 give 200 - 100 = 100.
  return static_cast<uint8_t>(target + (((work - target) * m) >> 8));
}

// Copies the pixels of work that the mask selects back into target. Rows and
// columns that fall outside either buffer are left out: a mask of another
// size than the image must not reach past it.
void MergeThroughMask(TIEBitmap& target, TIEBitmap& work, const TIEMask& mask) {
  const TIEPixelFormat format = target.PixelFormat();
  if (work.PixelFormat() != format) return;
  const int left = mask.Left, top = mask.Top;
  // Right and Bottom are inclusive, so the buffer sizes are reduced by one to match.
  const int right = std::min({mask.Right, target.Width() - 1, left + work.Width() - 1});
  const int bottom = std::min({mask.Bottom, target.Height() - 1, top + work.Height() - 1});
  const int bytes = BytesPerPixelOf(format);
  const bool blendBytes = format == ieRGB24 || format == ieGray8 || format == iePalette8;
  const bool oneBitMask = mask.BitsPerSample() == 1;
  // A mask with more than one bit per sample blends byte by byte, which needs formats stored as
  // whole bytes; ieGray1 gets through because its bits are copied, not blended.
  if (!oneBitMask && !blendBytes && format != ieGray1) return;
  for (int y = top; y <= bottom; ++y) {
    const uint8_t* m = mask.RowAddress(y);
    uint8_t* to = target.RowPointer(y);
    const uint8_t* from = work.RowPointer(y - top);
    for (int x = left; x <= right; ++x) {
      const int wx = x - left;
      const int sample = oneBitMask ? Bit(m, x) : m[x];
      if (sample == 0) continue;
      // A single bit cannot be blended, so any non-zero sample takes the work pixel whole.
      if (format == ieGray1) {
        PutBit(to, x, Bit(from, wx));
      } else if (oneBitMask) {
        std::memcpy(to + int64_t{x} * bytes, from + int64_t{wx} * bytes,
                    static_cast<size_t>(bytes));
      } else {
        for (int i = 0; i < bytes; ++i)
          to[int64_t{x} * bytes + i] =
              Blend(to[int64_t{x} * bytes + i], from[int64_t{wx} * bytes + i], sample);
      }
    }
  }
}
}  // namespace

bool TImageProc::GetProcessingRegion(TProcessingRegion& region) {
  RewrapRemembered();
  region = {0, 0, target_->Width(), target_->Height(), nullptr};
  if (!view_) return false;
  region.mask = &view_->SelectionMask();
  if (!view_->Selected()) return false;
  const TIEMask& mask = *region.mask;
  // The mask's inclusive edges become the region's exclusive ones: Left 10 and Right 19 give x1 =
  // 10, x2 = 20. With an empty mask the region stays the whole image, yet the result is still
  // true.
  if (!mask.IsEmpty()) region = {mask.Left, mask.Top, mask.Right + 1, mask.Bottom + 1, region.mask};
  return true;
}

// A false result leaves work untouched, and the caller must then skip FinishProcessing. The format
// check comes before the undo copy, so a refused operation adds no entry; the copy in turn
// precedes any pixel change.
bool TImageProc::StartProcessing(TIEPixelFormatSet allowed, const std::string& caption,
                                 TProcessingWork& work) {
  if (!FormatAllowed(allowed)) return false;
  if (AutoUndo) PushUndoCaptioned(caption, UndoImage);
  TProcessingRegion region;
  GetProcessingRegion(region);
  work = TProcessingWork{};
  work.mask = region.mask;
  // The mask decides here, not GetProcessingRegion's result: without selected pixels the operation
  // works directly on the target.
  if (!region.mask || region.mask->IsEmpty()) {
    work.buffer = target_;
    work.x1 = region.x1;
    work.y1 = region.y1;
    work.x2 = region.x2;
    work.y2 = region.y2;
    return true;
  }
  const TIEMask& mask = *region.mask;
  work.copy = std::make_unique<TIEBitmap>();
  work.copy->Allocate(mask.Right - mask.Left + 1, mask.Bottom - mask.Top + 1,
                      target_->PixelFormat());
  target_->CopyRectangleTo(*work.copy, mask.Left, mask.Top, 0, 0, work.copy->Width(),
                           work.copy->Height());
  work.buffer = work.copy.get();
  // x1 and y1 stay 0 from the reset above, since the loop runs in the copy's own coordinates.
  work.x2 = work.copy->Width();
  work.y2 = work.copy->Height();
  return true;
}

void TImageProc::FinishProcessing(TProcessingWork& work) {
  if (work.copy) {
    TIEBitmap& copy = *work.copy;
    MergeThroughMask(*target_, copy, *work.mask);
    // Alpha goes through the same mask as the colours, and the target's opaque flag is cleared
    // because the merged values may be translucent.
    if (copy.HasAlphaChannel() && !copy.AlphaChannel()->AllOpaque) {
      TIEBitmap& alpha = *target_->AlphaChannel();
      MergeThroughMask(alpha, *copy.AlphaChannel(), *work.mask);
      alpha.AllOpaque = false;
    }
    work.copy.reset();
    work.buffer = nullptr;
  }
  // Needed without a copy as well, as the loop then changed the target in place.
  RefreshTarget();
}

void TImageProc::RefreshTarget() {
  if (remembered_) target_->RemoveAlphaChannel();
  if (view_) {
    view_->Update();
    view_->ImageChange();
  } else if (remembered_ && picture_) {
    picture_->PictureModified();
  }
}
