// Small GDI helpers of the dialog's painters: colours, fonts, gradients and
// text, with the objects released by their owners.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <tuple>

#include "dialog/controls/graphics.h"

namespace tintwise_win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 text goes to the system as it is");

inline const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// A colour of the controls as the system draws it: system colours resolved,
// literal ones as they stand (both store red in the lowest byte).
COLORREF ToColorRef(TColor color);

// The fonts of the controls, created once per dialog and released with it.
class FontCache {
 public:
  FontCache() = default;
  ~FontCache();
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;
  HFONT Get(const TFont& font);

 private:
  std::map<std::tuple<std::u16string, int, int>, HFONT> fonts_;
};

// The header of an uncompressed device-independent bitmap: rows bottom-up for a positive
// height, top-down for a negative one.
BITMAPINFOHEADER DibHeader(LONG width, LONG height, WORD bitCount);

// A brush of one colour for the duration of a fill.
void FillSolid(HDC dc, const RECT& rect, COLORREF color);
// Left to right (horizontal) or top to bottom.
void FillGradient(HDC dc, const RECT& rect, COLORREF from, COLORREF to, bool horizontal);
// A one-pixel outline.
void FrameSolid(HDC dc, const RECT& rect, COLORREF color);
void Line(HDC dc, int x1, int y1, int x2, int y2, COLORREF color);

// Draws text with the font and its colour, transparent, with DT_* flags.
void DrawCaption(HDC dc, FontCache& fonts, const TFont& font, const std::u16string& text, RECT rect,
                 UINT flags);
SIZE TextSize(HDC dc, FontCache& fonts, const TFont& font, const std::u16string& text);

// Selects an object into a DC for a scope.
class Selected {
 public:
  Selected(HDC dc, HGDIOBJ object) : dc_(dc), old_(::SelectObject(dc, object)) {}
  ~Selected() { ::SelectObject(dc_, old_); }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace tintwise_win32
