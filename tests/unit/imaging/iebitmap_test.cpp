/*
 * Checks an image buffer that keeps its pixels on the heap, in a temporary file or in a system
 * bitmap, and the mask that exchanges alpha samples with it. Most tests allocate a buffer, write a
 * known pattern through its row pointers, then move, resize, assign or convert it and read the
 * pixels back. Where the rows lie depends on the place: the heap holds the last row first, the
 * file holds row zero first. A file's rows are mapped one at a time, so a row pointer must be
 * fetched again once another row has been asked for.
 */
#include "imaging/iebitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "imaging/iemask.h"
#include "platform/files.h"

namespace {
// Fills an ieRGB24 image with a pattern that differs for every pixel.
void Paint(TIEBitmap& bmp) {
  // Blue is x, green is y and red is x ^ y, so pixels are distinct up to 256 by 256, beyond which
  // the casts repeat. Each row is finished before the next is fetched, which a file-backed buffer
  // needs.
  for (int y = 0; y < bmp.Height(); ++y) {
    uint8_t* row = bmp.RowPointer(y);
    for (int x = 0; x < bmp.Width(); ++x) {
      row[3 * x] = static_cast<uint8_t>(x);
      row[3 * x + 1] = static_cast<uint8_t>(y);
      row[3 * x + 2] = static_cast<uint8_t>(x ^ y);
    }
  }
}

// Compares the top left width by height pixels with Paint's pattern, so it also serves for an
// image that has since grown. The area must lie inside the image.
bool Painted(TIEBitmap& bmp, int width, int height) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = bmp.RowPointer(y);
    for (int x = 0; x < width; ++x)
      if (row[3 * x] != static_cast<uint8_t>(x) || row[3 * x + 1] != static_cast<uint8_t>(y) ||
          row[3 * x + 2] != static_cast<uint8_t>(x ^ y))
        return false;
  }
  return true;
}

void ForceTempFile(TIEBitmap& bmp) {
  // With a threshold of 0 every image that has pixels counts as large, so it is not sent to the
  // heap for being small.
  bmp.MemoryThreshold = 0;
  bmp.SetLocation(ieTempFile);
}
}  // namespace

// A row's bits are rounded up to a multiple of 32: ten 24-bit pixels are 30 bytes and take 32, 33
// bilevel pixels take 8, and seven 48-bit pixels are 42 bytes and take 44.
TEST(Bitmap, RowLengthFollowsTheFourByteRule) {
  struct Case {
    int width;
    TIEPixelFormat format;
    int rowLength;
  } cases[] = {{1, ieRGB24, 4},  {5, ieGray1, 4},   {33, ieGray1, 8},   {3, ieGray8, 4},
               {2, ieGray16, 4}, {3, ieGray16, 8},  {1, ie32f, 4},      {2, ieCMYK, 8},
               {1, ieRGB48, 8},  {10, ieRGB24, 32}, {4, iePalette8, 4}, {7, ieRGB48, 44}};
  for (const Case& c : cases) {
    TIEBitmap bmp;
    bmp.Allocate(c.width, 2, c.format);
    EXPECT_EQ(bmp.RowLength(), c.rowLength) << PixelFormatName(c.format) << " x" << c.width;
    EXPECT_EQ(bmp.BitsPerPixel(), BitsPerPixelOf(c.format));
  }
}

TEST(Bitmap, EmptyAllocationsAndPalette) {
  TIEBitmap bmp;
  EXPECT_TRUE(bmp.IsEmpty());
  EXPECT_EQ(bmp.Location(), ieTempFile);
  // A zero width or a missing format is no error: the buffer just stays empty.
  bmp.Allocate(0, 5, ieRGB24);
  EXPECT_TRUE(bmp.IsEmpty());
  bmp.Allocate(5, 5, ieNoFormat);
  EXPECT_TRUE(bmp.IsEmpty());
  bmp.Allocate(2, 2, iePalette8);
  EXPECT_EQ(bmp.PaletteCount(), 256);
  bmp.SetPaletteEntry(7, {1, 2, 3});
  bmp.SetPaletteEntry(256, {9, 9, 9});  // ignored
  TBGRTriple c{0, 0, 0}, untouched{4, 4, 4};
  bmp.GetPaletteEntry(7, c);
  // An index out of range leaves the caller's triple as it was, so callers have to set it
  // beforehand.
  bmp.GetPaletteEntry(-1, untouched);
  EXPECT_EQ(c, (TBGRTriple{1, 2, 3}));
  EXPECT_EQ(untouched, (TBGRTriple{4, 4, 4}));
  // Allocating in a format without a palette drops the old entries.
  bmp.Allocate(2, 2, ieGray8);
  EXPECT_EQ(bmp.PaletteCount(), 0);
}

TEST(Bitmap, HeapStoresRowZeroAtTheHighestAddress) {
  TIEBitmap bmp;
  bmp.Allocate(3, 4, ieRGB24);
  EXPECT_EQ(bmp.Location(), ieHeap);  // small images leave the temp-file default
  // Rows run upwards in memory. Each is 9 bytes padded to 12, so row 0 lies 36 bytes above row 3,
  // and it is row 3, at the start of the block, that carries the 32-byte alignment.
  EXPECT_EQ(bmp.RowPointer(0) - bmp.RowPointer(3), 3 * bmp.RowLength());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(bmp.RowPointer(3)) % 32, 0u);
}

TEST(Bitmap, BandsOfFewerRowsReuseTheBlockAndMoreRowsTakeANewOne) {
  // Bands of a page one after another: the same rows, a shorter last band, then a taller one.
  TIEBitmap bmp;
  for (const int height : {8, 8, 5, 1, 9, 3}) {
    bmp.Allocate(10, height, ieRGB24);
    SCOPED_TRACE(height);
    ASSERT_EQ(bmp.Height(), height);
    EXPECT_EQ(bmp.RowPointer(0) - bmp.RowPointer(height - 1), (height - 1) * bmp.RowLength());
    // All rows are written in full before any is read back, so two rows that overlapped would show
    // the wrong number in their last byte.
    for (int y = 0; y < height; ++y) std::memset(bmp.RowPointer(y), y + 1, bmp.RowLength());
    for (int y = 0; y < height; ++y) EXPECT_EQ(bmp.RowPointer(y)[bmp.RowLength() - 1], y + 1);
  }
  // The last band had three rows, so its row 0 lies two rows above the start of the block.
  const uint8_t* kept = bmp.RowPointer(0);
  bmp.Allocate(10, 2, ieRGB24);
  // The block of nine rows again: its lowest row is the last row of the band.
  EXPECT_EQ(bmp.RowPointer(1), kept - 2 * bmp.RowLength());
  bmp.Allocate(11, 2, ieRGB24);  // another width: rows of another length
  EXPECT_EQ(bmp.Width(), 11);
  // Writes a whole row at its new length, 36 bytes where it was 32.
  std::memset(bmp.RowPointer(1), 0, bmp.RowLength());
}

TEST(Bitmap, LargeImagesGoToATempFileRowZeroFirst) {
  TIEBitmap bmp;
  bmp.MemoryThreshold = 100;
  bmp.Allocate(10, 10, ieGray8);  // 120 bytes > threshold
  ASSERT_EQ(bmp.Location(), ieTempFile);
  const std::string name = bmp.FileBuffer().FileName();
  EXPECT_TRUE(FileExists(name));
  for (int y = 0; y < 10; ++y) std::memset(bmp.RowPointer(y), y + 1, 12);
  bmp.RowPointer(0);  // flushes row 9
  {
    // The file holds row y at offset 12 * y: byte 12 is the first of row 1, and byte 119 the last
    // of row 9. The stream is closed at the end of this block, before the file is removed.
    TFileStream f(name, FileMode::OpenReadWrite);
    uint8_t bytes[120];
    ASSERT_EQ(f.Read(bytes, 120), 120);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[12], 2);
    EXPECT_EQ(bytes[119], 10);
  }
  bmp.ReleaseStorage(true);
  EXPECT_FALSE(FileExists(name));
}

// Ten rows of 12 bytes make exactly 120. Only a size above or below the threshold moves the
// pixels; at the threshold itself a heap buffer stays on the heap and a file buffer in its file.
TEST(Bitmap, ThresholdBoundaryKeepsTheCurrentLocation) {
  TIEBitmap heap;
  heap.MemoryThreshold = 120;
  heap.SetLocation(ieHeap);
  heap.Allocate(10, 10, ieGray8);  // exactly the threshold
  EXPECT_EQ(heap.Location(), ieHeap);
  TIEBitmap file;
  file.MemoryThreshold = 120;
  file.Allocate(10, 10, ieGray8);
  EXPECT_EQ(file.Location(), ieTempFile);
}

TEST(Bitmap, TempFileRowsAreMappedOneAtATime) {
  TIEBitmap bmp;
  bmp.MemoryThreshold = 0;
  bmp.Allocate(8, 8, ieGray8);
  ASSERT_EQ(bmp.Location(), ieTempFile);
  const std::string name = bmp.FileBuffer().FileName();
  // Opens the file by its name on each call, so it sees what has been written back and not what is
  // still in the mapped row.
  auto fileByte = [&](int64_t offset) {
    TFileStream f(name, FileMode::OpenReadWrite);
    f.SetPosition(offset);
    uint8_t b = 0;
    f.Read(&b, 1);
    return b;
  };
  // This pointer is good until another row is asked for; below, row 5 is fetched again.
  uint8_t* row5 = bmp.RowPointer(5);
  row5[0] = 0x55;
  EXPECT_EQ(fileByte(5 * 8), 0);  // still only in the mapped copy
  bmp.RowPointer(6);              // row 5 is written back and its copy given up
  EXPECT_EQ(fileByte(5 * 8), 0x55);
  EXPECT_EQ(bmp.RowPointer(5)[0], 0x55);
  bmp.AccessMode = amRead;  // a read-only mapping is never written back
  // This change is lost when row 6 is fetched, so code that means to keep what it writes needs
  // amWrite in the mode.
  bmp.RowPointer(5)[1] = 0x66;
  bmp.RowPointer(6);
  EXPECT_EQ(fileByte(5 * 8 + 1), 0);
}

TEST(Bitmap, TBitmapFormats) {
  TIEBitmap bmp;
  bmp.SetLocation(ieTBitmap);
  bmp.Allocate(4, 4, ieGray16);
  EXPECT_EQ(bmp.Location(), ieTBitmap);
  // The system bitmap has no 16-bit grey, so 8 bits are taken without an error, unlike the three
  // formats below.
  EXPECT_EQ(bmp.SystemBitmap()->BitCount(), 8);
  for (TIEPixelFormat f : {ie32f, ieCMYK, ieRGB48}) {
    // Caught by hand because the text is checked too, and it has to name the refused format.
    try {
      bmp.Allocate(4, 4, f);
      ADD_FAILURE() << "no error for " << PixelFormatName(f);
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string(PixelFormatName(f)) +
                                           " pixel format not allowed when Location=ieTBitmap");
    }
  }
  TIEBitmap heap;
  heap.Allocate(2, 2, ieCMYK);
  EXPECT_THROW(heap.SetLocation(ieTBitmap), std::runtime_error);
  EXPECT_EQ(heap.Location(), ieHeap);  // refused before anything moved
  EXPECT_EQ(heap.PixelFormat(), ieCMYK);
}

TEST(Bitmap, TBitmapStoresGray16AsGray8) {
  TIEBitmap bmp;
  bmp.SetLocation(ieTBitmap);
  bmp.IsAlphaChannel = true;  // an 8-bit system bitmap reads back as grey only for alpha
  bmp.Allocate(4, 4, ieGray16);
  EXPECT_EQ(bmp.PixelFormat(), ieGray8);
  // Four pixels of one byte each; at two bytes each the row would have been 8.
  EXPECT_EQ(bmp.RowLength(), 4);
}

TEST(Bitmap, AssignAcrossLocationsKeepsPixelsAlphaAndPalette) {
  const TIELocation locations[] = {ieHeap, ieTempFile, ieTBitmap};
  for (TIELocation from : locations) {
    for (TIELocation to : locations) {
      TIEBitmap source;
      // The image takes 40 * 7 = 280 bytes, small enough for the heap, so the threshold has to be
      // 0 for it to stay in a file.
      if (from == ieTempFile) source.MemoryThreshold = 0;
      source.SetLocation(from);
      source.Allocate(13, 7, ieRGB24);
      Paint(source);
      source.AlphaChannel()->Fill(77);
      TIEBitmap target;
      if (to == ieTempFile) target.MemoryThreshold = 0;
      target.SetLocation(to);
      target.Assign(source);
      SCOPED_TRACE(testing::Message() << int(from) << " -> " << int(to));
      EXPECT_EQ(target.Location(), to);
      EXPECT_EQ(target.Width(), 13);
      EXPECT_EQ(target.Height(), 7);
      EXPECT_TRUE(Painted(target, 13, 7));
      ASSERT_TRUE(target.HasAlphaChannel());
      EXPECT_EQ(target.AlphaChannel()->PixelAsTriple(12, 6).red, 77);
      // Assign must leave the source writable: left at amRead, a file-backed source would lose
      // later changes to its rows.
      EXPECT_EQ(source.AccessMode, amRead | amWrite);
    }
  }
  TIEBitmap pal, copy;
  pal.Allocate(3, 3, iePalette8);
  pal.SetPaletteEntry(200, {10, 20, 30});
  copy.Assign(pal);
  TBGRTriple c{};
  copy.GetPaletteEntry(200, c);
  EXPECT_EQ(c, (TBGRTriple{10, 20, 30}));
  EXPECT_FALSE(copy.HasAlphaChannel());
}

// Size and format are the same for both sources, so nothing forces a new block, and pixels, alpha,
// opacity or palette of the first image could linger.
TEST(Bitmap, AnAssignIntoAHeapBufferOfTheSameSizeKeepsNothingOfItsLastImage) {
  TIEBitmap first, second, target;
  first.Allocate(13, 7, ieRGB24);
  first.Fill(200);
  first.AlphaChannel()->Fill(77);
  second.Allocate(13, 7, ieRGB24);
  Paint(second);
  target.Assign(first);
  target.Assign(second);
  EXPECT_TRUE(Painted(target, 13, 7));
  EXPECT_FALSE(target.HasAlphaChannel());
  EXPECT_FALSE(target.AllOpaque);
  // And a palette image's colours are the new source's.
  TIEBitmap warm, cool, copy;
  for (TIEBitmap* pal : {&warm, &cool}) pal->Allocate(3, 3, iePalette8);
  warm.SetPaletteEntry(9, {10, 20, 30});
  cool.SetPaletteEntry(9, {30, 20, 10});
  copy.Assign(warm);
  copy.Assign(cool);
  TBGRTriple c{};
  copy.GetPaletteEntry(9, c);
  EXPECT_EQ(c, (TBGRTriple{30, 20, 10}));
}

TEST(Bitmap, AssignFromEmptyLeavesATBitmapBufferAlone) {
  TIEBitmap target, empty;
  target.SetLocation(ieTBitmap);
  target.Allocate(5, 5, ieRGB24);
  // An empty source does not clear the target here: the 5 by 5 bitmap keeps its size.
  target.Assign(empty);
  EXPECT_EQ(target.Width(), 5);
}

TEST(Bitmap, SetWidthAndHeightKeepTopLeftPixels) {
  for (TIELocation loc : {ieHeap, ieTempFile, ieTBitmap}) {
    TIEBitmap bmp;
    if (loc == ieTempFile) bmp.MemoryThreshold = 0;
    bmp.SetLocation(loc);
    bmp.Allocate(10, 6, ieRGB24);
    Paint(bmp);
    bmp.AlphaChannel()->Fill(9);
    bmp.SetWidth(20);
    bmp.SetHeight(8);
    SCOPED_TRACE(int(loc));
    EXPECT_EQ(bmp.Width(), 20);
    EXPECT_EQ(bmp.Height(), 8);
    EXPECT_TRUE(Painted(bmp, 10, 6));
    // Added pixels are black, both to the right of the old image and below it.
    EXPECT_EQ(bmp.PixelAsTriple(15, 2), (TBGRTriple{0, 0, 0}));
    EXPECT_EQ(bmp.PixelAsTriple(3, 7), (TBGRTriple{0, 0, 0}));
    ASSERT_TRUE(bmp.HasAlphaChannel());
    EXPECT_EQ(bmp.AlphaChannel()->Width(), 20);
    // The last pixel of the old 10 by 6 area: the alpha channel is resized with its samples kept,
    // like the image.
    EXPECT_EQ(bmp.AlphaChannel()->PixelAsTriple(9, 5).red, 9);
    // Narrowing cuts columns off on the right; the remaining four keep the pattern.
    bmp.SetWidth(4);
    EXPECT_TRUE(Painted(bmp, 4, 6));
  }
}

TEST(Bitmap, SetLocationMovesPixels) {
  TIEBitmap bmp;
  bmp.Allocate(9, 9, ieRGB24);
  Paint(bmp);
  bmp.AlphaChannel()->Fill(3);
  ForceTempFile(bmp);
  EXPECT_EQ(bmp.Location(), ieTempFile);
  EXPECT_TRUE(Painted(bmp, 9, 9));
  bmp.SetLocation(ieTBitmap);
  EXPECT_EQ(bmp.Location(), ieTBitmap);
  EXPECT_TRUE(Painted(bmp, 9, 9));
  // In this location a row pointer is the system bitmap's own scan line, so writes through either
  // one are seen through the other.
  EXPECT_EQ(bmp.SystemBitmap()->ScanLine(0), bmp.RowPointer(0));
  EXPECT_EQ(bmp.AlphaChannel()->PixelAsTriple(0, 0).red, 3);
}

TEST(Bitmap, WrappedSystemBitmapOutlivesTheBufferAndIsResynchronised) {
  SystemBitmap sys(4, 3, SysPixelFormat::Bit24);
  sys.ScanLine(0)[0] = 42;
  {
    TIEBitmap bmp;
    bmp.WrapSystemBitmap(&sys, true);
    EXPECT_EQ(bmp.Location(), ieTBitmap);
    EXPECT_EQ(bmp.PixelFormat(), ieRGB24);
    EXPECT_EQ(bmp.RowPointer(0)[0], 42);
    // The buffer is told nothing of the new size or, further on, of the new format; it has to
    // notice them when it is next asked for its size, rows or format.
    sys.SetSize(6, 5);  // changed behind the buffer's back
    sys.ScanLine(4)[0] = 7;
    EXPECT_EQ(bmp.Width(), 6);
    EXPECT_EQ(bmp.Height(), 5);
    EXPECT_EQ(bmp.RowPointer(4)[0], 7);
    sys.SetPixelFormat(SysPixelFormat::Bit1);
    EXPECT_EQ(bmp.PixelFormat(), ieGray1);
  }
  // The buffer has been destroyed by now, and the bitmap it wrapped is still usable: the caller
  // keeps ownership.
  EXPECT_EQ(sys.Width(), 6);
}

TEST(Bitmap, TransferStorageLeavesTheSourceEmpty) {
  TIEBitmap a, b;
  a.MemoryThreshold = 0;
  a.Allocate(5, 5, ieRGB24);
  Paint(a);
  // Noted before the transfer, to show that the same file changes hands and no new one is made.
  // The source gives it up, so one buffer is responsible for it.
  const std::string file = a.FileBuffer().FileName();
  a.TransferStorageTo(b);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_FALSE(a.FileBuffer().HasFile());
  EXPECT_EQ(b.Location(), ieTempFile);
  EXPECT_EQ(b.FileBuffer().FileName(), file);
  EXPECT_TRUE(Painted(b, 5, 5));
}

TEST(Bitmap, FillSetsPixelsAndOpacity) {
  TIEBitmap alpha;
  alpha.Allocate(3, 3, ieGray8);
  alpha.Fill(255);
  EXPECT_TRUE(alpha.AllOpaque);
  alpha.Fill(254);
  EXPECT_FALSE(alpha.AllOpaque);
  EXPECT_EQ(alpha.RowPointer(2)[2], 254);

  // Triples are blue, green, red, while a fill value holds red in its low byte: 0x0000FF is pure
  // red. Gray16 reads back as its high byte, 0x12 of 0x1234, and a float as 0.5 * 255 cut to 127.
  struct Case {
    TIEPixelFormat format;
    double value;
    TBGRTriple triple;
  } cases[] = {{ieGray1, 1, {255, 255, 255}},          {ieGray1, 0, {0, 0, 0}},
               {ieGray16, 0x1234, {0x12, 0x12, 0x12}}, {ieRGB24, 0x0000FF, {0, 0, 255}},
               {ieRGB24, 0xFF0000, {255, 0, 0}},       {ie32f, 0.5, {127, 127, 127}},
               {ieCMYK, 0x0080FF, {0, 128, 255}},      {ieRGB48, 0x102030, {0x10, 0x20, 0x30}}};
  for (const Case& c : cases) {
    TIEBitmap bmp;
    bmp.Allocate(9, 2, c.format);
    bmp.Fill(c.value);
    // The last pixel is read; in the bilevel image it is the ninth in its row, so it lies in the
    // second byte.
    EXPECT_EQ(bmp.PixelAsTriple(8, 1), c.triple) << PixelFormatName(c.format);
  }
}

TEST(Bitmap, AlphaChannelIsOpaqueGreyOfTheOwnersSize) {
  TIEBitmap bmp;
  bmp.SetLocation(ieTBitmap);
  bmp.Allocate(6, 4, ieRGB24);
  TIEBitmap* alpha = bmp.AlphaChannel();
  ASSERT_NE(alpha, nullptr);
  // The channel goes on the heap even though its owner lives in a system bitmap.
  EXPECT_EQ(alpha->Location(), ieHeap);
  EXPECT_EQ(alpha->PixelFormat(), ieGray8);
  EXPECT_EQ(alpha->Width(), 6);
  EXPECT_TRUE(alpha->AllOpaque);
  // A channel has no channel of its own, so here the result is null and must be checked before
  // use.
  EXPECT_EQ(alpha->AlphaChannel(), nullptr);
  bmp.RemoveAlphaChannel();
  EXPECT_FALSE(bmp.HasAlphaChannel());
}

TEST(Bitmap, PixelAsTriplePerFormat) {
  TIEBitmap g16, f32, cmyk, rgb48, pal;
  g16.Allocate(1, 1, ieGray16);
  // The low byte comes first. Only the high byte, 0xAB, reaches the triple.
  g16.RowPointer(0)[0] = 0xFF, g16.RowPointer(0)[1] = 0xAB;
  EXPECT_EQ(g16.PixelAsTriple(0, 0), (TBGRTriple{0xAB, 0xAB, 0xAB}));
  f32.Allocate(1, 1, ie32f);
  const float over = 1.5f;  // no clamping: 382 keeps its low byte
  std::memcpy(f32.RowPointer(0), &over, 4);
  // 1.5 * 255 is 382 when cut to a whole number, and its low byte is 126.
  EXPECT_EQ(f32.PixelAsTriple(0, 0).red, 382 & 0xFF);
  cmyk.Allocate(1, 1, ieCMYK);
  // The samples count as light, not ink: 255 in the first gives full red, 0 in the third gives no
  // blue, and 255 in the last adds no black.
  const uint8_t k[4] = {255, 128, 0, 255};
  std::memcpy(cmyk.RowPointer(0), k, 4);
  EXPECT_EQ(cmyk.PixelAsTriple(0, 0), (TBGRTriple{0, 128, 255}));
  rgb48.Allocate(1, 1, ieRGB48);
  const uint16_t w[3] = {0x1100, 0x2200, 0x3300};
  std::memcpy(rgb48.RowPointer(0), w, 6);
  EXPECT_EQ(rgb48.PixelAsTriple(0, 0), (TBGRTriple{0x33, 0x22, 0x11}));
  pal.Allocate(1, 1, iePalette8);
  pal.SetPaletteEntry(3, {5, 6, 7});
  pal.RowPointer(0)[0] = 3;
  EXPECT_EQ(pal.PixelAsTriple(0, 0), (TBGRTriple{5, 6, 7}));
}

TEST(Bitmap, CopyRectangleClipsAndCopiesBits) {
  TIEBitmap src, dst;
  src.Allocate(10, 10, ieRGB24);
  Paint(src);
  dst.Allocate(6, 6, ieRGB24);
  dst.Fill(0);
  // Source column 2 would fall at -1 and is dropped, so columns 3 to 6 land in 0 to 3. Rows 3 and
  // 4 land in 4 and 5, and the other three lie below the target.
  src.CopyRectangleTo(dst, 2, 3, -1, 4, 5, 5);  // one column cut on the left, rows below clipped
  EXPECT_EQ(dst.PixelAsTriple(0, 4), src.PixelAsTriple(3, 3));
  EXPECT_EQ(dst.PixelAsTriple(3, 5), src.PixelAsTriple(6, 4));
  EXPECT_EQ(dst.PixelAsTriple(4, 4), (TBGRTriple{0, 0, 0}));
  EXPECT_EQ(dst.PixelAsTriple(0, 3), (TBGRTriple{0, 0, 0}));

  TIEBitmap bits, target;
  bits.Allocate(16, 1, ieGray1);
  bits.RowPointer(0)[0] = 0b10110000, bits.RowPointer(0)[1] = 0;
  target.Allocate(16, 1, ieGray1);
  target.Fill(1);
  bits.CopyRectangleTo(target, 0, 0, 3, 0, 4, 1);  // bits 1011 into positions 3..6
  // The run starts in the middle of a byte: positions 0 to 2 and 7 keep their ones, and the single
  // 0 of 1011 lands at position 4.
  EXPECT_EQ(target.RowPointer(0)[0], 0b11110111);
  EXPECT_EQ(target.RowPointer(0)[1], 0xFF);

  TIEBitmap rgb;
  rgb.Allocate(4, 1, ieRGB24);
  // Bilevel pixels are expanded to black and white on the way into a 24-bit image.
  bits.CopyRectangleTo(rgb, 0, 0, 0, 0, 4, 1);
  EXPECT_EQ(rgb.PixelAsTriple(0, 0), (TBGRTriple{255, 255, 255}));
  EXPECT_EQ(rgb.PixelAsTriple(1, 0), (TBGRTriple{0, 0, 0}));

  TIEBitmap grey;  // unlisted pair: nothing copied
  grey.Allocate(4, 1, ieGray8);
  grey.Fill(9);
  rgb.CopyRectangleTo(grey, 0, 0, 0, 0, 4, 1);
  EXPECT_EQ(grey.RowPointer(0)[0], 9);
}

TEST(Bitmap, AlphaRectangleKeepsTheLargerSample) {
  TIEBitmap a, b;
  a.Allocate(4, 4, ieRGB24);
  b.Allocate(4, 4, ieRGB24);
  a.AlphaChannel()->Fill(100);
  b.AlphaChannel()->Fill(50);
  b.AlphaChannel()->RowPointer(0)[0] = 200;
  // Inside the 2 by 2 area the larger sample wins: 200 over 100 in the corner, 100 over 50 beside
  // it. Outside, the target keeps its 50.
  a.CopyAlphaRectangleTo(b, 0, 0, 0, 0, 2, 2);
  EXPECT_EQ(b.AlphaChannel()->RowPointer(0)[0], 200);
  EXPECT_EQ(b.AlphaChannel()->RowPointer(1)[1], 100);
  EXPECT_EQ(b.AlphaChannel()->RowPointer(3)[3], 50);
}

TEST(Bitmap, OversizedImagesAreRefused) {
  TIEBitmap bmp;
  // 40000 rows of 120000 bytes come to 4.8 billion, more than 32 bits can hold. In the next line a
  // single row is already too long.
  EXPECT_THROW(bmp.Allocate(40000, 40000, ieRGB24), std::length_error);
  EXPECT_THROW(bmp.Allocate(2147483647, 1, ieRGB48), std::length_error);
  EXPECT_NO_THROW(bmp.Allocate(10, 10, ieRGB24));
}

TEST(Mask, BoundsOpacityAndCopies) {
  TIEMask mask;
  mask.Allocate(10, 4, 8);
  EXPECT_TRUE(mask.IsEmpty());
  mask.SetSample(5, 7, 1);  // outside: ignored
  EXPECT_TRUE(mask.IsEmpty());
  mask.SetSample(5, 2, 1);
  // The bounds are inclusive, so one set sample has the same left and right. Clearing it again
  // does not shrink them; that takes RecomputeBounds.
  EXPECT_EQ(mask.Left, 5);
  EXPECT_EQ(mask.Top, 2);
  EXPECT_EQ(mask.Right, 5);
  EXPECT_EQ(mask.Bottom, 2);
  mask.SetSample(5, 2, 0);
  EXPECT_EQ(mask.Right, 5);
  mask.Fill(255);
  EXPECT_TRUE(mask.AllOpaque);
  mask.SetSample(0, 0, 254);
  EXPECT_FALSE(mask.AllOpaque);
  mask.SetSample(9, 3, 17);
  mask.SetSample(0, 1, 3);

  TIEBitmap alpha;
  alpha.CopyFromMask(&mask);
  EXPECT_EQ(alpha.PixelFormat(), ieGray8);
  EXPECT_EQ(alpha.Width(), 10);
  EXPECT_EQ(alpha.Height(), 4);
  EXPECT_EQ(alpha.RowPointer(0)[0], 254);
  EXPECT_EQ(alpha.RowPointer(1)[0], 3);
  EXPECT_EQ(alpha.RowPointer(3)[9], 17);

  TIEMask back;
  alpha.CopyToMask(back);
  EXPECT_EQ(back.GetSample(9, 3), 17);
  // CopyToMask brings the samples over but not the bounds, so the mask counts as empty until they
  // are recomputed.
  EXPECT_TRUE(back.IsEmpty());
  back.RecomputeBounds();
  EXPECT_EQ(back.Left, 0);
  EXPECT_EQ(back.Bottom, 3);
  back.Clear();
  EXPECT_TRUE(back.IsEmpty());

  TIEMask bits;
  bits.Allocate(33, 2, 1);
  EXPECT_EQ(bits.RowLength(), 8);
  // Sample 32 is the first bit of the fifth byte, just past the first 32-bit group. The test asks
  // for non-zero, since nothing here fixes the value a set bit reads as.
  bits.SetSample(32, 1, 1);
  EXPECT_NE(bits.GetSample(32, 1), 0);
  EXPECT_EQ(bits.GetSample(31, 1), 0);
}

// Alpha of pages loaded at 16 bits: words, opaque only at 65535, into an ieGray16 channel and back.
TEST(Mask, SixteenBitSamplesTravelWholeIntoAGray16AlphaChannel) {
  TIEMask mask;
  mask.Allocate(3, 2, 16);
  EXPECT_EQ(mask.BitsPerSample(), 16);
  EXPECT_EQ(mask.RowLength(), 8);
  mask.Fill(65535);
  EXPECT_TRUE(mask.AllOpaque);
  EXPECT_EQ(mask.GetSample(2, 1), 65535);
  // 65534 has a full high byte, so a check of that byte alone would still call the mask opaque.
  mask.SetSample(1, 0, 65534);
  EXPECT_FALSE(mask.AllOpaque);
  mask.SetSample(2, 1, 0x1234);
  EXPECT_EQ(mask.GetSample(2, 1), 0x1234);
  EXPECT_EQ(mask.RowAddress(1)[4], 0x34);  // little-endian, as the buffer's words
  EXPECT_EQ(mask.RowAddress(1)[5], 0x12);
  mask.Fill(0);
  // A search for set samples that read one byte of each word would miss this one.
  mask.SetSample(1, 1, 256);  // no bit in the low byte: still set
  mask.RecomputeBounds();
  EXPECT_EQ(mask.Left, 1);
  EXPECT_EQ(mask.Bottom, 1);

  TIEBitmap image;
  image.Allocate(3, 2, ieRGB48);
  TIEBitmap& alpha = *image.AlphaChannel();
  alpha.CopyFromMask(&mask);
  // The channel changes its format to suit the mask's depth, so the 256 survives whole instead of
  // being cut to a byte.
  EXPECT_EQ(alpha.PixelFormat(), ieGray16);
  EXPECT_FALSE(alpha.AllOpaque);
  EXPECT_EQ(alpha.RowPointer(1)[2] | alpha.RowPointer(1)[3] << 8, 256);
  TIEMask back;
  alpha.CopyToMask(back);
  EXPECT_EQ(back.BitsPerSample(), 16);
  EXPECT_EQ(back.GetSample(1, 1), 256);

  // A conversion of the image keeps the channel's samples as they are.
  image.SetPixelFormat(ieRGB24);
  ASSERT_TRUE(image.HasAlphaChannel());
  EXPECT_EQ(image.AlphaChannel()->PixelFormat(), ieGray16);
}

TEST(Bitmap, SixteenBitAlphaRectangleKeepsTheLargerWord) {
  TIEBitmap a, b;
  a.Allocate(2, 1, ieRGB48);
  b.Allocate(2, 1, ieRGB48);
  for (TIEBitmap* image : {&a, &b}) image->AlphaChannel()->Allocate(2, 1, ieGray16);
  uint8_t* from = a.AlphaChannel()->RowPointer(0);
  uint8_t* to = b.AlphaChannel()->RowPointer(0);
  // The words are chosen so that bytes compared one by one would give a wrong answer: 512 against
  // 511 would become 767, and 255 against 256 would become 511.
  const uint8_t fromWords[] = {0x00, 0x02, 0xFF, 0x00};  // 512, 255
  const uint8_t toWords[] = {0xFF, 0x01, 0x00, 0x01};    // 511, 256
  std::memcpy(from, fromWords, 4);
  std::memcpy(to, toWords, 4);
  a.CopyAlphaRectangleTo(b, 0, 0, 0, 0, 2, 1);
  to = b.AlphaChannel()->RowPointer(0);
  EXPECT_EQ(to[0] | to[1] << 8, 512);
  EXPECT_EQ(to[2] | to[3] << 8, 256);
}
