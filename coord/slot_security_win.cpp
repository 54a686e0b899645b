/*
 * Builds the mailslots' security attributes once per run from the SID in the process token. The
 * first call of either MailslotSecurity or MailslotSecurityProblem constructs the shared
 * SlotSecurity, which turns the SID into a descriptor or stores the failure as text. Later calls
 * only read that result, so a failure is not retried.
 */
#include "coord/slot_security_win.h"

#include <sddl.h>

#include <cstdint>
#include <vector>

namespace {

// The current user's SID as a string ("S-1-5-21-..."); empty, with the error, when the
// process token cannot tell it.
std::string CurrentUserSid(DWORD& errorOut) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        errorOut = GetLastError();
        return {};
    }
    DWORD needed = 0;
    // Called without a buffer, this is expected to fail; it serves to put the required byte count
    // in needed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
    std::vector<uint8_t> info(needed);
    std::string sid;
    char* text = nullptr;
    // When needed stayed 0 the test ends here, and the error kept below is that of the size query.
    if (needed != 0 && GetTokenInformation(token, TokenUser, info.data(), needed, &needed) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid, &text)) {
        // Copied first, because LocalFree releases the buffer text points to.
        sid = text;
        LocalFree(text);
    } else {
        errorOut = GetLastError();
    }
    CloseHandle(token);
    return sid;
}

std::string Problem(const char* what, DWORD error) {
    return std::string("The mailslots have the default security of the process: ") + what +
           " (error " + std::to_string(error) + ")";
}

struct SlotSecurity {
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    std::string problem;

    SlotSecurity() {
        DWORD error = 0;
        const std::string sid = CurrentUserSid(error);
        if (sid.empty()) {
            problem = Problem("the user of the process could not be read", error);
            return;
        }
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        problem = BuildSlotDescriptor(sid, descriptor);
        attributes.lpSecurityDescriptor = descriptor;  // kept for the whole run
    }
};

SlotSecurity& Security() {
    static SlotSecurity security;
    return security;
}

}  // namespace

// In the SDDL text, P blocks inherited entries, GA is full access, NU network logons and SY the
// system. The deny entry leads because the access check reads entries in order: a network logon of
// the same user would otherwise match the allow entry first.
std::string BuildSlotDescriptor(const std::string& userSid, PSECURITY_DESCRIPTOR& descriptorOut) {
    descriptorOut = nullptr;
    // Protected DACL: deny network logons first, then allow the user and the system.
    const std::string sddl = "D:P(D;;GA;;;NU)(A;;GA;;;" + userSid + ")(A;;GA;;;SY)";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptorOut, nullptr)) {
        descriptorOut = nullptr;
        return Problem("the protected descriptor could not be built", GetLastError());
    }
    return {};
}

SECURITY_ATTRIBUTES* MailslotSecurity() {
    SlotSecurity& security = Security();
    return security.problem.empty() ? &security.attributes : nullptr;
}

const std::string& MailslotSecurityProblem() {
    return Security().problem;
}
