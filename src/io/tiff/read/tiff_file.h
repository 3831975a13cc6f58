// A TIFF file opened once on a stream: its header and the list of its pages, each page's
// verdict, form and tags from its directory, and decoding a page into a caller's buffer.
//
//   TiffFile file(stream);
//   if (!file.Verdict().Shown()) ...;          // not a TIFF, no directory
//   TiffPage page = file.Page(2);              // parses directory 2 only
//   page.Verdict(), page.Form(), page.Tags();  // nothing of the image is read
//   page.Describe(params);                     // the record's fields from the tags
//   TiffVerdict result = page.Decode(bitmap, alpha, params, progress);
//   for (int y = 0; y < height; y += rows)   // or band by band, in bounded memory
//     page.DecodeBand(y, rows = page.BandRows(wanted), band, alpha, params, progress);
//
// Bad or unsupported data never throws: it is a verdict. Only the environment throws (memory,
// the storage of a buffer). The stream must outlive the file and its pages.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/iebitmap.h"
#include "imaging/iemask.h"
#include "io/ioparams.h"
#include "io/progress.h"
#include "io/tiff/directory.h"
#include "io/tiff/read/verdict.h"
#include "platform/stream.h"

// The largest page a file will decode; a larger one is refused as too large.
struct TiffLimits {
  int64_t MaxPixels = 0;              // width x height; 0: no limit of its own
  int64_t MaxBytes = kMaxImageBytes;  // of the buffer the page loads into
};

struct TiffFileOptions {
  bool BaseAtStreamPosition = false;  // the header starts at the stream's position (else at 0)
  TiffLimits Limits = {};
};

// What a page is, from its tags: how its data is laid out and what it loads as.
struct TiffPageForm {
  int32_t Width = 0, Height = 0;
  uint16_t Compression = 0;
  int32_t Predictor = 0, FillOrder = 1, T4Options = 0, JpegProc = 0;
  int32_t Bits = 0, Samples = 0, ExtraSamples = 0, SampleFormat = 1;
  uint16_t Photometric = 0, PlanarConfig = 1, Orientation = 1;
  bool Tiled = false;
  int32_t TileWidth = 0, TileLength = 0;  // tiled pages
  int32_t RowsPerStrip = 0;               // strip pages
  // The buffer's format when the record asks for the native format and when it does not, and
  // whether the load gives the buffer an alpha channel.
  TIEPixelFormat NativeFormat = ieNoFormat;
  TIEPixelFormat PlainFormat = ieNoFormat;
  bool Alpha = false;

  TIEPixelFormat LoadFormat(bool native) const { return native ? NativeFormat : PlainFormat; }
};

struct TiffDecodeOptions {
  bool IgnoreAlpha = false;    // never create or fill an alpha mask
  bool ThumbnailMode = false;  // zero-fill the buffer, refuse pages over 400 pixels either way
  // Show a page whose data is damaged: the rows that could be decoded, the others white; the
  // verdict is Shown and lists the damage.
  bool AllowDamaged = false;
};

class TiffFile;

class TiffPage {
 public:
  TiffPage(TiffPage&&) noexcept;
  TiffPage& operator=(TiffPage&&) noexcept;
  ~TiffPage();

  // Shown, or why the page cannot be shown, from its tags alone.
  const TiffVerdict& Verdict() const;
  const TiffPageForm& Form() const;
  // Every entry of the page's directory, in the file's order; the EXIF, GPS and
  // interoperability sub-directories come with their pointer entries (TiffEntry::Sub).
  std::vector<TiffEntry> Tags() const;
  // The directory itself, for fetches of single tags.
  const TagDirectory& Directory() const;

  // Fills the record's fields from the page's tags (the metadata is not cleared first). A page
  // whose samples differ in depth gives the record nothing.
  void Describe(TIOParamsVals& params) const;
  // Decodes the page into `bitmap` as the record asks (native format, orientation, LZW
  // procedure); `alpha` receives the page's alpha samples when it has them (an existing mask
  // is reused). Returns the verdict: the page's own, or the limit or the data that stopped it.
  // A page not shown also sets progress.AbortFlag.
  TiffVerdict Decode(TIEBitmap& bitmap, std::unique_ptr<TIEMask>& alpha, TIOParamsVals& params,
                     ProgressRecord& progress, const TiffDecodeOptions& options = {});

  // Bands of rows: each starts on a strip's (or a row of tiles') first row, so that it is
  // decoded from its own strips or tiles alone. BandRows gives the band height nearest to
  // `wanted` rows (at least one strip or row of tiles); a page that can only be decoded whole
  // (old-style JPEG) has one band.
  int BandRows(int wanted) const;
  // Decodes rows [firstRow, firstRow + rows) (rows past the page's end are not there) into
  // `band`, as Decode decodes the page, without turning it by its orientation. firstRow must be
  // a multiple of BandRows' unit (std::invalid_argument otherwise). A damaged strip or tile is
  // named with its place in the page.
  TiffVerdict DecodeBand(int firstRow, int rows, TIEBitmap& band, std::unique_ptr<TIEMask>& alpha,
                         TIOParamsVals& params, ProgressRecord& progress,
                         const TiffDecodeOptions& options = {});

  // Whether single rows can be read by themselves: uncompressed strips of interleaved samples,
  // each holding all of its rows' bytes within the stream.
  bool ReadsRowsAlone() const;
  // Decodes page rows rows[0], rows[1], ... into rows 0, 1, ... of `picked`, as DecodeBand
  // decodes them, reading nothing else of the page. Only for a page that ReadsRowsAlone, and
  // rows within it (std::invalid_argument otherwise).
  TiffVerdict DecodeRows(const std::vector<int>& rows, TIEBitmap& picked,
                         std::unique_ptr<TIEMask>& alpha, TIOParamsVals& params,
                         ProgressRecord& progress);

 private:
  friend class TiffFile;
  struct State;
  explicit TiffPage(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

class TiffFile {
 public:
  // Reads the header and walks the chain of directories once.
  explicit TiffFile(TStream& stream, const TiffFileOptions& options = {});

  // The file's verdict: Shown when it has at least one directory.
  const TiffVerdict& Verdict() const { return verdict_; }
  int PageCount() const { return static_cast<int>(pages_.size()); }
  bool LittleEndian() const { return littleEndian_; }
  bool BigTiff() const { return big_; }
  // Page `index` (0-based); a page that does not exist has the verdict NoSuchPage.
  TiffPage Page(int index) const;

 private:
  TStream& stream_;
  TiffFileOptions options_;
  TiffVerdict verdict_;
  bool littleEndian_ = true;
  bool big_ = false;
  int64_t base_ = 0;
  std::vector<uint64_t> pages_;  // directory offsets
  bool lastTruncated_ = false;   // the stream ends inside the last directory's entries
};
