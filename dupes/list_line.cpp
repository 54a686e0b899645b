/*
 * Turns duplicate-list entries into text lines and back, keeping no state between calls.
 * AppendListLine cuts both texts, asks ShortFormReadsBack and LongFormReadsBack whether a plain
 * form would survive reading, and otherwise escapes both texts. ParseListLine only splits a line
 * into views, which last no longer than the caller's line, and DecodeListText later undoes the
 * escapes. The two checks mirror the parser's trimming and splitting, so a change on one side
 * needs its match on the other.
 */
#include "dupes/list_line.h"

#include <charconv>

namespace {

constexpr std::string_view Separator = " ## ";
constexpr std::string_view EscapedMark = " %";
constexpr std::string_view NaText = "n/a";
constexpr char HexDigits[] = "0123456789ABCDEF";

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsControl(char c) {
    // The cast keeps bytes from 0x80 up, negative where char is signed, from passing as control
    // characters.
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

std::string_view SkipSpace(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && IsSpace(s[i])) {
        ++i;
    }
    return s.substr(i);
}

std::string_view TrimEnd(std::string_view s) {
    while (!s.empty() && IsSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Decimal digits wrapping on 32 bits, as the files have always been read.
uint32_t TakeDigits(std::string_view& s) {
    uint32_t value = 0;
    std::size_t i = 0;
    while (i < s.size() && IsDigit(s[i])) {
        value = value * 10u + static_cast<uint32_t>(s[i] - '0');
        ++i;
    }
    s.remove_prefix(i);
    return value;
}

// Blanks, an optional sign and digits; whatever follows the digits is left in s.
int32_t TakeLineCount(std::string_view& s) {
    s = SkipSpace(s);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    const uint32_t value = TakeDigits(s);
    // Negating in unsigned arithmetic stays defined for any digits: "-1" gives 0u - 1, which casts
    // to -1.
    return static_cast<int32_t>(negative ? 0u - value : value);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool HasControl(std::string_view text) {
    for (char c : text) {
        if (IsControl(c)) {
            return true;
        }
    }
    return false;
}

// A text in the middle of a long-form line reads back as itself unless it holds the
// separator or ends in the start of one (" ##" then " ## " finds the separator early).
bool SplitsCleanly(std::string_view text) {
    return text.find(Separator) == std::string_view::npos &&
           !(text.size() >= 3 && text.substr(text.size() - 3) == " ##");
}

bool ShortFormReadsBack(std::string_view key) {
    // The parser trims the line's end and skips the blanks after the stamp, so a blank at either
    // edge of the key would be lost; a separator inside would turn the key's first part into a
    // poster.
    return !key.empty() && !IsSpace(key.front()) && !IsSpace(key.back()) && !HasControl(key) &&
           key.find(Separator) == std::string_view::npos;
}

// The poster comes right after the blanks that follow the stamp, so it must not start
// with one (nor be empty, which would let the separator's space count as such a blank).
bool LongFormReadsBack(std::string_view poster, std::string_view key) {
    return !poster.empty() && !IsSpace(poster.front()) && !HasControl(poster) && !HasControl(key) &&
           SplitsCleanly(poster) && SplitsCleanly(key);
}

void AppendNumber(std::string& out, int32_t value) {
    // The longest value, -2147483648, takes 11 characters, so to_chars has room and its error code
    // needs no check.
    char digits[16];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void AppendEscaped(std::string& out, std::string_view text) {
    if (text.empty()) {
        out += "%00";
        return;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Inner spaces stay readable, and with each '#' escaped no separator can form: " C# 1"
        // becomes "%20C%23 1".
        const bool edge = (i == 0 || i + 1 == text.size()) && c == ' ';
        if (c == '%' || c == '#' || IsControl(c) || edge) {
            const unsigned char u = static_cast<unsigned char>(c);
            out += '%';
            out += HexDigits[u >> 4];
            out += HexDigits[u & 15];
        } else {
            out += c;
        }
    }
}

std::string_view Cut(const char* text) {
    return std::string_view(text).substr(0, MaxListText);
}

}  // namespace

bool ParseListLine(std::string_view line, ListLine& Out) {
    std::string_view rest = SkipSpace(TrimEnd(line));
    Out = ListLine{};
    // No digit at the front gives 0, and a value that reaches the sign bit turns negative; both
    // are refused below. 4294967313 wraps to 17 and is accepted.
    Out.stamp = static_cast<int32_t>(TakeDigits(rest));
    rest = SkipSpace(rest);
    if (Out.stamp <= 0 || rest.empty()) {
        return false;
    }
    Out.key = rest;
    const std::size_t first = rest.find(Separator);
    if (first == std::string_view::npos) {
        return true;
    }
    Out.hasPoster = true;
    Out.poster = rest.substr(0, first);
    Out.key = rest.substr(first + Separator.size());
    const std::size_t second = Out.key.find(Separator);
    if (second != std::string_view::npos) {
        // Taken before the key is shortened, as it is a part of the same view. For "Subj ## 120 %"
        // count starts as "120 %" and TakeLineCount leaves " %", the mark. With only one
        // separator, lines stays -1.
        std::string_view count = Out.key.substr(second + Separator.size());
        Out.key = Out.key.substr(0, second);
        Out.lines = TakeLineCount(count);
        Out.escaped = count == EscapedMark;
    }
    return true;
}

void DecodeListText(std::string_view field, std::string& Out) {
    Out.clear();
    for (std::size_t i = 0; i < field.size() && Out.size() < MaxListText; ++i) {
        char c = field[i];
        // A '%' without two hex digits after it stands for itself, so "5%" and "%zz" come through
        // unchanged.
        if (c == '%' && i + 2 < field.size() && HexValue(field[i + 1]) >= 0 &&
            HexValue(field[i + 2]) >= 0) {
            c = static_cast<char>(HexValue(field[i + 1]) * 16 + HexValue(field[i + 2]));
            i += 2;
        }
        if (c == '\0') {
            break;
        }
        Out += c;
    }
}

void AppendListLine(std::string& out, int32_t stamp, const char* poster, const char* key,
                    int32_t lines) {
    const std::string_view keyText = Cut(key);
    const std::string_view posterText = poster != nullptr ? Cut(poster) : NaText;
    AppendNumber(out, stamp);
    out += ' ';
    // A null poster with a line count, or with a key the short form can't carry, is written as
    // "n/a".
    if (poster == nullptr && lines == -1 && ShortFormReadsBack(keyText)) {
        out += keyText;
    } else if (LongFormReadsBack(posterText, keyText)) {
        out += posterText;
        out += Separator;
        out += keyText;
        out += Separator;
        AppendNumber(out, lines);
    } else {
        AppendEscaped(out, posterText);
        out += Separator;
        AppendEscaped(out, keyText);
        out += Separator;
        AppendNumber(out, lines);
        out += EscapedMark;
    }
    out += "\r\n";
}
