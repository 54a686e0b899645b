/*
 * Two tables pair a key with a member pointer into LOGFONTA, so reading and writing walk the same
 * fields under the same names; the face is handled apart, as text. Reading passes the font's
 * present values as defaults, so font must be filled in before ReadLogFont.
 */
#include "settings/log_font_win.h"

#include <cstdint>
#include <string>

#include "protocol/records.h"
#include "settings/profile_win.h"

namespace {

struct WideField {
    const char* key;
    LONG LOGFONTA::*field;
};
struct ByteField {
    const char* key;
    BYTE LOGFONTA::*field;
};

constexpr WideField WideFields[] = {
    {"height", &LOGFONTA::lfHeight},         {"width", &LOGFONTA::lfWidth},
    {"escapement", &LOGFONTA::lfEscapement}, {"orientation", &LOGFONTA::lfOrientation},
    {"weight", &LOGFONTA::lfWeight},
};
constexpr ByteField ByteFields[] = {
    {"italic", &LOGFONTA::lfItalic},        {"underline", &LOGFONTA::lfUnderline},
    {"strikeout", &LOGFONTA::lfStrikeOut},  {"charset", &LOGFONTA::lfCharSet},
    {"outprec", &LOGFONTA::lfOutPrecision}, {"clipprec", &LOGFONTA::lfClipPrecision},
    {"quality", &LOGFONTA::lfQuality},      {"pitch", &LOGFONTA::lfPitchAndFamily},
};
constexpr const char* FaceKey = "face";

}  // namespace

void ReadLogFont(LOGFONTA& font, const char* section, const char* fileName) {
    PrivateProfileStore store(fileName);
    for (const WideField& f : WideFields) {
        font.*f.field = store.ReadInt(section, f.key, font.*f.field);
    }
    for (const ByteField& f : ByteFields) {
        // The mask keeps the low 8 bits: a stored 256 becomes 0 and -1 becomes 255.
        font.*f.field = static_cast<BYTE>(store.ReadInt(section, f.key, font.*f.field) & 0xFF);
    }
    // The copy gives ReadText a zero-terminated default that does not lie in the field being
    // overwritten.
    std::string face(FieldText(font.lfFaceName));
    SetFieldText(font.lfFaceName,
                 store.ReadText(section, FaceKey, face.c_str(), sizeof(font.lfFaceName)));
}

void WriteLogFont(const LOGFONTA& font, const char* section, const char* fileName) {
    for (const WideField& f : WideFields) {
        WriteProfileLong(section, f.key, font.*f.field, fileName);
    }
    for (const ByteField& f : ByteFields) {
        // A BYTE widens to 0 to 255, so charset 255 is written as "255", never as "-1".
        WriteProfileLong(section, f.key, font.*f.field, fileName);
    }
    std::string face(FieldText(font.lfFaceName));
    WritePrivateProfileStringA(section, FaceKey, face.c_str(), fileName);
}
