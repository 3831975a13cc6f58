// tintwise: the command line.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <string_view>

#include "cli.h"
#include "io/tiff/tags.h"

namespace {
// One entry of the tables below, used in both directions: CodeOf goes from text to code,
// CompressionName and PhotometricName from code to text. The text must be in lower case, because
// CodeOf lowers only what the user typed.
struct Name {
  const char* text;
  int code;
};

// The record's codes (TiffCompression, TiffPhotometric) by the names the options take.
constexpr std::array kCompressions{
    Name{"none", kRecordNone},       Name{"huffman", kRecordCcittRle},
    Name{"g3", kRecordGroup3OneD},   Name{"g3-2d", kRecordGroup3TwoD},
    Name{"g4", kRecordGroup4},       Name{"lzw", kRecordLzw},
    Name{"jpeg", kRecordJpeg},       Name{"packbits", kRecordPackBits},
    Name{"deflate", kRecordDeflate}, Name{"zstd", kRecordZstd}};
// The transparency mask is missing on purpose of use: PhotometricName can print it, but no option
// can ask for it. The order here is the order in which an error message lists the valid names.
constexpr std::array kPhotometrics{Name{"white-is-zero", kRecordWhiteIsZero},
                                   Name{"black-is-zero", kRecordBlackIsZero},
                                   Name{"rgb", kRecordRgb},
                                   Name{"palette", kRecordPalette},
                                   Name{"cmyk", kRecordCmyk},
                                   Name{"ycbcr", kRecordYCbCr},
                                   Name{"cielab", kRecordCieLab}};

// Being noreturn, it lets functions such as CodeOf and OneOf end in a call to it without returning
// a value. main catches the error and adds the hint about --help.
[[noreturn]] void Usage(const std::string& problem) {
  throw CliError(kExitUsage, problem);
}

std::string Lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values, which a signed char gives for bytes from 0x80 up;
  // hence the unsigned char parameter.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Gathers the valid names while it searches, so the list is complete exactly when nothing matched.
// "LZW" finds "lzw"; an unknown value is quoted as it was typed.
template <size_t N>
int CodeOf(const std::array<Name, N>& names, std::string_view text, const char* option) {
  const std::string wanted = Lower(text);
  std::string valid;
  for (const Name& n : names) {
    if (wanted == n.text) return n.code;
    valid += (valid.empty() ? "" : ", ") + std::string(n.text);
  }
  Usage(std::string("unknown value '") + std::string(text) + "' for " + option +
        " (valid: " + valid + ")");
}

int IntegerOf(std::string_view text, const char* what, int low, int high) {
  int value = 0;
  // from_chars takes a minus sign but no plus, so a leading plus is stepped over: "+5" gives 5. A
  // lone "+" is kept and fails to parse.
  const char* begin = text.data() + (text.size() > 1 && text[0] == '+' ? 1 : 0);
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(begin, end, value);
  // The whole text has to be the number: "5x" stops before the end and is refused, as are an empty
  // text and leading spaces. A number too big for int sets the error and is refused rather than
  // wrapped.
  if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
    // INT_MIN as the lower limit means that any int will do, so the message names no range.
    if (low == INT_MIN)
      Usage(std::string(what) + " must be a whole number, not '" + std::string(text) + "'");
    Usage(std::string(what) + " must be a whole number from " + std::to_string(low) + " to " +
          std::to_string(high) + ", not '" + std::string(text) + "'");
  }
  return value;
}

// Parses first and compares numbers, not text. For --bits, "3" is a valid number but not in the
// list, so the message says it must be one of 1, 2, 4, 8, 16.
int OneOf(std::string_view text, const char* what, std::initializer_list<int> allowed) {
  std::string list;
  for (int a : allowed) list += (list.empty() ? "" : ", ") + std::to_string(a);
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (!text.empty() && error == std::errc() && stop == end)
    for (int a : allowed)
      if (value == a) return value;
  Usage(std::string(what) + " must be one of " + list + ", not '" + std::string(text) + "'");
}

// The range of the dialog's sliders.
constexpr int kShiftLimit = 255;

// A hue shift of any number of degrees: as given within the sliders' range, so that the tool
// gives what the dialog gives at every position (the operation is not exactly periodic); beyond
// it, the turn it makes, -180..179.
int HueShift(int degrees) {
  // 255 stays 255 here, although it is the same turn as -105.
  if (degrees >= -kShiftLimit && degrees <= kShiftLimit) return degrees;
  // The 360 makes the remainder positive, as C++ gives a negative one for negative degrees; the
  // 180 added and taken off again centres the range. 300 becomes 840, then 120, then -60, and -300
  // becomes 240, then 60. 540 is a half turn and comes out as -180, not 180.
  return static_cast<int>(((int64_t{degrees} % 360) + 360 + 180) % 360) - 180;
}

// "R,G,B" or "H,S,L".
void ParseTriple(std::string_view text, const char* option, bool hsl, int (&out)[3]) {
  // Indexed by the hsl flag, then by position; the names are only used in error messages.
  static const char* const kParts[2][3] = {{"red", "green", "blue"},
                                           {"hue", "saturation", "lightness"}};
  for (int i = 0; i < 3; ++i) {
    const size_t comma = text.find(',');
    // The first two parts end at a comma and the third takes all that is left. So "1,2,3,4" fails
    // with "3,4" as a third value that is not a whole number, and "1,,3" fails on its empty second
    // part.
    const std::string_view part = i < 2 ? text.substr(0, comma) : text;
    if (i < 2 && comma == std::string_view::npos)
      Usage(std::string(option) + " takes three values separated by commas");
    // Only the hue is free of the limit, because it is an angle that HueShift can bring into
    // range. The other values must lie within -255..255.
    if (hsl && i == 0)
      out[i] = HueShift(IntegerOf(part, kParts[hsl][i], INT_MIN, INT_MAX));
    else
      out[i] = IntegerOf(part, kParts[hsl][i], -kShiftLimit, kShiftLimit);
    // The comma is known to exist here, since a missing one was refused above.
    if (i < 2) text.remove_prefix(comma + 1);
  }
}

// Commands are matched exactly, while named option values are matched in any case.
Command CommandOf(std::string_view word) {
  if (word == "info") return Command::Info;
  if (word == "convert") return Command::Convert;
  if (word == "adjust") return Command::Adjust;
  Usage("unknown command '" + std::string(word) + "'");
}

// Options that stand alone; every other option takes a value.
bool IsFlag(std::string_view option) {
  // A new flag has to be added here as well as in TakeOption; otherwise the parser would take the
  // next argument as its value.
  return option == "--all-pages" || option == "--json" || option == "--strict" ||
         option == "--auto-orient" || option == "--allow-damaged" || option == "--bigtiff" ||
         option == "--no-bigtiff";
}

// Takes one option (with its value, if it has one) into `o`; false when the command has no such
// option.
bool TakeOption(CliOptions& o, std::string_view a, std::string_view v) {
  // Each branch tests the command together with the option, so an option of another command falls
  // through to the final false and is reported as unknown for this one. For a flag, v is empty. A
  // repeated option replaces the earlier value, except where a branch refuses it.
  const bool info = o.command == Command::Info, convert = o.command == Command::Convert,
             adjust = o.command == Command::Adjust;
  if (a == "--page") {
    // "all" is taken in any case, but not for info: there it goes to IntegerOf and is refused as
    // not being a number.
    if (!info && Lower(v) == "all")
      o.allPages = true;
    else
      o.page = IntegerOf(v, "--page", 0, 65535);
  } else if (a == "--all-pages") {
    o.allPages = true;
  } else if (info && a == "--json") {
    o.json = true;
  } else if (convert && a == "--strict") {
    o.strict = true;
  } else if (!info && a == "--allow-damaged") {
    o.allowDamaged = true;
  } else if (!info && (a == "--bigtiff" || a == "--no-bigtiff")) {
    // The optional tells "not given" from yes and no, so a second option is noticed even when it
    // repeats the first.
    if (o.bigTiff) Usage("give one of --bigtiff and --no-bigtiff, once");
    o.bigTiff = a == "--bigtiff";
  } else if (!info && a == "--auto-orient") {
    o.autoOrient = true;
  } else if (!info && a == "--output-dir") {
    o.outputDir = v;
  } else if (!info && a == "--suffix") {
    o.suffix = v;
  } else if (!info && a == "--compression") {
    o.compression = CodeOf(kCompressions, v, "--compression");
  } else if (!info && a == "--jpeg-quality") {
    o.jpegQuality = IntegerOf(v, "--jpeg-quality", 1, 100);
  } else if (!info && a == "--deflate-level") {
    o.deflateLevel = IntegerOf(v, "--deflate-level", 1, 12);
  } else if (!info && a == "--zstd-level") {
    o.zstdLevel = IntegerOf(v, "--zstd-level", 1, 22);
  } else if (convert && a == "--bits") {
    o.bits = OneOf(v, "--bits", {1, 2, 4, 8, 16});
  } else if (convert && a == "--samples") {
    o.samples = OneOf(v, "--samples", {1, 3, 4});
  } else if (convert && a == "--photometric") {
    o.photometric = CodeOf(kPhotometrics, v, "--photometric");
  } else if (convert && a == "--fill-order") {
    o.fillOrder = OneOf(v, "--fill-order", {1, 2});
  } else if (adjust && (a == "--rgb" || a == "--hsl")) {
    // Both options store into the same o.shift, so a second one would overwrite the values of the
    // first.
    if (o.rgb || o.hsl) Usage("give one of --rgb and --hsl, once");
    const bool hsl = a == "--hsl";
    (hsl ? o.hsl : o.rgb) = true;
    ParseTriple(v, hsl ? "--hsl" : "--rgb", hsl, o.shift);
  } else {
    return false;
  }
  return true;
}

bool HasTiffExtension(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  const size_t slash = name.find_last_of('/');
  // A dot before the last slash belongs to a directory: in "scans.tif/page" the file itself has no
  // extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const std::string extension = Lower(name.substr(dot));
  return extension == ".tif" || extension == ".tiff";
}

// A suffix is part of a file name: it cannot lead out of the output directory.
void CheckSuffix(const std::string& suffix) {
#ifdef _WIN32
  // Windows takes both slashes as separators; elsewhere a backslash is an ordinary character in a
  // name.
  const char* const separators = "/\\";
#else
  const char* const separators = "/";
#endif
  // Two dots are refused anywhere in the suffix, so "a..b" is turned down too.
  if (suffix.find_first_of(separators) != std::string::npos ||
      suffix.find("..") != std::string::npos)
    Usage("--suffix '" + suffix +
          "' cannot hold a directory separator or '..': it is part of a file name");
}

// Decides what the bare arguments mean: all are inputs for info and with --output-dir, otherwise
// they are exactly one input and one output. On return o.inputs holds at least one name, which
// main relies on when it takes inputs[0].
void CheckFileCount(CliOptions& o, std::vector<std::string>& files, std::string_view command) {
  if (o.command == Command::Info) {
    if (files.empty()) Usage("info takes one or more files");
    o.inputs = files;
    return;
  }
  if (!o.outputDir.empty()) {
    if (files.empty()) Usage(std::string(command) + " takes one or more input files");
    if (files.size() > 1 && std::count(files.begin(), files.end(), "-") > 0)
      Usage("standard input ('-') can be the only input");
    o.inputs = files;
    return;
  }
  if (files.size() < 2) Usage(std::string(command) + " takes an input and an output file");
  if (files.size() > 2)
    Usage(std::string(command) +
          " takes one input and one output; for several inputs give "
          "--output-dir DIR");
  o.inputs = {files[0]};
  o.output = files[1];
  // Only a warning, and the run goes on. Standard output has no name to check.
  if (!IsStdio(o.output) && !HasTiffExtension(o.output))
    Complain("warning: " + o.output + " does not end in .tif or .tiff; it is written as TIFF");
}
}  // namespace

// The old JPEG code is named here and not in the table, so info can show it while --compression
// does not accept it. "other" covers every code without a name, so it cannot be turned back into a
// code.
std::string CompressionName(int code) {
  if (code == kRecordOldJpeg) return "old-jpeg";
  for (const Name& n : kCompressions)
    if (n.code == code) return n.text;
  return "other";
}

std::string PhotometricName(int code) {
  if (code == kRecordMask) return "transparency-mask";
  for (const Name& n : kPhotometrics)
    if (n.code == code) return n.text;
  return "other";
}

// Works in a fixed order: help and version, the command, options and files in any order, then the
// checks that need them all. A bad line throws CliError, possibly with `o` partly filled.
ParseOutcome ParseCommandLine(int argc, char** argv, CliOptions& o) {
  // Skips the program name, so argc must be at least 1. The views point into argv, which has to
  // outlive this call.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  // Looked for before anything else is judged, so help is shown even if the rest of the line is
  // wrong. After "--" the same words are file names.
  for (std::string_view a : args) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") return ParseOutcome::Help;
    if (a == "--version") return ParseOutcome::Version;
  }
  if (args.empty()) Usage("no command given");
  // Has to be known before the options are read, as TakeOption judges each by o.command. So the
  // command comes first: "--json info" is refused as an unknown command.
  o.command = CommandOf(args[0]);

  std::vector<std::string> files;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a == "--") {
      // Everything after "--" is a file, which allows names that begin with a dash.
      files.insert(files.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    // A lone "-" is kept as a file argument, since it stands for standard input or output.
    if (a.size() < 2 || a[0] != '-') {
      files.emplace_back(a);
      continue;
    }
    // --opt=value or --opt value.
    std::string_view v;
    // Splits at the first '=' only, so the value may hold more of them: "--suffix=a=b" gives
    // "a=b".
    const size_t equals = a.find('=');
    if (equals != std::string_view::npos) {
      v = a.substr(equals + 1);
      a = a.substr(0, equals);
      if (IsFlag(a)) Usage(std::string(a) + " takes no value");
    } else if (!IsFlag(a)) {
      if (i + 1 >= args.size()) Usage(std::string(a) + " needs a value");
      // The next argument is taken whatever it looks like, which lets "--rgb -10,0,0" work. The
      // increment keeps the loop from reading it again as an option or a file.
      v = args[++i];
    }
    if (!TakeOption(o, a, v))
      Usage("unknown option '" + std::string(a) + "' for " + std::string(args[0]));
  }
  // Checked after the loop because the two may come in either order, and "--page all" sets
  // allPages as well.
  if (o.page && o.allPages) Usage("give --page N or every page, not both");
  CheckSuffix(o.suffix);
  if (o.command == Command::Adjust && !o.rgb && !o.hsl) Usage("adjust needs --rgb or --hsl");
  // Comes after the loop because --output-dir may follow the file names and changes how they are
  // counted. Being last, its warning about the extension appears only for a line that passed the
  // other checks.
  CheckFileCount(o, files, args[0]);
  return ParseOutcome::Run;
}

// The names and limits are written out by hand here. A change to the tables, to the ranges in
// TakeOption or to kShiftLimit has to be made in this text as well.
std::string UsageText() {
  return "Usage: tintwise info [--page N | --all-pages] [--json] FILE...\n"
         "       tintwise convert [--page N | --page all | --all-pages]\n"
         "                        [--compression "
         "none|huffman|g3|g3-2d|g4|lzw|jpeg|packbits|deflate|zstd]\n"
         "                        [--deflate-level 1-12] [--zstd-level 1-22]\n"
         "                        [--bigtiff | --no-bigtiff]\n"
         "                        [--bits 1|2|4|8|16] [--samples 1|3|4]\n"
         "                        [--photometric "
         "white-is-zero|black-is-zero|rgb|palette|cmyk|ycbcr|cielab]\n"
         "                        [--jpeg-quality 1-100] [--fill-order 1|2] [--strict]\n"
         "                        [--auto-orient] [--allow-damaged]\n"
         "                        (IN OUT | --output-dir DIR [--suffix TEXT] IN...)\n"
         "       tintwise adjust (--rgb R,G,B | --hsl H,S,L) [--page N]\n"
         "                       [--compression ...] [--jpeg-quality 1-100]\n"
         "                       [--deflate-level 1-12] [--zstd-level 1-22]\n"
         "                       [--bigtiff | --no-bigtiff] [--auto-orient] [--allow-damaged]\n"
         "                       (IN OUT | --output-dir DIR [--suffix TEXT] IN...)\n"
         "       tintwise --help | --version\n"
         "\n"
         "info     prints what each page of FILE holds (from its directories; nothing is\n"
         "         decoded), one 'key: value' a line, or one JSON object per file.\n"
         "convert  writes every page of IN (or page N; 0 is the first) to OUT as TIFF in the\n"
         "         input's own form and tags, changing only the settings given; a setting the\n"
         "         writer has to change is named on stderr (with --strict: refused, exit 1).\n"
         "         A page whose data is damaged is refused (exit 2) unless --allow-damaged is\n"
         "         given: then what could be decoded is written, the missing rows white, and\n"
         "         they are named on stderr.\n"
         "adjust   shifts the colours of every page of IN (or page N) and writes OUT in the\n"
         "         input's own form: --rgb adds R, G and B to the red, green and blue channels\n"
         "         (-255..255); --hsl turns the hue by H degrees (any whole number) and shifts\n"
         "         saturation and lightness by S and L per cent (-255..255).\n"
         "--bigtiff writes BigTIFF (64-bit offsets), --no-bigtiff classic TIFF; without\n"
         "         either the output is BigTIFF when the input is, and a classic output that\n"
         "         would pass 4 GiB is written again as BigTIFF.\n"
         "--auto-orient turns the pixels upright as the page's Orientation says and writes\n"
         "         Orientation 1; without it the tag is kept and the pixels as they are stored.\n"
         "'-' as IN reads standard input, as OUT writes standard output. Values may follow an\n"
         "option after '='; names are not case-sensitive.\n"
         "\n"
         "Exit status: 0 done, 1 usage error, 2 an input cannot be read, 3 an output cannot be\n"
         "written (an existing OUT is then left as it was); 130/143 interrupted. With several\n"
         "inputs, the worst status of all.\n";
}

std::string VersionText() {
  return "tintwise 1.0\n";
}
