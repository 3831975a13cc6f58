// tintwise: the form a page is written in (compression, depth, samples, photometric, fill
// order), as the commands ask for it and as the writer can give it.
#pragma once

#include <string>

#include "cli.h"
#include "pages.h"

// Which settings of a form were asked for, and so are checked against what was written.
struct TFormChecks {
  bool compression = false, bits = false, samples = false, photometric = false, fillOrder = false;
};

// convert: the input's form with the options given, and what they imply: a fax compression a
// bilevel page, JPEG 8-bit grey or YCbCr, a grey or palette photometric one sample, CMYK four.
TForm RequestedForm(const CliOptions& options, const TForm& input);

// The input's form where the writer can write it and it can hold the picture (a bilevel form
// only black and white, a grey one only greys), else the nearest that can.
TForm NearestWritableForm(TForm form, bool blackAndWhite, bool grey);

// Puts the form into the record as the writer reads it: a JPEG page keeps three samples in the
// record and gets its colour space from the photometric.
void ApplyForm(TIOParamsVals& params, const TForm& form);

// "compression none (not g4), bits 8 (not 16)" for every checked setting that differs; "" when
// the written form is the one asked for.
std::string FormDifferences(const TForm& asked, const TForm& written, const TFormChecks& checks);
