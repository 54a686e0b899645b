// The security the coordinator's mailslots are created with: a protected descriptor that
// grants the current user and the system full access and denies network logons. When it
// cannot be built the slots get the process's default security, and the reason is kept
// for the trace.
#pragma once

#include <string>

#include "util/win32.h"

// The attributes every mailslot is created with; none (the default security) when the
// protected descriptor could not be built. Built once, on the first call.
SECURITY_ATTRIBUTES* MailslotSecurity();

// Empty when the protected descriptor was built; else the trace line that says why not.
const std::string& MailslotSecurityProblem();

// Builds the protected descriptor for the user with that SID text into descriptorOut (to
// be freed with LocalFree). Returns empty on success, else the trace line that says why.
std::string BuildSlotDescriptor(const std::string& userSid, PSECURITY_DESCRIPTOR& descriptorOut);
