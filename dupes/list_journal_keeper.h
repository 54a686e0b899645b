// TListJournalKeeper: keeps one duplicate list in its file while the list's save setting is on,
// so that a kill at any moment loses nothing that an answer could have shown, and so that
// writing a large list never holds up the window's thread.
//
// Files, for the list file "dupesubj.lst": the journals "dupesubj.G.jnl", one per
// generation G, and the cut file "dupesubj.cut" (list_cut.h). Every change to the list is
// a record of its journal (list_change.h), told by the list itself (TDupeListObserver),
// whichever code made it; WriteChanges (before each lookup's answer) and EndPass write
// what waits with one write, at once, and have the journal's thread flush it to the disk
// (Journal::FlushSoon), so that a peer's Test never waits on the disk: a change survives
// the end of the process from the next answer or the end of its pass on, and a crash of
// the machine from the end of that flush (a few milliseconds later). A rewrite of the list file
// (AskRewrite: after every 101st Add, or when the journal has grown long) is taken as a snapshot on
// the window's thread at the end of a pass (TListImage), which starts generation G+1, and is
// written on a thread of its own; while it is written, a further ask waits and then writes the
// newest state, and after the snapshot of a large list the next one waits for RewritePause (so that
// under a flood of Adds into a large list the snapshots take no more than a small share of the
// window's time). The lists are touched by the window's thread only; EndPass picks up a finished
// rewrite.
//
// The invariant, which makes a restart rebuild exactly the state that was served:
//   the list file is the snapshot of a generation that the cut file names (or one written
//   before the journals existed, or none), and every journal from that generation on is
//   in the file system, up to what the last EndPass wrote.
// It holds at every step of a rewrite: the snapshot of G+1 is taken at the moment the
// journal of G ends; the rewrite writes the file under a temporary name and flushes it,
// then replaces the cut file by "G+1 = this CRC and size, ageCounter A" keeping the cut
// before it, then moves the file into place; only after that, at an EndPass, are the
// journals older than G+1 deleted. A kill before the move leaves the old file, which
// matches the older cut, so the journals from its generation on are applied (the one of
// G and the one of G+1); a kill after it leaves the new file, which matches the newest
// cut, so the journals before G+1 are skipped (and deleted). A list file that matches no
// cut (an older program wrote it, or the user) is read as LoadList reads it, and every
// journal there is is applied in generation order.
//
// Each journal starts with a header record naming its list, its home (the cut file's home
// word) and its generation; at start a journal whose header names another is not applied
// but moved aside ("dupesubj.G.jnl.refused"), so that a journal copied in from another
// home or list, or copied as a later generation, changes nothing. (A journal without a
// header, written before there were headers, is applied.) An 'A' record applied twice
// adds nothing twice (list_change.h).
//
// At start (Load) a torn last record of a journal is dropped; a journal that cannot be
// read past a point is copied aside ("dupesubj.G.jnl.damaged"), cut where it went bad,
// and what came before is applied (and later generations too), the count of whole
// records after the damage said; each of these is traced and shown through the notice
// for the rest of the run, and a rewrite follows. A failed journal write or rewrite is
// shown through the notice until a later one succeeds, and traced with its reason; the
// records that could not be written wait in memory, each journal's in its own, and are
// written again at every EndPass (oldest generation first), until they are written or a
// rewrite of the list file holds them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dupes/dupe_list.h"
#include "dupes/list_cut.h"
#include "dupes/list_image.h"
#include "util/file_error.h"
#include "util/journal.h"

// How long the next snapshot of a list waits after one that copied entries entries and
// held the window's thread for taken: not at all for a list under PacedFromEntries (a
// small list is never held back, however slow a busy machine made its snapshot), else
// SnapshotShare times as long, so that snapshots take at most 1/SnapshotShare of the
// window's time, but never longer than MaxRewritePause.
inline constexpr std::size_t PacedFromEntries = 100000;
inline constexpr int SnapshotShare = 200;
inline constexpr std::chrono::milliseconds MaxRewritePause{10000};
std::chrono::microseconds RewritePause(std::chrono::microseconds taken, std::size_t entries);

class TListJournalKeeper final : private TDupeListObserver {
  public:
    // A rewrite is also asked once the journal of the generation holds more records than
    // this and more than the list has entries (a run of Tests with renewal and no Adds).
    static constexpr std::size_t RewriteAfterRecords = 100000;

    // What the keeper tells its owner: trace lines, and its notice line (empty: no
    // failure to show any more); and what it asks before it takes the snapshot of a
    // rewrite, on the window's thread: a failure there stops that rewrite (the owner
    // tells it), and the next ask tries again.
    struct Reports {
        std::function<void(const std::string&)> trace;
        std::function<void(const std::string&)> notice;
        std::function<std::optional<FileError>()> beforeRewrite;
    };

    // title: the list's name in messages ("Subject", "File").
    // REQUIRES: the list outlives the keeper.
    TListJournalKeeper(TDupeStringManager& list, std::string listPath, std::string title,
                       Reports reports);
    // Waits for a rewrite under way, flushes the journal and stops watching the list; the
    // files stay as they are.
    ~TListJournalKeeper() override;
    TListJournalKeeper(const TListJournalKeeper&) = delete;
    TListJournalKeeper& operator=(const TListJournalKeeper&) = delete;

    // Reads the list file and then its journals into the list (merged, as LoadList does),
    // and keeps every later change. A list that held entries before is rewritten soon.
    // Returns how many entries the list file held.
    std::size_t Load();
    // Keeps the changes from now on, for a list loaded before whose save setting was off
    // for a while: a rewrite is asked at once.
    void Resume();
    // Stops keeping changes (the save setting went off): what waits is flushed, a rewrite
    // under way still ends; the files stay.
    void Pause();
    bool Keeping() const { return keeping; }

    // The list file is to be rewritten from the list's state at the next EndPass.
    void AskRewrite() { rewriteAsked = true; }
    // At the end of each pass: writes and flushes what the pass appended, picks up a
    // finished rewrite (deleting the journals it made old) and starts an asked one when
    // none is under way.
    void EndPass();
    // Writes what waits to the journal now, with one write, leaving its flush to the
    // journal's thread (before a lookup's answer: the changes it served then survive the
    // end of the process, as those of a pass that ended do).
    void WriteChanges() {
        if (keeping) {
            FlushJournal();
        }
    }
    // Writes the list's newest state to the list file now, on this thread (after the
    // rewrite under way, if any), and deletes its journals once the file is in place.
    // Returns what failed (the caller tells it); the journals then stay. The keeper goes on
    // keeping.
    std::optional<FileError> SaveNow();

    // Whether a rewrite is being written, and a wait until it is written (EndPass then
    // picks it up); for tests and the close.
    bool RewriteUnderWay() const { return job != nullptr; }
    void WaitForRewrite();

    // The steps of a rewrite, told on the thread that writes it (for tests that hold the
    // rewrite there, or look at the files as a kill there would leave them).
    enum class RewriteStep { Started, FileWritten, CutWritten, Moved };
    void SetRewriteStepHook(std::function<void(RewriteStep)> hook) { stepHook = std::move(hook); }

    uint64_t Generation() const { return generation; }
    std::string JournalPath(uint64_t generationNumber) const;
    std::string CutPath() const { return stem + ".cut"; }
    const std::string& ListPath() const { return listPath; }

  private:
    struct RewriteJob {
        std::unique_ptr<TListImage> image;
        ListCuts cuts;  // newest: the cut written; its CRC and size are filled in
        std::string listPath;
        std::string tempPath;
        std::string cutPath;
        std::function<void(RewriteStep)> stepHook;
        std::optional<FileError> failed;
        std::atomic<bool> done{false};
    };

    // TDupeListObserver
    void Stamped(const DupeEntry& entry, bool added, int32_t ageCounter) override;
    void Removed(const DupeEntry& entry) override;
    void Purged(int32_t shift, int32_t ageCounter) override;
    // Appends the change just written to the journal.
    void Record();

    // The journal generations on the disk, ascending.
    std::vector<uint64_t> GenerationsOnDisk() const;
    // Applies one generation's journal; false when it was damaged, unreadable or refused.
    bool ApplyJournal(uint64_t generationNumber);
    void SetAside(const std::string& path, const JournalReadResult& read);
    void Refuse(const std::string& path, const std::string& why);
    // Makes sure the cut file names the home's journals (a new home word when it has none).
    void TakeHome(ListCuts cuts);
    void DeleteJournalsBefore(uint64_t generationNumber);
    void StartGeneration(uint64_t generationNumber);

    void FlushJournal();
    // Takes the snapshot, starts the next generation and hands the write to a thread.
    void StartRewrite();
    // Joins a finished rewrite (waiting for it when wait is set) and acts on its result.
    void FinishRewrite(bool wait);
    static void WriteRewrite(RewriteJob& job);
    // Keeps the memory of a written image for the next snapshot while another rewrite is
    // asked already (a flood of Adds, whose snapshots follow each other closely); frees
    // it otherwise, so that a settled list holds no snapshot's memory.
    void KeepSpareWhileAsked(TListImage& image);
    std::unique_ptr<RewriteJob> MakeJob();
    // A failure is shown and traced when report is set (a save at close is told by its
    // caller).
    void Completed(RewriteJob& job, bool report);

    // Writes what waits in the older journals, then in this one; false when one failed.
    bool WriteWaitingJournals();
    void SetJournalProblem(const std::string& text);
    void SetRewriteProblem(const std::string& text);
    // A start-up message: traced, and shown through the notice for the rest of the run.
    void TellLoadProblem(const std::string& text);
    void ShowProblems();
    // The rewrite's failure as told: with what the journal keeps when it writes.
    std::string RewriteProblemText() const;
    void Trace(const std::string& line);

    TDupeStringManager& list;
    std::string listPath;
    std::string stem;   // listPath without ".lst"
    std::string title;  // "Subject"
    std::string name;   // "subject"
    Reports reports;

    std::unique_ptr<Journal> journal = std::make_unique<Journal>();
    // The journals of the generations before, oldest first, until the rewrite that makes
    // them old is in place: so that starting a generation never waits on the disk (their
    // last flush may still run), and so that records one of them could not write are
    // written again.
    struct OlderJournal {
        uint64_t generation;
        std::unique_ptr<Journal> journal;
    };
    std::vector<OlderJournal> older;
    std::string change;             // the payload of the change being recorded, its memory reused
    uint64_t generation = 0;        // the journal being appended to
    bool headed = false;            // its header is appended
    std::string home;               // the home word of the cut file
    uint64_t oldestGeneration = 0;  // the oldest journal that may still be on the disk
    std::size_t generationRecords = 0;
    std::optional<ListCut> committed;  // the cut the list file in place matches
    bool keeping = false;
    bool rewriteAsked = false;

    std::unique_ptr<RewriteJob> job;
    std::chrono::steady_clock::time_point nextSnapshotAt{};  // none before (RewritePause)
    ListImageStorage spareEntries;  // the last image's memory, while the next is asked
    std::thread writer;
    std::function<void(RewriteStep)> stepHook;

    std::string loadProblems;
    std::string journalProblem;
    std::string rewriteProblem;
    std::string shownProblem;
};
