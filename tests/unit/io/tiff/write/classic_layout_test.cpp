// The classic layout of the writer's record path (the plug-in's exchange file) stays byte for
// byte what it was before BigTIFF could be written: pages with the EXIF group and its maker
// note, metadata blocks and a second page linked in are compared with files the writer made
// then. A file that differs is left in the temporary directory for a look.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "io/codecs/lzw.h"
#include "io/tiff/tags.h"
#include "io/tiff/write/write_support.h"

using namespace tiffwrite_support;

namespace {

Bytes FileAt(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void SetRecord(TIOParamsVals& p) {
  p.SetDpiX(300);
  p.SetDpiY(300);
  p.ClearExif();
  p.HasExif = 1;
  p.ExifMake = "Maker";
  p.ExifModel = "Model 7";
  p.ExifExposureTime = 0.004;
  p.ExifExposureBiasValue = -0.5;
  p.ExifISOSpeedRatings[0] = 200;
  p.ExifExifVersion = "0230";
  p.ExifUserCommentCode = "ASCII";
  p.ExifUserComment = "a comment";
  const uint8_t note[] = {1, 0, 7, 0, 2, 0, 6, 0, 0, 0, 14, 0, 0, 0, 'n', 'o', 't', 'e', '!', 0};
  p.ExifMakerNote.Data.Write(note, sizeof note);
  p.ExifMakerNote.Reload();
  p.TiffPageName = "first";
  p.TiffDocumentName = "exchange";
  const std::vector<uint8_t> icc(130, 0x5A);
  p.InputICCProfile().LoadFromBuffer(icc.data(), icc.size());
}

// The exchange page (uncompressed RGB in strips), then an LZW page linked in after it.
Bytes WriteBoth() {
  TMemoryStream s;
  bool aborted = false;
  ProgressRecord progress(aborted);
  TIOParamsVals p(nullptr);
  SetRecord(p);
  auto first = ColourImage(300, 100, 3);
  EXPECT_EQ(WriteTIFF(s, false, first.get(), p, progress), 1);
  TIOParamsVals second(nullptr);
  second.SetDpiX(96);
  second.SetDpiY(96);
  second.ClearExif();
  second.TiffCompression = kRecordLzw;
  second.SetPageIndex(1);
  auto page = ColourImage(41, 13, 4);
  s.SetPosition(0);
  EXPECT_EQ(WriteTIFF(s, true, page.get(), second, progress), 2);
  EXPECT_FALSE(aborted);
  return s.Bytes();
}

TEST(TiffWriteClassicLayout, TheExchangePagesAreWrittenAsBefore) {
  const std::filesystem::path want =
      std::filesystem::path(TINTWISE_TEST_DATA) / "writer" / "exchange-two-pages.tif";
  const Bytes got = WriteBoth();
  if (got != FileAt(want)) {
    const std::filesystem::path left = std::filesystem::temp_directory_path() / want.filename();
    std::ofstream(left, std::ios::binary)
        .write(reinterpret_cast<const char*>(got.data()), static_cast<std::streamsize>(got.size()));
    ADD_FAILURE() << "the file written differs from " << want << "; it is at " << left;
  }
}

}  // namespace
