// The dialog's Chinese face must reach a font with CJK glyphs, or screenshots
// show empty boxes: the test prefix maps it to the installed CJK font.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {
// Whether a font created by this face name has glyphs for every character of text.
bool HasGlyphs(const wchar_t* face, const std::wstring& text) {
  HDC dc = ::CreateCompatibleDC(nullptr);
  HFONT font =
      ::CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face);
  const HGDIOBJ old = ::SelectObject(dc, font);
  std::wstring indices(text.size(), L'\0');
  const DWORD converted =
      ::GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()),
                         reinterpret_cast<WORD*>(indices.data()), GGI_MARK_NONEXISTING_GLYPHS);
  ::SelectObject(dc, old);
  ::DeleteObject(font);
  ::DeleteDC(dc);
  return converted == text.size() &&
         indices.find(static_cast<wchar_t>(0xFFFF)) == std::wstring::npos;
}

TEST(CjkFont, TheChineseFaceHasChineseGlyphs) {
  const std::wstring text = L"\u8272\u8c03\u4eae\u5ea6";  // hue, lightness
  EXPECT_TRUE(HasGlyphs(L"\u5b8b\u4f53", text));
  EXPECT_TRUE(HasGlyphs(L"SimSun", text));
}
}  // namespace
