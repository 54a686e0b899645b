// The portable rules of the link over TLS: which names a server's certificate holds for
// the link, what each refusal says, and the record framing's bounds.
#include <gtest/gtest.h>

#include <string>

#include "redis/tls_names.h"
#include "redis/tls_record.h"
#include "redis/tls_refusal.h"

namespace {

// Gives the bytes in the order they are written, so V4(10, 0, 0, 7) is 10.0.0.7.
IpAddressBytes V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return {a, b, c, d};
}

// Builds a record as it travels: type, version bytes 3 and 3, the body length in two bytes with
// the high one first, then the body. "abc" gives 00 03 as its length and 8 bytes in all. A body
// has to stay under 65536 bytes, or the length no longer fits.
std::string Record(uint8_t type, std::string_view body) {
    std::string r;
    r.push_back(static_cast<char>(type));
    r.push_back(3);
    r.push_back(3);
    r.push_back(static_cast<char>(body.size() >> 8));
    r.push_back(static_cast<char>(body.size() & 0xFF));
    r.append(body);
    return r;
}

// Builds a handshake message: type, a length of three bytes with the highest first, then filler. A
// length of 900 is written as 00 03 84, and the message takes 904 bytes.
std::string HandshakeMessage(uint8_t type, std::size_t length) {
    std::string m;
    m.push_back(static_cast<char>(type));
    m.push_back(static_cast<char>(length >> 16));
    m.push_back(static_cast<char>((length >> 8) & 0xFF));
    m.push_back(static_cast<char>(length & 0xFF));
    m.append(length, 'x');
    return m;
}

}  // namespace

TEST(TlsNames, AddressesAreReadStrictly) {
    struct Case {
        const char* text;
        bool address;
        const char* shown;  // IpAddressText of what was read
    };
    const Case cases[] = {
        {"127.0.0.1", true, "127.0.0.1"},
        {"10.255.0.9", true, "10.255.0.9"},
        {"::1", true, "0:0:0:0:0:0:0:1"},
        {"fe80::1:2", true, "fe80:0:0:0:0:0:1:2"},
        {"2001:DB8:0:0:0:0:0:1", true, "2001:db8:0:0:0:0:0:1"},
        {"::ffff:192.168.1.10", true, "0:0:0:0:0:ffff:c0a8:10a"},
        {"::", true, "0:0:0:0:0:0:0:0"},
        {"256.0.0.1", false, ""},
        {"1.2.3", false, ""},
        {"1.2.3.4.5", false, ""},
        {"01.2.3.4", false, ""},
        {"1.2.3.", false, ""},
        {"1::2::3", false, ""},
        {"1:2:3:4:5:6:7:8:9", false, ""},
        {"12345::", false, ""},
        {"redis.lan", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        const std::optional<IpAddressBytes> read = ParseIpAddress(c.text);
        // Stops on a mismatch; below, the value is read only when there is one.
        ASSERT_EQ(read.has_value(), c.address) << c.text;
        if (read) {
            EXPECT_EQ(IpAddressText(*read), c.shown) << c.text;
        }
    }
}

TEST(TlsNames, DnsNamesMatchWithoutCaseAndAWildcardStandsForOneLabel) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // A wildcard has to be the whole first label, stands for exactly one non-empty label and needs
    // at least two labels after it, so "*.lan" matches nothing. One dot at the end of either side
    // is ignored. Two empty names do not match, though they are equal.
    const Case cases[] = {
        {"redis.office.lan", "redis.office.lan", true},
        {"Redis.Office.LAN", "redis.office.lan", true},
        {"redis.office.lan.", "redis.office.lan", true},
        {"redis.office.lan", "redis.office.lan.", true},
        {"*.office.lan", "redis.office.lan", true},
        {"*.office.lan", "a.b.office.lan", false},
        {"*.office.lan", "office.lan", false},
        {"*.office.lan", ".office.lan", false},
        {"*.lan", "office.lan", false},
        {"r*.office.lan", "redis.office.lan", false},
        {"redis.*.lan", "redis.office.lan", false},
        {"*.*.lan", "a.b.lan", false},
        {"*.0.0.1", "127.0.0.1", false},
        {"127.0.0.1", "127.0.0.1", false},  // an address is never a DNS name
        {"redis.office.lan", "redis.office.la", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DnsNameMatches(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
    }
}

TEST(TlsNames, TheWantedNameIsLookedForAmongItsOwnKind) {
    CertificateNames names;
    names.dnsNames = {"redis.office.lan", "*.cache.office.lan"};
    // The dereference relies on the literal being a valid address, which the strict reading
    // accepts.
    names.ipAddresses = {V4(10, 0, 0, 7), *ParseIpAddress("fe80::7")};
    names.commonName = "legacy.office.lan";
    struct Case {
        const char* wanted;
        bool held;
    };
    const Case cases[] = {
        {"redis.office.lan", true}, {"east.cache.office.lan", true},
        {"10.0.0.7", true},         {"fe80:0::7", true},
        {"10.0.0.8", false},        {"legacy.office.lan", false},
        {"office.lan", false},      {"7.0.0.10", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CertificateHoldsName(names, c.wanted), c.held) << c.wanted;
    }
    // Only a certificate without any subjectAltName name falls back on its common name,
    // and never for an address.
    CertificateNames old;
    old.commonName = "legacy.office.lan";
    EXPECT_TRUE(CertificateHoldsName(old, "legacy.office.lan"));
    // The text is equal, but an address counts only when it stands among the certificate's IP
    // addresses.
    old.commonName = "10.0.0.7";
    EXPECT_FALSE(CertificateHoldsName(old, "10.0.0.7"));
    CertificateNames addressOnly;
    // A single IP address among the names is enough to rule out the common name, even when a DNS
    // name is wanted.
    addressOnly.ipAddresses = {V4(10, 0, 0, 7)};
    addressOnly.commonName = "legacy.office.lan";
    EXPECT_FALSE(CertificateHoldsName(addressOnly, "legacy.office.lan"));
}

TEST(TlsNames, TheNamesForAMessageAreBoundedAndPrintable) {
    CertificateNames names;
    EXPECT_EQ(CertificateNamesText(names), "no names");
    names.commonName = "only.cn";
    EXPECT_EQ(CertificateNamesText(names), "only.cn");
    // As soon as there are other names, the common name is left out of the text. CR and LF each
    // become a question mark, so a certificate cannot break the line of a message or log.
    names.dnsNames = {"a.lan", std::string("bad\r\nname")};
    names.ipAddresses = {V4(127, 0, 0, 1)};
    EXPECT_EQ(CertificateNamesText(names), "a.lan, bad??name, 127.0.0.1");
    // Gives 30 DNS names and the one address kept from above, 31 in all. Ten are shown, which
    // leaves the 21 of "and 21 more".
    names.dnsNames.assign(30, std::string(500, 'n'));
    const std::string text = CertificateNamesText(names);
    // Allows 1060 characters: about 100 with a separator for each of the ten names and 40 for the
    // ending. Uncut names of 500 characters would go far past it.
    EXPECT_LT(text.size(), 10 * 102 + 40u);
    EXPECT_NE(text.find("and 21 more"), std::string::npos) << text;
}

TEST(TlsRefusals, EachSaysItsCauseInTheUsersWords) {
    struct Case {
        TlsRefusal refusal;
        std::vector<std::string> says;
    };
    // Sets only the kind and leaves the other fields at their defaults. That is why OtherCa gives
    // two texts below: with a CA file it names the file, without one it speaks of the system's
    // trust.
    auto with = [](TlsRefusalKind kind) {
        TlsRefusal r;
        r.kind = kind;
        return r;
    };
    TlsRefusal otherCa = with(TlsRefusalKind::OtherCa);
    otherCa.caFile = "C:\\certs\\office-ca.pem";
    TlsRefusal expired = with(TlsRefusalKind::Expired);
    // Month and day are padded to two digits, giving "2020-01-02".
    expired.date = TlsDateText(2020, 1, 2);
    TlsRefusal name = with(TlsRefusalKind::NameNotHeld);
    name.wanted = "127.0.0.1";
    name.names = "elsewhere.example, 10.9.9.9";
    TlsRefusal pfx = with(TlsRefusalKind::PfxUnreadable);
    pfx.file = "coord.pfx";
    pfx.detail = "a wrong password, or a damaged PFX file";
    const Case cases[] = {
        {otherCa, {"not signed by the CA of C:\\certs\\office-ca.pem", "another CA"}},
        {with(TlsRefusalKind::OtherCa), {"not signed by a CA this system trusts", "tls_ca_file"}},
        {expired, {"expired", "2020-01-02"}},
        {name, {"does not name 127.0.0.1", "elsewhere.example, 10.9.9.9"}},
        {with(TlsRefusalKind::NotTls), {"does not speak TLS"}},
        {with(TlsRefusalKind::TlsOnly), {"speaks TLS only"}},
        {with(TlsRefusalKind::ClientCertAsked), {"asks for a client certificate", "none is set"}},
        {pfx, {"coord.pfx could not be read", "wrong password"}},
    };
    for (const Case& c : cases) {
        const std::string text = TlsRefusalText(c.refusal);
        for (const std::string& part : c.says) {
            EXPECT_NE(text.find(part), std::string::npos) << text;
        }
        // Without a full stop at the end, the text can be set inside a longer message. The test
        // for empty comes first because back() needs at least one character.
        EXPECT_FALSE(text.empty() || text.back() == '.') << text;
    }
}

TEST(TlsRecords, TheFramingTakesWholeRecordsWithinTheBoundsOnly) {
    struct Case {
        std::string bytes;
        TlsFrame frame;
        std::size_t size;
    };
    const std::string largest = Record(23, std::string(TlsMaxRecordBody, 'x'));
    // Takes a small record and raises only its length field, bytes 3 and 4, to one past the bound.
    // Its body is far from complete, so Malformed here shows that the header alone decides and the
    // reader does not wait for bytes it would refuse.
    std::string tooLarge = Record(23, "x");
    tooLarge[3] = static_cast<char>((TlsMaxRecordBody + 1) >> 8);
    tooLarge[4] = static_cast<char>((TlsMaxRecordBody + 1) & 0xFF);
    // A complete "abc" record has 5 + 3 = 8 bytes, and a first byte of the next record does not
    // change that size. Two bytes are enough to refuse "\x16\x02", whose version does not begin
    // with 3. Plain Redis replies fail on their first byte.
    const Case cases[] = {
        {"", TlsFrame::NeedMore, 0},
        {Record(22, "abc").substr(0, 4), TlsFrame::NeedMore, 0},
        {Record(22, "abc").substr(0, 7), TlsFrame::NeedMore, 0},
        {Record(22, "abc"), TlsFrame::Record, 8},
        {Record(22, "abc") + "\x17", TlsFrame::Record, 8},
        {largest, TlsFrame::Record, TlsMaxRecordBytes},
        {tooLarge, TlsFrame::Malformed, 0},
        {Record(23, ""), TlsFrame::Malformed, 0},
        {Record(19, "abc"), TlsFrame::Malformed, 0},
        {Record(25, "abc"), TlsFrame::Malformed, 0},
        {"-ERR wrong", TlsFrame::Malformed, 0},
        {"\x16\x02", TlsFrame::Malformed, 0},
        {"+PONG\r\n", TlsFrame::Malformed, 0},
    };
    for (const Case& c : cases) {
        std::size_t size = 0;
        EXPECT_EQ(FrameTlsRecord(c.bytes, size), c.frame) << c.bytes.size();
        // The size means something only for a whole record, so the other outcomes do not check it.
        if (c.frame == TlsFrame::Record) {
            EXPECT_EQ(size, c.size);
        }
    }
    // A server's first record may be an alert (21) or a handshake (22). Application data (23) is a
    // valid record but cannot open a connection, so it does not count as a start.
    EXPECT_TRUE(StartsLikeTls(Record(21, "\x02\x46")));
    EXPECT_TRUE(StartsLikeTls(Record(22, "abc")));
    EXPECT_FALSE(StartsLikeTls("-ERR Protocol error"));
    EXPECT_FALSE(StartsLikeTls(Record(23, "abc")));
}

TEST(TlsRecords, TheReaderHoldsNoMoreThanItsCapacity) {
    TlsRecordReader reader;
    const std::string largest = Record(23, std::string(TlsMaxRecordBody, 'x'));
    // Append takes what fits and returns how much that was, so the caller has to keep the rest.
    // Three of the largest records are more than the reader holds.
    EXPECT_EQ(reader.Append(largest + largest + largest), TlsRecordReader::Capacity);
    EXPECT_EQ(reader.Room(), 0u);
    std::string_view front;
    ASSERT_EQ(reader.Front(front), TlsFrame::Record);
    EXPECT_EQ(front.size(), TlsMaxRecordBytes);
    // Front only shows the record; Consume removes it and gives back its space, here exactly one
    // record of the largest size.
    reader.Consume(front.size());
    EXPECT_EQ(reader.Room(), TlsMaxRecordBytes);
    // A record torn anywhere waits for the rest, then comes whole.
    const std::string small = Record(23, "hello");
    // Stops one short of the full size, where nothing would be missing and the first Front would
    // already give a record.
    for (std::size_t cut = 0; cut < small.size(); ++cut) {
        TlsRecordReader torn;
        torn.Append(small.substr(0, cut));
        EXPECT_EQ(torn.Front(front), TlsFrame::NeedMore) << cut;
        torn.Append(small.substr(cut));
        ASSERT_EQ(torn.Front(front), TlsFrame::Record) << cut;
        EXPECT_EQ(front, small);
    }
}

TEST(TlsRecords, TheWatchSeesACertificateRequestAndAnAlertInTheClearOnly) {
    // The server's flight: a certificate request split over two records.
    const std::string flight = HandshakeMessage(2, 70) + HandshakeMessage(11, 900) +
                               HandshakeMessage(13, 40) + HandshakeMessage(14, 0);
    TlsHandshakeWatch watch;
    watch.See(Record(22, flight.substr(0, 1000)));
    EXPECT_FALSE(watch.CertificateRequested());
    watch.See(Record(22, flight.substr(1000)));
    EXPECT_TRUE(watch.CertificateRequested());
    // An alert is a level and a code: 2 is fatal and 0x28 is 40, a handshake failure. The length 2
    // is given explicitly, so exactly these two bytes become the body.
    watch.See(Record(21, std::string("\x02\x28", 2)));
    EXPECT_EQ(watch.Alert(), 40);

    // After the server's ChangeCipherSpec its records are encrypted: nothing is read.
    TlsHandshakeWatch later;
    later.See(Record(22, HandshakeMessage(2, 70)));
    // Type 20 is the ChangeCipherSpec. The request and the alert after it are well formed on
    // purpose: they would be reported if the watch still read them.
    later.See(Record(20, "\x01"));
    later.See(Record(22, HandshakeMessage(13, 4)));
    later.See(Record(21, std::string("\x02\x30", 2)));
    EXPECT_FALSE(later.CertificateRequested());
    EXPECT_FALSE(later.Alert());

    // A message longer than any handshake stops the reading.
    TlsHandshakeWatch huge;
    std::string head = HandshakeMessage(11, 0);
    // Raises the top byte of the length, so the header announces 0x7F0000, or 8323072 bytes, while
    // no body follows. The complete request in the next record must then go unreported.
    head[1] = 0x7F;
    huge.See(Record(22, head));
    huge.See(Record(22, HandshakeMessage(13, 4)));
    EXPECT_FALSE(huge.CertificateRequested());
}
