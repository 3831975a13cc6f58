// The reference for the dialog's caption check, run natively at build time:
// each caption rendered with FreeType from its outlines (anti-aliased, hinted
// as FreeType does by default; a smoothed font never shows a font's embedded
// bitmaps) in the fonts the Wine prefix maps the dialog's faces to, written as
// one line per caption: the control's name, then for each character its ink
// (the sum of its pixels' coverage, 0..1 each) and its advance in pixels, as
// INK/ADVANCE, in order.
//
//   caption_ink CJK_FONT CJK_FAMILY LATIN_FONT LATIN_FAMILY > caption_ink.txt
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <string>
#include <vector>

#include "captions.h"

namespace {

// The face of the file (a collection holds several) whose family is the one named.
FT_Face OpenFace(FT_Library library, const char* file, const std::string& family) {
  for (FT_Long index = 0;; ++index) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, file, index, &face) != 0) break;
    if (face->family_name != nullptr && family == face->family_name) return face;
    const FT_Long count = face->num_faces;
    FT_Done_Face(face);
    if (index + 1 >= count) break;
  }
  std::fprintf(stderr, "caption_ink: no face \"%s\" in %s\n", family.c_str(), file);
  return nullptr;
}

std::u32string Decode(const char* utf8) {
  std::u32string out;
  for (const auto* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
    int extra = *p >= 0xF0 ? 3 : *p >= 0xE0 ? 2 : *p >= 0xC0 ? 1 : 0;
    char32_t c = extra == 0 ? *p : *p & (0x3F >> extra);
    ++p;
    for (; extra > 0 && *p; --extra, ++p) c = (c << 6) | (*p & 0x3F);
    out.push_back(c);
  }
  return out;
}

struct Glyph {
  double ink = 0;
  long advance = 0;
};

// One character in its own face when that has the glyph, else in the linked
// one, as the system's font linking picks.
Glyph Render(char32_t c, FT_Face primary, FT_Face fallback, int pixels) {
  FT_Face face = FT_Get_Char_Index(primary, c) != 0 ? primary : fallback;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
  Glyph g;
  if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0)
    return g;
  const FT_Bitmap& b = face->glyph->bitmap;
  for (unsigned y = 0; y < b.rows; ++y)
    for (unsigned x = 0; x < b.width; ++x) g.ink += b.buffer[y * b.pitch + x] / 255.0;
  g.advance = (face->glyph->advance.x + 32) >> 6;
  return g;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: caption_ink CJK_FONT CJK_FAMILY LATIN_FONT LATIN_FAMILY\n");
    return 2;
  }
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return 1;
  FT_Face cjk = OpenFace(library, argv[1], argv[2]);
  FT_Face latin = OpenFace(library, argv[3], argv[4]);
  if (cjk == nullptr || latin == nullptr) return 1;
  for (const captions::Caption& caption : captions::kCaptions) {
    FT_Face primary = caption.face == captions::Face::Dialog ? cjk : latin;
    std::printf("%s", caption.control);
    for (char32_t c : Decode(caption.text)) {
      const Glyph g = Render(c, primary, cjk, captions::PixelsOf(caption.face));
      std::printf(" %.2f/%ld", g.ink, g.advance);
    }
    std::printf("\n");
  }
  return 0;
}
