// The list target of the running coordinator: applies others' Adds and renewals to
// SubjectList and FileList, interning the texts in their string table as a local request
// does. REQUIRES: the lists exist (CreateDupeLists).
#pragma once

#include "dupes/list_statistics.h"
#include "share/share_list_target.h"

class DupeListsTarget final : public ShareListTarget {
  public:
    // statistics (none: not counted) hears of every Add applied. REQUIRES: it outlives
    // the target.
    explicit DupeListsTarget(TListStatistics* statistics = nullptr) : statistics(statistics) {}

    void AddShared(ListKind list, std::string_view text, std::string_view poster,
                   int32_t lines) override;
    void RenewShared(ListKind list, std::string_view text, std::string_view poster,
                     int32_t lines) override;
    // Removes the entry with exactly these texts and line count when the list holds it
    // (the list's observer is told, as of a Delete in the viewer).
    void ForgetShared(ListKind list, std::string_view text, std::string_view poster,
                      int32_t lines) override;
    // Lets the string table sweep the texts nothing holds any more.
    void AppliedBatch() override;

  private:
    TListStatistics* statistics;
};
