// The LZW encoder. The codes it writes are those of a hashed dictionary of 5003 slots: a string's
// home slot is (byte x 16) xor prefix, probes go downwards with the step 5003 - home, and a probe
// stops, as at an empty slot, on a slot that holds key 0 (the string of two zero bytes) away from
// its home. That stop only ever makes a difference once key 0 lies off its home, slot 0, which
// happens when another string whose home is slot 0 was added before it. Until then the
// dictionary finds every string it holds, and a wide table whose probes are shorter answers
// exactly the same; from then to the next clear code the 5003-slot table itself, rebuilt from the
// wide one, is used.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "io/codecs/lzw.h"
#include "io/codecs/write_checked.h"

namespace {

constexpr int kClearCode = 256;
constexpr int kEndCode = 257;
constexpr int kFirstCode = 258;
constexpr int kLastCode = 4093;  // a string that would get the next code starts a new block

// A key is byte x 4096 + prefix code (20 bits); a slot holds key << 12 | code. All ones is
// empty: its key would need prefix code 4095, which is never assigned.
constexpr uint32_t kEmpty = 0xFFFFFFFF;
inline uint32_t KeyOf(int c, int prefix) {
  return static_cast<uint32_t>(c) << 12 | static_cast<uint32_t>(prefix);
}

constexpr int kHashSize = 5003;
constexpr int kTableBits = 14;
constexpr uint32_t kTableMask = (1u << kTableBits) - 1;

// A string's slot in the wide table: four times the prefix plus a hash of the byte (known before
// the prefix is), so that the strings that end in one byte lie four slots apart with room between
// them for the others.
inline uint32_t WideSlot(int c, uint32_t prefix) {
  const uint32_t byteHash = (static_cast<uint32_t>(c) * 0x9E3779B1u) >> (32 - kTableBits);
  return ((prefix << 2) + byteHash) & kTableMask;
}

struct LzwEncoderState {
  bool writeFailed = false;

  uint64_t bitBuffer = 0;  // pending bits, left-aligned
  int bitCount = 0;
  int codeWidth = 9;
  int nextCode = kFirstCode;
  bool started = false;  // the opening clear code is written
  int prefix = -1;       // code of the string matched so far; -1 before the first byte

  bool narrow = false;              // the 5003-slot table is in use until the next clear code
  bool homeZeroTaken = false;       // a string whose home is slot 0 was added since the clear
  uint32_t table[1 << kTableBits];  // the wide table
  uint32_t hash[kHashSize];         // the 5003-slot table

  static constexpr int kBlockSize = 254;
  uint8_t block[kBlockSize + 8];  // room for the eight bytes every code stores
  int blockLength = 0;
};

void ClearTable(LzwEncoderState& s) {
  std::memset(s.table, 0xFF, sizeof(s.table));
  s.homeZeroTaken = false;
}

// Emits codes into the output block; the bit state lives in the writer while a call runs.
class CodeWriter {
 public:
  CodeWriter(LzwEncoderState& s, TStream& stream)
      : s_(s),
        stream_(stream),
        bits_(s.bitBuffer),
        count_(s.bitCount),
        width_(s.codeWidth),
        length_(s.blockLength) {}
  ~CodeWriter() {
    s_.bitBuffer = bits_;
    s_.bitCount = count_;
    s_.codeWidth = width_;
    s_.blockLength = length_;
  }
  CodeWriter(const CodeWriter&) = delete;
  CodeWriter& operator=(const CodeWriter&) = delete;

  // Writes `code`, then widens the codes once `nextCode` reaches the largest of this width,
  // 2^width - 1 (at 12 bits it never does: codes end at 4094).
  void Put(int code, int nextCode) {
    Store(code);
    if ((nextCode + 1) >> width_) ++width_;
  }

  // Writes the clear code; the codes after it start again at 9 bits.
  void PutClear() {
    Store(kClearCode);
    width_ = 9;
  }

  void PadAndFlush() {
    if (count_ > 0) {
      s_.block[length_++] = static_cast<uint8_t>(bits_ >> 56);
      bits_ = 0;
      count_ = 0;
    }
    WriteChecked(stream_, s_.writeFailed, s_.block, length_);
    length_ = 0;
  }

 private:
  // At most 7 pending bits and 12 new ones: all eight bytes of the buffer are stored, the whole
  // ones kept.
  void Store(int code) {
    bits_ |= static_cast<uint64_t>(code) << (64 - count_ - width_);
    count_ += width_;
    const uint64_t bigEndian = __builtin_bswap64(bits_);
    std::memcpy(s_.block + length_, &bigEndian, 8);
    const int whole = count_ >> 3;
    length_ += whole;
    bits_ <<= 8 * whole;
    count_ &= 7;
    if (length_ >= LzwEncoderState::kBlockSize) {
      WriteChecked(stream_, s_.writeFailed, s_.block, LzwEncoderState::kBlockSize);
      length_ -= LzwEncoderState::kBlockSize;
      s_.block[0] = s_.block[LzwEncoderState::kBlockSize];
    }
  }

  LzwEncoderState& s_;
  TStream& stream_;
  uint64_t bits_;
  int count_;
  int width_;
  int length_;
};

// Where the search for `key` ends in the 5003-slot table: its slot, or the slot a new entry goes
// to (an empty one, or one that holds key 0 away from the home slot).
inline int NarrowSlot(const uint32_t* hash, int c, int prefix, uint32_t key, uint32_t& entry) {
  int slot = (c << 4) ^ prefix;
  entry = hash[slot];
  if ((entry >> 12) != key && entry != kEmpty) {
    const int step = slot == 0 ? 1 : kHashSize - slot;
    do {
      slot -= step;
      if (slot < 0) slot += kHashSize;
      entry = hash[slot];
    } while ((entry >> 12) != key && entry != kEmpty && entry >= 4096);
  }
  return slot;
}

// Adds an entry (key << 12 | code) of a string the 5003-slot table does not hold.
void AddNarrow(uint32_t* hash, uint32_t added) {
  const uint32_t key = added >> 12;
  uint32_t entry;
  hash[NarrowSlot(hash, static_cast<int>(key >> 12), static_cast<int>(key & 0xFFF), key, entry)] =
      added;
}

// Puts the 5003-slot table in use: its entries are added again in the order of their codes, which
// puts each where it was added before, then `key` gets code `code`.
void StartNarrow(LzwEncoderState& s, uint32_t key, int code) {
  uint32_t byCode[kLastCode + 1 - kFirstCode];
  for (const uint32_t entry : s.table)
    if (entry != kEmpty) byCode[(entry & 0xFFF) - kFirstCode] = entry;
  std::memset(s.hash, 0xFF, sizeof(s.hash));
  for (int i = 0; i < code - kFirstCode; ++i) AddNarrow(s.hash, byCode[i]);
  AddNarrow(s.hash, key << 12 | static_cast<uint32_t>(code));
  s.narrow = true;
}

// The byte loop on the wide table, until the data ends or the 5003-slot table is put in use.
const uint8_t* CompressWide(LzwEncoderState& s, TStream& stream, int& prefixInOut, const uint8_t* p,
                            const uint8_t* const end) {
  const uint32_t* const table = s.table;
  CodeWriter writer(s, stream);
  // The prefix code is the low 12 bits; the bits above, when the string was found in the table,
  // are its key, which the slot of the next search shifts out.
  uint32_t matched = static_cast<uint32_t>(prefixInOut);
  int next = s.nextCode;
  while (p < end) {
    const int c = *p++;
    const uint32_t key = KeyOf(c, static_cast<int>(matched & 0xFFF));
    uint32_t slot = WideSlot(c, matched);
    uint32_t entry = table[slot];
    if ((entry >> 12) == key) {
      matched = entry;
      continue;
    }
    if (entry != kEmpty) {
      do {
        slot = (slot + 1) & kTableMask;
        entry = table[slot];
      } while ((entry >> 12) != key && entry != kEmpty);
      if (entry != kEmpty) {
        matched = entry;
        continue;
      }
    }
    const int prefix = static_cast<int>(matched & 0xFFF);
    writer.Put(prefix, next);
    if (next > kLastCode) {
      ClearTable(s);
      next = kFirstCode;
      writer.PutClear();
    } else if (prefix == c << 4 && (key != 0 || !s.homeZeroTaken)) {
      // The home of this string in the 5003-slot table is slot 0.
      s.homeZeroTaken = true;
      s.table[slot] = key << 12 | static_cast<uint32_t>(next++);
    } else if (prefix == c << 4) {
      // Key 0 after another string took slot 0.
      StartNarrow(s, key, next++);
      matched = static_cast<uint32_t>(c);
      break;
    } else {
      s.table[slot] = key << 12 | static_cast<uint32_t>(next++);
    }
    matched = static_cast<uint32_t>(c);
  }
  prefixInOut = static_cast<int>(matched & 0xFFF);
  s.nextCode = next;
  return p;
}

// The byte loop on the 5003-slot table, until the data ends or a clear code puts the wide table
// back in use.
const uint8_t* CompressNarrow(LzwEncoderState& s, TStream& stream, int& prefixInOut,
                              const uint8_t* p, const uint8_t* const end) {
  uint32_t* const hash = s.hash;
  CodeWriter writer(s, stream);
  int prefix = prefixInOut;
  int next = s.nextCode;
  while (p < end) {
    const int c = *p++;
    const uint32_t key = KeyOf(c, prefix);
    uint32_t entry;
    const int slot = NarrowSlot(hash, c, prefix, key, entry);
    if ((entry >> 12) == key) {
      prefix = static_cast<int>(entry & 0xFFF);
      continue;
    }
    writer.Put(prefix, next);
    prefix = c;
    if (next > kLastCode) {
      ClearTable(s);
      s.narrow = false;
      next = kFirstCode;
      writer.PutClear();
      break;
    }
    hash[slot] = key << 12 | static_cast<uint32_t>(next++);
  }
  prefixInOut = prefix;
  s.nextCode = next;
  return p;
}

void Compress(LzwEncoderState& s, TStream& stream, const uint8_t* data, int32_t count) {
  const uint8_t* p = data;
  const uint8_t* const end = data + (count > 0 ? count : 0);
  if (s.prefix < 0) {
    if (p == end) return;
    s.prefix = *p++;
  }
  while (p < end)
    p = s.narrow ? CompressNarrow(s, stream, s.prefix, p, end)
                 : CompressWide(s, stream, s.prefix, p, end);
}

class LzwEncoder final : public StripEncoder {
 public:
  explicit LzwEncoder(const StripCodecSetup& setup)
      : rowLength_(static_cast<int32_t>(std::clamp<int64_t>(setup.RowLength, 0, INT32_MAX))) {}

  CodecStatus EncodeRow(const uint8_t* row, TStream& stream) override {
    LzwEncoderState& s = *state_;
    Start(stream);
    Compress(s, stream, row, rowLength_);
    return status_.RowDone(Fault());
  }

  CodecStatus EndStrip(TStream& stream) override {
    LzwEncoderState& s = *state_;
    Start(stream);
    {
      CodeWriter writer(s, stream);
      if (s.prefix >= 0) writer.Put(s.prefix, s.nextCode);
      writer.Put(kEndCode, s.nextCode);
      writer.PadAndFlush();
    }
    status_.Note(Fault());
    // A fresh state for the next strip (its tables are cleared when it starts).
    state_ = std::make_unique_for_overwrite<LzwEncoderState>();
    return status_.Finish();
  }

 private:
  // The opening clear code of the strip.
  void Start(TStream& stream) {
    LzwEncoderState& s = *state_;
    if (s.started) return;
    s.started = true;
    ClearTable(s);
    CodeWriter(s, stream).PutClear();
  }

  CodecFault Fault() const {
    return state_->writeFailed ? CodecFault::kWriteFailed : CodecFault::kNone;
  }

  const int32_t rowLength_;
  std::unique_ptr<LzwEncoderState> state_ = std::make_unique_for_overwrite<LzwEncoderState>();
  StripStatus status_;
};

}  // namespace

std::unique_ptr<StripEncoder> MakeLzwEncoder(const StripCodecSetup& setup) {
  return std::make_unique<LzwEncoder>(setup);
}
