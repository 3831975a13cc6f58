// The buffered file stream against the in-memory stream: the same operations give the same
// bytes, positions and sizes, whether they stay inside the buffer, cross it or bypass it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/random.h"

namespace {
constexpr int64_t kBuffer = TFileStream::kBufferSize;

std::string ScratchName() {
  char tag[16];
  std::snprintf(tag, sizeof tag, "%08X", static_cast<unsigned>(SystemRandom32()));
  return TempDirectory() + "tintwise-stream-" + tag;
}

std::vector<uint8_t> Pattern(int64_t n, int seed) {
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i)
    bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 31 + seed);
  return bytes;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  TFileStream f(path, FileMode::OpenReadDenyWrite);
  std::vector<uint8_t> bytes(static_cast<size_t>(f.Size()));
  EXPECT_EQ(f.Read(bytes.data(), f.Size()), f.Size());
  return bytes;
}

// The sizes that matter: a few bytes, just under, at and over the buffer.
int64_t PickCount(std::mt19937& random) {
  static constexpr int64_t kCounts[] = {1, 7, 4096, kBuffer - 1, kBuffer, kBuffer + 3, 3 * kBuffer};
  return kCounts[random() % std::size(kCounts)];
}
}  // namespace

TEST(BufferedFileStream, RandomOperationsMatchAMemoryStream) {
  const std::string path = ScratchName();
  std::mt19937 random(15);
  TMemoryStream memory;
  {
    TFileStream file(path, FileMode::Create);
    for (int step = 0; step < 400; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const int op = static_cast<int>(random() % 10);
      if (op < 3) {
        const std::vector<uint8_t> bytes = Pattern(PickCount(random), step);
        const int64_t n = static_cast<int64_t>(bytes.size());
        ASSERT_EQ(file.Write(bytes.data(), n), memory.Write(bytes.data(), n));
      } else if (op < 4) {
        // Up to four pieces (an empty one among them at times), below or above a buffer in all.
        std::vector<std::vector<uint8_t>> parts;
        for (size_t i = 0, n = 1 + random() % 4; i < n; ++i)
          parts.push_back(Pattern(random() % 5 ? PickCount(random) : 0, step + int(i)));
        std::vector<std::span<const uint8_t>> pieces(parts.begin(), parts.end());
        ASSERT_EQ(file.WritePieces(pieces), memory.WritePieces(pieces));
      } else if (op < 7) {
        const int64_t n = PickCount(random);
        std::vector<uint8_t> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
        const int64_t got = file.Read(a.data(), n);
        ASSERT_EQ(got, memory.Read(b.data(), n));
        ASSERT_EQ(a, b);
      } else if (op < 9) {
        // Mostly back over what was just read or written (where the buffer is), else anywhere
        // in the file, at its end or a little past it.
        const int64_t near = memory.Position() - static_cast<int64_t>(random() % (2 * kBuffer));
        const int64_t anywhere = static_cast<int64_t>(random() % (memory.Size() + kBuffer / 2 + 1));
        const int64_t to = random() % 3 ? std::max<int64_t>(near, 0) : anywhere;
        ASSERT_EQ(file.Seek(to, SeekOrigin::Begin), memory.Seek(to, SeekOrigin::Begin));
      } else {
        const int64_t size = static_cast<int64_t>(random() % (memory.Size() + 2));
        const int64_t pos = memory.Position();
        file.SetSize(size);
        memory.SetSize(size);
        // The memory stream pulls its position back into the data; a file keeps it.
        file.SetPosition(pos);
        memory.SetPosition(pos);
      }
      ASSERT_EQ(file.Position(), memory.Position());
      ASSERT_EQ(file.Size(), memory.Size());
    }
    ASSERT_TRUE(file.Flush());
  }
  // Read back once closed: a Windows reader that denies writers cannot share a file open to one.
  EXPECT_EQ(FileBytes(path), memory.Bytes());
  DeleteFileAt(path);
}

TEST(BufferedFileStream, SmallWritesAndAPatchedHeaderReachTheFile) {
  const std::string path = ScratchName();
  {
    TFileStream file(path, FileMode::Create);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(file.Write("abc", 3), 3);
    EXPECT_EQ(file.Size(), 3000);
    file.SetPosition(4);  // a header patched after the body, as the writer does
    ASSERT_EQ(file.Write("XY", 2), 2);
    file.SetPosition(3000);
    ASSERT_TRUE(file.FlushBuffer());
  }
  const std::vector<uint8_t> bytes = FileBytes(path);
  ASSERT_EQ(bytes.size(), 3000u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 9), "abcaXYabc");
  EXPECT_EQ(std::string(bytes.end() - 3, bytes.end()), "abc");
  DeleteFileAt(path);
}

TEST(BufferedFileStream, ALargeWriteOverBufferedBytesIsWhatLaterReadsSee) {
  const std::string path = ScratchName();
  TFileStream file(path, FileMode::Create);
  const std::vector<uint8_t> before = Pattern(2 * kBuffer, 1), after = Pattern(kBuffer, 2);
  ASSERT_EQ(file.Write(before.data(), 2 * kBuffer), 2 * kBuffer);
  file.SetPosition(10);
  uint8_t byte = 0;
  ASSERT_EQ(file.Read(&byte, 1), 1);  // fills the buffer from byte 10 on
  EXPECT_EQ(byte, before[10]);
  file.SetPosition(0);
  ASSERT_EQ(file.Write(after.data(), kBuffer), kBuffer);  // straight through, over the buffer
  file.SetPosition(20);
  ASSERT_EQ(file.Read(&byte, 1), 1);
  EXPECT_EQ(byte, after[20]);
  file.SetPosition(kBuffer + 5);
  ASSERT_EQ(file.Read(&byte, 1), 1);
  EXPECT_EQ(byte, before[kBuffer + 5]);
  DeleteFileAt(path);
}

// The buffer is filled no further than the size the stream knows; bytes another writer adds
// after that are read all the same.
TEST(BufferedFileStream, BytesAddedByAnotherWriterAreReadPastTheKnownEnd) {
  const std::string path = ScratchName();
  const std::vector<uint8_t> bytes = Pattern(3000, 3);
  {
    TFileStream first(path, FileMode::Create);
    ASSERT_EQ(first.Write(bytes.data(), 1000), 1000);
  }
  TFileStream reader(path, FileMode::OpenReadWrite);
  uint8_t byte = 0;
  ASSERT_EQ(reader.Read(&byte, 1), 1);  // the buffer holds the 1000 bytes
  {
    TFileStream writer(path, FileMode::OpenReadWrite);
    writer.SetPosition(1000);
    ASSERT_EQ(writer.Write(bytes.data() + 1000, 2000), 2000);
  }
  std::vector<uint8_t> rest(2999);
  EXPECT_EQ(reader.Read(rest.data(), 2999), 2999);
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), bytes.begin() + 1));
  reader.SetPosition(0);
  std::vector<uint8_t> all(3000);
  EXPECT_EQ(reader.Read(all.data(), 3000), 3000);
  EXPECT_EQ(all, bytes);
  DeleteFileAt(path);
}

TEST(BufferedFileStream, ReadAtLeavesThePositionServesThreadsAtOnceAndStopsAtTheEnd) {
  const std::string path = ScratchName();
  const std::vector<uint8_t> bytes = Pattern(3 * kBuffer, 5);
  {
    TFileStream file(path, FileMode::Create);
    ASSERT_EQ(file.Write(bytes.data(), 3 * kBuffer), 3 * kBuffer);
    file.SetPosition(7);
    ASSERT_EQ(file.Write("XYZ", 3), 3);  // still buffered: ReadAt must see it
    uint8_t three[3] = {};
    EXPECT_EQ(file.ReadAt(6, three, 3), 3);
    EXPECT_EQ(std::string(three, three + 3), std::string(1, char(bytes[6])) + "XY");
    EXPECT_EQ(file.Position(), 10);
  }
  TFileStream file(path, FileMode::OpenReadDenyWrite);
  ASSERT_TRUE(file.ReadsConcurrently());
  std::vector<std::vector<uint8_t>> got(8, std::vector<uint8_t>(100000));
  std::vector<std::thread> readers;
  for (size_t t = 0; t < got.size(); ++t)
    readers.emplace_back([&, t] { file.ReadAt(int64_t(t) * 300000 + 11, got[t].data(), 100000); });
  for (std::thread& reader : readers) reader.join();
  for (size_t t = 0; t < got.size(); ++t)
    EXPECT_TRUE(std::equal(got[t].begin(), got[t].end(), bytes.begin() + t * 300000 + 11)) << t;
  EXPECT_EQ(file.Position(), 0);
  uint8_t past = 0;
  EXPECT_EQ(file.ReadAt(3 * kBuffer, &past, 1), 0);
  // A read that the end cuts short, over several pages from an address inside one, leaves
  // the rest of the buffer as it was.
  std::vector<uint8_t> buffer(5 * 4096 + 3, 0xA5);
  ASSERT_EQ(file.ReadAt(3 * kBuffer - 1000, buffer.data() + 3, 5 * 4096), 1000);
  EXPECT_TRUE(std::equal(bytes.end() - 1000, bytes.end(), buffer.begin() + 3));
  const auto untouched = [](uint8_t b) { return b == 0xA5; };
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 3, untouched));
  EXPECT_TRUE(std::all_of(buffer.begin() + 1003, buffer.end(), untouched));
  DeleteFileAt(path);
}

#ifndef _WIN32
// Every write to this device fails for want of space: a buffered write that cannot reach the
// disk is reported when the buffer goes out, and the stream accepts nothing after it.
TEST(BufferedFileStream, AWriteRefusedAfterBufferingIsReportedAndSticks) {
  TFileStream full("/dev/full", FileMode::OpenReadWrite);
  EXPECT_EQ(full.Write("abc", 3), 3) << "taken into the buffer";
  EXPECT_FALSE(full.FlushBuffer());
  EXPECT_EQ(full.Write("abc", 3), 0);
  EXPECT_FALSE(full.Flush());

  TFileStream direct("/dev/full", FileMode::OpenReadWrite);
  const std::vector<uint8_t> big = Pattern(kBuffer, 1);
  EXPECT_LT(direct.Write(big.data(), kBuffer), kBuffer);
  EXPECT_FALSE(direct.FlushBuffer());

  TFileStream gathered("/dev/full", FileMode::OpenReadWrite);
  const std::span<const uint8_t> halves[] = {{big.data(), big.size() / 2},
                                             {big.data(), big.size() / 2}};
  EXPECT_LT(gathered.WritePieces(halves), kBuffer);
  EXPECT_EQ(gathered.Write("abc", 3), 0);
  EXPECT_FALSE(gathered.FlushBuffer());
}
#endif
