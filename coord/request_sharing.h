// What the request service tells the sharing of the lists with other machines, and asks
// it: every local Add, every Test that renewed a held entry's stamp and every Advise go
// out through it, and a Test counts another machine's advice as it counts a local
// process's. The request service holds none when sharing is off.
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/records.h"

class RequestSharing {
  public:
    virtual ~RequestSharing() = default;
    // text is the subject for the subject list, the file name for the file list.
    virtual void SharedAdd(ListKind list, std::string_view text, std::string_view poster,
                           int32_t lines) = 0;
    virtual void SharedRenew(ListKind list, std::string_view text, std::string_view poster,
                             int32_t lines) = 0;
    virtual void SharedAdvise(ListKind list, uint32_t processId, std::string_view name,
                              std::string_view subject, std::string_view from,
                              uint32_t adviseKey) = 0;
    // Whether a process of another machine holds advice matching these in list.
    virtual bool AdvisedRemotely(ListKind list, std::string_view name, std::string_view subject,
                                 std::string_view from, uint32_t adviseKey) const = 0;
};
