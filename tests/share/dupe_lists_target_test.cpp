/*
 * Drives a DupeListsTarget with the adds, renewals and forgets that come from other sharers and
 * checks what they do to the subject and file lists. The list kind passed with each call picks the
 * list, and the other one must stay as it is. The fixture supplies both lists, and the tests look
 * into them directly or listen through an observer.
 */
#include "share/dupe_lists_target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

    // The stamp is copied because subject points at the live entry, which the renewal changes. The
    // add in between moves the list on, so the renewed entry must end with a higher stamp than the
    // copy.
    const int32_t stamp = subject->stamp;
    target.AddShared(ListKind::Subject, "later", "p", 1);
    target.RenewShared(ListKind::Subject, "a subject", "poster", 120);
    EXPECT_GT(EntryOf(*SubjectList, "a subject", "poster")->stamp, stamp);
    target.RenewShared(ListKind::Subject, "never added", "poster", 120);
    EXPECT_EQ(EntryOf(*SubjectList, "never added", "poster"), nullptr);
}

TEST_F(DupeListsTargetTest, AForgetRemovesOnlyTheExactEntryAndTellsTheObserver) {
    DupeListsTarget target;
    SubjectList->flags = ConsiderFrom | ConsiderLines;  // two entries of one text
    target.AddShared(ListKind::Subject, "kept apart", "poster", 120);
    target.AddShared(ListKind::Subject, "kept apart", "poster", 300);
    target.AddShared(ListKind::Subject, "gone", "n/a", -1);
    struct Removals final : TDupeListObserver {
        void Stamped(const DupeEntry&, bool, int32_t) override {}
        void Removed(const DupeEntry& entry) override { removed.push_back(entry.text); }
        void Purged(int32_t, int32_t) override {}
        std::vector<std::string> removed;
    } observer;
    SubjectList->SetObserver(&observer);

    // A line count of 119 against the held 120 must remove nothing.
    target.ForgetShared(ListKind::Subject, "kept apart", "poster", 119);  // near, not exact
    target.ForgetShared(ListKind::Subject, "never held", "poster", 120);
    target.ForgetShared(ListKind::File, "gone", "n/a", -1);  // the other list
    EXPECT_TRUE(observer.removed.empty());
    target.ForgetShared(ListKind::Subject, "kept apart", "poster", 300);
    target.ForgetShared(ListKind::Subject, "gone", "n/a", -1);
    // The observer is a local of this test, so it is detached before it goes out of scope and the
    // list is left with a dangling pointer.
    SubjectList->SetObserver(nullptr);
    EXPECT_EQ(observer.removed, (std::vector<std::string>{"kept apart", "gone"}));
    ASSERT_NE(SubjectList->FindExact(SubjectList->strings().Find("kept apart")->text,
                                     SubjectList->strings().Find("poster")->text, 120),
              nullptr);
    EXPECT_EQ(EntryOf(*SubjectList, "gone"), nullptr);
}

}  // namespace
