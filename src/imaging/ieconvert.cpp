/*
 * Changes a bitmap's pixel format in place, by one of two routes chosen by where the pixels live.
 * Stored buffers hand their storage to a temporary source, get new storage in the requested format
 * and are filled from that source row by row. System bitmaps are rewritten inside their own object
 * and then read again by the owner. Within the stored route, ConvertPixels picks between the
 * one-bit rule, the quantizer and the row converter table, after a first pass to ieRGB24 where no
 * direct way exists.
 */
#include "imaging/ieconvert.h"

#include <cstring>

#include "imaging/iebilevel.h"
#include "imaging/ieconvert_rows.h"
#include "imaging/iequantizer.h"

namespace {
// The cells whose source is first converted to ieRGB24 in place.
bool GoesThroughRGB24(TIEPixelFormat from, TIEPixelFormat to, uint8_t oneBitMethod) {
  // ieCMYK has a direct cell only to and from ieRGB24, so other partners take two steps: ieGray8
  // to ieCMYK runs as ieGray8 to ieRGB24 to ieCMYK.
  if (from == ieCMYK) return to != ieRGB24;
  if (to == ieCMYK) return from != ieRGB24;
  // The quantizer is only reached from ieRGB24, so ieRGB48 has to be reduced before it can become
  // iePalette8.
  if (from == ieRGB48) return to == iePalette8 || (to == ieGray1 && oneBitMethod != 0);
  return false;
}

void ConvertToOneBit(TIEBitmap& source, TIEBitmap& target, TOneBitRule rule) {
  const int width = source.Width(), height = source.Height();
  TTripleRows rows(source);
  // A nonzero method takes two passes, because the threshold is the grey of the whole image's
  // average and must be known before the first bit is written.
  if (rule.method != 0) {
    TAverageColour average;
    for (int y = 0; y < height; ++y) average.AddRow(rows.Row(y), width);
    rule.threshold = average.Grey();
  }
  for (int y = 0; y < height; ++y) BitsFromBGR(rows.Row(y), width, y, rule, target.RowPointer(y));
}

void ConvertByQuantizer(TIEBitmap& source, TIEBitmap& target) {
  // The quantizer sees the whole source before any row is indexed; its palette goes to the target
  // first, since the indexes written below refer to it.
  TIEQuantizer quantizer(source, target.QuantizeColours);
  for (int i = 0; i < quantizer.PaletteSize(); ++i)
    target.SetPaletteEntry(i, quantizer.Palette()[i]);
  const int width = source.Width(), height = source.Height();
  for (int y = 0; y < height; ++y)
    quantizer.IndexRow(source.RowPointer(y), width, target.RowPointer(y));
}

void SetPaletteFor(TIEPixelFormat from, TIEBitmap& target) {
  // Indexes from an ieGray1 source are the bits themselves, so two entries are enough: 0 black, 1
  // white.
  if (from == ieGray1) {
    target.SetPaletteEntry(0, {0, 0, 0});
    target.SetPaletteEntry(1, {255, 255, 255});
    return;
  }
  // A grey ramp makes index and grey value the same number, so the converters can store grey 90
  // simply as index 90.
  for (int i = 0; i < 256; ++i) {
    const uint8_t v = static_cast<uint8_t>(i);
    target.SetPaletteEntry(i, {v, v, v});
  }
}

void ConvertWithCells(TIEBitmap& source, TIEBitmap& target, RowConverter convert) {
  const TIEPixelFormat from = source.PixelFormat();
  const int width = source.Width(), height = source.Height();
  if (target.PixelFormat() == iePalette8) SetPaletteFor(from, target);
  // Entries beyond PaletteCount stay black, so a pixel index of 0 to 255 never reads an unset
  // colour.
  TBGRTriple palette[256] = {};
  for (int i = 0; i < source.PaletteCount(); ++i) source.GetPaletteEntry(i, palette[i]);
  for (int y = 0; y < height; ++y)
    convert(source.RowPointer(y), target.RowPointer(y), width, palette);
}

void ConvertPixels(TIEBitmap& source, TIEBitmap& target) {
  const TIEPixelFormat to = target.PixelFormat();
  if (GoesThroughRGB24(source.PixelFormat(), to, target.ToOneBitMethod))
    source.SetPixelFormat(ieRGB24);
  // Read the format again: the pass through ieRGB24 above may have changed it, and the choices
  // below must match the pixels as they are now.
  const TIEPixelFormat from = source.PixelFormat();
  // The source is only read and the target only written.
  const TIEAccessModeScope reading(source, amRead);
  const TIEAccessModeScope writing(target, amWrite);
  if (to == ieGray1) return ConvertToOneBit(source, target, {target.ToOneBitMethod});
  if (from == ieRGB24 && to == iePalette8) return ConvertByQuantizer(source, target);
  if (RowConverter convert = FindRowConverter(from, to)) ConvertWithCells(source, target, convert);
}

// The alpha channel only travels with whole storage, so it is handed over into
// the alpha channel the target creates for it.
void MoveAlphaChannel(TIEBitmap& from, TIEBitmap& to) {
  if (!from.HasAlphaChannel()) return;
  TIEBitmap* alpha = to.AlphaChannel();
  if (alpha) from.AlphaChannel()->TransferStorageTo(*alpha);
}

void ConvertStoredBuffer(TIEBitmap& bitmap, TIEPixelFormat format) {
  // The size is taken before the storage moves away, as Allocate needs it afterwards.
  const int width = bitmap.Width(), height = bitmap.Height();
  TIEBitmap source;
  source.MemoryThreshold = bitmap.MemoryThreshold;  // a pass through ieRGB24 is stored alike
  bitmap.TransferStorageTo(source);
  try {
    bitmap.Allocate(width, height, format);
    // With ieNoFormat on either side there are no pixels to translate, so the new storage is left
    // as Allocate made it.
    if (source.PixelFormat() != ieNoFormat && format != ieNoFormat) ConvertPixels(source, bitmap);
  } catch (...) {
    source.TransferStorageTo(bitmap);  // the old pixels stay when the new storage fails
    throw;
  }
  // Done last, outside the try block: after a failure the alpha channel is still with the source.
  MoveAlphaChannel(source, bitmap);
}

void OneBitToRGB24(SystemBitmap& sys) {
  // The loop reads the old one-bit rows from this copy while sys already holds 24-bit rows.
  const SystemBitmap bits = sys;
  sys.SetPixelFormat(SysPixelFormat::Bit24);
  for (int y = 0; y < sys.Height(); ++y) {
    const uint8_t* from = bits.ScanLine(y);
    uint8_t* to = sys.ScanLine(y);
    for (int x = 0; x < sys.Width(); ++x)
      std::memset(to + 3 * int64_t{x}, (from[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0, 3);
  }
}

void RGB24ToOneBit(SystemBitmap& sys, uint8_t method) {
  const SystemBitmap rgb = sys;
  TOneBitRule rule{method, 0, true};
  if (method != 0) {
    TAverageColour average;
    for (int y = 0; y < rgb.Height(); ++y) average.AddRow(rgb.ScanLine(y), rgb.Width());
    rule.threshold = average.Grey();
  }
  sys.SetPixelFormat(SysPixelFormat::Bit1);
  // Bits from BitsFromBGR are palette indexes here, so entry 0 has to be black and entry 1 white.
  sys.Palette()[0] = {0, 0, 0, 0};
  sys.Palette()[1] = {255, 255, 255, 0};
  for (int y = 0; y < sys.Height(); ++y)
    BitsFromBGR(rgb.ScanLine(y), rgb.Width(), y, rule, sys.ScanLine(y));
}

// The system bitmap converts in place only between 1 and 24 bits; any other
// request leaves the buffer as it is, so it keeps reporting the system bitmap's
// real format.
void ConvertSystemBitmap(TIEBitmap& bitmap, TIEPixelFormat format) {
  SystemBitmap* sys = bitmap.SystemBitmap();
  if (!sys) return;
  const bool toOneBit = format == ieGray1, toRGB24 = format == ieRGB24;
  if (!toOneBit && !toRGB24) return;
  const SysPixelFormat current = sys->PixelFormat();
  if (sys->Empty())
    sys->SetPixelFormat(toOneBit ? SysPixelFormat::Bit1 : SysPixelFormat::Bit24);
  else if (toRGB24 && current == SysPixelFormat::Bit1)
    OneBitToRGB24(*sys);
  else if (toOneBit && current == SysPixelFormat::Bit24)
    RGB24ToOneBit(*sys, bitmap.ToOneBitMethod);
  else
    return;
  // Re-reading the new format re-creates the alpha channel: keep its samples.
  TIEBitmap alpha;
  const bool hasAlpha = bitmap.HasAlphaChannel();
  if (hasAlpha) bitmap.AlphaChannel()->TransferStorageTo(alpha);
  bitmap.SyncWithSystemBitmap();
  if (hasAlpha) alpha.TransferStorageTo(*bitmap.AlphaChannel());
}
}  // namespace

void ConvertPixelFormat(TIEBitmap& bitmap, TIEPixelFormat format) {
  // Setting the current format again costs nothing and leaves the storage untouched.
  if (format == bitmap.PixelFormat()) return;
  if (bitmap.Location() == ieTBitmap)
    ConvertSystemBitmap(bitmap, format);
  else
    ConvertStoredBuffer(bitmap, format);
}
