// The trace lines that tell what of the other coordinators' entries was applied: one line
// per entry while the trace is on, and a line of counts now and then while it is off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "share/share_engine.h"

// `From OFFICE-2: Add subject "text"` (Renew, Advise, Forget alike; an advice's end names
// only its list). A text's control characters show as '?', so that the line stays one.
std::string AppliedEntryLine(const AppliedEntryNote& note);

// "Sharing: applied 12 entries of other coordinators in the last 60 s (10 Adds, 2
// renewals)" for the counts by ShareEntryKind; empty when all are 0.
std::string AppliedCountsLine(const std::size_t (&counts)[ShareEntryKinds], uint64_t seconds);
