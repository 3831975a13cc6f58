// What a TiffPage holds: its directory, the decoding context its tags give, its verdict and
// form. Internal to the reader.
#pragma once

#include "io/tiff/read/page_state.h"
#include "io/tiff/read/tiff_file.h"

struct TiffPage::State {
  TagDirectory Dir;
  TTIFFVars Vars;
  TiffVerdict Verdict;
  TiffPageForm Form;
  TiffLimits Limits;

  // Fetches the tags that steer decoding, the verdict and the form from the loaded directory.
  void Parse();
};
