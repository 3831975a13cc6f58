// tintwise: the command line.
#include <array>
#include <charconv>
#include <climits>
#include <string_view>
#include <vector>

#include "cli.h"

namespace {
struct Name {
  const char* text;
  int code;
};

// The record's codes (TiffCompression, TiffPhotometric) by the names the options take.
constexpr std::array kCompressions{Name{"none", 0},  Name{"huffman", 1}, Name{"g3", 2},
                                   Name{"g3-2d", 3}, Name{"g4", 4},      Name{"lzw", 5},
                                   Name{"jpeg", 7},  Name{"packbits", 8}};
constexpr std::array kPhotometrics{
    Name{"white-is-zero", 0}, Name{"black-is-zero", 1}, Name{"rgb", 2},   Name{"palette", 3},
    Name{"cmyk", 5},          Name{"ycbcr", 6},         Name{"cielab", 7}};

[[noreturn]] void Usage(const std::string& problem) {
  throw CliError(kExitUsage, problem);
}

template <size_t N>
int CodeOf(const std::array<Name, N>& names, std::string_view text, const char* option) {
  for (const Name& n : names)
    if (text == n.text) return n.code;
  Usage(std::string("unknown value '") + std::string(text) + "' for " + option);
}

int IntegerOf(std::string_view text, const char* what, int low, int high) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < low || value > high)
    Usage(std::string(what) + " must be a whole number from " + std::to_string(low) + " to " +
          std::to_string(high) + ", not '" + std::string(text) + "'");
  return value;
}

int OneOf(std::string_view text, const char* what, std::initializer_list<int> allowed) {
  const int value = IntegerOf(text, what, INT_MIN, INT_MAX);
  for (int a : allowed)
    if (value == a) return value;
  std::string list;
  for (int a : allowed) list += (list.empty() ? "" : ", ") + std::to_string(a);
  Usage(std::string(what) + " must be one of " + list + ", not '" + std::string(text) + "'");
}

// "R,G,B" or "H,S,L" within the range of the dialog's sliders.
constexpr int kShiftLimit = 255;

void ParseTriple(std::string_view text, const char* option, bool hsl, int (&out)[3]) {
  static const char* const kParts[2][3] = {{"red", "green", "blue"},
                                           {"hue", "saturation", "lightness"}};
  for (int i = 0; i < 3; ++i) {
    const size_t comma = text.find(',');
    const std::string_view part = i < 2 ? text.substr(0, comma) : text;
    if (i < 2 && comma == std::string_view::npos)
      Usage(std::string(option) + " takes three values separated by commas");
    out[i] = IntegerOf(part, kParts[hsl][i], -kShiftLimit, kShiftLimit);
    if (i < 2) text.remove_prefix(comma + 1);
  }
}

Command CommandOf(std::string_view word) {
  if (word == "info") return Command::Info;
  if (word == "convert") return Command::Convert;
  if (word == "adjust") return Command::Adjust;
  Usage("unknown command '" + std::string(word) + "'");
}
}  // namespace

std::string CompressionName(int code) {
  if (code == 6) return "old-jpeg";
  for (const Name& n : kCompressions)
    if (n.code == code) return n.text;
  return "other";
}

std::string PhotometricName(int code) {
  if (code == 4) return "transparency-mask";
  for (const Name& n : kPhotometrics)
    if (n.code == code) return n.text;
  return "other";
}

ParseOutcome ParseCommandLine(int argc, char** argv, CliOptions& o) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  for (std::string_view a : args) {
    if (a == "--help" || a == "-h") return ParseOutcome::Help;
    if (a == "--version") return ParseOutcome::Version;
  }
  if (args.empty()) Usage("no command given");
  o.command = CommandOf(args[0]);

  std::vector<std::string_view> files;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a.size() < 2 || a[0] != '-' || a == "--") {
      if (a == "--") {
        files.insert(files.end(), args.begin() + static_cast<long>(i) + 1, args.end());
        break;
      }
      files.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) Usage(std::string(a) + " needs a value");
    const std::string_view v = args[++i];
    const bool converting = o.command == Command::Convert, adjusting = o.command == Command::Adjust;
    if (a == "--page") {
      o.page = IntegerOf(v, "--page", 0, 65535);
    } else if (converting && a == "--compression") {
      o.compression = CodeOf(kCompressions, v, "--compression");
    } else if (converting && a == "--bits") {
      o.bits = OneOf(v, "--bits", {1, 2, 4, 8, 16});
    } else if (converting && a == "--samples") {
      o.samples = OneOf(v, "--samples", {1, 3, 4});
    } else if (converting && a == "--photometric") {
      o.photometric = CodeOf(kPhotometrics, v, "--photometric");
    } else if (converting && a == "--jpeg-quality") {
      o.jpegQuality = IntegerOf(v, "--jpeg-quality", 1, 100);
    } else if (converting && a == "--fill-order") {
      o.fillOrder = OneOf(v, "--fill-order", {1, 2});
    } else if (adjusting && (a == "--rgb" || a == "--hsl")) {
      if (o.rgb || o.hsl) Usage("give one of --rgb and --hsl, once");
      const bool hsl = a == "--hsl";
      (hsl ? o.hsl : o.rgb) = true;
      ParseTriple(v, hsl ? "--hsl" : "--rgb", hsl, o.shift);
    } else {
      Usage("unknown option '" + std::string(a) + "' for " + std::string(args[0]));
    }
  }

  const size_t wanted = o.command == Command::Info ? 1 : 2;
  if (files.size() != wanted)
    Usage(std::string(args[0]) +
          (wanted == 1 ? " takes one file" : " takes an input and an output file"));
  if (o.command == Command::Adjust && !o.rgb && !o.hsl) Usage("adjust needs --rgb or --hsl");
  o.input = files[0];
  if (wanted == 2) o.output = files[1];
  return ParseOutcome::Run;
}

std::string UsageText() {
  return "Usage: tintwise info [--page N] FILE\n"
         "       tintwise convert [--page N] [--compression "
         "none|huffman|g3|g3-2d|g4|lzw|jpeg|packbits]\n"
         "                        [--bits 1|2|4|8|16] [--samples 1|3|4]\n"
         "                        [--photometric "
         "white-is-zero|black-is-zero|rgb|palette|cmyk|ycbcr|cielab]\n"
         "                        [--jpeg-quality 1-100] [--fill-order 1|2] IN OUT\n"
         "       tintwise adjust (--rgb R,G,B | --hsl H,S,L) [--page N] IN OUT\n"
         "       tintwise --help | --version\n"
         "\n"
         "info     prints what the page of FILE holds, one 'key: value' a line.\n"
         "convert  reads page N of IN (0 is the first) and writes it to OUT as TIFF with the\n"
         "         settings given (by default 8-bit RGB, uncompressed).\n"
         "adjust   shifts the colours of page N of IN and writes the result to OUT (8-bit RGB):\n"
         "         --rgb adds R, G and B to the red, green and blue channels; --hsl shifts the "
         "hue\n"
         "         by H degrees and saturation and lightness by S and L per cent (each "
         "-255..255).\n"
         "\n"
         "Exit status: 0 done, 1 usage error, 2 the input cannot be read, 3 the output cannot be\n"
         "written (an existing OUT is then left as it was).\n";
}

std::string VersionText() {
  return "tintwise 1.0\n";
}
