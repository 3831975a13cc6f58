#include "plugin/uPlugin_run.h"

#include <memory>
#include <stdexcept>

#include "dialog/uTintwiseBox.h"
#include "io/tiff/read/page_refusal.h"
#include "platform/files.h"
#include "plugin/uPlugin.h"

namespace {

// The before view starts empty rather than with its placeholder, so that a
// file the reader could make nothing of is told apart from a loaded image:
// saving the placeholder would replace the host's image with a blank one. A
// page of a kind the reader does not decode loads as rows left as allocated,
// so it is refused by its tags after the load.
void LoadExchangeFile(TImageView& before, TImageIO& io, const std::string& path) {
  before.Bitmap()->SetSize(0, 0);
  before.Update();
  io.LoadTiffFile(path);
  std::string reason = TiffPageRefusal(path, io.Params.TiffPageIndex);
  if (reason.empty() && (io.Aborted || io.Bitmap().IsEmpty()))
    reason = "the image data could not be decoded";
  if (!reason.empty())
    throw std::runtime_error("Cannot read an image from \"" + path + "\": " + reason + ".");
}

// A save that stopped part-way raises nothing of itself; the file it would
// have replaced is still the old one.
void SaveExchangeFile(TImageIO& io, const std::string& path) {
  io.SaveTiffFile(path);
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
  LoadExchangeFile(box->imgSource, source, loadPath);
  runModal(*box);
  TImageIO& dest = box->imgDest.IO();
  // Read again: the current directory may have changed while the dialog was open.
  const std::string savePath = ExchangePath();
  SaveExchangeFile(dest, savePath);
}
