/*
 * Wraps the GDI calls that the dialog's painters draw with: solid and gradient fills, outlines,
 * lines and text. Lines and outlines are built from FillSolid, so they need no pens or brushes.
 * Text goes through FontCache, which owns the font handles until it is destroyed, and Selected
 * puts the previous font back afterwards.
 */
#include "dialog/win32/gdi.h"

#include <algorithm>
#include <vector>

namespace tintwise_win32 {

COLORREF ToColorRef(TColor color) {
  if (IsSystemColor(color)) return ::GetSysColor(SystemColorIndex(color));
  return static_cast<COLORREF>(color & 0xFFFFFFu);
}

FontCache::~FontCache() {
  for (auto& [key, font] : fonts_) ::DeleteObject(font);
}

HFONT FontCache::Get(const TFont& font) {
  // The colour is not part of the key: fonts that differ only in colour share a handle, and
  // DrawCaption sets the colour itself.
  const auto key = std::make_tuple(font.Name, font.Height, static_cast<int>(font.Charset));
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  HFONT handle = ::CreateFontW(font.Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, font.Charset,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                               DEFAULT_PITCH | FF_DONTCARE, Wide(font.Name));
  // The stock font is cached as well, so a font that failed is not tried again.
  if (handle == nullptr) handle = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  fonts_.emplace(key, handle);
  return handle;
}

// An opaque text call with no characters fills the rectangle with the background colour, which is
// then put back.
void FillSolid(HDC dc, const RECT& rect, COLORREF color) {
  const COLORREF old = ::SetBkColor(dc, color);
  ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
  ::SetBkColor(dc, old);
}

namespace {
BYTE Mix(BYTE from, BYTE to, int step, int steps) {
  // The difference is an int, so falling values work too: from 200 to 100, step 1 of 4 gives 175.
  // Steps of 0, from a gradient one pixel long, are raised to 1 and leave the first colour.
  return static_cast<BYTE>(from + (to - from) * step / std::max(steps, 1));
}
}  // namespace

BITMAPINFOHEADER DibHeader(LONG width, LONG height, WORD bitCount) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = bitCount;
  header.biCompression = BI_RGB;
  return header;
}

void FillGradient(HDC dc, const RECT& rect, COLORREF from, COLORREF to, bool horizontal) {
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return;
  // One line of the colours, stretched across the rectangle in a single call
  // (a fill per line cost Wine milliseconds for a panel).
  const int count = horizontal ? width : height;
  std::vector<RGBQUAD> line(static_cast<size_t>(count));
  // In a vertical gradient of height 3, steps 0, 1, 2 go to entries 2, 1, 0, which puts the first
  // colour on top.
  for (int i = 0; i < count; ++i) {
    // Rows of a bitmap go from the bottom up.
    RGBQUAD& c = line[static_cast<size_t>(horizontal ? i : count - 1 - i)];
    c.rgbRed = Mix(GetRValue(from), GetRValue(to), i, count - 1);
    c.rgbGreen = Mix(GetGValue(from), GetGValue(to), i, count - 1);
    c.rgbBlue = Mix(GetBValue(from), GetBValue(to), i, count - 1);
  }
  BITMAPINFO info{};
  // At 32 bits a row one pixel wide needs no padding, so the same vector serves as a row or a
  // column.
  info.bmiHeader = DibHeader(horizontal ? count : 1, horizontal ? 1 : count, 32);
  const int oldMode = ::SetStretchBltMode(dc, COLORONCOLOR);
  ::StretchDIBits(dc, rect.left, rect.top, width, height, 0, 0, info.bmiHeader.biWidth,
                  info.bmiHeader.biHeight, line.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  ::SetStretchBltMode(dc, oldMode);
}

// Right and bottom are exclusive, so the outline lies wholly inside r.
void FrameSolid(HDC dc, const RECT& r, COLORREF color) {
  FillSolid(dc, {r.left, r.top, r.right, r.top + 1}, color);
  FillSolid(dc, {r.left, r.bottom - 1, r.right, r.bottom}, color);
  FillSolid(dc, {r.left, r.top, r.left + 1, r.bottom}, color);
  FillSolid(dc, {r.right - 1, r.top, r.right, r.bottom}, color);
}

// Fills the box spanned by both end points, ends included, so the points must share an x or a y to
// give a line: (2, 5) to (6, 5) fills {2, 5, 7, 6}.
void Line(HDC dc, int x1, int y1, int x2, int y2, COLORREF color) {
  FillSolid(dc, {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1},
            color);
}

// The font is restored on return, but the transparent mode and the text colour stay set in the DC.
// An ampersand is drawn as it stands.
void DrawCaption(HDC dc, FontCache& fonts, const TFont& font, const std::u16string& text, RECT rect,
                 UINT flags) {
  Selected selected(dc, fonts.Get(font));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ToColorRef(font.Color));
  ::DrawTextW(dc, Wide(text), static_cast<int>(text.size()), &rect, flags | DT_NOPREFIX);
}

SIZE TextSize(HDC dc, FontCache& fonts, const TFont& font, const std::u16string& text) {
  Selected selected(dc, fonts.Get(font));
  // Zeroed, so a failed measurement gives 0 by 0.
  SIZE size{};
  ::GetTextExtentPoint32W(dc, Wide(text), static_cast<int>(text.size()), &size);
  return size;
}

}  // namespace tintwise_win32
