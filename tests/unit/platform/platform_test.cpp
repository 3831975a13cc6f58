/*
 * Exercises the platform layer against the real system: files and directories, random numbers,
 * length-prefixed strings, page memory and the read-only memory view. The file tests take a random
 * scratch name, write and read it through short-lived streams, and delete it when the name object
 * goes out of scope. Streams are closed before the file is opened again, because on Windows a
 * reader that denies writers cannot share the file with one. Error cases go through one helper
 * that checks both the exception type and the start of its message.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bstr.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/random.h"
#include "platform/stream.h"

namespace {
// A fresh path in the temporary directory, deleted (if it exists) at scope end.
class ScratchPath {
 public:
  // Makes up a name only; no file is created, so a test can also use the path as one that does not
  // exist. The suffix is copied into the path and need not outlive the call.
  explicit ScratchPath(const char* suffix = "") {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08X", static_cast<unsigned>(SystemRandom32()));
    path_ = TempDirectory() + "tintwise-test-" + tag + suffix;
  }
  // The result is ignored because the test may have moved or deleted the file, or not created it.
  ~ScratchPath() { DeleteFileAt(path_); }
  // A copy would delete the same path a second time, perhaps while the other object still needs
  // it.
  ScratchPath(const ScratchPath&) = delete;
  ScratchPath& operator=(const ScratchPath&) = delete;
  const std::string& str() const { return path_; }

 private:
  std::string path_;
};

// A failed ASSERT leaves only this helper, not the test that called it. The stream closes on
// return, so the file can be opened again at once.
void WriteFile(const std::string& path, const std::string& bytes) {
  TFileStream f(path, FileMode::Create);
  ASSERT_EQ(f.Write(bytes.data(), static_cast<int64_t>(bytes.size())),
            static_cast<int64_t>(bytes.size()));
}

// Uses EXPECT because a fatal assertion cannot be used in a function that returns a value.
std::string ReadFile(const std::string& path) {
  TFileStream f(path, FileMode::OpenReadDenyWrite);
  std::string bytes(static_cast<size_t>(f.Size()), '\0');
  EXPECT_EQ(f.Read(bytes.data(), f.Size()), f.Size());
  return bytes;
}

// The message names the path in quotes and goes on with the system's own text.
template <class Error>
void ExpectFileError(const std::string& path, FileMode mode, const std::string& verb) {
  try {
    TFileStream f(path, mode);
    // Reached only when the constructor did not throw. An exception of another type passes the
    // catch below and fails the test by itself.
    ADD_FAILURE() << "no error for " << path;
  } catch (const Error& e) {
    const std::string prefix = "Cannot " + verb + " file \"" + path + "\". ";
    const std::string message = e.what();
    EXPECT_EQ(message.substr(0, prefix.size()), prefix);
    // Strictly longer than the prefix, so a message that ends after the quoted path fails.
    EXPECT_GT(message.size(), prefix.size()) << "no system text";
  }
}
}  // namespace

TEST(FileStream, CreateWritesAndCreateAgainTruncates) {
  ScratchPath path;
  WriteFile(path.str(), "0123456789");
  EXPECT_EQ(ReadFile(path.str()), "0123456789");
  {
    TFileStream f(path.str(), FileMode::Create);
    EXPECT_EQ(f.Size(), 0);
    EXPECT_EQ(f.Write("ab", 2), 2);
  }
  EXPECT_EQ(ReadFile(path.str()), "ab");
}

TEST(FileStream, CreateNewRefusesAnExistingFile) {
  ScratchPath path;
  {
    TFileStream f(path.str(), FileMode::CreateNew);
    EXPECT_EQ(f.Write("keep", 4), 4);
  }
  ExpectFileError<EFCreateError>(path.str(), FileMode::CreateNew, "create");
  // The old content shows that the refused call did not truncate the file on its way to the error.
  EXPECT_EQ(ReadFile(path.str()), "keep");
}

TEST(FileStream, OpeningAMissingFileRaisesNamingThePath) {
  ScratchPath path("-missing");
  ExpectFileError<EFOpenError>(path.str(), FileMode::OpenReadDenyWrite, "open");
  ExpectFileError<EFOpenError>(path.str(), FileMode::OpenReadWrite, "open");
  // Neither open mode may leave a new, empty file behind.
  EXPECT_FALSE(FileExists(path.str()));
}

TEST(FileStream, CreatingInAMissingDirectoryRaises) {
  ScratchPath dir("-nodir");
  // The directory is not created, so the file's parent is what is missing.
  const std::string path = dir.str() + "/file";
  ExpectFileError<EFCreateError>(path, FileMode::Create, "create");
}

TEST(FileStream, SeekSizeAndSetSize) {
  ScratchPath path;
  TFileStream f(path.str(), FileMode::Create);
  ASSERT_EQ(f.Write("abcdef", 6), 6);
  EXPECT_EQ(f.Position(), 6);
  EXPECT_EQ(f.Seek(-2, SeekOrigin::End), 4);
  EXPECT_EQ(f.Seek(1, SeekOrigin::Current), 5);
  EXPECT_EQ(f.Seek(-100, SeekOrigin::Current), 5) << "a move before the start keeps the position";
  // The position is 5 here, so the new end at 3 falls before it.
  f.SetSize(3);
  EXPECT_EQ(f.Size(), 3);
  EXPECT_EQ(f.Position(), 5) << "truncation does not move the position";
  // Bytes 3 to 5 held "def" before the cut; growing again must give zeros there, not the old
  // letters.
  f.SetSize(8);
  f.SetPosition(0);
  // One byte more than the file holds, so the read of 9 comes back short with 8 and leaves the
  // position at the end.
  char bytes[9] = {};
  EXPECT_EQ(f.Read(bytes, 9), 8);
  EXPECT_EQ(std::memcmp(bytes, "abc\0\0\0\0\0", 8), 0) << "extension is zero-filled";
  EXPECT_EQ(f.Read(bytes, 1), 0);
  EXPECT_TRUE(f.Flush());
}

#ifdef _WIN32
TEST(FileStream, ReadDenyWriteKeepsWritersOutButLetsReadersIn) {
  ScratchPath path;
  WriteFile(path.str(), "data");
  TFileStream reader(path.str(), FileMode::OpenReadDenyWrite);
  TFileStream secondReader(path.str(), FileMode::OpenReadDenyWrite);
  ExpectFileError<EFOpenError>(path.str(), FileMode::OpenReadWrite, "open");
  ExpectFileError<EFCreateError>(path.str(), FileMode::Create, "create");
  // A third reader gets in beside the two open ones, and the refused Create has not emptied the
  // file.
  EXPECT_EQ(ReadFile(path.str()), "data");
}
#endif

TEST(Directories, TempDirectoryExistsAndEndsInASeparator) {
  const std::string dir = TempDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_NE(std::string("/\\").find(dir.back()), std::string::npos) << dir;
  EXPECT_TRUE(FileExists(dir)) << dir;
  EXPECT_EQ(DirectoryOf(dir + "name.tmp"), dir);
}

TEST(Directories, CurrentDirectoryIsWhereRelativeNamesLand) {
  const std::string dir = CurrentDirectory();
  ASSERT_FALSE(dir.empty());
  char name[40];
  std::snprintf(name, sizeof name, "tintwise-cwd-%08X", static_cast<unsigned>(SystemRandom32()));
  // Written by its bare name and then looked up by full path, which ties the reported directory to
  // the one the system resolves against.
  WriteFile(name, "x");
#ifdef _WIN32
  const std::string absolute = dir + "\\" + name;
#else
  const std::string absolute = dir + "/" + name;
#endif
  EXPECT_TRUE(FileExists(absolute)) << absolute;
  EXPECT_TRUE(DeleteFileAt(name));
  EXPECT_FALSE(FileExists(absolute));
}

TEST(Directories, DirectoryOfKeepsTheSeparator) {
  EXPECT_EQ(DirectoryOf("/a/b/c.tif"), "/a/b/");
  // Without a separator the result is empty rather than "." or the current directory.
  EXPECT_EQ(DirectoryOf("c.tif"), "");
  EXPECT_EQ(DirectoryOf("/"), "/");
#ifdef _WIN32
  EXPECT_EQ(DirectoryOf("C:\\x\\y.tmp"), "C:\\x\\");
  // A drive colon ends the directory part just as a separator does.
  EXPECT_EQ(DirectoryOf("C:y.tmp"), "C:");
#endif
}

TEST(FileOperations, ReplaceFileWithMovesTheNewContentOver) {
  // The path fresh stays without a file until the second replace, which needs a target that does
  // not exist.
  ScratchPath source, target, fresh;
  WriteFile(target.str(), "old content");
  WriteFile(source.str(), "new");
  ASSERT_TRUE(ReplaceFileWith(source.str(), target.str()));
  EXPECT_EQ(ReadFile(target.str()), "new");
  EXPECT_FALSE(FileExists(source.str()));

  WriteFile(source.str(), "first");
  ASSERT_TRUE(ReplaceFileWith(source.str(), fresh.str())) << "a missing target is no obstacle";
  EXPECT_EQ(ReadFile(fresh.str()), "first");
  // The previous replace moved the source to fresh, so there is nothing left to move.
  EXPECT_FALSE(ReplaceFileWith(source.str(), target.str())) << "the source is gone";
}

TEST(FileOperations, CopyFileOverReplacesTheTargetAndKeepsTheSource) {
  ScratchPath source, target;
  WriteFile(source.str(), "copied");
  // Longer than the new content, so a copy that overwrote without truncating would leave a tail
  // behind.
  WriteFile(target.str(), "longer old content");
  ASSERT_TRUE(CopyFileOver(source.str(), target.str()));
  EXPECT_EQ(ReadFile(target.str()), "copied");
  EXPECT_EQ(ReadFile(source.str()), "copied");
  EXPECT_TRUE(DeleteFileAt(source.str()));
  EXPECT_FALSE(CopyFileOver(source.str(), target.str()));
  // The file was deleted two steps earlier; deleting a missing file returns false and does not
  // throw.
  EXPECT_FALSE(DeleteFileAt(source.str()));
}

// Korean, Chinese and an emoji, in UTF-8: outside any Western code page.
constexpr char kWideName[] = "\xED\x95\x9C\xEA\xB5\xAD \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80";

TEST(FileOperations, ANameOutsideTheCodePageWorksInEveryCall) {
  const std::string name = std::string("-") + kWideName;
  ScratchPath source(name.c_str()), target((name + "-target").c_str());
  WriteFile(source.str(), "bytes");
  EXPECT_TRUE(FileExists(source.str()));
  EXPECT_EQ(ReadFile(source.str()), "bytes");
  ASSERT_TRUE(CopyFileOver(source.str(), target.str()));
  EXPECT_EQ(ReadFile(target.str()), "bytes");
  // The copy left the source in place; new bytes are written so that the replace can be told from
  // the copy.
  WriteFile(source.str(), "moved");
  ASSERT_TRUE(ReplaceFileWith(source.str(), target.str()));
  EXPECT_EQ(ReadFile(target.str()), "moved");
  EXPECT_FALSE(FileExists(source.str()));
  // The error names the file as it is called.
  ExpectFileError<EFOpenError>(source.str(), FileMode::OpenReadDenyWrite, "open");
  EXPECT_TRUE(DeleteFileAt(target.str()));
  EXPECT_FALSE(FileExists(target.str()));
}

TEST(Directories, ACurrentDirectoryOutsideTheCodePageIsReportedAsItIs) {
  namespace fs = std::filesystem;
  const std::string name =
      TempDirectory() + "tintwise-cwd-" + std::to_string(SystemRandom32()) + "-" + kWideName;
  // The char8_t string makes the path read the bytes as UTF-8; from a plain char string Windows
  // would use the code page.
  const fs::path dir(std::u8string(name.begin(), name.end()));
  fs::create_directory(dir);
  // The current directory belongs to the whole process, so it is put back before anything is
  // checked. It also has to be left before the removal, as Windows does not remove a directory in
  // use as the current one.
  const fs::path saved = fs::current_path();
  fs::current_path(dir);
  const std::string reported = CurrentDirectory();
  fs::current_path(saved);
  fs::remove(dir);
  EXPECT_EQ(reported, name);
}

TEST(SystemRandom, ValuesDifferAcrossCalls) {
  // The set drops duplicates, so its size is the number of distinct draws; 63 allows for a single
  // collision.
  std::set<uint32_t> seen;
  for (int i = 0; i < 64; ++i) seen.insert(SystemRandom32());
  // 64 draws from 2^32 values collide with a chance of about 5e-7.
  EXPECT_GE(seen.size(), 63u);
  // Start values that leave the first OR and AND unchanged: a bit still 0 in ored was never set,
  // and a bit still 1 in anded was never clear.
  uint32_t ored = 0, anded = ~0u;
  for (uint32_t v : seen) ored |= v, anded &= v;
  EXPECT_EQ(ored, ~0u) << "some bit is never set";
  EXPECT_EQ(anded, 0u) << "some bit is always set";
}

TEST(Bstr, LengthPrefixTextAndTerminator) {
  const char16_t text[] = u"Tint\u8272";  // a non-ASCII code unit survives as it is
  platform::BSTR str = platform::SysAllocStringLen(text, 5);
  ASSERT_NE(str, nullptr);
  uint32_t byteLength = 0;
  // The length sits in the four bytes before the text and counts bytes without the terminator: 5
  // units of 2 bytes make 10.
  std::memcpy(&byteLength, reinterpret_cast<const char*>(str) - 4, 4);
  EXPECT_EQ(byteLength, 10u);
  EXPECT_EQ(platform::SysStringLen(str), 5u);
  EXPECT_EQ(std::u16string(str, 5), std::u16string(text, 5));
  EXPECT_EQ(str[5], u'\0');

  // Takes the address of the pointer because the string may move; the old pointer value must not
  // be used afterwards.
  ASSERT_TRUE(platform::SysReAllocStringLen(&str, u"ab", 2));
  EXPECT_EQ(platform::SysStringLen(str), 2u);
  EXPECT_EQ(std::u16string(str, 2), u"ab");
  EXPECT_EQ(str[2], u'\0');
  platform::SysFreeString(str);

  // A null source asks for room without text. Only the length and the terminator are checked, not
  // the three units between.
  platform::BSTR blank = platform::SysAllocStringLen(nullptr, 3);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(platform::SysStringLen(blank), 3u);
  EXPECT_EQ(blank[3], u'\0');
  platform::SysFreeString(blank);

  // Null counts as an empty string, and freeing it does nothing.
  EXPECT_EQ(platform::SysStringLen(nullptr), 0u);
  platform::SysFreeString(nullptr);
}

TEST(Bstr, LiveCountFollowsAllocations) {
  // Counted relative to this value, since other strings may be alive already. A negative value
  // means that no count is kept.
  const int64_t before = platform::SysLiveStringCount();
  if (before < 0) GTEST_SKIP() << "the system allocator keeps no count of its strings";
  platform::BSTR a = platform::SysAllocStringLen(u"a", 1);
  platform::BSTR b = platform::SysAllocStringLen(u"b", 1);
  EXPECT_EQ(platform::SysLiveStringCount(), before + 2);
  // Resizing replaces one string by another, so the count must stay at two more than before.
  ASSERT_TRUE(platform::SysReAllocStringLen(&a, u"aa", 2));
  EXPECT_EQ(platform::SysLiveStringCount(), before + 2);
  platform::SysFreeString(a);
  platform::SysFreeString(b);
  EXPECT_EQ(platform::SysLiveStringCount(), before);
}

TEST(Memory, PagesAreZeroFilledAndWritable) {
  // A small block and blocks of image size (taken from the system on their own), one of them
  // not a whole number of pages.
  for (size_t size : {size_t{3 * 4096 + 17}, size_t{5 << 20}, size_t{(36 << 20) + 4099}}) {
    SCOPED_TRACE(size);
    auto* block = static_cast<uint8_t*>(PageAllocate(size));
    ASSERT_NE(block, nullptr);
    // Compared before the memset below, while the block is still as the allocator gave it.
    EXPECT_EQ(std::vector<uint8_t>(block, block + size), std::vector<uint8_t>(size, 0));
    std::memset(block, 0xA5, size);
    EXPECT_EQ(block[size - 1], 0xA5);
    // Freed with the same size it was allocated with, even when that is not a whole number of
    // pages.
    PageFree(block, size);
  }
  EXPECT_EQ(PageAllocate(0), nullptr);
  EXPECT_GT(AvailablePhysicalMemory(), 0u);
}

// A view of bytes reads and seeks as a memory stream over the same bytes does, and writes
// nothing into them.
TEST(MemoryView, ReadsAndSeeksAsAMemoryStreamAndWritesNothing) {
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  TMemoryStream stream(bytes);
  TMemoryView view(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The steps build on each other: the first ends at 4, the second reads 6 to 8, and the third
  // starts at 7 and gets 3 of the 8 bytes asked for. Then come a move before the start, one past
  // the end and an empty read.
  const struct {
    int64_t offset;
    SeekOrigin origin;
    int64_t count;
  } steps[] = {
      {0, SeekOrigin::Begin, 4},     {2, SeekOrigin::Current, 3}, {-3, SeekOrigin::End, 8},
      {-50, SeekOrigin::Current, 2}, {20, SeekOrigin::Begin, 5},  {0, SeekOrigin::Begin, 0},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(view.Seek(s.offset, s.origin), stream.Seek(s.offset, s.origin));
    // Larger than the biggest count and zeroed alike, so comparing them whole also catches bytes
    // written beyond what was read.
    std::vector<uint8_t> a(16, 0), b(16, 0);
    EXPECT_EQ(view.Read(a.data(), s.count), stream.Read(b.data(), s.count));
    EXPECT_EQ(a, b);
    EXPECT_EQ(view.Position(), stream.Position());
  }
  // Before the start, a full read, one cut to 3 bytes, exactly at the end, and past it.
  for (const int64_t at : {-1, 0, 7, 10, 11}) {
    std::vector<uint8_t> a(4, 0), b(4, 0);
    EXPECT_EQ(view.ReadAt(at, a.data(), 4), stream.ReadAt(at, b.data(), 4)) << at;
    EXPECT_EQ(a, b) << at;
  }
  EXPECT_EQ(view.Size(), 10);
  view.SetPosition(0);
  EXPECT_EQ(view.Write(bytes.data(), 3), 0);
  EXPECT_THROW(view.SetSize(3), std::logic_error);
  EXPECT_EQ(bytes[0], 1);
}
