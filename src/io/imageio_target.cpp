#include "io/imageio_target.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/placing.h"
#include "platform/random.h"

#ifdef _WIN32
#include <io.h>
#define unlink _unlink
#else
#include <unistd.h>
#endif

namespace {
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

// An unpredictable name in the target's directory, so that no other user can place a file or
// link there in advance.
std::string TemporaryNameBeside(const std::string& path) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%08X%08X", static_cast<unsigned>(SystemRandom32()),
                static_cast<unsigned>(SystemRandom32()));
  return DirectoryOf(path) + "~TW" + digits + ".tmp";
}

// The temporary files of the saves in progress, in fixed storage that a signal handler can read
// without allocating. A slot is Free, Filling (being written, not to be read) or Ready.
enum SlotState : int { kFree, kFilling, kReady };
constexpr int kSlots = 64;
constexpr size_t kNameLimit = 4096;
struct Slot {
  std::atomic<int> state{kFree};
  char name[kNameLimit];
};
Slot slots[kSlots];

int Register(const std::string& name) {
  if (name.size() >= kNameLimit) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
    slots[i].state.store(kReady);
    return i;
  }
  return -1;
}

void Unregister(int slot) {
  if (slot >= 0) slots[slot].state.store(kFree);
}

// A regular file (or a new name) is replaced as a whole; through links, the file they lead to
// (made when they dangle). Anything else is written in place.
bool Resolve(const std::string& path, std::string& file) {
  const TSaveTarget target = ResolveSaveTarget(path);
  file = target.file;
  return target.replace;
}

// An existing target must be one the caller may write, as when it is overwritten in place: the
// move would otherwise replace a read-only or locked file.
void CheckWritable(const std::string& path, const std::string& file) {
  if (!FileExists(file)) return;
  try {
    TFileStream probe(file, FileMode::OpenReadWrite);
  } catch (const EFOpenError& error) {
    throw EFCreateError(CreateErrorText(path, ReasonOf(error, "open", file)));
  }
}

const char kCannotSeek[] =
    "It cannot seek (a pipe, a socket or a terminal), and a TIFF file must be written with seeks";
}  // namespace

TFileSave::TFileSave(const std::string& path) : path_(path) {
  replace_ = Resolve(path, file_);
  if (!replace_) {
    if (IsPipe(path)) throw EFCreateError(CreateErrorText(path, kCannotSeek));
    stream_ = std::make_unique<TFileStream>(path, FileMode::Create);
    if (stream_->Position() < 0) throw EFCreateError(CreateErrorText(path, kCannotSeek));
    return;
  }
  CheckWritable(path, file_);
  // Made and recorded as one step: an interrupt in between would leave the file behind.
  const TPlacingHold hold;
  for (int attempt = 1;; ++attempt) {
    temporary_ = TemporaryNameBeside(file_);
    try {
      stream_ = std::make_unique<TFileStream>(temporary_, FileMode::CreateNew);
      break;
    } catch (const EFCreateError& error) {
      if (FileExists(temporary_) && attempt < kNameAttempts) continue;
      const std::string reason = ReasonOf(error, "create", temporary_);
      temporary_.clear();
      throw EFCreateError(CreateErrorText(path, reason));
    }
  }
  slot_ = Register(temporary_);
}

TFileSave::~TFileSave() {
  stream_.reset();
  if (!temporary_.empty()) DeleteFileAt(temporary_);
  Unregister(slot_);
}

bool TFileSave::Commit() {
  // A device cannot be forced to a disk, but what stayed buffered must reach it.
  if (!replace_) return stream_->FlushBuffer();
  // Forced to the disk only when it replaces a file: a crash after the move could otherwise
  // leave an empty file where the old one was. A new file has nothing to lose, and the sync
  // can take longer than the whole save.
  const bool replacing = FileExists(file_);
  const bool flushed = replacing ? stream_->Flush() : stream_->FlushBuffer();
  stream_.reset();
  if (!flushed) return false;
  if (replacing)
    CopyFileAttributes(file_, temporary_);
  else
    GiveNewFileAttributes(temporary_);
  if (!ReplaceFileWith(temporary_, file_)) {
    const std::string reason = LastSystemErrorText();
    throw EFCreateError(CreateErrorText(path_, reason));
  }
  temporary_.clear();
  return true;
}

void RemoveUnfinishedSaves() {
  for (Slot& slot : slots)
    if (slot.state.load() == kReady) ::unlink(slot.name);
}
