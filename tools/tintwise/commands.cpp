// tintwise: the three commands. The input is loaded into a preview view's buffer and saved from
// it exactly as the plug-in loads and saves its exchange file.
#include <cstdio>

#include "cli.h"
#include "dialog/imageview.h"
#include "platform/files.h"

namespace {
// Returns the number of pages in the file.
int LoadInput(TImageIO& io, const CliOptions& o, ProgressBar& bar) {
  io.Params.SetPageIndex(o.page);
  bar.Begin("loading");
  try {
    return io.LoadTiffFileOrExplain(o.input);
  } catch (const EFOpenError& e) {
    throw CliError(kExitInput, e.what());
  } catch (const ETiffUnreadable& e) {
    throw CliError(kExitInput, e.what());
  } catch (const std::exception& e) {
    throw CliError(kExitInput, o.input + ": " + e.what());
  }
}

void SaveOutput(TImageIO& io, const std::string& output, ProgressBar& bar) {
  bar.Begin("saving");
  try {
    io.SaveTiffFile(output);
  } catch (const EFCreateError& e) {
    throw CliError(kExitOutput, e.what());
  } catch (const std::exception& e) {
    throw CliError(kExitOutput, output + ": " + e.what());
  }
  if (io.Aborted)
    throw CliError(kExitOutput, output +
                                    ": the image could not be written completely (a write failed "
                                    "or the settings cannot be written); the file was not changed");
}

// The size is the loaded image's: the record keeps the last JPEG strip's size for a page of
// several JPEG strips or tiles.
int Info(TImageIO& io, const CliOptions& o, int pages) {
  const TIOParamsVals& p = io.Params;
  TIEBitmap& image = io.Bitmap();
  std::printf("pages: %d\npage: %d\nwidth: %d\nheight: %d\n", pages, o.page, image.Width(),
              image.Height());
  std::printf("bits_per_sample: %d\nsamples_per_pixel: %d\n", p.BitsPerSample, p.SamplesPerPixel);
  std::printf("compression: %s\nphotometric: %s\n", CompressionName(p.TiffCompression).c_str(),
              PhotometricName(p.TiffPhotometric).c_str());
  std::printf("dpi_x: %d\ndpi_y: %d\npixel_format: %s\nalpha: %s\n", p.DpiX, p.DpiY,
              PixelFormatName(image.PixelFormat()), image.HasAlphaChannel() ? "yes" : "no");
  return kExitDone;
}

void ApplyRecordSettings(TIOParamsVals& p, const CliOptions& o) {
  p.SetDefaults();
  if (o.compression) p.TiffCompression = static_cast<uint8_t>(*o.compression);
  if (o.bits) p.BitsPerSample = *o.bits;
  if (o.samples) p.SamplesPerPixel = *o.samples;
  if (o.photometric) p.TiffPhotometric = static_cast<uint8_t>(*o.photometric);
  if (o.jpegQuality) p.TiffJpegQuality = *o.jpegQuality;
  if (o.fillOrder) p.TiffFillOrder = *o.fillOrder;
}

void Adjust(TImageView& view, const CliOptions& o, ProgressBar& bar) {
  // The colour operations work on 8-bit RGB; a bilevel image is widened first so that it can
  // take colour.
  if (view.IEBitmap().PixelFormat() != ieRGB24) view.IEBitmap().SetPixelFormat(ieRGB24);
  TImageProc& proc = view.Proc();
  proc.AutoUndo = false;
  if (bar.Active()) proc.OnProgress = [&](void*, int percent) { bar.Report(percent); };
  bar.Begin("adjusting");
  if (o.rgb)
    proc.IntensityRGBall(o.shift[0], o.shift[1], o.shift[2]);
  else
    proc.HSLvar(o.shift[0], o.shift[1], o.shift[2]);
  bar.Done();
}
}  // namespace

int RunCommand(const CliOptions& o) {
  TImageView view;
  TImageIO& io = view.IO();
  ProgressBar bar(io);
  const int pages = LoadInput(io, o, bar);
  switch (o.command) {
    case Command::Info:
      return Info(io, o, pages);
    case Command::Convert:
      ApplyRecordSettings(io.Params, o);
      break;
    case Command::Adjust:
      Adjust(view, o, bar);
      ApplyRecordSettings(io.Params, CliOptions{});
      break;
  }
  SaveOutput(io, o.output, bar);
  return kExitDone;
}
