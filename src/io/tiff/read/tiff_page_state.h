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
  // The rows of strips or tiles the page's bands are made of; the page's height when it is
  // decoded whole.
  int BandUnit() const;
};

// The decoding context of rows [firstRow, firstRow + rows) of a page, as a page of its own: its
// strips or tiles only. chunkOfPage[i] is the page's index of the band's strip or tile i.
TTIFFVars BandOf(const TTIFFVars& page, int firstRow, int rows, std::vector<int32_t>& chunkOfPage);
