// Screen measures, dialog numbers and font descriptions, on the real Win32 functions.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "settings/dialog_items_win.h"
#include "settings/log_font_win.h"
#include "tests/support/temp_dir.h"
#include "util/display_win.h"

TEST(Display, TextWidthAndFontHeight) {
    HFONT font = static_cast<HFONT>(GetStockObject(ANSI_FIXED_FONT));
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    int32_t one = TextWidth(dc, "W");
    EXPECT_GT(one, 0);
    EXPECT_EQ(TextWidth(dc, "WWWW"), 4 * one);  // a fixed font
    EXPECT_EQ(TextWidth(dc, ""), 0);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(FontHeight(font), metrics.tmHeight);
    EXPECT_GT(FontHeight(font), 0);
}

TEST(Display, PaletteOnlyAtEightBitsOrLess) {
    HDC dc = GetDC(nullptr);
    bool expected =
        (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0 && GetDeviceCaps(dc, BITSPIXEL) <= 8;
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(IsPaletteDisplay(), expected);
}

TEST(Display, DialogUnitsFollowTheBaseUnits) {
    LONG base = GetDialogBaseUnits();
    int32_t x = LOWORD(base);
    int32_t y = HIWORD(base);
    EXPECT_EQ(DluToPixelsX(4), x);
    EXPECT_EQ(DluToPixelsY(8), y);
    EXPECT_EQ(DluToPixelsX(10), 10 * x / 4);
    EXPECT_EQ(DluToPixelsY(3), 3 * y / 8);
    EXPECT_EQ(PixelsToDluX(x), 4);
    EXPECT_EQ(PixelsToDluY(y), 8);
    EXPECT_EQ(PixelsToDluX(-x), -4);
}

TEST(Display, PlatformRectanglesFitThroughTheirPortableForm) {
    RECT target{10, 20, 110, 120};
    RECT source{0, 0, 40, 20};
    Rect fitted = ToRect(target);
    FitRect(fitted, ToRect(source), {true, true});
    RECT back = ToRECT(fitted);
    EXPECT_EQ(back.left, 10);
    EXPECT_EQ(back.top, 45);
    EXPECT_EQ(back.right, 110);
    EXPECT_EQ(back.bottom, 95);
}

TEST(DialogItems, NumbersInAControl) {
    HWND parent = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(parent, nullptr);
    const int id = 100;
    HWND edit = CreateWindowA("EDIT", "", WS_CHILD, 0, 0, 80, 20, parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(edit, nullptr);

    EXPECT_TRUE(SetDlgItemLong(parent, id, -2147483647 - 1));
    char text[64];
    GetWindowTextA(edit, text, sizeof(text));
    EXPECT_STREQ(text, "-2147483648");
    EXPECT_EQ(GetDlgItemLong(parent, id), -2147483647 - 1);

    struct Case {
        const char* text;
        int32_t value;
    };
    const Case cases[] = {{"  42abc", 42}, {"+7", 7}, {"0x800", 0}, {"", 0}, {"x1", 0}};
    for (const Case& c : cases) {
        SetWindowTextA(edit, c.text);
        EXPECT_EQ(GetDlgItemLong(parent, id), c.value) << c.text;
    }
    // Only the first 31 characters are read.
    SetWindowTextA(edit, (std::string(30, '0') + "12").c_str());
    EXPECT_EQ(GetDlgItemLong(parent, id), 1);
    EXPECT_FALSE(SetDlgItemLong(parent, id + 1, 5));  // no such control
    DestroyWindow(parent);
}

namespace {

class LogFontTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::string file = dir / "font.ini";
};

LOGFONTA SampleFont() {
    LOGFONTA font{};
    font.lfHeight = -13;
    font.lfWidth = 7;
    font.lfEscapement = 900;
    font.lfOrientation = 450;
    font.lfWeight = FW_BOLD;
    font.lfItalic = 1;
    font.lfUnderline = 0;
    font.lfStrikeOut = 1;
    font.lfCharSet = 255;
    font.lfOutPrecision = 3;
    font.lfClipPrecision = 2;
    font.lfQuality = 5;
    font.lfPitchAndFamily = 0x31;
    std::strcpy(font.lfFaceName, "Courier New");
    return font;
}

}  // namespace

TEST_F(LogFontTest, WritesEveryFieldAndReadsItBack) {
    LOGFONTA font = SampleFont();
    WriteLogFont(font, "font", file.c_str());
    char value[64];
    GetPrivateProfileStringA("font", "italic", "", value, sizeof(value), file.c_str());
    EXPECT_STREQ(value, "1");
    GetPrivateProfileStringA("font", "charset", "", value, sizeof(value), file.c_str());
    EXPECT_STREQ(value, "255");  // an 8-bit field is 0 to 255, never -1
    GetPrivateProfileStringA("font", "height", "", value, sizeof(value), file.c_str());
    EXPECT_STREQ(value, "-13");

    LOGFONTA back{};
    ReadLogFont(back, "font", file.c_str());
    EXPECT_EQ(std::memcmp(&back, &font, sizeof(font)), 0);
}

TEST_F(LogFontTest, MissingKeysLeaveTheirFields) {
    dir.Write("font.ini", "[font]\nweight=700\n");
    LOGFONTA font = SampleFont();
    font.lfWeight = FW_NORMAL;
    LOGFONTA expected = font;
    expected.lfWeight = 700;
    ReadLogFont(font, "font", file.c_str());
    EXPECT_EQ(std::memcmp(&font, &expected, sizeof(font)), 0);
}

TEST_F(LogFontTest, LongFaceNameIsCutTo31) {
    dir.Write("font.ini", "[font]\nface=" + std::string(40, 'F') + "\ncharset=511\n");
    LOGFONTA font = SampleFont();
    ReadLogFont(font, "font", file.c_str());
    EXPECT_EQ(std::string(font.lfFaceName), std::string(31, 'F'));
    EXPECT_EQ(font.lfCharSet, 255);  // the low 8 bits of 511
}
