// The machines table and the trace lines of what other coordinators' entries did.
#include "share/share_machines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "share/applied_lines.h"

namespace {

// Feeds hand-made stream ids and origins to ShareMachines, then checks the table, the rows made
// from it and the trace lines of applied entries as exact text. Heard sets a machine's publish
// time from the id, Applied raises its count, and Lines hands both to MachinesRows through a
// MachinesView. Now is a fixed value passed in, so the ages and the live state come out the same
// on each run.
constexpr uint64_t Minute = 60 * 1000;
constexpr uint64_t Now = 1'800'000'000'000;  // 2027-01-15 08:00:00 UTC

std::string Id(uint64_t ms, int seq = 0) {
    return std::to_string(ms) + "-" + std::to_string(seq);
}

TEST(ShareMachines, ALineTakesItsNewestPublishTimeAndCountsWhatWasApplied) {
    ShareMachines machines;
    // A catch-up: old entries of a closed machine read now, out of any order with a
    // live one's.
    machines.Heard("OFFICE-2-0123456789abcdef", Id(Now - 10 * Minute));
    // Applied takes no id, so hearing and applying are counted apart: OFFICE-2 is heard twice and
    // applied once, and must show 1.
    machines.Applied("OFFICE-2-0123456789abcdef");
    machines.Heard("OFFICE-2-0123456789abcdef", Id(Now - 20 * Minute, 5));  // never goes back
    machines.Heard("ATTIC-fedcba9876543210", Id(Now - 1000));
    machines.Applied("ATTIC-fedcba9876543210");
    machines.Applied("ATTIC-fedcba9876543210");
    // An id that cannot be read must leave ATTIC's publish time at Now - 1000, not reset it to 0.
    machines.Heard("ATTIC-fedcba9876543210", "not an id");

    EXPECT_EQ(machines.PublishedSince(Now - 5 * Minute), 1u) << "only ATTIC is live";
    // Eleven minutes back takes in OFFICE-2 at ten; had its second id moved it to twenty, this
    // would be 1.
    EXPECT_EQ(machines.PublishedSince(Now - 11 * Minute), 2u);
    const std::vector<MachineLine> lines = machines.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].computerName, "ATTIC");
    EXPECT_EQ(lines[0].lastPublishedMs, Now - 1000);
    EXPECT_EQ(lines[0].applied, 2u);
    EXPECT_EQ(lines[1].computerName, "OFFICE-2");
    EXPECT_EQ(lines[1].lastPublishedMs, Now - 10 * Minute);
    EXPECT_EQ(lines[1].applied, 1u);

    MachinesView view{{"HOME-1111222233334444", 3, Id(Now - 1000), Now - 1000}, lines};
    view.others[0].adviceHeld = 2;
    // Two rows on this coordinator and one more come before the machines, so others[i] is at
    // rows[3 + i]. With a live window of 5 minutes, 1 s ago is live and 10 min ago is not.
    const std::vector<std::string> rows = MachinesRows(view, Now, 5 * Minute);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], "This coordinator: HOME-1111222233334444, 3 entries waiting in the outbox");
    EXPECT_EQ(rows[1],
              "  last entry applied: " + Id(Now - 1000) + " (2027-01-15 07:59:59 UTC, 1 s ago)");
    EXPECT_EQ(rows[3],
              "ATTIC (ATTIC-fedcba9876543210): live, last published 2027-01-15 "
              "07:59:59 UTC (1 s ago), 2 entries applied, 2 live advice held");
    EXPECT_EQ(rows[4],
              "OFFICE-2 (OFFICE-2-0123456789abcdef): not live, last published "
              "2027-01-15 07:50:00 UTC (10 min ago), 1 entry applied, no live advice");
}

TEST(ShareMachines, OriginsAndStreamIdsFromOutsideAreTakenApartSafely) {
    // The random part is a dash and 16 lowercase hex digits with a name before it. Only that tail
    // is cut off, so "my-pc" keeps its own dash; an origin of another shape is shown whole.
    const struct {
        const char* origin;
        const char* computerName;
    } names[] = {{"PC-0123456789abcdef", "PC"},
                 {"my-pc-0123456789abcdef", "my-pc"},
                 {"PC-0123456789ABCDEF", "PC-0123456789ABCDEF"},  // not our random part
                 {"-0123456789abcdef", "-0123456789abcdef"},
                 {"short", "short"}};
    for (const auto& n : names) {
        EXPECT_EQ(ComputerNameOfOrigin(n.origin), n.computerName) << n.origin;
    }
    EXPECT_EQ(StreamIdMilliseconds("1700000000000-7"), 1700000000000u);
    // Twenty nines do not fit in 64 bits: the answer must be 0, as for an id without a dash, and
    // not a wrapped number.
    EXPECT_EQ(StreamIdMilliseconds("99999999999999999999-0"), 0u);
    EXPECT_EQ(StreamIdMilliseconds("12"), 0u);

    ShareMachines machines;
    for (std::size_t i = 0; i < ShareMachines::MaxMachines + 10; ++i) {
        machines.Heard("m" + std::to_string(i), Id(Now + i));
    }
    EXPECT_EQ(machines.Count(), ShareMachines::MaxMachines);
    // Machine i published at Now + i, so the ten that went are m0 to m9. The oldest left is m10 at
    // exactly Now + 10, which also shows that the bound counts as "since".
    EXPECT_EQ(machines.PublishedSince(Now + 10), ShareMachines::MaxMachines)
        << "those that published longest ago went";
    EXPECT_EQ(MachinesRows(MachinesView{}, Now, Minute).back(),
              "No other coordinator of the group heard from since start.");
}

TEST(AppliedLines, EachEntryNamesItsMachineKindListAndTextAndCountsSumUp) {
    const struct {
        AppliedEntryNote note;
        const char* line;
    } cases[] = {
        {{ShareEntryKind::Add, ListKind::Subject, "Holiday (1/3)", "OFFICE-2"},
         "From OFFICE-2: Add subject \"Holiday (1/3)\""},
        {{ShareEntryKind::Renew, ListKind::File, "a.rar", "PC"}, "From PC: Renew file \"a.rar\""},
        {{ShareEntryKind::Forget, ListKind::Subject, "two\r\nlines", "PC"},
         "From PC: Forget subject \"two??lines\""},
        {{ShareEntryKind::Advise, ListKind::File, "b.rar", "PC"}, "From PC: Advise file \"b.rar\""},
        {{ShareEntryKind::AdviceEnd, ListKind::File, "", "PC"},
         "From PC: End of advice in the file list"},
    };
    for (const auto& c : cases) {
        // A carriage return and a line feed each become one "?", so a text from another machine
        // cannot break the trace line in two.
        EXPECT_EQ(AppliedEntryLine(c.note), c.line);
    }
    std::size_t counts[ShareEntryKinds] = {};
    EXPECT_EQ(AppliedCountsLine(counts, 60), "");
    counts[static_cast<std::size_t>(ShareEntryKind::Add)] = 10;
    counts[static_cast<std::size_t>(ShareEntryKind::Forget)] = 1;
    // The total is 10 + 1 = 11; kinds with a count of 0 are left out, and a count of 1 takes the
    // singular.
    EXPECT_EQ(AppliedCountsLine(counts, 60),
              "Sharing: applied 11 entries of other coordinators in the last 60 s (10 Adds, 1 "
              "forget)");
}

}  // namespace
