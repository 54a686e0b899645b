// Trying a link once, for the Sharing dialog's test button: connect, log in, and check
// that the group's streams may be read and written. Blocks for at most about twice the
// connect time-out; never says the password.
#pragma once

#include <string>

#include "share/share_link_settings.h"

enum class ShareProbeOutcome {
    Works,        // connected, logged in, the streams may be read and written
    Unreachable,  // no connection (nothing listens, a dead host, a time-out)
    Refused,      // wrong user or password, or a stream command refused
    Unusable      // the settings cannot work (no host, a bad group name)
};

struct ShareProbeResult {
    ShareProbeOutcome outcome = ShareProbeOutcome::Unreachable;
    std::string text;  // one plain sentence for the user
};

ShareProbeResult ProbeShare(const ShareSettings& settings);
