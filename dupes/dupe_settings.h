// The eleven duplicate settings, process-wide values named after their section and key in
// the settings file (cfg::dupe::count is key count of section dupe). They hold their
// defaults until the settings file is read; a boolean is on when non-zero.
#pragma once

#include <cstdint>

namespace cfg::dupe {
inline int32_t enabled = 0;   // "Reject duplicates" for subjects: kept and edited only
inline int32_t save = 0;      // the subject list is loaded from and saved to its file
inline int32_t count = 2048;  // items to keep in the subject list
inline int32_t from = 1;      // consider the poster
inline int32_t lines = 1;     // consider the line count
}  // namespace cfg::dupe

namespace cfg::dupe_file {
inline int32_t enabled = 0;
inline int32_t save = 0;
inline int32_t count = 2048;
inline int32_t from = 0;
inline int32_t lines = 1;
inline int32_t in_subject = 1;  // a switch only a peer's file checker can use
}  // namespace cfg::dupe_file
