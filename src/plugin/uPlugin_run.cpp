#include "plugin/uPlugin_run.h"

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

#include "dialog/uTintwiseBox.h"
#include "io/tiff/read/read_tiff.h"
#include "platform/files.h"
#include "plugin/uPlugin.h"

namespace {

// The image the run works on, as its file states it (0 x 0 before its tags are read).
std::string ImageText(const TIOParamsVals& image) {
  if (image.Width <= 0 || image.Height <= 0) return "the image";
  return "an image of " + std::to_string(image.Width) + " \u00D7 " + std::to_string(image.Height) +
         " pixels";
}

// Runs one step of the run. Memory running out, or an image larger than a
// buffer may be, says only "bad_alloc" or a size: the error becomes one that
// names the exchange file (in `failure`), the image's size, and what became
// of the file (`outcome`).
template <class Step>
void WithSizeErrors(const std::string& failure, const TIOParamsVals& image,
                    const std::string& outcome, Step step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    throw std::runtime_error(failure + ": there is not enough memory for " + ImageText(image) +
                             "." + outcome);
  } catch (const std::length_error&) {
    throw std::runtime_error(failure + ": " + ImageText(image) + " is too large." + outcome);
  }
}

constexpr char kFileUntouched[] = " The file is left as it was.";
constexpr char kFileKept[] = " The file keeps its previous content.";

// Whether the reader takes the page of the file to be one it shows, from the
// tags alone: nothing of the image is read. A file that cannot be read says
// no (its load tells why).
bool TagsShowThePage(const std::string& path, int page) {
  try {
    TFileStream stream(path, FileMode::OpenReadDenyWrite);
    bool aborted = false;
    ProgressRecord progress(aborted);
    TIEBitmap untouched;
    std::unique_ptr<TIEMask> noMask;
    TIOParamsVals params;
    params.SetPageIndex(page);
    int32_t pages = 0;
    return ReadTIFF(untouched, stream, pages, params, progress, noMask,
                    {.HeaderOnly = true, .IgnoreAlpha = true})
        .Shown();
  } catch (...) {
    return false;
  }
}

// The before view starts empty rather than with its placeholder, so that a
// file the reader could make nothing of is told apart from a loaded image:
// saving the placeholder would replace the host's image with a blank one.
void LoadExchangeFile(TImageView& before, TImageIO& io, const std::string& path,
                      const std::function<void()>& begun) {
  before.Bitmap()->SetSize(0, 0);
  before.Update();
  // The first row read tells that the file holds an image; the closing 100
  // comes however the load ended.
  std::once_flag told;
  const TIEProgressEvent handler = io.OnProgress;
  io.OnProgress = [&](void* sender, int percent) {
    if (percent < 100) std::call_once(told, begun);
    if (handler) handler(sender, percent);
  };
  try {
    WithSizeErrors("Cannot read an image from \"" + path + "\"", io.Params, kFileUntouched,
                   [&] { io.LoadTiffFileOrExplain(path); });
  } catch (...) {
    io.OnProgress = handler;
    throw;
  }
  io.OnProgress = handler;
  std::call_once(told, begun);
}

std::string SaveFailure(const std::string& path) {
  return "Cannot write the image to \"" + path + "\"";
}

// A save that stopped part-way raises nothing of itself; the file it would
// have replaced is still the old one.
void SaveExchangeFile(TImageIO& io, const TIOParamsVals& image, const std::string& path) {
  WithSizeErrors(SaveFailure(path), image, kFileKept, [&] { io.SaveTiffFile(path); });
  if (io.Aborted)
    throw std::runtime_error("Cannot write the whole image to \"" + path +
                             "\"; the file keeps its previous content.");
}

}  // namespace

std::string ExchangePath() {
  const std::string directory = CurrentDirectory();
  if (directory.empty())
    throw std::runtime_error("Cannot read the current directory. " + LastSystemErrorText());
  return directory + kExchangeFileSuffix;
}

void RunAdjustment(const TModalRun& runModal) {
  Plugin->Accepted = false;
  const auto box = std::make_unique<TfTintwiseBox>();
  TImageIO& source = box->imgSource.IO();
  const std::string loadPath = ExchangePath();
  const int page = source.Params.TiffPageIndex;
  const auto check = [&] { return TagsShowThePage(loadPath, page); };
  const auto load = [&](const std::function<void()>& begun) {
    LoadExchangeFile(box->imgSource, source, loadPath, begun);
  };
  // Only OK asks for the change: Cancel and every other way out of the dialog
  // leave the host's image as it was. The save starts as the dialog closes;
  // nothing touches the dialog's images but the save from then on.
  std::future<void> saving;
  const auto startSave = [&] {
    Plugin->Accepted = box->Accepted();
    if (!Plugin->Accepted) return;
    // Read again: the current directory may have changed while the dialog was open.
    const std::string savePath = ExchangePath();
    WithSizeErrors(SaveFailure(savePath), source.Params, kFileKept,
                   [&] { box->CompleteAfterImage(); });
    TImageIO& dest = box->imgDest.IO();
    saving = std::async(std::launch::async, [&dest, &source, savePath] {
      SaveExchangeFile(dest, source.Params, savePath);
    });
  };
  // A load error passes through unchanged: it names the file already; so do
  // the save's.
  WithSizeErrors("Cannot show the image of \"" + loadPath + "\"", source.Params, kFileUntouched,
                 [&] { runModal(*box, check, load, startSave); });
  if (saving.valid()) saving.get();
}
