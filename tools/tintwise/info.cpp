// tintwise info: what the directories of a file say of its pages. Nothing is decoded; a page
// the reader would refuse is described with the reason it would give.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "io/tiff/tags.h"
#include "pages.h"

namespace {
// The values one page is reported with. DescribePage fills them and both printers read them, so
// the JSON and the text report the same facts. A zero resolution stands for an absent one, and an
// empty refusal means the page can be read.
struct PageInfo {
  int page = 0, width = 0, height = 0, bits = 0, samples = 0, dpiX = 0, dpiY = 0;
  int orientation = 1, tileWidth = 0, tileLength = 0, rowsPerStrip = 0, subfileType = 0;
  std::string compression, photometric, unit, pixelFormat, refusal;
  std::string predictor, planar, sampleFormat;
  bool alpha = false;
  // Metadata blocks the page's directory holds.
  bool icc = false, exif = false, gps = false, xmp = false, iptc = false;
};

// One file's result. When error is set, list still holds the pages described before the failure,
// and the other fields keep their defaults if it came before they were read.
struct FileInfo {
  std::string name, error;
  int pages = 0;
  bool bigTiff = false;
  std::vector<PageInfo> list;
};

// Any unit but 3 and 1 is named inch, which is also what TIFF assumes when the tag is missing.
std::string UnitName(int unit) {
  return unit == 3 ? "centimetre" : unit == 1 ? "none" : "inch";
}

const char* FormatName(TIEPixelFormat format) {
  return format == ieGray1 ? "ieGray1" : "ieRGB24";
}

// The compressions the record has no code for are named from the page's own.
std::string PageCompressionName(const TiffPageForm& form, const TIOParamsVals& p) {
  // TIFF has two codes for the same zlib coding, so both print as one name.
  switch (form.Compression) {
    case kCompressionDeflate:
    case kCompressionAdobeDeflate:
      return "deflate";
    case kCompressionZstd:
      return "zstd";
    case kCompressionLzma:
      return "lzma";
    case kCompressionWebp:
      return "webp";
    default:
      return CompressionName(p.TiffCompression);
  }
}

// A value without a name is printed as its number, so that an unusual page is still described and
// not refused. SampleFormatName does the same.
std::string PredictorName(int predictor) {
  if (predictor == kPredictorNone) return "none";
  if (predictor == kPredictorHorizontal) return "horizontal";
  if (predictor == kPredictorFloatingPoint) return "floating-point";
  return std::to_string(predictor);
}

std::string SampleFormatName(int format) {
  if (format == kSampleFormatUInt) return "unsigned";
  if (format == kSampleFormatInt) return "signed";
  if (format == kSampleFormatFloat) return "float";
  return std::to_string(format);
}

// Draws on two sources: the record for the values the loader would use, and the page's own form
// and directory for what the record lacks. Call it before the next ReadPageHeader, because
// Describe passes one record for all pages of a file; the values are copied out here.
PageInfo DescribePage(const TIOParamsVals& p, const TiffPage& tiff, int page,
                      const std::string& refusal) {
  const TiffPageForm& form = tiff.Form();
  const TagDirectory& dir = tiff.Directory();
  PageInfo i;
  i.page = page;
  i.width = p.Width;
  i.height = p.Height;
  i.bits = p.BitsPerSample;
  i.samples = p.SamplesPerPixel;
  i.compression = PageCompressionName(form, p);
  i.orientation = form.Orientation;
  i.predictor = PredictorName(form.Predictor);
  i.planar = form.PlanarConfig == kPlanarSeparate ? "separate" : "contiguous";
  i.tileWidth = form.TileWidth;
  i.tileLength = form.TileLength;
  i.rowsPerStrip = form.RowsPerStrip;
  i.sampleFormat = SampleFormatName(form.SampleFormat);
  i.subfileType = GetTagInt(dir, kTagNewSubfileType, 0);
  // Only the presence of an entry is looked at here, not the content of its block.
  i.icc = FindEntry(dir, kTagICCProfile) != nullptr;
  i.exif = FindEntry(dir, kTagExifIFD) != nullptr;
  i.gps = FindEntry(dir, kTagGpsIFD) != nullptr;
  i.xmp = FindEntry(dir, kTagXmp) != nullptr;
  i.iptc = FindEntry(dir, kTagIPTC) != nullptr;
  i.photometric = PhotometricName(p.TiffPhotometric);
  // The tool gives a page without a resolution none of its own (see main).
  i.dpiX = p.DpiX;
  i.dpiY = p.DpiY;
  // The unit is left empty when both resolutions are 0, since UnitName would otherwise name one
  // for a page that has no resolution. One non-zero value is enough to name it.
  i.unit = i.dpiX || i.dpiY ? UnitName(p.ExifResolutionUnit) : "";
  // The tool loads pages as the plug-in does, in its plain formats.
  i.pixelFormat = FormatName(form.LoadFormat(false));
  i.alpha = form.Alpha;
  i.refusal = refusal;
  return i;
}

// A CliError ends up in the error field, so RunInfo can go on with the next file. Other
// exceptions, such as running out of memory, pass through and end the whole command.
FileInfo Describe(const CliOptions& o, const std::string& name) {
  FileInfo f;
  f.name = IsStdio(name) ? "-" : name;
  try {
    const TInput input(name, true);
    TIOParamsVals params;
    const int first = o.page.value_or(0);
    std::string refusal;
    // Set before a page header is read, so that the JSON still gives the page count and format if
    // a header throws.
    f.pages = input.File().PageCount();
    f.bigTiff = input.File().BigTiff();
    // The first page is read outside the loop because it is either page 0 or the one asked for.
    // With three pages and no --page, this reads page 0 and the loop reads 1 and 2; with --page 1
    // the loop does not run.
    const TiffPage head = ReadPageHeader(input, first, params, &refusal);
    f.list.push_back(DescribePage(params, head, first, refusal));
    // Every page unless one is asked for.
    for (int page = 1; !o.page && page < f.pages; ++page) {
      const TiffPage next = ReadPageHeader(input, page, params, &refusal);
      f.list.push_back(DescribePage(params, next, page, refusal));
    }
  } catch (const CliError& e) {
    f.error = e.what();
  }
  return f;
}

// The bytes of the UTF-8 sequence at text[at], and whether it is well formed. A sequence that
// is not (a stray byte, an overlong form, a surrogate, past U+10FFFF, cut short) spans its
// longest start that could have begun one, as decoders count their replacements.
struct Utf8Sequence {
  // At least 1 even for a malformed sequence, so that loops stepping by it always move forward.
  size_t length;
  bool valid;
};
// `at` must lie inside the text, as the lead byte is read without a check.
Utf8Sequence Utf8SequenceAt(const std::string& text, size_t at) {
  // char may be signed; without the cast, bytes from 0x80 up would compare as negative numbers.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, true};
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After E0 a second byte below A0 would be an overlong form of a character below U+0800; after
    // ED one above 9F would give a surrogate, U+D800 to U+DFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // After F0 a second byte below 90 would be an overlong form of a character below U+10000;
    // after F4 one above 8F would pass U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  for (size_t k = 1; k < length; ++k) {
    // The size test comes first so that no byte past the end is examined. For E2 82 41, 82 fits
    // and 41 does not, so the result is length 2, invalid, and 41 is then read on its own as "A".
    // For E0 80 the second byte already fails, which gives length 1.
    const bool fits = at + k < text.size() && byte(k) >= (k == 1 ? low : 0x80) &&
                      byte(k) <= (k == 1 ? high : 0xBF);
    if (!fits) return {k, false};
  }
  return {length, true};
}

bool IsUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const Utf8Sequence sequence = Utf8SequenceAt(text, at);
    if (!sequence.valid) return false;
    at += sequence.length;
  }
  return true;
}

// A JSON string; a sequence that is not well-formed UTF-8 becomes U+FFFD, so that the line stays
// valid UTF-8 whatever a name holds (the file's own bytes go in "file_bytes").
std::string Json(const std::string& text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const Utf8Sequence sequence = Utf8SequenceAt(text, at);
    if (!sequence.valid) {
      out += "\\ufffd";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      // Copies the whole sequence at once, so a character of several bytes is never split.
      out.append(text, at, sequence.length);
    }
    at += sequence.length;
  }
  return out + "\"";
}

// The name's bytes in hex when it is not UTF-8 (a POSIX name may be any bytes), else null.
std::string JsonBytesOrNull(const std::string& name) {
  // Names that differ only in malformed bytes can look alike in "file"; the hex tells them apart.
  // The bytes FF 61 give "ff61".
  if (IsUtf8(name)) return "null";
  std::string hex = "\"";
  // With a signed char, 80 would be widened to ffffff80 and cut to "ff" by the small buffer.
  for (const unsigned char c : name) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", c);
    hex += pair;
  }
  return hex + "\"";
}

std::string JsonOrNull(const std::string& text) {
  return text.empty() ? "null" : Json(text);
}

// Zero stands for "not in the file", so use this only for values where 0 has no meaning of its
// own; orientation and subfile type are printed directly.
std::string NumberOrNull(int value) {
  return value ? std::to_string(value) : "null";
}

const char* Bool(bool value) {
  return value ? "true" : "false";
}

// A failed file gets an object too. Its pages 0 and format "tiff" may then be mere defaults, so a
// consumer should look at "error" first.
void PrintJson(const FileInfo& f) {
  std::string out = "{\"file\": " + Json(f.name) + ", \"file_bytes\": " + JsonBytesOrNull(f.name) +
                    ", \"pages\": " + std::to_string(f.pages) +
                    ", \"format\": " + Json(f.bigTiff ? "bigtiff" : "tiff") +
                    ", \"error\": " + JsonOrNull(f.error) + ", \"page_list\": [";
  for (size_t k = 0; k < f.list.size(); ++k) {
    const PageInfo& i = f.list[k];
    // The separator is made a std::string because adding two literals with + does not compile. It
    // goes before each page but the first, so no comma trails.
    out += std::string(k ? ", " : "") + "{\"page\": " + std::to_string(i.page) +
           ", \"width\": " + std::to_string(i.width) + ", \"height\": " + std::to_string(i.height) +
           ", \"bits_per_sample\": " + std::to_string(i.bits) +
           ", \"samples_per_pixel\": " + std::to_string(i.samples) +
           ", \"compression\": " + Json(i.compression) +
           ", \"photometric\": " + Json(i.photometric) + ", \"dpi_x\": " + NumberOrNull(i.dpiX) +
           ", \"dpi_y\": " + NumberOrNull(i.dpiY) + ", \"resolution_unit\": " + JsonOrNull(i.unit) +
           ", \"orientation\": " + std::to_string(i.orientation) +
           ", \"predictor\": " + Json(i.predictor) + ", \"planar\": " + Json(i.planar) +
           ", \"tile_width\": " + NumberOrNull(i.tileWidth) +
           ", \"tile_length\": " + NumberOrNull(i.tileLength) +
           ", \"rows_per_strip\": " + NumberOrNull(i.rowsPerStrip) +
           ", \"sample_format\": " + Json(i.sampleFormat) +
           ", \"subfile_type\": " + std::to_string(i.subfileType) + ", \"icc\": " + Bool(i.icc) +
           ", \"exif\": " + Bool(i.exif) + ", \"gps\": " + Bool(i.gps) +
           ", \"xmp\": " + Bool(i.xmp) + ", \"iptc\": " + Bool(i.iptc) +
           ", \"pixel_format\": " + Json(i.pixelFormat) +
           ", \"alpha\": " + (i.alpha ? "true" : "false") +
           ", \"readable\": " + (i.refusal.empty() ? "true" : "false") +
           ", \"reason\": " + JsonOrNull(i.refusal) + "}";
  }
  // One line per file, so the output for several files can be parsed line by line.
  std::printf("%s]}\n", out.c_str());
}

const char* YesNo(bool value) {
  return value ? "yes" : "no";
}

std::string ValueOrAbsent(int value) {
  return value ? std::to_string(value) : "absent";
}

void PrintText(const FileInfo& f, bool headed) {
  if (headed) std::printf("%s:\n", f.name.c_str());
  std::printf("pages: %d\nformat: %s\n", f.pages, f.bigTiff ? "bigtiff" : "tiff");
  for (const PageInfo& i : f.list) {
    std::printf("page: %d\nwidth: %d\nheight: %d\n", i.page, i.width, i.height);
    std::printf("bits_per_sample: %d\nsamples_per_pixel: %d\n", i.bits, i.samples);
    std::printf("compression: %s\nphotometric: %s\n", i.compression.c_str(), i.photometric.c_str());
    std::printf("dpi_x: %s\ndpi_y: %s\nresolution_unit: %s\n", ValueOrAbsent(i.dpiX).c_str(),
                ValueOrAbsent(i.dpiY).c_str(), i.unit.empty() ? "absent" : i.unit.c_str());
    std::printf("orientation: %d\npredictor: %s\nplanar: %s\n", i.orientation, i.predictor.c_str(),
                i.planar.c_str());
    // A tile width marks a tiled page; rows per strip are shown only for the others.
    if (i.tileWidth)
      std::printf("tile_width: %d\ntile_length: %d\n", i.tileWidth, i.tileLength);
    else
      std::printf("rows_per_strip: %d\n", i.rowsPerStrip);
    std::printf("sample_format: %s\nsubfile_type: %d\n", i.sampleFormat.c_str(), i.subfileType);
    std::printf("icc: %s\nexif: %s\ngps: %s\nxmp: %s\niptc: %s\n", YesNo(i.icc), YesNo(i.exif),
                YesNo(i.gps), YesNo(i.xmp), YesNo(i.iptc));
    std::printf("pixel_format: %s\nalpha: %s\n", i.pixelFormat.c_str(), i.alpha ? "yes" : "no");
    // The joined string is a temporary that lives until printf returns, so its c_str() stays valid
    // for the call.
    std::printf("readable: %s\n", i.refusal.empty() ? "yes" : ("no: " + i.refusal).c_str());
  }
}
}  // namespace

// A bad file does not stop the run. Once status is kExitInput it stays so, whatever the later
// files give.
int RunInfo(const CliOptions& o) {
  int status = kExitDone;
  const bool headed = o.inputs.size() > 1;
  for (size_t k = 0; k < o.inputs.size(); ++k) {
    const FileInfo f = Describe(o, o.inputs[k]);
    bool readable = f.error.empty();
    for (const PageInfo& i : f.list) readable = readable && i.refusal.empty();
    if (!readable) status = kExitInput;
    if (!f.error.empty()) Complain(f.error);
    for (const PageInfo& i : f.list)
      if (!i.refusal.empty())
        Complain(f.name + ": page " + std::to_string(i.page) + " cannot be decoded: " + i.refusal);
    // JSON output covers failed files as well. Text output leaves them out, even if some of their
    // pages were described, and the complaint above is all they get.
    if (o.json) {
      PrintJson(f);
    } else if (f.error.empty()) {
      if (headed && k > 0) std::printf("\n");
      PrintText(f, headed);
    }
  }
  // Pushes the buffered text out, so that a failed write shows before Run checks standard output.
  std::fflush(stdout);
  return status;
}
