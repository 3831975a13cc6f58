// The verdict's text: one clause naming what stops the page, in the figures the verdict holds.
#include "io/tiff/read/verdict.h"

#include <algorithm>

#include "io/tiff/tags.h"

namespace {

// Searches kKnown from the top and puts the number after the name, so 34887 gives "LERC (34887)".
// A code that is not in the table comes back as its bare number: 1234 gives "1234".
std::string CompressionText(int code) {
  struct Known {
    int code;
    const char* name;
  };
  // Two codes share the name Deflate, and only the number added after it tells them apart in the
  // message. The table affects wording alone: listing a code here neither accepts nor refuses a
  // page.
  static constexpr Known kKnown[] = {{kCompressionDeflate, "Deflate"},
                                     {kCompressionAdobeDeflate, "Deflate"},
                                     {kCompressionZstd, "ZSTD"},
                                     {34676, "SGILog"},
                                     {34677, "SGILog24"},
                                     {34712, "JPEG 2000"},
                                     {kCompressionLzma, "LZMA"},
                                     {kCompressionWebp, "WebP"},
                                     {32809, "ThunderScan"},
                                     {32771, "RLE words"},
                                     {34887, "LERC"},
                                     {32895, "IT8 CT"}};
  for (const Known& k : kKnown)
    if (k.code == code) return std::string(k.name) + " (" + std::to_string(code) + ")";
  return std::to_string(code);
}

// Unlike CompressionText, this adds the number only when the value has no name: 1234 gives
// "photometric 1234". The result has to read well in the middle of LayoutText's phrase.
std::string PhotometricText(int code) {
  switch (code) {
    case kPhotometricWhiteIsZero:
      return "WhiteIsZero";
    case kPhotometricBlackIsZero:
      return "BlackIsZero";
    case kPhotometricRgb:
      return "RGB";
    case kPhotometricPalette:
      return "palette";
    case kPhotometricMask:
      return "transparency mask";
    case kPhotometricSeparated:
      return "CMYK";
    case kPhotometricYCbCr:
      return "YCbCr";
    case kPhotometricCieLab:
      return "CIELab";
    // Both values get the same name, so the message does not say which of the two the page has.
    case kPhotometricLogL:
    case kPhotometricLogLuv:
      return "LogLuv";
    default:
      return "photometric " + std::to_string(code);
  }
}

// Shared by the layout and separate-plane messages. With Bits 16, an RGB photometric and Samples 3
// it gives "16-bit RGB with 3 samples per pixel"; the plural is dropped only for exactly one
// sample.
std::string LayoutText(const TiffVerdict& v) {
  return std::to_string(v.Bits) + "-bit " + PhotometricText(v.Photometric) + " with " +
         std::to_string(v.Samples) + " sample" + (v.Samples == 1 ? "" : "s") + " per pixel";
}

// Page is an index from 0 while Pages is a count, so asking for page 3 of a file with 3 pages
// fails. The closing "(numbered from 0)" keeps that message from seeming to contradict itself.
std::string PagesText(const TiffVerdict& v) {
  return "page " + std::to_string(v.Page) + " does not exist: the file has " +
         std::to_string(v.Pages) + (v.Pages == 1 ? " page" : " pages") + " (numbered from 0)";
}

}  // namespace

// Lists the statuses that mean no directory was reached and lets the rest count as found, Shown
// and DirectoryTruncated among them. A new status for a failure before the directory has to be
// added to the list, or it will be taken as found.
bool DirectoryFound(TiffStatus s) {
  switch (s) {
    case TiffStatus::TooShort:
    case TiffStatus::NoByteOrder:
    case TiffStatus::BigTiffOffsetSize:
    case TiffStatus::UnknownVersion:
    case TiffStatus::NoDirectory:
    case TiffStatus::NoReadableDirectory:
    case TiffStatus::NoSuchPage:
      return false;
    default:
      return true;
  }
}

// Chunk counts from 0 and Row is a row of the page, not of the strip or tile. The codec's own
// words follow in brackets only when Detail is not empty, so no empty pair of brackets appears.
std::string DamageText(const TiffDamage& d) {
  return std::string(d.InTile ? "tile " : "strip ") + std::to_string(d.Chunk) + ", row " +
         std::to_string(d.Row) + ": " + CodecFaultText(d.Fault) +
         (d.Detail.empty() ? "" : " (" + d.Detail + ")");
}

// Writes one entry per damaged chunk in the order given, without merging: two damaged tiles side
// by side name the same rows twice. An empty list gives an empty string.
std::string MissingRowsText(const std::vector<TiffDamage>& damaged) {
  std::string text;
  for (const TiffDamage& d : damaged) {
    if (!text.empty()) text += ", ";
    // EndRow is exclusive, so Row 212 with EndRow 256 ends at 255. The maximum covers an EndRow
    // left at 0 or equal to Row: Row 5 with EndRow 0 gives last = 5 and the text "row 5", not a
    // backward range.
    const int32_t last = std::max(d.Row, d.EndRow - 1);
    // The brackets around the conditional matter: without them the chunk and fault would be joined
    // only to the "rows" form, and a single row would lose its reason.
    text += (last == d.Row ? "row " + std::to_string(d.Row)
                           : "rows " + std::to_string(d.Row) + "-" + std::to_string(last)) +
            " (" + (d.InTile ? "tile " : "strip ") + std::to_string(d.Chunk) + ": " +
            CodecFaultText(d.Fault) + ")";
  }
  return text;
}

// Status decides which figures of the verdict are read, so whoever sets a status must also fill
// the fields its case prints; one left alone shows as 0. There is no default case: a status
// without a case of its own would reach the last return and give the same empty text as a shown
// page.
std::string TiffVerdictText(const TiffVerdict& v) {
  switch (v.Status) {
    case TiffStatus::Shown:
      return "";
    case TiffStatus::TooShort:
      return "not a TIFF file (too short)";
    case TiffStatus::NoByteOrder:
      return "not a TIFF file (no II or MM byte-order mark)";
    case TiffStatus::BigTiffOffsetSize:
      return "not a TIFF file (a BigTIFF header with offsets of other than 8 bytes)";
    case TiffStatus::UnknownVersion:
      return "not a TIFF file (unknown version " + std::to_string(v.Version) + ")";
    case TiffStatus::NoDirectory:
      return "the file holds no image directory";
    case TiffStatus::NoReadableDirectory:
      return "the file holds no readable image directory";
    case TiffStatus::NoSuchPage:
      return PagesText(v);
    case TiffStatus::DirectoryTruncated:
      return "the file is damaged or truncated: its tag directory runs past the end";
    case TiffStatus::TableTruncated:
      return "the file is damaged or truncated: its strip, tile or colour tables run past the "
             "end";
    case TiffStatus::NoImageSize:
      return "the page gives no image size";
    case TiffStatus::NoImageData:
      return "the page holds no image data";
    case TiffStatus::UnsupportedCompression:
      // For example, Compression 34712 reads "unsupported compression JPEG 2000 (34712)".
      return "unsupported compression " + CompressionText(v.Compression);
    case TiffStatus::DataTruncated:
      return "the file is truncated: its image data runs past the end";
    case TiffStatus::MixedDepths:
      return "the samples of a pixel differ in depth";
    case TiffStatus::FloatSamples:
      return "floating-point samples of " + std::to_string(v.Bits) + " bits are not supported";
    case TiffStatus::UnsupportedSampleFormat:
      return "unsupported sample format " + std::to_string(v.SampleFormat);
    case TiffStatus::UnsupportedLayout:
      return "unsupported sample layout: " + LayoutText(v);
    case TiffStatus::CcittDepth:
      return "CCITT compression of " + std::to_string(v.Bits) + "-bit samples is not supported";
    case TiffStatus::SeparatePlanes:
      // One status stands for several causes, so the text lists them all and adds the page's
      // layout to help tell which applies.
      return "these separate sample planes are not read (fax data, more than 8 samples or an "
             "unknown planar configuration): " +
             LayoutText(v);
    case TiffStatus::YCbCrLayout:
      return "unsupported YCbCr subsampling or layout (blocks of 1, 2 or 4 samples, subsampled "
             "ones in contiguous samples without a predictor)";
    case TiffStatus::FloatPredictor:
      return "the floating-point predictor is not supported";
    case TiffStatus::DifferencingLayout:
      return "horizontal differencing is read only for 8- and 16-bit samples compressed with LZW, "
             "Deflate, ZSTD or LZMA";
    case TiffStatus::UnsupportedPredictor:
      return "unsupported predictor " + std::to_string(v.Predictor);
    case TiffStatus::RowsPerStripZero:
      return "the file is damaged: the page's RowsPerStrip is 0";
    case TiffStatus::TileSizeZero:
      return "the file is damaged: the page's tile width or height is 0";
    case TiffStatus::TooFewStrips:
      return "the file is damaged: the page's strips do not cover the image";
    case TiffStatus::TooFewTiles:
      return "the file is damaged: the page's tiles do not cover the image";
    case TiffStatus::SizeBeyondData:
      return "the file is damaged: the page declares a size its image data cannot hold";
    case TiffStatus::TooLarge:
      return "the image is too large to be held in memory";
    case TiffStatus::ThumbnailTooLarge:
      return "the page is too large for a thumbnail";
    case TiffStatus::NoLzwDecoder:
      return "no LZW decoder is installed";
    case TiffStatus::JpegProcess:
      // The lossless process gets a sentence of its own; other values are reported by number.
      if (v.JpegProc == kJpegProcLossless)
        return "lossless old-style JPEG (JPEGProc 14) is not supported";
      return "unsupported old-style JPEG process " + std::to_string(v.JpegProc);
    case TiffStatus::Undecodable:
      // Damage.Fault stays kNone when no codec reported where it failed. The place is printed only
      // when there is a fault, since Chunk 0 and Row 0 would otherwise read as a real position.
      if (v.Damage.Fault != CodecFault::kNone)
        return "the image data could not be decoded: " + DamageText(v.Damage);
      return "the image data could not be decoded (damaged or truncated)";
  }
  return "";
}
