// Turns the hue of a TIFF's first page and saves the result, keeping the page's resolution and
// metadata:  adjust_hue IN.tif OUT.tif [DEGREES]   (30 degrees unless given)
#include <tintwise/tintwise.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

// Decodes page 0 to 8-bit colour, adjusts it in memory and writes it as the only page of an LZW
// file, so further input pages are not carried over. The exit status is 1 for wrong usage and 2
// for an unreadable page or an exception.
int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: adjust_hue IN.tif OUT.tif [DEGREES]\n");
    return 1;
  }
  const int degrees = argc == 4 ? std::atoi(argv[3]) : 30;
  try {
    const tintwise::File in(argv[1]);
    const tintwise::PageInfo page = in.Page(0);
    if (!page.readable) {
      std::fprintf(stderr, "adjust_hue: %s: %s\n", argv[1], page.reason.c_str());
      return 2;
    }
    // AdjustHsl takes only these two formats, so a grey or 16-bit page is also written as 8-bit
    // colour.
    const tintwise::PixelFormat format =
        page.alpha ? tintwise::PixelFormat::Rgba8 : tintwise::PixelFormat::Rgb8;
    tintwise::Image image = in.Decode(0, format);
    tintwise::AdjustHsl(image, degrees, 0, 0);

    tintwise::Writer out(argv[2]);
    tintwise::WriteOptions options;
    options.compression = tintwise::Compression::Lzw;
    const tintwise::WrittenForm written = out.AddPage(image, options, in, 0);
    // An exception before this call leaves an existing OUT.tif as it was.
    out.Commit();
    std::printf("%s: %d x %d, hue turned by %d degrees, %d samples of %d bits (tintwise %s)\n",
                argv[2], image.Width(), image.Height(), degrees, written.samplesPerPixel,
                written.bitsPerSample, tintwise::Version());
  } catch (const tintwise::Error& e) {
    std::fprintf(stderr, "adjust_hue: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    // Catches what is not a tintwise::Error, such as std::bad_alloc.
    std::fprintf(stderr, "adjust_hue: %s\n", e.what());
    return 2;
  }
  return 0;
}
