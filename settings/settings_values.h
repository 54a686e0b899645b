// Every setting of the settings file other than the eleven duplicate settings (which
// dupes/dupe_settings.h holds): process-wide values named after their section and key,
// cfg::log::enabled being key enabled of section log. Each is defined with its default,
// which it keeps until the settings file is read. A boolean is on when non-zero.
//
// Naming rule: a key that is not a valid C++ name (a keyword, or one that starts with a
// digit) takes the prefix key_: disconnect.delete is cfg::disconnect::key_delete,
// browse.else is cfg::browse::key_else, fbbs.83 is cfg::fbbs::key_83.
// An array section (its keys are slot numbers 0, 1, ...) is one array named after the
// section: slot 15 of section color is cfg::color[15].
//
// The coordinator only carries most of these for the Harvex program: it reads itself only
// the colour slots 15 to 19 of color and color_i.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// A Windows colour reference, 0x00BBGGRR.
using ColorRef = uint32_t;

inline constexpr std::size_t AuthNameSize = 128;       // at most 127 characters
inline constexpr std::size_t EncryptionKeySize = 128;  // at most 127 characters
inline constexpr std::size_t FbbsNameSize = 256;       // at most 255 characters

namespace cfg::misc {
inline int32_t viewer_enable = 1;
inline int32_t maintain_newsrc = 1;
inline int32_t loadxrefheaders = 0;
inline int32_t maxxref = 999;
}  // namespace cfg::misc

namespace cfg::log {
inline int32_t enabled = 1;
inline int32_t subject = 1;
inline int32_t name = 1;
inline int32_t comments = 0;
inline int32_t toosmall = 0;
inline int32_t toobig = 0;
inline int32_t dupefile = 1;
inline int32_t dupesubject = 1;
inline int32_t mime = 0;
inline int32_t trim_old_logs = 1;
}  // namespace cfg::log

namespace cfg::miscpref {
inline int32_t minlines = 0;
inline int32_t pathexpand = 0;
inline int32_t caseconvert = 1;
inline int32_t maxlines = 16384;
inline int32_t nodatathresh = 512;
// Defaults to 1 on a screen less than 800 pixels wide, else 0 (decided when loading).
inline int32_t style = 0;
}  // namespace cfg::miscpref

namespace cfg::disconnect {
inline int32_t nodata = 1;
inline int32_t key_delete = 1;
inline int32_t dupefile = 1;
inline int32_t nomask = 1;
inline int32_t lockout_file = 1;
inline int32_t lockout_host = 1;
inline int32_t lockout_xref = 1;
}  // namespace cfg::disconnect

namespace cfg::auth {
inline char name[AuthNameSize] = "";
}  // namespace cfg::auth

namespace cfg::autosave {
inline int32_t pointers = 10;
inline int32_t everything = 100;
}  // namespace cfg::autosave

namespace cfg::encryption {
inline int32_t enable = 0;
// The plain key text. The file holds it scrambled under the installation's phrase; when
// no phrase is to be had it stays empty here and the stored text is left as it is.
inline char key[EncryptionKeySize] = "";
}  // namespace cfg::encryption

namespace cfg::fbbs {
inline int32_t format = 0;
inline int32_t key_83 = 1;
inline char name[FbbsNameSize] = "files.bbs";
}  // namespace cfg::fbbs

namespace cfg::browse {
inline int32_t sci = 0;
inline int32_t key_else = 0;
inline int32_t rec = 0;
inline int32_t comp = 0;
inline int32_t biz = 0;
inline int32_t alt = 1;
}  // namespace cfg::browse

namespace cfg::color_revision {
// Below 2 the loaded colours get slot 10 renewed; a load sets it to 2.
inline int32_t color_revision = 0;
}  // namespace cfg::color_revision

namespace cfg {
inline constexpr std::array<ColorRef, 20> DefaultColor = {
    0xC0C0C0, 0x0000D8, 0x006000, 0x0000FF, 0x006000, 0x004040, 0x404000,
    0x000000, 0x800080, 0x800080, 0x006000, 0x000000, 0x000000, 0x000000,
    0x000000, 0xC0C0C0, 0x006000, 0x004040, 0x404000, 0x000000};
inline constexpr std::array<ColorRef, 20> DefaultColorI = {
    0x800000, 0x0000FF, 0x00D800, 0x0000FF, 0x00D800, 0x00D8D8, 0xD8D800,
    0xFFFFFF, 0x000000, 0x000000, 0x00D800, 0x000000, 0x000000, 0x000000,
    0x000000, 0x800000, 0x00D800, 0x00D8D8, 0xD8D800, 0xFFFFFF};
inline constexpr std::array<ColorRef, 16> DefaultCustomColor = {
    0xC0C0C0, 0x0000D8, 0x006000, 0x004040, 0x404000, 0x000000, 0x0000FF, 0x00D800,
    0x00D8D8, 0xD8D800, 0xFFFFFF, 0x800080, 0x000000, 0x800000, 0x000000, 0x000000};

inline std::array<int32_t, 6> header_column_width = {75, 75, 75, 75, 75, 75};
// Slots 15 to 19 draw the rows of the list viewer: 15 the background, 16 to 19 the text
// of the four columns; color for rows not selected, color_i for the selected row.
inline std::array<ColorRef, 20> color = DefaultColor;
inline std::array<ColorRef, 20> color_i = DefaultColorI;
inline std::array<ColorRef, 16> custom_color = DefaultCustomColor;
}  // namespace cfg
