// The wire records and codes that peers and the coordinator exchange over the three
// mailslots and the lookup message. Layouts are fixed byte for byte: every size and
// offset is checked below, and nothing here may change without breaking every peer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Endpoint names: protocol, must not change.
inline constexpr const char* DupeSlotName = "\\\\.\\mailslot\\kvndupe";
inline constexpr const char* InfoSlotName = "\\\\.\\mailslot\\kvninfo";
inline constexpr const char* LogsSlotName = "\\\\.\\mailslot\\kvnlogs";
inline constexpr const char* CoordinatorTitle = "Harvex Coordinator";
inline constexpr const char* LookupMessageName = "harvex_dupemgr_lookup";
inline constexpr const char* ServerNotSpecified = "ServerNotSpecified";

inline constexpr std::size_t TextFieldSize = 256;  // 255 characters and a zero byte

enum class ListKind : int32_t { Subject = 1, File = 2 };
enum class DupeOp : int32_t { Add = 1, Test = 2, Advise = 3 };

// What the coordinator answers to the lookup message.
enum class LookupResult : int32_t { NoAnswer = 0, Duplicate = 1, NotDuplicate = 2 };

// A sender's info block. The two handle slots mean something only in the sender's own
// memory; a receiver overwrites or ignores them.
struct DupeInfo {
    uint32_t subject;
    uint32_t from;
    uint8_t opaque1[20];
    uint32_t adviseKey;
    uint8_t opaque2[4];
    int32_t lines;
    uint8_t opaque3[8];
};

struct DupeRequest {
    char nameText[TextFieldSize];
    char fromText[TextFieldSize];
    char subjectText[TextFieldSize];
    uint32_t nameHandle;  // coordinator's work field, sent as 0
    DupeInfo info;
    uint32_t processId;
    int32_t renew;
    int32_t listKind;
    int32_t result;  // coordinator's work field, sent as 0
    int32_t op;
    uint32_t link;  // coordinator's work field, sent as 0
};

struct HelloRecord {
    uint32_t processId;
    uint32_t window;  // 32-bit window handle, 0 when not set
    int32_t connected;
    char serverName[TextFieldSize];
    uint32_t link;  // coordinator's work field, sent as 0
};

struct LogLineRecord {
    char text[TextFieldSize];
};

static_assert(sizeof(DupeInfo) == 48);
static_assert(offsetof(DupeInfo, subject) == 0);
static_assert(offsetof(DupeInfo, from) == 4);
static_assert(offsetof(DupeInfo, opaque1) == 8);
static_assert(offsetof(DupeInfo, adviseKey) == 28);
static_assert(offsetof(DupeInfo, opaque2) == 32);
static_assert(offsetof(DupeInfo, lines) == 36);
static_assert(offsetof(DupeInfo, opaque3) == 40);

static_assert(sizeof(DupeRequest) == 844);
static_assert(offsetof(DupeRequest, nameText) == 0);
static_assert(offsetof(DupeRequest, fromText) == 256);
static_assert(offsetof(DupeRequest, subjectText) == 512);
static_assert(offsetof(DupeRequest, nameHandle) == 768);
static_assert(offsetof(DupeRequest, info) == 772);
static_assert(offsetof(DupeRequest, processId) == 820);
static_assert(offsetof(DupeRequest, renew) == 824);
static_assert(offsetof(DupeRequest, listKind) == 828);
static_assert(offsetof(DupeRequest, result) == 832);
static_assert(offsetof(DupeRequest, op) == 836);
static_assert(offsetof(DupeRequest, link) == 840);

static_assert(sizeof(HelloRecord) == 272);
static_assert(offsetof(HelloRecord, processId) == 0);
static_assert(offsetof(HelloRecord, window) == 4);
static_assert(offsetof(HelloRecord, connected) == 8);
static_assert(offsetof(HelloRecord, serverName) == 12);
static_assert(offsetof(HelloRecord, link) == 268);

static_assert(sizeof(LogLineRecord) == 256);

inline constexpr std::size_t DupeRequestSize = sizeof(DupeRequest);
inline constexpr std::size_t HelloRecordSize = sizeof(HelloRecord);
inline constexpr std::size_t LogLineRecordSize = sizeof(LogLineRecord);

// The text of a received field: up to its first zero byte, or the whole field when it
// holds none. Never reads past the field.
template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
    std::size_t n = 0;
    while (n < N && field[n] != '\0') {
        ++n;
    }
    return std::string_view(field, n);
}

// Fills a text field: at most N-1 characters of the text, zero bytes up to the end.
template <std::size_t N>
void SetFieldText(char (&field)[N], std::string_view text) {
    std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    for (std::size_t i = 0; i < N; ++i) {
        field[i] = i < n ? text[i] : '\0';
    }
}
