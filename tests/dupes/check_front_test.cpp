// The check front: local lists without a connected client, the coordinator with one, and
// the file-name rule that finds a file in a subject.
#include "dupes/check_front.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dupes/dupe_list.h"
#include "dupes/subject_file_name.h"
#include "protocol/coordinator_client.h"
#include "tests/support/fake_coordinator.h"

namespace {

// The name grows both ways from the first full stop for as long as IsFileNameChar accepts the
// neighbours. In "setup2.0-beta.tar.gz" that gives "setup2.0", because the hyphen ends the run and
// the later full stops are not considered.
TEST(FileNameFromSubject, FindsTheRunAroundTheFirstFullStop) {
    struct Case {
        std::string subject;
        std::string name;
    };
    // 251 letters and the four characters of ".zip" make 255, the longest name accepted; one more
    // letter gives an empty result, not a shortened name.
    const std::string run255 = std::string(251, 'a') + ".zip";
    const std::string run256 = std::string(252, 'a') + ".zip";
    const Case cases[] = {
        {"Re: my file.zip (1/3)", "file.zip"},
        {"archive.part1.rar", "archive.part1.rar"},
        {"setup2.0-beta.tar.gz", "setup2.0"},
        {"my_file.zip", "file.zip"},
        {"a subject without a full stop", ""},
        {"file.", "file."},
        {". zip", "."},
        {"", ""},
        {"name .zip", ".zip"},
        {"[group] \"quoted.nfo\" yEnc", "quoted.nfo"},
        {"a+b,c/d\\e:f;g<h>i=j.k", "j.k"},
        {"~`!@#$%^&.x", "~`!@#$%^&.x"},
        {"caf\xe9.txt", ".txt"},
        {"tab\tname.r00", "name.r00"},
        {"long " + run255 + " tail", run255},
        {"long " + run256 + " tail", ""},
        {std::string(300, 'b') + ".", ""},
        {"x." + std::string(300, 'c'), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileNameFromSubject(c.subject), c.name) << c.subject;
    }
}

TEST(FileNameFromSubject, NameCharactersAreLettersDigitsAndTenMarks) {
    int count = 0;
    for (int c = 0; c < 256; ++c) {
        count += IsFileNameChar(static_cast<unsigned char>(c)) ? 1 : 0;
    }
    EXPECT_EQ(count, 26 + 26 + 10 + 10);
    for (unsigned char c : std::string("AZaz09.~`!@#$%^&")) {
        EXPECT_TRUE(IsFileNameChar(c)) << c;
    }
    for (unsigned char c : std::string(" -_()[]'\",/\\:;+<>=?*|{}\x7f\x80\xff\x01")) {
        EXPECT_FALSE(IsFileNameChar(c)) << int{c};
    }
}

class CheckFront : public ::testing::Test {
  protected:
    // The table comes first because the lists are built on it. The item's texts are interned in
    // the same table, so an entry's text can be compared with info.subject by handle.
    void SetUp() override {
        strings = std::make_unique<TStringManager>(sizeof(StringNode), 10);
        CreateDupeLists(*strings);
        info.subject = Intern("Re: my file.zip (1/3)");
        info.from = Intern("poster");
        info.lines = 100;
    }

    InternedStr Intern(const char* text) { return strings->Intern(text)->text; }

    std::unique_ptr<TStringManager> strings;
    ItemInfo info;
    FakeCoordinator coord;
};

TEST_F(CheckFront, WithoutAClientChecksRunOnTheLocalLists) {
    ASSERT_EQ(DefaultClient, nullptr);
    EXPECT_FALSE(TestSubject(info, true));
    AddSubject(info);
    EXPECT_TRUE(TestSubject(info, true));
    EXPECT_EQ(SubjectList->FirstEntry()->text, info.subject);

    EXPECT_FALSE(strings->Contains("new.rar"));
    EXPECT_FALSE(TestFile("new.rar", info, false));
    EXPECT_TRUE(strings->Contains("new.rar"));  // interned even though not a duplicate
    AddFile("new.rar", info);
    EXPECT_TRUE(TestFile("new.rar", info, false));
    // The subject yields file.zip, which is not listed yet, so new.rar being in the list does not
    // help. The same call turns true once file.zip is added below.
    EXPECT_FALSE(TestFileInSubject(info, false));
    AddFile("file.zip", info);
    EXPECT_TRUE(TestFileInSubject(info, false));
}

TEST_F(CheckFront, AdviseWithoutAConnectedClientChangesNothing) {
    // Set before the client is built, since building it is enough to connect: the next test sends
    // requests without calling Connect.
    coord.running = false;
    CoordinatorClient client(MakeFake(coord));
    // Unlike AddSubject and AddFile, the advise calls have no local fallback: both lists stay
    // empty and the file name is not even interned.
    AdviseSubject(info);
    AdviseFile("file.zip", info);
    EXPECT_EQ(SubjectList->FirstEntry(), nullptr);
    EXPECT_EQ(FileList->FirstEntry(), nullptr);
    EXPECT_FALSE(strings->Contains("file.zip"));
    EXPECT_TRUE(coord.requests.empty());
    EXPECT_EQ(coord.strayWrites, 0);
}

TEST_F(CheckFront, WithAConnectedClientEveryCallGoesToTheCoordinator) {
    CoordinatorClient client(MakeFake(coord));
    // The local lists stay empty throughout, so each true result below can only have come from
    // this answer.
    coord.answer = [](uint32_t) { return Answer(LookupResult::Duplicate); };
    EXPECT_TRUE(TestSubject(info, false));
    AddSubject(info);
    AdviseSubject(info);
    EXPECT_TRUE(TestFile("other.rar", info, true));
    AddFile("other.rar", info);
    AdviseFile("other.rar", info);
    EXPECT_TRUE(TestFileInSubject(info, false));

    struct Sent {
        DupeOp op;
        ListKind kind;
        const char* name;
        int32_t renew;
    };
    // The Test calls pass on their own renew argument, while Add and Advise, which take none, send
    // 1. In the last row TestFileInSubject sends the name it found in the subject, file.zip.
    const Sent sent[] = {
        {DupeOp::Test, ListKind::Subject, "Re: my file.zip (1/3)", 0},
        {DupeOp::Add, ListKind::Subject, "Re: my file.zip (1/3)", 1},
        {DupeOp::Advise, ListKind::Subject, "Re: my file.zip (1/3)", 1},
        {DupeOp::Test, ListKind::File, "other.rar", 1},
        {DupeOp::Add, ListKind::File, "other.rar", 1},
        {DupeOp::Advise, ListKind::File, "other.rar", 1},
        {DupeOp::Test, ListKind::File, "file.zip", 0},
    };
    ASSERT_EQ(coord.requests.size(), std::size(sent));
    for (std::size_t i = 0; i < std::size(sent); ++i) {
        const DupeRequest& r = coord.requests[i];
        EXPECT_EQ(r.op, static_cast<int32_t>(sent[i].op)) << i;
        EXPECT_EQ(r.listKind, static_cast<int32_t>(sent[i].kind)) << i;
        EXPECT_EQ(FieldText(r.nameText), sent[i].name) << i;
        EXPECT_EQ(r.renew, sent[i].renew) << i;
        EXPECT_EQ(FieldText(r.subjectText), "Re: my file.zip (1/3)") << i;
        EXPECT_EQ(FieldText(r.fromText), "poster") << i;
        EXPECT_EQ(r.info.lines, 100) << i;
    }
    EXPECT_EQ(SubjectList->FirstEntry(), nullptr);
    EXPECT_EQ(FileList->FirstEntry(), nullptr);
    EXPECT_FALSE(strings->Contains("other.rar"));
}

// The texts travel in place of the handles, so the wire copy has zero in both handle fields, while
// lines, adviseKey and the opaque bytes go over unchanged. A null handle becomes an empty text.
TEST(WireItem, CarriesTheTextsOfTheHandlesAndNoneForNoHandle) {
    ItemInfo info;
    info.lines = 7;
    info.adviseKey = 9;
    info.opaque3[7] = 0x5a;
    const RequestItem none = WireItem(info);
    EXPECT_TRUE(none.subject.empty());
    EXPECT_TRUE(none.from.empty());
    EXPECT_EQ(none.info.lines, 7);
    EXPECT_EQ(none.info.adviseKey, 9u);
    EXPECT_EQ(none.info.opaque3[7], 0x5a);

    info.subject = "Re: a subject";
    info.from = "a poster";
    const RequestItem both = WireItem(info);
    EXPECT_EQ(both.subject, "Re: a subject");
    EXPECT_EQ(both.from, "a poster");
    EXPECT_EQ(both.info.subject, 0u);
    EXPECT_EQ(both.info.from, 0u);
}

// Without a file name the check ends with false, so even a connected client gets no request.
TEST_F(CheckFront, ASubjectNamingNoFileSendsNothing) {
    CoordinatorClient client(MakeFake(coord));
    info.subject = Intern("no full stop here");
    EXPECT_FALSE(TestFileInSubject(info, false));
    EXPECT_TRUE(coord.requests.empty());
}

TEST_F(CheckFront, AfterTheCoordinatorIsLostChecksRunLocallyUntilItReconnects) {
    CoordinatorClient client(MakeFake(coord));
    AddSubject(info);  // at the coordinator only
    coord.Stop();
    // The client finds out about the loss during this call, which then falls back to the local
    // list. That list is empty because the first AddSubject left no local copy, hence false.
    EXPECT_FALSE(TestSubject(info, false));
    EXPECT_FALSE(client.IsConnected());
    // Taken after the failed attempt, so that the final count shows one request from the last
    // check and none for the two local calls.
    const std::size_t sent = coord.requests.size();

    AddSubject(info);
    EXPECT_TRUE(TestSubject(info, false));  // the local list answers now
    coord.Start();
    // The opposite of what the local list would say, since it now holds the subject; a false
    // result therefore shows that the coordinator was asked.
    coord.answer = [](uint32_t) { return Answer(LookupResult::NotDuplicate); };
    ASSERT_TRUE(client.Connect());
    EXPECT_FALSE(TestSubject(info, false));  // and the coordinator again
    EXPECT_EQ(coord.requests.size(), sent + 1);
}

}  // namespace
