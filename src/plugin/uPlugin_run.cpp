#include "plugin/uPlugin_run.h"

#include <functional>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "dialog/glance.h"
#include "dialog/uTintwiseBox.h"
#include "io/failure_text.h"
#include "io/tiff/read/tiff_file.h"
#include "platform/files.h"
#include "plugin/uPlugin.h"

namespace {

// Runs one step of the run. Memory running out, or an image larger than a
// buffer may be, says only "bad_alloc" or a size: the error becomes one that
// names the exchange file (in `failure`), the image's size, and what became
// of the file (`outcome`).
template <class Step>
void WithSizeErrors(const std::string& failure, const TIOParamsVals& image,
                    const std::string& outcome, Step step) {
  WithSizeFailures(image, step, [&](const std::string& text) {
    throw std::runtime_error(failure + ": " + text + "." + outcome);
  });
}

constexpr char kFileUntouched[] = " The file is left as it was.";
constexpr char kFileKept[] = " The file keeps its previous content.";

// The before view starts empty rather than with its placeholder, so that a
// file the reader could make nothing of is told apart from a loaded image:
// saving the placeholder would replace the host's image with a blank one.
// The steps are told as soon as the page's tags show an image, before its
// pixels are read, and once the view's glance of it is made, when it can be.
void LoadExchangeFile(TImageView& before, TImageIO& io, const std::string& path,
                      const TLoadSteps& steps) {
  before.Bitmap()->SetSize(0, 0);
  before.Update();
  WithSizeErrors("Cannot read an image from \"" + path + "\"", io.Params, kFileUntouched, [&] {
    TFileStream stream(path, FileMode::OpenReadDenyWrite);
    const TiffFile file(stream);
    TiffPage page = file.Page(io.Params.TiffPageIndex);
    if (!page.Verdict().Shown()) throw ETiffUnreadable(path, TiffVerdictText(page.Verdict()));
    if (steps.begun) steps.begun();
    if (steps.glanced)
      if (std::optional<TImageGlance> glance = GlanceAt(page, io.Params, before))
        steps.glanced(std::move(*glance));
    io.LoadTiffPage(page, path);
    if (!io.Verdict.Shown()) throw ETiffUnreadable(path, TiffVerdictText(io.Verdict));
  });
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
  const auto load = [&](const TLoadSteps& steps) {
    LoadExchangeFile(box->imgSource, source, loadPath, steps);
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
    // The host reads the file back as the image: it keeps the image's own resolution and
    // profile.
    dest.Params.TakeImageProperties(source.Params);
    saving = std::async(std::launch::async, [&dest, &source, savePath] {
      SaveExchangeFile(dest, source.Params, savePath);
    });
  };
  // A load error passes through unchanged: it names the file already; so do
  // the save's.
  WithSizeErrors("Cannot show the image of \"" + loadPath + "\"", source.Params, kFileUntouched,
                 [&] { runModal(*box, load, startSave); });
  if (saving.valid()) saving.get();
}
