#include "dialog/win32/gdi.h"

#include <algorithm>

namespace tintwise_win32 {

COLORREF ToColorRef(TColor color) {
  if (IsSystemColor(color)) return ::GetSysColor(SystemColorIndex(color));
  return static_cast<COLORREF>(color & 0xFFFFFFu);
}

FontCache::~FontCache() {
  for (auto& [key, font] : fonts_) ::DeleteObject(font);
}

HFONT FontCache::Get(const TFont& font) {
  const auto key = std::make_tuple(font.Name, font.Height, static_cast<int>(font.Charset));
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  HFONT handle = ::CreateFontW(font.Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, font.Charset,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                               DEFAULT_PITCH | FF_DONTCARE, Wide(font.Name));
  if (handle == nullptr) handle = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  fonts_.emplace(key, handle);
  return handle;
}

void FillSolid(HDC dc, const RECT& rect, COLORREF color) {
  const COLORREF old = ::SetBkColor(dc, color);
  ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
  ::SetBkColor(dc, old);
}

namespace {
BYTE Mix(BYTE from, BYTE to, int step, int steps) {
  return static_cast<BYTE>(from + (to - from) * step / std::max(steps, 1));
}
}  // namespace

void FillGradient(HDC dc, const RECT& rect, COLORREF from, COLORREF to, bool horizontal) {
  const int steps = (horizontal ? rect.right - rect.left : rect.bottom - rect.top) - 1;
  for (int i = 0; i <= steps; ++i) {
    const COLORREF c = RGB(Mix(GetRValue(from), GetRValue(to), i, steps),
                           Mix(GetGValue(from), GetGValue(to), i, steps),
                           Mix(GetBValue(from), GetBValue(to), i, steps));
    const RECT strip = horizontal ? RECT{rect.left + i, rect.top, rect.left + i + 1, rect.bottom}
                                  : RECT{rect.left, rect.top + i, rect.right, rect.top + i + 1};
    FillSolid(dc, strip, c);
  }
}

void FrameSolid(HDC dc, const RECT& r, COLORREF color) {
  FillSolid(dc, {r.left, r.top, r.right, r.top + 1}, color);
  FillSolid(dc, {r.left, r.bottom - 1, r.right, r.bottom}, color);
  FillSolid(dc, {r.left, r.top, r.left + 1, r.bottom}, color);
  FillSolid(dc, {r.right - 1, r.top, r.right, r.bottom}, color);
}

void Line(HDC dc, int x1, int y1, int x2, int y2, COLORREF color) {
  FillSolid(dc, {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1},
            color);
}

void DrawCaption(HDC dc, FontCache& fonts, const TFont& font, const std::u16string& text, RECT rect,
                 UINT flags) {
  Selected selected(dc, fonts.Get(font));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ToColorRef(font.Color));
  ::DrawTextW(dc, Wide(text), static_cast<int>(text.size()), &rect, flags | DT_NOPREFIX);
}

SIZE TextSize(HDC dc, FontCache& fonts, const TFont& font, const std::u16string& text) {
  Selected selected(dc, fonts.Get(font));
  SIZE size{};
  ::GetTextExtentPoint32W(dc, Wide(text), static_cast<int>(text.size()), &size);
  return size;
}

}  // namespace tintwise_win32
