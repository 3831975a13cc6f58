// Every file of the shared corpus goes through the reader and ends cleanly: an image, or the
// abort flag, or an empty buffer. Every regression fixture ends with the verdict it must have,
// well within a bound on its time.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/tiff_testread.h"

namespace {

std::vector<uint8_t> FileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::filesystem::path> TiffsIn(const std::filesystem::path& dir,
                                           const std::string& prefix) {
  std::vector<std::filesystem::path> out;
  if (!std::filesystem::is_directory(dir)) return out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name != "CORPUS.md") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void ReadEveryPage(const std::filesystem::path& path, bool native) {
  SCOPED_TRACE(path.filename().string());
  const std::vector<uint8_t> file = FileBytes(path);
  TIOParamsVals params;
  params.NativePixelFormat = native;
  params.AdjustOrientation = 1;
  TIEBitmap bitmap;
  TiffRead r = ReadTiffBytes(file, bitmap, params);
  for (int page = 1; page < std::min(r.pages, 4); ++page) {
    params.SetPageIndex(page);
    r = ReadTiffBytes(file, bitmap, params);
  }
  // JPEG strips leave their own size in the record; every other page fills the buffer at the
  // size it declares (turned or not).
  const bool jpeg =
      params.TiffCompression == kRecordOldJpeg || params.TiffCompression == kRecordJpeg;
  if (!r.aborted && !bitmap.IsEmpty() && !jpeg) {
    EXPECT_EQ(bitmap.Width() * bitmap.Height(), params.Width * params.Height);
  }
}

TEST(ReaderCorpus, EveryCorpusFileEndsCleanly) {
  const auto files = TiffsIn(TINTWISE_CORPUS, "");
  ASSERT_FALSE(files.empty());
  for (const auto& f : files) {
    ReadEveryPage(f, false);
    ReadEveryPage(f, true);
  }
}

// Files that once crashed the reader, ran out of memory or took minutes. The bound is far above
// what each takes (milliseconds): it tells a hang from a slow machine.
TEST(ReaderCorpus, EveryCrashFixtureEndsWithItsVerdictInBoundedTime) {
  struct Fixture {
    const char* name;
    TiffStatus status;
  };
  const Fixture fixtures[] = {
      {"crash-oom-strip-offsets", TiffStatus::DirectoryTruncated},
      {"crash-oom-undefined-type-array", TiffStatus::TableTruncated},
      {"crash-slow-undefined-type-array", TiffStatus::TableTruncated},
      {"crash-timeout-g4-width1", TiffStatus::DirectoryTruncated},
      {"crash-ubsan-extra-samples-past-the-end", TiffStatus::DirectoryTruncated},
  };
  constexpr auto kBound = std::chrono::seconds(10);
  const std::filesystem::path dir = std::filesystem::path(TINTWISE_TEST_DATA) / "reader";
  ASSERT_EQ(TiffsIn(dir, "crash-").size(), std::size(fixtures)) << "a fixture without its verdict";
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    const std::vector<uint8_t> file = FileBytes(dir / f.name);
    ASSERT_FALSE(file.empty());
    for (const bool native : {false, true}) {
      const auto start = std::chrono::steady_clock::now();
      TIOParamsVals params;
      params.NativePixelFormat = native;
      TIEBitmap bitmap;
      const TiffRead r = ReadTiffBytes(file, bitmap, params);
      EXPECT_LT(std::chrono::steady_clock::now() - start, kBound);
      EXPECT_EQ(r.verdict.Status, f.status) << TiffVerdictText(r.verdict);
      EXPECT_TRUE(r.aborted);
      EXPECT_TRUE(bitmap.IsEmpty());
    }
  }
}

}  // namespace
