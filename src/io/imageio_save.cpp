// TImageIO's saves. A file save writes the whole TIFF into a new file beside
// the target and moves it over the target only when every byte is on the disk,
// so a failed save never costs the caller the file it had.
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "io/codecs/write_checked.h"
#include "io/imageio.h"
#include "io/tiff/write/write_tiff.h"
#include "platform/files.h"
#include "platform/random.h"

namespace {
constexpr int kStreamHeaderSize = 12;
constexpr int kNameAttempts = 16;

std::string CreateErrorText(const std::string& path, const std::string& reason) {
  return "Cannot create file \"" + path + "\". " + reason;
}

// The system's reason out of a platform error that was raised for `attempted`.
std::string ReasonOf(const std::exception& error, const std::string& verb,
                     const std::string& attempted) {
  const std::string text = error.what();
  const std::string prefix = "Cannot " + verb + " file \"" + attempted + "\". ";
  return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

// An unpredictable name in the target's directory, so that no other user can
// place a file or link there in advance.
std::string TemporaryNameBeside(const std::string& path) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%08X%08X", static_cast<unsigned>(SystemRandom32()),
                static_cast<unsigned>(SystemRandom32()));
  return DirectoryOf(path) + "~TW" + digits + ".tmp";
}

// The header of a stream operation: "TIFF", four zero bytes and the length of the TIFF data
// that follows, least significant byte first.
std::array<uint8_t, kStreamHeaderSize> StreamHeader(uint32_t length) {
  std::array<uint8_t, kStreamHeaderSize> header = {'T', 'I', 'F', 'F'};
  for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<uint8_t>(length >> (8 * i));
  return header;
}

// A file that is deleted when it goes out of scope unless it was kept.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string name) : name_(std::move(name)) {}
  ~TemporaryFile() {
    if (!kept_) DeleteFileAt(name_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& Name() const { return name_; }
  void Keep() { kept_ = true; }

 private:
  std::string name_;
  bool kept_ = false;
};

// Creates the temporary file beside `file` exclusively; a failure is reported
// as one to create `path`, the name the caller gave.
std::unique_ptr<TFileStream> CreateBeside(const std::string& path, const std::string& file,
                                          std::string& name) {
  for (int attempt = 1;; ++attempt) {
    name = TemporaryNameBeside(file);
    try {
      return std::make_unique<TFileStream>(name, FileMode::CreateNew);
    } catch (const EFCreateError& error) {
      if (FileExists(name) && attempt < kNameAttempts) continue;
      throw EFCreateError(CreateErrorText(path, ReasonOf(error, "create", name)));
    }
  }
}

// Where the save goes. A regular file (or a new name) is replaced as a whole;
// through a link, the file it leads to is replaced and the link kept. Anything
// else (a device, a pipe) cannot be replaced and is written in place.
struct SaveTarget {
  std::string file;
  bool replace = true;
};

SaveTarget ResolveTarget(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) return {path, true};
  if (!fs::is_regular_file(status)) return {path, false};
  if (!fs::is_symlink(fs::symlink_status(path, error))) return {path, true};
  const fs::path resolved = fs::canonical(path, error);
  return {error ? path : resolved.string(), true};
}

// An existing target must be one the caller may write, as when it is
// overwritten in place: the move would otherwise replace a read-only or locked
// file.
void CheckWritable(const std::string& path, const std::string& file) {
  if (!FileExists(file)) return;
  try {
    TFileStream probe(file, FileMode::OpenReadWrite);
  } catch (const EFOpenError& error) {
    throw EFCreateError(CreateErrorText(path, ReasonOf(error, "open", file)));
  }
}
}  // namespace

void TImageIO::SaveTiffFile(const std::string& path) {
  Aborted = true;
  ProgressRecord progress(Aborted);
  const CompletionScope completion(*this);
  if (!CheckBufferReady(0)) return;
  const SaveTarget target = ResolveTarget(path);
  if (target.replace)
    SaveReplacing(path, target.file, progress);
  else
    SaveInPlace(path, progress);
}

void TImageIO::SaveReplacing(const std::string& path, const std::string& file,
                             ProgressRecord& progress) {
  CheckWritable(path, file);
  std::string name;
  std::unique_ptr<TFileStream> stream = CreateBeside(path, file, name);
  TemporaryFile temporary(name);
  Aborted = false;
  FillProgress(progress);
  WriteTIFF(*stream, false, bitmap_, Params, progress);
  const bool complete = !Aborted && stream->Flush();
  stream.reset();
  if (!complete) {
    Aborted = true;
    return;
  }
  if (!ReplaceFileWith(temporary.Name(), file)) {
    const std::string reason = LastSystemErrorText();
    Aborted = true;
    throw EFCreateError(CreateErrorText(path, reason));
  }
  temporary.Keep();
}

void TImageIO::SaveInPlace(const std::string& path, ProgressRecord& progress) {
  TFileStream stream(path, FileMode::Create);
  Aborted = false;
  FillProgress(progress);
  WriteTIFF(stream, false, bitmap_, Params, progress);
  // A device or pipe cannot be forced to a disk, but what stayed buffered must reach it.
  if (!stream.FlushBuffer()) Aborted = true;
}

void TImageIO::SaveTiffStream(TStream& stream) {
  Aborted = false;
  ProgressRecord progress(Aborted);
  const CompletionScope completion(*this);
  if (!CheckBufferReady(0)) return;
  const int64_t start = stream.Position();
  const uint8_t placeholder[kStreamHeaderSize] = {};
  if (StreamHeaders) WriteChecked(stream, Aborted, placeholder, kStreamHeaderSize);
  FillProgress(progress);
  WriteTIFF(stream, false, bitmap_, Params, progress);
  if (!StreamHeaders) return;
  const int64_t end = stream.Position();
  const auto length = static_cast<uint32_t>(end - start - kStreamHeaderSize);
  const std::array<uint8_t, kStreamHeaderSize> header = StreamHeader(length);
  stream.SetPosition(start);
  WriteChecked(stream, Aborted, header.data(), kStreamHeaderSize);
  stream.SetPosition(end);
}
