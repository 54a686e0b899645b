/*
 * Decides whether a certificate's names cover the host a link wants, and writes addresses and
 * names as text for messages. The wanted text is first tried as an IP address; if it parses, its
 * bytes are compared with the certificate's addresses, otherwise it goes through the DNS pattern
 * rule. The parsers are strict and give none for malformed text, which is then treated as a DNS
 * name. The functions keep no state, so they can be called in any order.
 */
#include "redis/tls_names.h"
#include "util/unsigned_decimal.h"

#include <algorithm>
#include <cstdio>

namespace {

// Folds ASCII letters only and ignores the locale; other bytes pass unchanged.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameText(std::string_view a, std::string_view b) {
    // The size test must come first: std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

// Drops one dot at most, so "example.org." equals "example.org" but a doubled final dot still
// differs.
std::string_view WithoutFinalDot(std::string_view name) {
    if (!name.empty() && name.back() == '.') {
        name.remove_suffix(1);
    }
    return name;
}

std::optional<uint8_t> DecimalPart(std::string_view part) {
    // The limit of 255 is what makes the cast to one byte below lossless.
    const std::optional<uint64_t> value = ParseUnsignedDecimal(part, 255, LeadingZeros::Refused);
    return value ? std::optional<uint8_t>(static_cast<uint8_t>(*value)) : std::nullopt;
}

std::optional<IpAddressBytes> ParseIpv4(std::string_view text) {
    IpAddressBytes bytes;
    for (;;) {
        const std::size_t dot = text.find('.');
        const std::optional<uint8_t> part = DecimalPart(text.substr(0, dot));
        // Checked before the push, so a fifth part is refused here, while too few parts are caught
        // by the size test at the end: "1.2.3.4.5" fails in round five, "1.2.3" after the loop.
        if (!part || bytes.size() == 4) {
            return std::nullopt;
        }
        bytes.push_back(*part);
        if (dot == std::string_view::npos) {
            break;
        }
        text.remove_prefix(dot + 1);
    }
    return bytes.size() == 4 ? std::optional<IpAddressBytes>(bytes) : std::nullopt;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = Lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The 16-bit groups of one side of "::" (the last may be a dotted IPv4 address when
// tailAllowed), or none.
std::optional<std::vector<uint16_t>> Groups(std::string_view text, bool tailAllowed) {
    std::vector<uint16_t> groups;
    // Empty text is valid and gives no groups: it is the side of "::" that has nothing, as the
    // left side of "::1".
    if (text.empty()) {
        return groups;
    }
    for (;;) {
        const std::size_t colon = text.find(':');
        const std::string_view part = text.substr(0, colon);
        if (colon == std::string_view::npos && tailAllowed &&
            part.find('.') != std::string_view::npos) {
            const std::optional<IpAddressBytes> v4 = ParseIpv4(part);
            if (!v4) {
                return std::nullopt;
            }
            groups.push_back(static_cast<uint16_t>(((*v4)[0] << 8) | (*v4)[1]));
            groups.push_back(static_cast<uint16_t>(((*v4)[2] << 8) | (*v4)[3]));
            return groups;
        }
        // An empty part comes from a stray single colon, as in "1:" or ":1". At most four digits
        // are let through, so the 16-bit value below cannot overflow.
        if (part.empty() || part.size() > 4 || groups.size() >= 8) {
            return std::nullopt;
        }
        uint16_t value = 0;
        for (char c : part) {
            const int digit = HexDigit(c);
            if (digit < 0) {
                return std::nullopt;
            }
            value = static_cast<uint16_t>((value << 4) | digit);
        }
        groups.push_back(value);
        if (colon == std::string_view::npos) {
            return groups;
        }
        text.remove_prefix(colon + 1);
    }
}

std::optional<IpAddressBytes> ParseIpv6(std::string_view text) {
    const std::size_t gap = text.find("::");
    std::vector<uint16_t> groups;
    if (gap == std::string_view::npos) {
        std::optional<std::vector<uint16_t>> all = Groups(text, true);
        if (!all || all->size() != 8) {
            return std::nullopt;
        }
        groups = *all;
    } else {
        // Searching from gap + 1 instead of gap + 2 also catches ":::", where the second pair
        // overlaps the first.
        if (text.find("::", gap + 1) != std::string_view::npos) {
            return std::nullopt;
        }
        // The left side may not end in a dotted address, since that form is allowed only at the
        // very end of the text.
        std::optional<std::vector<uint16_t>> head = Groups(text.substr(0, gap), false);
        std::optional<std::vector<uint16_t>> tail = Groups(text.substr(gap + 2), true);
        // At most seven written groups, so "::" stands for at least one group of zeros.
        if (!head || !tail || head->size() + tail->size() > 7) {
            return std::nullopt;
        }
        groups = *head;
        // Zeros fill the middle up to where the tail begins. For "::1" the head is empty and the
        // tail has one group: seven zeros, then 1, make eight.
        groups.resize(8 - tail->size(), 0);
        groups.insert(groups.end(), tail->begin(), tail->end());
    }
    // High byte first, the network order, so the result can be compared byte for byte with a
    // certificate's address.
    IpAddressBytes bytes;
    for (uint16_t g : groups) {
        bytes.push_back(static_cast<uint8_t>(g >> 8));
        bytes.push_back(static_cast<uint8_t>(g & 0xFF));
    }
    return bytes;
}

}  // namespace

std::optional<IpAddressBytes> ParseIpAddress(std::string_view text) {
    // A colon cannot occur in dotted IPv4, so it alone picks the parser.
    if (text.find(':') != std::string_view::npos) {
        return ParseIpv6(text);
    }
    return ParseIpv4(text);
}

std::string IpAddressText(const IpAddressBytes& address) {
    char part[8];
    std::string text;
    if (address.size() == 4) {
        for (std::size_t i = 0; i < 4; ++i) {
            std::snprintf(part, sizeof part, i == 0 ? "%u" : ".%u", address[i]);
            text += part;
        }
        return text;
    }
    // Groups are written without leading zeros and without shortening to "::", so ::1 reads
    // 0:0:0:0:0:0:0:1. The longest piece, ":ffff", fits part with its terminator. An address of 0
    // or 1 bytes makes no pair and gets the fallback text below.
    for (std::size_t i = 0; i + 1 < address.size(); i += 2) {
        std::snprintf(part, sizeof part, i == 0 ? "%x" : ":%x", (address[i] << 8) | address[i + 1]);
        text += part;
    }
    return text.empty() ? "(an address of " + std::to_string(address.size()) + " bytes)" : text;
}

bool DnsNameMatches(std::string_view pattern, std::string_view name) {
    pattern = WithoutFinalDot(pattern);
    name = WithoutFinalDot(name);
    // A name that is an address matches no pattern, so "*.0.0.1" cannot cover 10.0.0.1.
    if (pattern.empty() || name.empty() || ParseIpAddress(name)) {
        return false;
    }
    // Without a leading "*." the match is of the whole text, and a "*" anywhere else, as in
    // "w*.example.org", refuses the pattern.
    if (pattern.substr(0, 2) != "*.") {
        return pattern.find('*') == std::string_view::npos && SameText(pattern, name);
    }
    const std::string_view rest = pattern.substr(1);  // ".example.org"
    // The wildcard's own label, then at least two labels: "*.org" would match too much.
    if (rest.find('*') != std::string_view::npos || std::count(rest.begin(), rest.end(), '.') < 2) {
        return false;
    }
    const std::size_t firstDot = name.find('.');
    return firstDot != std::string_view::npos && firstDot > 0 &&
           SameText(name.substr(firstDot), rest);
}

bool CertificateHoldsName(const CertificateNames& names, std::string_view wanted) {
    // An address is settled here, so a common name that spells the same address does not count.
    if (const std::optional<IpAddressBytes> address = ParseIpAddress(wanted)) {
        return std::find(names.ipAddresses.begin(), names.ipAddresses.end(), *address) !=
               names.ipAddresses.end();
    }
    // Addresses count too: a certificate listing only IP addresses still rules out its common
    // name.
    const bool anyAltName = !names.dnsNames.empty() || !names.ipAddresses.empty();
    if (!anyAltName) {
        return DnsNameMatches(names.commonName, wanted);
    }
    return std::any_of(names.dnsNames.begin(), names.dnsNames.end(),
                       [&](const std::string& pattern) { return DnsNameMatches(pattern, wanted); });
}

std::string CertificateNamesText(const CertificateNames& names) {
    constexpr std::size_t MaxNames = 10;
    constexpr std::size_t MaxChars = 100;
    std::vector<std::string> all;
    for (const std::string& dns : names.dnsNames) {
        all.push_back(dns);
    }
    for (const IpAddressBytes& ip : names.ipAddresses) {
        all.push_back(IpAddressText(ip));
    }
    if (all.empty() && !names.commonName.empty()) {
        all.push_back(names.commonName);
    }
    if (all.empty()) {
        return "no names";
    }
    std::string text;
    for (std::size_t i = 0; i < all.size() && i < MaxNames; ++i) {
        // The cut comes first, then control characters become "?", so a name with a line break
        // cannot split the message it is put in.
        std::string one = all[i].substr(0, MaxChars);
        for (char& c : one) {
            if (static_cast<unsigned char>(c) < ' ' || c == 0x7F) {
                c = '?';
            }
        }
        text += (i == 0 ? "" : ", ") + one;
    }
    // With 12 names the text lists 10 and ends in " and 2 more".
    if (all.size() > MaxNames) {
        text += " and " + std::to_string(all.size() - MaxNames) + " more";
    }
    return text;
}
