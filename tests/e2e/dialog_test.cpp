// The colour-control dialog in real windows under the system's message loop,
// driven from a second thread with window messages: the same results as the
// model's tests for the main cases, the modal run's windows, the error box,
// and a screenshot over a photograph.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dialog-driver/png_file.h"
#include "dialog/uTintwiseBox.h"
#include "dialog/win32/tintwisebox_win32.h"
#include "dialog_script.h"
#include "plain_tiff.h"

namespace {

using e2e::DialogScript;
using e2e::RunScripted;

std::vector<uint8_t> Pixels(const SystemBitmap& b) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(b.Width()), static_cast<uint8_t>(b.Height())};
  for (int y = 0; y < b.Height(); ++y)
    bytes.insert(bytes.end(), b.ScanLine(y), b.ScanLine(y) + b.Width() * 3);
  return bytes;
}

// The pixels a screenshot shows of a view laid out at (left, top) in the panel.
std::vector<uint8_t> ViewArea(const dialog_driver::RgbImage& shot, int left, int top) {
  std::vector<uint8_t> area;
  for (int y = top; y < top + 141; ++y) {
    const auto row = shot.rgb.begin() + (static_cast<ptrdiff_t>(y) * shot.width + left) * 3;
    area.insert(area.end(), row, row + 189 * 3);
  }
  return area;
}

class DialogE2ETest : public ::testing::Test {
 protected:
  DialogE2ETest() {
    SystemBitmap& before = *box.imgSource.Bitmap();
    before.SetPixelFormat(SysPixelFormat::Bit24);
    before.SetSize(60, 40);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x) {
        uint8_t* p = before.ScanLine(y) + 3 * x;
        p[0] = static_cast<uint8_t>(x * 4);
        p[1] = static_cast<uint8_t>(y * 6);
        p[2] = static_cast<uint8_t>(250 - x * 3);
      }
    box.imgSource.Update();
  }

  std::vector<uint8_t> Reference(bool rgb, int a, int b, int c) {
    TImageView reference;
    reference.Bitmap()->Assign(*box.imgSource.Bitmap());
    reference.Update();
    if (rgb) {
      reference.Proc().IntensityRGBall(a, b, c);
    } else {
      reference.Proc().HSLvar(a, b, c);
    }
    return Pixels(*reference.Bitmap());
  }
  std::string LastOperation() {
    const auto& undo = box.RecomputeProc().UndoList();
    return undo.empty() ? "" : undo.back().Caption;
  }

  TfTintwiseBox box;
};

TEST_F(DialogE2ETest, OpensCentredModalOverTheHostWithTheRgbPage) {
  // The host's window, active when the dialog opens.
  HWND host = ::CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  ::SetActiveWindow(host);
  RECT r{}, client{};
  HWND owner = nullptr;
  BOOL hostEnabled = TRUE, rgbShown = FALSE, hslShown = TRUE;
  LONG style = 0;
  dialog_driver::RgbImage shot;
  const TModalResult result = RunScripted(box, [&](DialogScript& s) {
    ::RedrawWindow(s.Dialog(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ::Sleep(300);
    shot = dialog_driver::CaptureWindow(s.Dialog());
    ::GetWindowRect(s.Dialog(), &r);
    ::GetClientRect(s.Dialog(), &client);
    owner = ::GetWindow(s.Dialog(), GW_OWNER);
    style = ::GetWindowLongW(s.Dialog(), GWL_STYLE);
    hostEnabled = ::IsWindowEnabled(host);
    rgbShown = ::IsWindowVisible(s.Window("AdvTabSheet1"));
    hslShown = ::IsWindowVisible(s.Window("AdvTabSheet2"));
    EXPECT_EQ(s.Focused(), s.Window("pagecontrol1"));
    // The views take no pointer input and no focus.
    s.Drag("imgDest", {20, 90, 150});
    s.Click("imgSource");
    EXPECT_EQ(s.Focused(), s.Window("pagecontrol1"));
    s.Click("SCSpeedButton2");
  });
  EXPECT_EQ(client.right, 449);
  EXPECT_EQ(client.bottom, 404);
  EXPECT_EQ(r.left, (::GetSystemMetrics(SM_CXSCREEN) - 449) / 2);
  EXPECT_EQ(r.top, (::GetSystemMetrics(SM_CYSCREEN) - 404) / 2);
  EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU), 0);
  EXPECT_EQ(owner, host);
  EXPECT_FALSE(hostEnabled);
  EXPECT_TRUE(::IsWindowEnabled(host));  // again, after the run
  EXPECT_TRUE(rgbShown);
  EXPECT_FALSE(hslShown);
  EXPECT_EQ(result, mrCancel);
  EXPECT_FALSE(box.Accepted());
  // The after view shows what the before view shows: the image, fitted.
  ASSERT_EQ(shot.width, 449);
  const std::vector<uint8_t> before = ViewArea(shot, 31, 52), after = ViewArea(shot, 231, 52);
  EXPECT_EQ(after, before);
  const size_t centre = (static_cast<size_t>(141 / 2) * 189 + 189 / 2) * 3;
  EXPECT_NE(std::vector<uint8_t>(after.begin() + centre, after.begin() + centre + 3),
            std::vector<uint8_t>(3, 255))
      << "the after view shows nothing";
  EXPECT_TRUE(box.RecomputeProc().UndoList().empty());  // nothing was recomputed
  ::DestroyWindow(host);
}

TEST_F(DialogE2ETest, TypingPastTheSliderEndThenOk) {
  std::wstring shown;
  RunScripted(box, [&](DialogScript& s) {
    s.Tab();  // Edit2
    s.Tab();  // Edit1
    s.Tab();  // Edit3, its text selected
    EXPECT_EQ(s.Focused(), s.Window("Edit3"));
    s.Type(L"300");
    shown = s.Text("Edit3");
    s.Click("SCSpeedButton1");
  });
  EXPECT_EQ(shown, L"255");
  EXPECT_EQ(box.Trackbar3.Position(), 255);
  EXPECT_TRUE(box.Accepted());
  EXPECT_EQ(LastOperation(), "IntensityRGBall 0,0,255");
  EXPECT_EQ(Pixels(*box.imgDest.Bitmap()), Reference(true, 0, 0, 255));
}

TEST_F(DialogE2ETest, LeavingAFieldWithTabClampsIt) {
  std::wstring typed, left;
  int typedPosition = 0;
  RunScripted(box, [&](DialogScript& s) {
    s.Tab();
    s.Tab();
    s.Type(L"150");
    typed = s.Text("Edit1");
    typedPosition = s.SliderPosition("Trackbar1");
    s.Tab();
    left = s.Text("Edit1");
    EXPECT_EQ(s.Focused(), s.Window("Edit3"));
    s.Click("SCSpeedButton1");
  });
  EXPECT_EQ(typed, L"150");
  EXPECT_EQ(typedPosition, 150);
  EXPECT_EQ(left, L"100");
  EXPECT_EQ(box.Trackbar1.Position(), 100);
  EXPECT_EQ(Pixels(*box.imgDest.Bitmap()), Reference(true, 100, 0, 0));
}

TEST_F(DialogE2ETest, DraggingRedThenKeysToForty) {
  TSCTrackbar& red = box.Trackbar1;
  const std::vector<int> xs = {red.PixelOf(0), red.PixelOf(90), red.PixelOf(-70), red.PixelOf(44)};
  const int released = red.PositionAt(xs.back(), 0);
  ASSERT_NE(released, 40);
  int changes = 0;
  box.imgDest.OnImageChange = [&](TControl*) { ++changes; };
  std::wstring shown;
  RunScripted(box, [&](DialogScript& s) {
    s.Drag("Trackbar1", xs);
    EXPECT_EQ(s.Focused(), s.Window("Trackbar1"));  // the press took the focus
    s.Key(released < 40 ? VK_RIGHT : VK_LEFT, std::abs(40 - released));
    shown = s.Text("Edit1");
    s.Click("SCSpeedButton1");
  });
  EXPECT_EQ(shown, L"40");
  EXPECT_EQ(red.Position(), 40);
  // The first copy, then the full-size results that were in place before
  // the next change came: at least the last one, at most one for the end of
  // the drag (its moves only previewed) and one per key.
  EXPECT_GE(changes, 1 + 1);
  EXPECT_LE(changes, 1 + 1 + std::abs(40 - released));
  EXPECT_EQ(Pixels(*box.imgDest.Bitmap()), Reference(true, 40, 0, 0));
}

TEST_F(DialogE2ETest, AnHslMoveAfterAnRgbOneOnTheOtherTab) {
  // What the screen shows of the before and after views.
  const auto views = [](DialogScript& s) {
    s.PaintNow("imgDest");
    ::Sleep(300);
    const dialog_driver::RgbImage shot = dialog_driver::CaptureWindow(s.Dialog());
    return std::make_pair(ViewArea(shot, 31, 52), ViewArea(shot, 231, 52));
  };
  std::pair<std::vector<uint8_t>, std::vector<uint8_t>> rgbShown, tabShown;
  BOOL hslShown = FALSE;
  RunScripted(box, [&](DialogScript& s) {
    s.Tab();
    s.Type(L"-40");  // Edit2: green
    rgbShown = views(s);
    s.ClickTab(1);
    tabShown = views(s);
    hslShown = ::IsWindowVisible(s.Window("AdvTabSheet2"));
    s.Drag("TrackBar6", {box.TrackBar6.PixelOf(0), box.TrackBar6.PixelOf(60)});
    s.Click("SCSpeedButton1");
  });
  EXPECT_TRUE(hslShown);
  EXPECT_NE(rgbShown.second, rgbShown.first);   // the green shift is shown
  EXPECT_EQ(tabShown.second, rgbShown.second);  // and switching pages keeps it
  EXPECT_EQ(box.Trackbar2.Position(), -40);
  const int hue = box.TrackBar6.Position();
  EXPECT_EQ(LastOperation(), "HSLvar " + std::to_string(hue) + ",0,0");
  EXPECT_EQ(Pixels(*box.imgDest.Bitmap()), Reference(false, hue, 0, 0));
}

TEST_F(DialogE2ETest, AnErrorInAHandlerIsShownAndTheDialogStaysOpen) {
  // The operation's progress report fails, as a full disk or a lack of
  // memory would fail it: the error reaches the message dispatch.
  box.RecomputeProc().OnProgress = [](void*, int) {
    throw std::runtime_error("Progress report refused");
  };
  std::wstring text, caption;
  BOOL stillShown = FALSE;
  std::wstring field;
  RunScripted(box, [&](DialogScript& s) {
    s.Tab();
    HWND edit2 = s.Window("Edit2");
    // Posted: the handler's error box holds the dialog's thread until it closes.
    ::PostMessageW(edit2, WM_CHAR, L'7', 1);
    HWND errorBox = nullptr;
    for (int i = 0; i < 500 && errorBox == nullptr; ++i, ::Sleep(20)) {
      HWND w = ::FindWindowW(L"#32770", nullptr);
      if (w != nullptr && ::GetWindow(w, GW_OWNER) == s.Dialog()) errorBox = w;
    }
    ASSERT_NE(errorBox, nullptr);
    wchar_t buffer[256] = {};
    ::GetDlgItemTextW(errorBox, 0xFFFF, buffer, 256);
    text = buffer;
    ::GetWindowTextW(errorBox, buffer, 256);
    caption = buffer;
    ::PostMessageW(errorBox, WM_COMMAND, IDOK, 0);
    for (int i = 0; i < 500 && ::IsWindow(errorBox); ++i) ::Sleep(20);
    stillShown = ::IsWindowVisible(s.Dialog());
    field = s.Text("Edit2");
    s.Click("SCSpeedButton2");
  });
  EXPECT_EQ(text, L"Progress report refused.");
  EXPECT_EQ(caption, L"e2e_tests");
  EXPECT_TRUE(stillShown);
  EXPECT_EQ(field, L"7");
  EXPECT_EQ(box.Trackbar2.Position(), 7);
}

// The colour of every pixel of a glance that the tests hand to the run, which
// no pixel of the fixture's image has.
constexpr uint8_t kGlanceBlue = 3, kGlanceGreen = 201, kGlanceRed = 7;

// A glance of the fixture's 60 x 40 image in the colour above.
TImageGlance PlainGlance(TImageView& view) {
  const TBounds shown = view.FittedImageRect(60, 40);
  TImageGlance glance{60, 40, SystemBitmap(shown.Width, shown.Height, SysPixelFormat::Bit24)};
  for (int y = 0; y < shown.Height; ++y)
    for (int x = 0; x < shown.Width; ++x) {
      uint8_t* p = glance.Picture.ScanLine(y) + 3 * x;
      p[0] = kGlanceBlue;
      p[1] = kGlanceGreen;
      p[2] = kGlanceRed;
    }
  return glance;
}

// The screenshot's pixel at the centre of a view laid out at (left, top), as
// blue, green and red.
std::vector<uint8_t> CentreOfView(const dialog_driver::RgbImage& shot, int left, int top) {
  const size_t at = (static_cast<size_t>(top + 141 / 2) * shot.width + left + 189 / 2) * 3;
  return {shot.rgb[at + 2], shot.rgb[at + 1], shot.rgb[at]};
}

TEST_F(DialogE2ETest, TheViewsShowTheGlanceUntilTheImageIsInAndAChangeWaitsForIt) {
  SystemBitmap image;
  image.Assign(*box.imgSource.Bitmap());
  box.imgSource.Bitmap()->SetSize(0, 0);
  box.imgSource.Update();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const auto prepare = [&](const TLoadSteps& steps) {
    steps.begun();
    steps.glanced(PlainGlance(box.imgSource));
    released.wait();
    box.imgSource.Bitmap()->Assign(image);
    box.imgSource.Update();
  };
  dialog_driver::RgbImage duringLoad;
  const std::vector<uint8_t> glanceColour = {kGlanceBlue, kGlanceGreen, kGlanceRed};
  RunScripted(
      box,
      [&](DialogScript& s) {
        ::RedrawWindow(s.Dialog(), nullptr, nullptr,
                       RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        duringLoad = dialog_driver::CaptureWindow(s.Dialog());
        s.Tab();
        // Posted: the change waits for the image on the dialog's thread.
        ::PostMessageW(s.Window("Edit2"), WM_CHAR, L'7', 1);
        ::Sleep(100);
        release.set_value();
        s.Click("SCSpeedButton1");
      },
      prepare);
  EXPECT_EQ(CentreOfView(duringLoad, 31, 52), glanceColour);
  EXPECT_EQ(CentreOfView(duringLoad, 231, 52), glanceColour);
  EXPECT_EQ(box.Trackbar2.Position(), 7);
  EXPECT_EQ(Pixels(*box.imgDest.Bitmap()), Reference(true, 0, 7, 0));
}

TEST_F(DialogE2ETest, ALoadThatFailsAfterItsGlanceEndsTheRunWithItsErrorAndNoWindowLeft) {
  const auto prepare = [&](const TLoadSteps& steps) {
    steps.begun();
    steps.glanced(PlainGlance(box.imgSource));
    throw std::runtime_error("The disk went away");
  };
  try {
    ShowTintwiseBoxModal(box, prepare);
    ADD_FAILURE() << "the run ended without the load's error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "The disk went away");
  }
  EXPECT_EQ(::FindWindowW(kTintwiseBoxWindowClass, nullptr), nullptr);
  EXPECT_FALSE(box.Accepted());
}

// Whether the edit shows all of its text: the first character where the
// text starts (not scrolled out) and the last one inside the edit's
// formatting rectangle.
::testing::AssertionResult ShowsItsWholeText(HWND edit) {
  wchar_t text[32] = {};
  const int length = ::GetWindowTextW(edit, text, 32);
  RECT format{};
  ::SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  const auto first = static_cast<short>(LOWORD(::SendMessageW(edit, EM_POSFROMCHAR, 0, 0)));
  HDC dc = ::GetDC(edit);
  const HGDIOBJ old =
      ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(edit, WM_GETFONT, 0, 0)));
  SIZE size{};
  ::GetTextExtentPoint32W(dc, text, length, &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(edit, dc);
  const std::string shown(text, text + length);
  if (first < format.left)
    return ::testing::AssertionFailure() << "\"" << shown << "\" starts " << format.left - first
                                         << " px before the edit's text area";
  if (first + size.cx > format.right)
    return ::testing::AssertionFailure()
           << "\"" << shown << "\" ends " << first + size.cx - format.right
           << " px beyond the edit's text area";
  return ::testing::AssertionSuccess();
}

TEST_F(DialogE2ETest, FieldsShowTheirWholeTextAtEveryPositionAndWhileTyping) {
  dialog_driver::RgbImage shot;
  RunScripted(box, [&](DialogScript& s) {
    // The ends of the sliders' range, in every field of the page.
    for (const char* slider : {"Trackbar1", "Trackbar2", "Trackbar3"}) {
      s.Focus(slider);
      s.Key(VK_HOME);
    }
    for (const char* field : {"Edit1", "Edit2", "Edit3"}) {
      EXPECT_EQ(s.Text(field), L"-255");
      EXPECT_TRUE(ShowsItsWholeText(s.Window(field))) << field;
    }
    s.Focus("Trackbar2");
    s.Key(VK_END);
    EXPECT_TRUE(ShowsItsWholeText(s.Window("Edit2")));
    // Typed one character at a time, with the caret at the end.
    s.Focus("Edit3");
    for (const wchar_t* typed : {L"-", L"1", L"8", L"0"}) {
      s.Type(typed);
      EXPECT_TRUE(ShowsItsWholeText(s.Window("Edit3"))) << s.Text("Edit3").size();
    }
    EXPECT_EQ(s.Text("Edit3"), L"-180");
    // A picture of "-255", "255" and "-180" as typed, for a look.
    ::RedrawWindow(s.Dialog(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ::Sleep(300);
    shot = dialog_driver::CaptureWindow(s.Dialog());
    s.Focus("Trackbar1");
    s.Key(VK_RIGHT, 75);  // Edit1: -180
    EXPECT_TRUE(ShowsItsWholeText(s.Window("Edit1")));
    s.Click("SCSpeedButton2");
  });
  const std::string bin = TINTWISE_BIN_DIR;
  EXPECT_TRUE(dialog_driver::WritePng(
      std::wstring(bin.begin(), bin.end()) + L"/../dialog-fields.png", shot));
}

TEST_F(DialogE2ETest, ScreenshotOverAPhotographAfterAnHslChange) {
  ASSERT_TRUE(e2e::ReadPlainRgbTiff(TINTWISE_CORPUS "/rgb-3c-8b.tiff", *box.imgSource.Bitmap()));
  box.imgSource.Update();
  dialog_driver::RgbImage shot;
  RunScripted(box, [&](DialogScript& s) {
    s.ClickTab(1);
    s.Drag("TrackBar6", {box.TrackBar6.PixelOf(0), box.TrackBar6.PixelOf(-90)});
    ::RedrawWindow(s.Dialog(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ::Sleep(300);
    shot = dialog_driver::CaptureWindow(s.Dialog());
    s.Click("SCSpeedButton1");
  });
  ASSERT_EQ(shot.width, 449);
  ASSERT_EQ(shot.height, 404);
  const std::string bin = TINTWISE_BIN_DIR;
  const std::wstring path = std::wstring(bin.begin(), bin.end()) + L"/../dialog-hsl.png";
  EXPECT_TRUE(dialog_driver::WritePng(path, shot));
  // The after view shows the processed photograph: a pixel in its middle is
  // the after image's centre pixel (the view shows it enlarged without smoothing).
  const SystemBitmap& after = *box.imgDest.Bitmap();
  const uint8_t* centre = after.ScanLine(after.Height() / 2) + 3 * (after.Width() / 2);
  const size_t at = (static_cast<size_t>(52 + 141 / 2) * 449 + 231 + 189 / 2) * 3;
  EXPECT_NEAR(shot.rgb[at], centre[2], 8);
  EXPECT_NEAR(shot.rgb[at + 1], centre[1], 8);
  EXPECT_NEAR(shot.rgb[at + 2], centre[0], 8);
  EXPECT_EQ(Pixels(after), Reference(false, box.TrackBar6.Position(), 0, 0));
}

}  // namespace
