// ListFileSession: one duplicate list's file over a run. It loads the list from the file
// once, saves it, and tells the user (a trace line and the list's notice line on the main
// window) what they must know of the file:
// - a file that held more entries than the list keeps: how many it held, how many the list
//   keeps and where to change that. The list leaves out its oldest entries at its next
//   purge, so before the first save of the run the file as it was is kept beside it
//   (dupesubj.lst.bak, replacing an older one); when that backup cannot be written, the
//   list is not written either.
// - a read-only file: it is left as it is, and the list's changes are kept only until the
//   coordinator closes. Told once (at the load, or at the first save that finds it so),
//   until a later save succeeds.
// While the list's save setting is on and the file is not read-only, its changes are kept
// in a journal beside it and the file is rewritten on a thread of its own (TListJournalKeeper);
// failures of those are shown on the list's journal line.
// Everything here runs on the thread that owns the lists.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "coord/coord_host.h"
#include "dupes/dupe_list.h"
#include "dupes/list_journal_keeper.h"
#include "util/file_error.h"

// How one list is named to the user: "Subject" in "Saving Dupe Subject List", "subject"
// in sentences, and its section of the settings file.
struct ListNames {
    const char* title;
    const char* name;
    const char* section;
};

class ListFileSession {
  public:
    // journalNotice: the line for the journal's failures.
    // REQUIRES: host outlives the keeper.
    ListFileSession(CoordHost& host, std::string path, NoticeKind notice, NoticeKind journalNotice,
                    ListNames names);

    // Loads list from the file and its journal unless it was loaded in this run (then
    // keeps its changes in the journal again); says so when the file held more entries
    // than the list keeps, and when it is read-only. A read-only file is read alone and
    // gets no journal.
    void LoadOnce(TDupeStringManager& list);
    // The list's save setting went off: its changes are no longer kept (the files stay).
    void StopKeeping();

    // Traces "Saving Dupe <title> List", keeps an oversized file as it was first
    // (KeepOversizedFile), then writes the list (its newest state, after a rewrite under
    // way, and then its journal goes). Returns none when the file was written; otherwise
    // what failed, which is traced (a read-only file once).
    std::optional<FileError> Save(TDupeStringManager& list);

    // After every 101st Add: a kept list is rewritten at the end of the pass, on another
    // thread; one not kept (not loaded, or read-only) is saved now.
    void AskRewrite(TDupeStringManager& list);
    // The end of a pass for the journal (TListJournalKeeper::EndPass).
    void EndPass();
    // What the list changed goes to its journal now (TListJournalKeeper::WriteChanges).
    void WriteJournal();
    // The journal's keeper; none before the load and for a read-only file.
    TListJournalKeeper* Journal() const { return journal.get(); }

    // When the file held more entries than the list keeps, writes the file as it is to
    // path + ListBackupSuffix, once a run. Returns none when nothing had to be kept or it
    // was kept; a failure is traced, and the next call tries again. Whoever writes the list
    // file calls this first, on the lists' thread, before its first write of the run.
    std::optional<FileError> KeepOversizedFile();

    const std::string& Path() const { return path; }
    bool Loaded() const { return loaded; }

  private:
    // Traces and shows that the file is read-only.
    void TellReadOnly();
    // Shows the read-only notice and the size notice, those that apply, in the list's line.
    void ShowNotice();

    CoordHost& host;
    std::string path;
    NoticeKind notice;
    NoticeKind journalNotice;
    ListNames names;
    std::unique_ptr<TListJournalKeeper> journal;
    bool loaded = false;
    std::size_t heldAtLoad = 0;  // entries the file held when it was loaded
    bool oversized = false;      // it held more than the list kept then
    bool keptAside = false;      // the backup of the oversized file is written
    bool toldReadOnly = false;
    std::string sizeNotice;      // what the list's line says of an oversized file
    std::string readOnlyNotice;  // what it says of a read-only file
};
