// A font description (LOGFONT) kept in one section of a profile file, a key per field:
// height, width, escapement, orientation, weight, italic, underline, strikeout, charset,
// outprec, clipprec, quality, pitch and face.
#pragma once

#include "util/win32.h"

// Reads every field of font from the section; a missing key leaves its field as it was.
// A face name is cut to 31 characters.
void ReadLogFont(LOGFONTA& font, const char* section, const char* fileName);

// Writes every field of font into the section; an 8-bit field as 0 to 255.
void WriteLogFont(const LOGFONTA& font, const char* section, const char* fileName);
