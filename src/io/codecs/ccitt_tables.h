// Code tables of the CCITT fax codec (ITU-T T.4 / T.6), shared by its decoders and encoders.
// Internal to the codec: the reader and writer use tifccitt.h.
#pragma once

#include <cstdint>
#include <vector>

namespace ccitt {

enum Colour : int { kWhite = 0, kBlack = 1 };

// Run code table, per colour, 128 entries:
//   0 .. 63    terminating codes, runs 0 .. 63
//   64 .. 90   make-up codes, 64 .. 1728 (step 64)
//   91 .. 103  extended make-up codes, 1792 .. 2560, the same for both colours
//   104        end of line, 000000000001
//   105 .. 107 8, 9 or 10 zero bits and a 1: ignored
//   108 .. 127 end of line preceded by 1 .. 20 more zero bits (13 .. 32 bits)
constexpr int kRunCodeCount = 128;
constexpr int kFirstMakeUp = 64;
constexpr int kEndOfLine = 104;
constexpr int kEndOfData = 127;  // what reading at or past the end of the data yields
constexpr int kRunEndOfLine = -3;
constexpr int kRunIgnored = -1;

struct RunCode {
  uint8_t length;  // bits
  uint32_t value;  // the code, right-aligned
  int16_t run;     // run length, kRunIgnored or kRunEndOfLine
};

// Two-dimensional mode codes, matched in index order.
enum Mode : int {
  kModeZeros = 0,  // twelve 0 bits (also what no match gives)
  kModePass = 1,
  kModeHorizontal = 2,
  kModeVertical0 = 6,  // 3 .. 9: vertical, a1 = b1 + (index - 6)
  kModeUncompressed2D = 10,
  kModeUncompressed1D = 11,
  kModeEndOfLine = 12,
};
constexpr int kModeCount = 13;

struct ModeCode {
  uint8_t length;
  uint32_t value;
};

struct RunMatch {
  int index;   // -1: no code (only thirty-two 0 bits)
  int length;  // bits
  int run;     // the entry's run length field
};

// The decoding tree of one colour: a node holds the table index of the code ending there, or
// kInner, and the nodes reached with bit 0 and bit 1 (0 where no code continues).
struct TreeNode {
  static constexpr int16_t kInner = 128;
  int16_t value = kInner;
  int32_t child[2] = {0, 0};
};

// Everything built once at start-up.
struct Tables {
  RunCode runCodes[2][kRunCodeCount];
  ModeCode modeCodes[kModeCount];
  std::vector<TreeNode> trees[2];  // node 0 is the root

  // Table-driven lookup on top of the trees, for codes that do not start with 8 zero bits
  // (those are told apart by counting their zero bits): the next 12 bits (white) or 13 bits
  // (black) give run << 16 | length << 8 | index. One array, white at 0 and black at 4096, so
  // the entry's place is arithmetic: colour x 4096 + the next 12 + colour bits.
  static constexpr int kLookupBits[2] = {12, 13};
  uint32_t runLookup[4096 + 8192];
  // The next 12 bits give length << 8 | mode index.
  uint16_t modeLookup[4096];
  uint8_t reverseBits[256];
};

const Tables& FaxTables();

// Walks the tree of `colour` with the bits of `bits`, most significant first.
RunMatch MatchRunByTree(const Tables& t, int colour, uint32_t bits);

// The same result as MatchRunByTree, by table.
inline RunMatch MatchRun(const Tables& t, int colour, uint32_t bits) {
  if (bits < (1u << 24)) {
    if (bits == 0) return {-1, 0, 0};
    const int zeros = __builtin_clz(bits);
    if (zeros <= 10) return {105 + zeros - 8, zeros + 1, kRunIgnored};
    if (zeros == 11) return {kEndOfLine, 12, kRunEndOfLine};
    return {108 + zeros - 12, zeros + 1, kRunEndOfLine};
  }
  const uint32_t e = t.runLookup[(colour << 12) + (bits >> (20 - colour))];
  return {static_cast<int>(e & 0xFF), static_cast<int>((e >> 8) & 0xFF),
          static_cast<int16_t>(e >> 16)};
}

struct ModeMatch {
  int mode;
  int length;
};

inline ModeMatch MatchMode(const Tables& t, uint32_t bits) {
  const uint16_t e = t.modeLookup[bits >> 20];
  return {e & 0xFF, e >> 8};
}

}  // namespace ccitt
