/*
 * Exercises a temp-file-backed buffer from outside: each test creates a file through the pager,
 * maps byte ranges of it, and then reads the file by name to see what reached the disk. A mapped
 * block counts as written once it has been released, so a release comes before the contents are
 * checked. The access flag given when mapping decides whether the block is loaded and whether it
 * goes back to the file.
 */
#include "imaging/iefilebuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/files.h"

namespace {
// Opens the file through a second stream while the pager still holds it, so the result shows what
// is in the file and not what sits in a mapped block.
std::vector<uint8_t> ReadWhole(const std::string& path) {
  TFileStream f(path, FileMode::OpenReadWrite);
  std::vector<uint8_t> bytes(static_cast<size_t>(f.Size()));
  f.Read(bytes.data(), f.Size());
  return bytes;
}

std::string BaseName(const std::string& path) {
  // Works because the directory part keeps its trailing separator; without it the name would begin
  // with a slash and miss the 16 characters expected below.
  return path.substr(DirectoryOf(path).size());
}
}  // namespace

TEST(FileBuffer, CreatesNamedZeroFilledFileInTempDirAndDeletesIt) {
  TIEFileBuffer pager;
  ASSERT_TRUE(pager.CreateFile("IMG", 1000));
  const std::string name = pager.FileName();
  EXPECT_EQ(DirectoryOf(name), TempDirectory());
  const std::string base = BaseName(name);
  // Four characters of "IMG-", eight hexadecimal digits and four of ".tmp" make 16.
  ASSERT_EQ(base.size(), 16u);
  EXPECT_EQ(base.substr(0, 4), "IMG-");
  EXPECT_EQ(base.substr(12), ".tmp");
  EXPECT_EQ(base.substr(4, 8).find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(ReadWhole(name), std::vector<uint8_t>(1000, 0));
  pager.Close();
  EXPECT_FALSE(FileExists(name));
  EXPECT_FALSE(pager.HasFile());
}

TEST(FileBuffer, NamesDifferBetweenPagers) {
  TIEFileBuffer a, b;
  ASSERT_TRUE(a.CreateFile("IMG", 10));
  ASSERT_TRUE(b.CreateFile("IMG", 10));
  EXPECT_NE(a.FileName(), b.FileName());
}

TEST(FileBuffer, AccessFlagsDecideLoadingAndWriteBack) {
  TIEFileBuffer pager;
  ASSERT_TRUE(pager.CreateFile("IMG", 16));

  // The arguments after the flag are size and offset: 8 bytes from offset 4, so bytes 4 to 11.
  uint8_t* w = pager.Map(amWrite, 8, 4);  // not loaded: zero memory, written back
  std::memset(w, 0xAB, 8);
  pager.Release(w);

  uint8_t* r = pager.Map(amRead, 8, 4);  // loaded, never written back
  EXPECT_EQ(r[0], 0xAB);
  EXPECT_EQ(r[7], 0xAB);
  std::memset(r, 0x11, 8);
  pager.Release(r);

  std::vector<uint8_t> expected(16, 0);
  std::fill(expected.begin() + 4, expected.begin() + 12, 0xAB);
  EXPECT_EQ(ReadWhole(pager.FileName()), expected);
}

TEST(FileBuffer, ShortReadLeavesTheRestZero) {
  TIEFileBuffer pager;
  ASSERT_TRUE(pager.CreateFile("IMG", 4));
  // Asks for 64 bytes of a 4-byte file, so the last 60 have no data behind them.
  uint8_t* block = pager.Map(amRead, 64, 0);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], 0) << i;
  pager.Release(block);
}

TEST(FileBuffer, ReleaseAllWritesBackEveryBlock) {
  TIEFileBuffer pager;
  ASSERT_TRUE(pager.CreateFile("IMG", 4));
  uint8_t* a = pager.Map(amWrite, 2, 0);
  // Both blocks are mapped at once and cover the two halves of the file.
  uint8_t* b = pager.Map(amWrite, 2, 2);
  a[0] = 1, a[1] = 2, b[0] = 3, b[1] = 4;
  pager.ReleaseAll();
  EXPECT_EQ(ReadWhole(pager.FileName()), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(FileBuffer, CopyToWholeFileAndPart) {
  TIEFileBuffer source, whole, part;
  const int64_t size = 3000100;
  ASSERT_TRUE(source.CreateFile("IMG", size));
  ASSERT_TRUE(whole.CreateFile("IMG", size));
  ASSERT_TRUE(part.CreateFile("IMG", size));
  uint8_t* block = source.Map(amWrite, size, 0);
  // i * 7 alone repeats every 256 bytes; i >> 11 adds one every 2048 bytes, so neighbouring
  // 2048-byte stretches differ.
  for (int64_t i = 0; i < size; ++i) block[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
  source.Release(block);
  const std::vector<uint8_t> original = ReadWhole(source.FileName());

  source.CopyTo(whole, size, 0);
  EXPECT_EQ(ReadWhole(whole.FileName()), original);
  // Both files are usable again after the whole-file copy.
  uint8_t* again = whole.Map(amRead, 4, 100);
  EXPECT_EQ(again[0], original[100]);
  whole.Release(again);

  source.CopyTo(part, 3000000, 100);  // three 1 MiB chunks, the last shorter
  const std::vector<uint8_t> copied = ReadWhole(part.FileName());
  EXPECT_TRUE(std::equal(original.begin() + 100, original.end(), copied.begin() + 100));
  // The offset applies to source and destination alike, so the first 100 bytes of the target stay
  // zero.
  EXPECT_TRUE(std::all_of(copied.begin(), copied.begin() + 100, [](uint8_t b) { return b == 0; }));
}
