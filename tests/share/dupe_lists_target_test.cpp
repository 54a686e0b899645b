/*
 * Checks that an entry from another coordinator lands in the list its kind names, and that a
 * renewal moves a held entry's stamp forward but creates nothing for an unknown one.
 */
#include "share/dupe_lists_target.h"

#include <gtest/gtest.h>

#include "tests/dupes/dupe_list_fixture.h"

namespace {

using DupeListsTargetTest = DupeListFixture;

TEST_F(DupeListsTargetTest, OthersAddsLandInTheirListAndRenewalsRenewOnlyWhatIsHeld) {
    DupeListsTarget target;
    target.AddShared(ListKind::Subject, "a subject", "poster", 120);
    target.AddShared(ListKind::File, "file.rar", "n/a", -1);
    target.AppliedBatch();
    DupeEntry* subject = EntryOf(*SubjectList, "a subject", "poster");
    ASSERT_NE(subject, nullptr);
    EXPECT_EQ(subject->lines, 120);
    EXPECT_EQ(EntryOf(*SubjectList, "file.rar"), nullptr);
    ASSERT_NE(EntryOf(*FileList, "file.rar"), nullptr);

    // Copied out as a number, because the entry is looked up afresh after the renewal and the two
    // stamps have to be compared.
    const int32_t stamp = subject->stamp;
    target.AddShared(ListKind::Subject, "later", "p", 1);
    target.RenewShared(ListKind::Subject, "a subject", "poster", 120);
    EXPECT_GT(EntryOf(*SubjectList, "a subject", "poster")->stamp, stamp);
    target.RenewShared(ListKind::Subject, "never added", "poster", 120);
    EXPECT_EQ(EntryOf(*SubjectList, "never added", "poster"), nullptr);
}

}  // namespace
