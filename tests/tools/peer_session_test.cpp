// The command-line peer: reading commands and script lines, and what a script does
// against a coordinator in memory and on the local lists.
#include "tools/peer_session.h"

#include <gtest/gtest.h>

#include <sstream>

#include "dupes/dupe_list.h"
#include "tests/support/fake_coordinator.h"

namespace {

// The whole note with its line end, because the tests compare all of the error output. The test of
// harvex.exe holds the same text, so a new wording must go into both.
constexpr const char* NoCoordinatorNote =
    "harvex: no coordinator found: answers come from this peer's own lists, and log lines go "
    "nowhere\n";

// Five options follow one item, each with a value of its own, so a mix-up between fields shows.
// --lines takes a negative number and --key takes hexadecimal: 0x1F is 31.
TEST(PeerCommand, ReadsItemCommandsWithTheirOptions) {
    const ParsedCommand parsed =
        ParsePeerCommand({"test", "file", "a.rar", "--from", "joe", "--lines", "-1", "--key",
                          "0x1F", "--subject", "Re: a.rar", "--renew"});
    ASSERT_EQ(parsed.error, "");
    const PeerCommand& c = parsed.command;
    EXPECT_EQ(c.verb, PeerVerb::Test);
    EXPECT_EQ(c.target, PeerTarget::File);
    EXPECT_EQ(c.text, "a.rar");
    EXPECT_EQ(c.from, "joe");
    EXPECT_EQ(c.subject, "Re: a.rar");
    EXPECT_EQ(c.lines, -1);
    EXPECT_EQ(c.adviseKey, 0x1Fu);
    EXPECT_TRUE(c.renew);
}

// Several refusals depend on the verb or the kind: --renew is wrong for add but right for test,
// --subject is wrong for a subject but right for a file, and file-in-subject can be tested but not
// added. 99999999999 is all digits yet too large for 32 bits, and has to be refused rather than
// wrapped. Messages are compared whole, so rewording one in the parser means changing it here.
TEST(PeerCommand, RefusesBadWordsWithAReason) {
    struct Case {
        std::vector<std::string> words;
        std::string error;
    };
    const Case cases[] = {
        {{"fetch"}, "unknown command 'fetch'"},
        {{"test", "subject"}, "test needs a kind (subject or file) and a text"},
        {{"add", "thing", "x"}, "unknown kind 'thing' for add"},
        {{"add", "file-in-subject", "x"}, "unknown kind 'file-in-subject' for add"},
        {{"add", "subject", "x", "--renew"}, "unknown option '--renew'"},
        {{"test", "subject", "x", "--subject", "y"}, "unknown option '--subject'"},
        {{"test", "subject", "x", "--lines"}, "option --lines needs a value"},
        {{"test", "subject", "x", "--lines", "12x"}, "option --lines needs a number, not '12x'"},
        {{"test", "subject", "x", "--key", "-3"}, "option --key needs a number, not '-3'"},
        {{"test", "subject", "x", "--lines", "99999999999"},
         "option --lines needs a number, not '99999999999'"},
        {{"log"}, "log takes exactly one word (quote it if it has blanks)"},
        {{"server", "a", "b"}, "server takes exactly one word (quote it if it has blanks)"},
        {{"sleep", "soon"}, "sleep needs a number of milliseconds, not 'soon'"},
        {{"status", "now"}, "status takes nothing more"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParsePeerCommand(c.words).error, c.error) << c.words[0];
    }
}

TEST(PeerCommand, SplitsScriptLinesAtBlanksKeepingQuotedWords) {
    std::string error;
    const auto words =
        SplitScriptLine("  test\tsubject \"Re: a \\\"b\\\" c\\\\d.zip\" --lines 5\r", error);
    ASSERT_TRUE(words);
    EXPECT_EQ(*words, (std::vector<std::string>{"test", "subject", "Re: a \"b\" c\\d.zip",
                                                "--lines", "5"}));
    // A blank line succeeds with no words, which differs from a failure, where there is no list at
    // all. A pair of quotes with nothing between them still makes a word, an empty one.
    EXPECT_EQ(SplitScriptLine("   ", error)->size(), 0u);
    EXPECT_EQ(*SplitScriptLine("log \"\"", error), (std::vector<std::string>{"log", ""}));
    EXPECT_FALSE(SplitScriptLine("log \"open", error));
    EXPECT_EQ(error, "unclosed double quote");
}

TEST(PeerCommand, ProgramOptionsComeBeforeTheCommand) {
    // Only the words before the command are read as program options; the rest is handed on
    // unchanged for the command parser.
    ProgramArgs args = ParseProgramArgs({"--server", "news.example", "test", "subject", "x"});
    EXPECT_EQ(args.error, "");
    EXPECT_EQ(args.serverName, "news.example");
    EXPECT_EQ(args.command, (std::vector<std::string>{"test", "subject", "x"}));
    // No command is a valid result: harvex.exe then takes its commands from a script.
    EXPECT_TRUE(ParseProgramArgs({}).command.empty());
    EXPECT_TRUE(ParseProgramArgs({"--help"}).help);
    EXPECT_EQ(ParseProgramArgs({"--server"}).error, "option --server needs a value");
    EXPECT_EQ(ParseProgramArgs({"--verbose"}).error, "unknown option '--verbose'");
}

// Runs a real client and session against a coordinator in memory and captures both output streams.
// Tests call Start() themselves, so that they can set coord.running before the client is made. The
// session is declared after all it is built on, and so is destroyed first.
class Session : public ::testing::Test {
  protected:
    RunOutcome Script(const std::string& text) {
        std::istringstream in(text);
        // This name and the line's number, counted from 1, stand in front of the error messages
        // the tests expect.
        return session->RunScript(in, "test.script");
    }

    FakeCoordinator coord;
    std::ostringstream out;
    std::ostringstream err;
    std::unique_ptr<CoordinatorClient> client;
    std::unique_ptr<PeerSession> session;

    void Start() {
        client = std::make_unique<CoordinatorClient>(MakeFake(coord), "peer");
        session = std::make_unique<PeerSession>(*client, out, err);
    }
};

TEST_F(Session, ScriptTalksToTheConnectedCoordinator) {
    Start();
    // Set before the script runs; every request then gets this answer.
    coord.answer = [](uint32_t) { return Answer(LookupResult::Duplicate); };
    EXPECT_EQ(Script("# a comment\n"
                     "\n"
                     "server other.example\n"
                     "advise file part.r01 --from \"J. Doe\" --lines 300 --key 9\n"
                     "test subject \"Re: part.r01\" --renew\n"
                     "log \"fetched it\"\n"
                     "status\n"
                     "goodbye\n"
                     "status\n"),
              RunOutcome::Ok);
    // Of the nine script lines only the test and the two status lines print anything; the second
    // status comes after goodbye.
    EXPECT_EQ(out.str(), "duplicate\nconnected\nnot connected\n");
    EXPECT_EQ(err.str(), "");
    // An assertion, since the lines below index into the list and would read past its end if a
    // request were missing.
    ASSERT_EQ(coord.requests.size(), 2u);
    const DupeRequest& advise = coord.requests[0];
    // Plain numbers instead of enumerators pin the values that travel in the record: renumbering
    // DupeOp or ListKind would fail here.
    EXPECT_EQ(advise.op, 3);
    EXPECT_EQ(advise.listKind, 2);
    EXPECT_EQ(FieldText(advise.nameText), "part.r01");
    EXPECT_EQ(FieldText(advise.fromText), "J. Doe");
    // A file item without --subject sends an empty subject text, whereas a missing --from is sent
    // as "n/a", as the test request below shows.
    EXPECT_EQ(FieldText(advise.subjectText), "");
    EXPECT_EQ(advise.info.lines, 300);
    EXPECT_EQ(advise.info.adviseKey, 9u);
    const DupeRequest& test = coord.requests[1];
    EXPECT_EQ(FieldText(test.nameText), "Re: part.r01");
    EXPECT_EQ(FieldText(test.fromText), "n/a");
    EXPECT_EQ(test.renew, 1);
    ASSERT_EQ(coord.logs.size(), 1u);
    EXPECT_EQ(FieldText(coord.logs[0].text), "fetched it");
    ASSERT_EQ(coord.hellos.size(), 3u);  // hello, new name, goodbye
    EXPECT_EQ(FieldText(coord.hellos[1].serverName), "other.example");
    // A goodbye is a hello record too, with connected at 0.
    EXPECT_EQ(coord.hellos[2].connected, 0);
}

TEST_F(Session, WithoutACoordinatorTheLocalListsAnswer) {
    coord.running = false;
    Start();
    EXPECT_EQ(Script("test subject \"my file.zip\" --from joe --lines 100\n"
                     "add subject \"my file.zip\" --from joe --lines 100\n"
                     "test subject \"my file.zip\" --from joe --lines 105\n"
                     "test subject \"my file.zip\" --from ann --lines 100\n"
                     "test file-in-subject \"my file.zip\"\n"
                     "add file file.zip\n"
                     "test file-in-subject \"Re: my file.zip (2/2)\"\n"
                     "advise subject whatever\n"),
              RunOutcome::Ok);
    // In order: nothing is listed yet; 105 lines still match the 100 added; another poster does
    // not match; no file is listed yet, and the subject added does not count as one; then file.zip
    // is found inside the longer subject. The add and advise lines print nothing.
    EXPECT_EQ(out.str(), "not duplicate\nduplicate\nnot duplicate\nnot duplicate\nduplicate\n");
    EXPECT_EQ(err.str(), NoCoordinatorNote);  // once for the whole run
    EXPECT_TRUE(coord.requests.empty());
}

TEST_F(Session, ASlotHeldByAnotherProcessIsSaidInTheNote) {
    coord.slotHeld = {true, false, false};
    Start();
    EXPECT_EQ(Script("test subject a\n"), RunOutcome::Ok);
    EXPECT_EQ(err.str(),
              "harvex: the coordinator's window is there, but its mailslot 0 refuses writers: "
              "answers come from this peer's own lists, and log lines go nowhere\n");
}

TEST_F(Session, TheNoteComesWithTheFirstLocalAnswerOrLogLineOnly) {
    struct Case {
        bool running;
        const char* script;
        const char* out;
        const char* err;
    };
    // The note belongs to the first local answer or lost log line. Two log lines give it once, and
    // status, server and a connect that finds nobody do not give it. After a goodbye the local
    // answers are what the user asked for, so there is no note either.
    const Case cases[] = {
        {false, "log \"nobody hears this\"\nlog again\n", "", NoCoordinatorNote},
        {false, "status\nserver elsewhere\nconnect\n", "not connected\n", ""},
        {true, "test subject a\nadd subject a\n", "not duplicate\n", ""},
        {true, "goodbye\ntest subject a\n", "not duplicate\n", ""},  // asked for
    };
    for (const Case& c : cases) {
        // A fresh coordinator for each case, put in place while no client is connected to the old
        // one.
        coord = FakeCoordinator();
        coord.running = c.running;
        out.str("");
        err.str("");
        Start();
        EXPECT_EQ(Script(c.script), RunOutcome::Ok);
        EXPECT_EQ(out.str(), c.out) << c.script;
        EXPECT_EQ(err.str(), c.err) << c.script;
        // The session goes before the client it was built on. Leaving this to the next Start()
        // would replace the client while the old session still referred to it.
        session.reset();
        client.reset();
    }
}

// Here the coordinator is present when the client is made and fails only when asked. The first
// test falls back to the local list, which is still empty; the add then fills it, and the second
// test finds the item.
TEST_F(Session, ACoordinatorLostInATestIsNotedOnceAndTheListsAnswer) {
    Start();
    coord.answer = [](uint32_t) { return Answer(LookupResult::NoAnswer); };  // the window went
    EXPECT_EQ(Script("test subject a\n"
                     "add subject a\n"
                     "test subject a\n"),
              RunOutcome::Ok);
    EXPECT_EQ(out.str(), "not duplicate\nduplicate\n");
    EXPECT_EQ(err.str(), NoCoordinatorNote);
    // One request for three commands: after the missing answer the peer does not ask the
    // coordinator again.
    EXPECT_EQ(coord.requests.size(), 1u);
}

TEST_F(Session, ARequestSlotThatStaysFullLosesTheTestAndTheEndSaysSo) {
    Start();
    // With nothing lost the report stays silent, so it can be called after any run.
    session->ReportLosses();
    EXPECT_EQ(err.str(), "");  // nothing lost, nothing said
    coord.slotFull[0] = true;  // a coordinator that stopped reading
    EXPECT_EQ(Script("add subject a\n"
                     "test subject a\n"),
              RunOutcome::Ok);
    EXPECT_EQ(out.str(), "duplicate\n");  // the Add went to the local list
    session->ReportLosses();
    // The test failed while its request was being written, so it counts as a request not written
    // and not also as an answer not received. The note comes first because it was printed during
    // the script, before the report.
    EXPECT_EQ(err.str(), std::string(NoCoordinatorNote) +
                             "harvex: lost on the way to the coordinator: 1 request(s) not "
                             "written, 0 Test answer(s) not received, 0 hello(s) and 0 log "
                             "line(s) not written\n");
}

TEST_F(Session, ScriptStopsAtTheFirstBadLineAndNamesIt) {
    Start();
    EXPECT_EQ(Script("status\n"
                     "test subject\n"
                     "status\n"),
              RunOutcome::UsageError);
    // One "connected" shows that lines are handled one at a time: the first ran before the second
    // was found bad, and the third was not reached.
    EXPECT_EQ(out.str(), "connected\n");
    EXPECT_EQ(
        err.str(),
        std::string("harvex: test.script:2: test needs a kind (subject or file) and a text\n") +
            HarvexUsage);
}

TEST_F(Session, ScriptsDoNotNestAndMissingOnesFail) {
    Start();
    EXPECT_EQ(Script("script other.txt\n"), RunOutcome::UsageError);
    EXPECT_EQ(
        err.str(),
        std::string("harvex: test.script:1: a script cannot run another script\n") + HarvexUsage);
    // A line that cannot be split into words stops the script just as a bad command does.
    EXPECT_EQ(Script("log \"unclosed\n"), RunOutcome::UsageError);
    // The stream gathers the messages of both scripts above; it is emptied so that the next
    // comparison sees only its own.
    err.str("");
    // A script that cannot be read is a failure, not a usage error: the message comes without the
    // usage text, and the exit status is 1 instead of 2.
    EXPECT_EQ(session->RunWords({"script", "/nonexistent/harvex.script"}), RunOutcome::Failed);
    EXPECT_EQ(err.str(), "harvex: cannot read the script /nonexistent/harvex.script\n");
    EXPECT_EQ(ExitStatusOf(RunOutcome::Ok), 0);
    EXPECT_EQ(ExitStatusOf(RunOutcome::Failed), 1);
    EXPECT_EQ(ExitStatusOf(RunOutcome::UsageError), 2);
}

TEST_F(Session, BadArgumentsPrintTheReasonAndTheUsage) {
    Start();
    // Words given directly have no script name or line number in front of their error. A refused
    // command leaves the session usable, as the next one shows.
    EXPECT_EQ(session->RunWords({"tset", "subject", "x"}), RunOutcome::UsageError);
    EXPECT_EQ(err.str(), std::string("harvex: unknown command 'tset'\n") + HarvexUsage);
    EXPECT_EQ(session->RunWords({"test", "subject", "x"}), RunOutcome::Ok);
    EXPECT_EQ(out.str(), "not duplicate\n");
}

}  // namespace

// The peer interns every item's texts in its own table, with a coordinator or without:
// after a long run the table holds what its lists hold, not every text it was given.
TEST_F(Session, ThePeersTableKeepsWhatItsListsHoldAcrossALongRun) {
    for (bool running : {false, true}) {
        coord.running = running;
        Start();
        // These twenty subjects are added, so the lists hold them and their texts must survive
        // each sweep.
        for (int i = 0; i < 20; ++i) {
            session->RunWords({"add", "subject", "kept " + std::to_string(i), "--from", "Jo"});
        }
        // Tested but not added: 12000 different subjects from 300 posters, each poster returning
        // 40 times. Without sweeps the table would keep all of these texts.
        for (int i = 0; i < 12000; ++i) {
            session->RunWords({"test", "subject", "passing " + std::to_string(i), "--from",
                               "poster " + std::to_string(i % 300)});
        }
        // Drops the answers of the long run, so that only the last one is compared.
        out.str("");
        session->RunWords({"test", "subject", "kept 3", "--from", "Jo"});
        // With a coordinator running the answer comes from there, so it says nothing about the
        // local list.
        if (!running) {
            EXPECT_EQ(out.str(), "duplicate\n");
        }
        TStringManager& table = SubjectList->strings();
        // A sweep must have happened, or the bound below could hold merely because the table never
        // grew enough. The factor 2 in that bound leaves room for texts that came in after the
        // last sweep.
        EXPECT_GT(table.SweepCount(), 0u) << running;
        EXPECT_LT(table.NodeCount(), 2 * TStringManager::SweepFloor * TStringManager::SweepGrowth)
            << running;
        session.reset();
        client.reset();
    }
}
