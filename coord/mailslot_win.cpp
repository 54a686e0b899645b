#include "coord/mailslot_win.h"

#include <sddl.h>

#include <string>
#include <vector>

namespace {

// The current user's SID as a string ("S-1-5-21-..."), or empty.
std::string CurrentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD needed = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
    std::vector<uint8_t> info(needed);
    std::string sid;
    char* text = nullptr;
    if (needed != 0 && GetTokenInformation(token, TokenUser, info.data(), needed, &needed) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

struct SlotSecurity {
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    bool built = false;

    SlotSecurity() {
        std::string sid = CurrentUserSid();
        if (sid.empty()) {
            return;
        }
        // Protected DACL: deny network logons first, then allow the user and the system.
        std::string sddl = "D:P(D;;GA;;;NU)(A;;GA;;;" + sid + ")(A;;GA;;;SY)";
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                                 &descriptor, nullptr)) {
            attributes.lpSecurityDescriptor = descriptor;  // kept for the whole run
            built = true;
        }
    }
};

}  // namespace

SECURITY_ATTRIBUTES* MailslotSecurity() {
    static SlotSecurity security;
    return security.built ? &security.attributes : nullptr;
}

TMailslot::TMailslot(const char* name, std::size_t maxMessage)
    : handle(CreateMailslotA(name, static_cast<DWORD>(maxMessage), 0, MailslotSecurity())) {}

TMailslot::~TMailslot() {
    if (IsValid()) {
        CloseHandle(handle);
    }
}

std::optional<std::size_t> TMailslot::Read(uint8_t* buffer, std::size_t capacity) const {
    if (!IsValid()) {
        return std::nullopt;
    }
    DWORD got = 0;
    if (!ReadFile(handle, buffer, static_cast<DWORD>(capacity), &got, nullptr) || got == 0) {
        return std::nullopt;
    }
    return got;
}
