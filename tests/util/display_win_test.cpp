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

namespace {

// What the screens the tests run on measure, known in advance. The dialog base units and
// the stock fixed font follow the fonts of the Wine prefix: Wine's own when they were put
// into it, the host's stand-ins (DejaVu) when it has none, as the test prefix has today.
struct KnownScreen {
    const char* fonts;
    int32_t baseX;  // dialog base units: average width and height of the system font
    int32_t baseY;
    int32_t fixedHeight;  // the stock ANSI fixed font: tmHeight and the width of "W"
    int32_t fixedWidth;
};
constexpr KnownScreen KnownScreens[] = {
    {"Wine's own fonts", 8, 16, 13, 8},
    {"the host's stand-in fonts", 9, 16, 11, 6},
};
constexpr std::size_t ScreenCount = sizeof KnownScreens / sizeof KnownScreens[0];

// The index of this screen in KnownScreens, or ScreenCount with a failure saying what the
// screen measures, so that a new kind of prefix can be added above.
std::size_t ThisScreen() {
    const LONG base = GetDialogBaseUnits();
    for (std::size_t i = 0; i < ScreenCount; ++i) {
        if (LOWORD(base) == KnownScreens[i].baseX && HIWORD(base) == KnownScreens[i].baseY) {
            return i;
        }
    }
    ADD_FAILURE() << "dialog base units " << LOWORD(base) << " x " << HIWORD(base)
                  << " are not those of a known test screen";
    return ScreenCount;
}

}  // namespace

TEST(Display, TextWidthAndFontHeight) {
    const std::size_t screen = ThisScreen();
    ASSERT_LT(screen, ScreenCount);
    const KnownScreen& known = KnownScreens[screen];
    HFONT font = static_cast<HFONT>(GetStockObject(ANSI_FIXED_FONT));
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    const int32_t one = TextWidth(dc, "W");
    const int32_t four = TextWidth(dc, "WWWW");
    const int32_t none = TextWidth(dc, "");
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(one, known.fixedWidth) << known.fonts;
    EXPECT_EQ(four, 4 * known.fixedWidth) << "a fixed font";
    EXPECT_EQ(none, 0);
    EXPECT_EQ(FontHeight(font), known.fixedHeight) << known.fonts;
}

TEST(Display, PaletteOnlyAtEightBitsOrLess) {
    // The tests run on a true-colour screen (Xvfb at 24 bits): no palette.
    HDC dc = GetDC(nullptr);
    const int bits = GetDeviceCaps(dc, BITSPIXEL);
    ReleaseDC(nullptr, dc);
    ASSERT_GT(bits, 8) << "not the true-colour screen the tests expect";
    EXPECT_FALSE(IsPaletteDisplay());
}

TEST(Display, DialogUnitsFollowTheBaseUnits) {
    const std::size_t screen = ThisScreen();
    ASSERT_LT(screen, ScreenCount);
    // Across, a base unit spans 4 dialog units; down, 8; both truncate toward zero.
    struct Case {
        const char* what;
        int32_t (*convert)(int32_t);
        int32_t from;
        int32_t expected[ScreenCount];  // for each of KnownScreens
    };
    const Case cases[] = {
        {"DluToPixelsX", DluToPixelsX, 4, {8, 9}},    {"DluToPixelsX", DluToPixelsX, 10, {20, 22}},
        {"DluToPixelsX", DluToPixelsX, 3, {6, 6}},    {"DluToPixelsX", DluToPixelsX, -3, {-6, -6}},
        {"DluToPixelsX", DluToPixelsX, 0, {0, 0}},    {"DluToPixelsY", DluToPixelsY, 8, {16, 16}},
        {"DluToPixelsY", DluToPixelsY, 3, {6, 6}},    {"DluToPixelsY", DluToPixelsY, 1, {2, 2}},
        {"PixelsToDluX", PixelsToDluX, 9, {4, 4}},    {"PixelsToDluX", PixelsToDluX, 8, {4, 3}},
        {"PixelsToDluX", PixelsToDluX, 7, {3, 3}},    {"PixelsToDluX", PixelsToDluX, -8, {-4, -3}},
        {"PixelsToDluX", PixelsToDluX, -9, {-4, -4}}, {"PixelsToDluY", PixelsToDluY, 16, {8, 8}},
        {"PixelsToDluY", PixelsToDluY, 15, {7, 7}},   {"PixelsToDluY", PixelsToDluY, -15, {-7, -7}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.convert(c.from), c.expected[screen])
            << c.what << "(" << c.from << ") with " << KnownScreens[screen].fonts;
    }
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
