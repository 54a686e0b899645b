// The name rule of a server's certificate: whether the certificate holds the name the
// link wants. A wanted name that is an IP address (IPv4 dotted, or IPv6 text) matches
// only the certificate's IP addresses, byte for byte; any other name matches its DNS
// names, without regard to case or a final dot, where a "*" that is the whole leftmost
// label of a certificate's name stands for exactly one label (never for an address, and
// not in a name of fewer than three labels). The common name counts only when the
// certificate has no subjectAltName names at all, as older certificates had none.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An IP address as its bytes: 4 for IPv4, 16 for IPv6.
using IpAddressBytes = std::vector<uint8_t>;

// The names a certificate holds, as its subjectAltName and subject give them.
struct CertificateNames {
    std::vector<std::string> dnsNames;
    std::vector<IpAddressBytes> ipAddresses;
    std::string commonName;
};

// The address the text writes (dotted IPv4 of four decimal parts of 0 to 255, or IPv6
// with at most one "::" and an optional dotted IPv4 tail), or none for any other text.
std::optional<IpAddressBytes> ParseIpAddress(std::string_view text);

// The address as text: dotted for IPv4, eight groups of hexadecimal for IPv6.
std::string IpAddressText(const IpAddressBytes& address);

// Whether the certificate's DNS name (pattern, maybe with a wildcard) matches name.
bool DnsNameMatches(std::string_view pattern, std::string_view name);

// Whether the certificate holds wanted (a DNS name or an IP address).
bool CertificateHoldsName(const CertificateNames& names, std::string_view wanted);

// The names for a message: its DNS names and addresses, comma-separated, at most 10 and
// each cut at 100 characters (a server's certificate is outside input); "no names" when
// it has none.
std::string CertificateNamesText(const CertificateNames& names);
