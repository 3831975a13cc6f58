/*
 * Turns code words written as text into the numeric tables that the codec searches. BuildTables
 * works in dependency order: the run codes of a colour come first, its tree is built from them,
 * and its direct lookup is filled by walking that tree; the mode codes likewise precede their
 * lookup. FaxTables holds the single instance, which is constant once built. An inconsistent code
 * list throws while the tables are being built, so it shows at program start rather than as
 * wrongly decoded rows.
 */
#include "io/codecs/ccitt_tables.h"

#include <stdexcept>

namespace ccitt {
namespace {

// ITU-T T.4, terminating codes for runs 0 .. 63.
const char* const kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};

const char* const kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};

// Make-up codes for 64 .. 1728.
const char* const kWhiteMakeUp[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};

const char* const kBlackMakeUp[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};

// Extended make-up codes for 1792 .. 2560, both colours.
const char* const kExtendedMakeUp[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

// Indexed by Mode. The vertical codes run from index 3, "0000010" for a1 = b1 - 3, through "1" at
// 6 to "0000011" at 9 for b1 + 3. No code is longer than 12 bits, which is what lets modeLookup
// resolve each one in a single step.
const char* const kModes[kModeCount] = {
    "000000000000", "0001",   "001",     "0000010",    "000010",       "010",         "1",
    "011",          "000011", "0000011", "0000001111", "000000001111", "000000000001"};

// Leading zeros vanish from the value and survive only in the length: "0001" gives value 1, length
// 4, while "001" gives value 1, length 3. A code is therefore identified by both together.
uint32_t Parse(const char* bits, uint8_t& length) {
  uint32_t value = 0;
  length = 0;
  for (; *bits; ++bits, ++length) value = (value << 1) | static_cast<uint32_t>(*bits == '1');
  return value;
}

RunCode FromText(const char* bits, int run) {
  RunCode c;
  c.value = Parse(bits, c.length);
  c.run = static_cast<int16_t>(run);
  return c;
}

// n zero bits and a 1.
RunCode ZerosAndOne(int zeros, int run) {
  return {static_cast<uint8_t>(zeros + 1), 1u, static_cast<int16_t>(run)};
}

// The positions must agree with MatchRun, which computes an index from the count of zero bits
// instead of searching: 8 zeros give 105, 11 give 104, 12 give 108 and 31 give 127.
void FillRunCodes(RunCode* codes, const char* const* terminating, const char* const* makeUp) {
  for (int i = 0; i < 64; ++i) codes[i] = FromText(terminating[i], i);
  for (int i = 0; i < 27; ++i) codes[64 + i] = FromText(makeUp[i], 64 * (i + 1));
  for (int i = 0; i < 13; ++i) codes[91 + i] = FromText(kExtendedMakeUp[i], 1792 + 64 * i);
  codes[kEndOfLine] = ZerosAndOne(11, kRunEndOfLine);
  for (int i = 0; i < 3; ++i) codes[105 + i] = ZerosAndOne(8 + i, kRunIgnored);
  for (int i = 0; i < 20; ++i) codes[108 + i] = ZerosAndOne(12 + i, kRunEndOfLine);
}

void BuildTree(std::vector<TreeNode>& tree, const RunCode* codes) {
  tree.assign(1, TreeNode{});
  for (int index = 0; index < kRunCodeCount; ++index) {
    const RunCode& c = codes[index];
    int node = 0;
    for (int b = c.length - 1; b >= 0; --b) {
      // Passing through a node that already ends a code means that a shorter code is a prefix of
      // this one.
      if (tree[node].value != TreeNode::kInner) throw std::logic_error("fax codes not prefix-free");
      const int bit = (c.value >> b) & 1;
      if (tree[node].child[bit] == 0) {
        // Links are indexes because emplace_back may move the nodes. The size before the append is
        // the new node's index, and it is never 0, since the root exists already; so 0 can mean
        // "no child".
        tree[node].child[bit] = static_cast<int32_t>(tree.size());
        tree.emplace_back();
      }
      node = tree[node].child[bit];
    }
    // The last node must be unused: a value here means a duplicate code, children mean that this
    // code is a prefix of a longer one.
    if (tree[node].value != TreeNode::kInner || tree[node].child[0] || tree[node].child[1])
      throw std::logic_error("fax codes not prefix-free");
    tree[node].value = static_cast<int16_t>(index);
  }
}

void BuildRunLookup(Tables& t, int colour) {
  const int bits = Tables::kLookupBits[colour];
  uint32_t* lookup = t.runLookup + (colour << 12);
  // Patterns with 8 or more leading zero bits are matched by counting zeros instead.
  const uint32_t first = 1u << (bits - 8);
  for (uint32_t pattern = 0; pattern < first; ++pattern) lookup[pattern] = 0;
  for (uint32_t pattern = first; pattern < (1u << bits); ++pattern) {
    // The pattern sits at the top of the word with zeros below. A short code fills every slot that
    // starts with it: white "0111" (run 2) takes 256 of the 4096. The length check rejects a match
    // that needed the padding zeros.
    const RunMatch m = MatchRunByTree(t, colour, pattern << (32 - bits));
    if (m.index < 0 || m.length > bits) throw std::logic_error("fax run lookup incomplete");
    // White run 2 has length 4 and index 2, so it is stored as 0x20402. The cast through uint16_t
    // confines the run to the upper half, and MatchRun restores its sign.
    lookup[pattern] = static_cast<uint32_t>(static_cast<uint16_t>(m.run)) << 16 |
                      static_cast<uint32_t>(m.length << 8 | m.index);
  }
}

void BuildModeLookup(Tables& t) {
  for (int i = 0; i < kModeCount; ++i)
    t.modeCodes[i].value = Parse(kModes[i], t.modeCodes[i].length);
  for (uint32_t pattern = 0; pattern < 4096; ++pattern) {
    int match = kModeZeros;
    for (int i = 0; i < kModeCount; ++i) {
      const ModeCode& m = t.modeCodes[i];
      // Compares just the leading bits of the pattern: "1" matches all 2048 patterns from 2048 up,
      // each stored as 0x106 (length 1, mode 6). Patterns without a match keep kModeZeros and its
      // length of 12.
      if ((pattern >> (12 - m.length)) == m.value) {
        match = i;
        break;
      }
    }
    t.modeLookup[pattern] = static_cast<uint16_t>(t.modeCodes[match].length << 8 | match);
  }
}

Tables BuildTables() {
  Tables t;
  FillRunCodes(t.runCodes[kWhite], kWhiteTerminating, kWhiteMakeUp);
  FillRunCodes(t.runCodes[kBlack], kBlackTerminating, kBlackMakeUp);
  for (int colour : {kWhite, kBlack}) {
    BuildTree(t.trees[colour], t.runCodes[colour]);
    BuildRunLookup(t, colour);
  }
  BuildModeLookup(t);
  for (int b = 0; b < 256; ++b) {
    int r = 0;
    // Bit i moves to bit 7 - i, so 0x16 becomes 0x68.
    for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1) << (7 - i);
    t.reverseBits[b] = static_cast<uint8_t>(r);
  }
  return t;
}

// Built while the program starts, not on the first decoded row.
[[maybe_unused]] const Tables& kTablesAtStartUp = FaxTables();

}  // namespace

const Tables& FaxTables() {
  // Being local to the function, the tables are built on first use, even when that comes from
  // another file's static initialiser.
  static const Tables tables = BuildTables();
  return tables;
}

// Needs only the tree and run codes of this colour, so BuildRunLookup can call it on half-built
// tables. They are passed in because calling FaxTables from there would re-enter its own
// initialisation.
RunMatch MatchRunByTree(const Tables& t, int colour, uint32_t bits) {
  const std::vector<TreeNode>& tree = t.trees[colour];
  int node = 0;
  for (int length = 1; length <= 32; ++length) {
    node = tree[node].child[(bits >> (32 - length)) & 1];
    if (node == 0) return {-1, 0, 0};
    const int index = tree[node].value;
    if (index != TreeNode::kInner) return {index, length, t.runCodes[colour][index].run};
  }
  return {-1, 0, 0};
}

}  // namespace ccitt
