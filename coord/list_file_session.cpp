/*
 * Ties one duplicate list to its file for a run: the list is loaded once, and its changes later go
 * out through a journal or, when no journal is keeping, as a write of the whole list. LoadOnce
 * must come first, since it alone creates the journal and finds out whether the file held too many
 * entries; before it, the journal calls do nothing. Save goes through KeepOversizedFile before it
 * writes, and the read-only and size texts share one notice line.
 */
#include "coord/list_file_session.h"

#include <utility>

#include "dupes/list_file.h"
#include "util/file_replace.h"

namespace {

// The part of path after its last backslash or slash.
std::string FileNameOf(const std::string& path) {
    // The last separator of either kind counts: "data\old/dupes.lst" gives "dupes.lst".
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ListFileSession::ListFileSession(CoordHost& host, std::string path, NoticeKind notice,
                                 NoticeKind journalNotice, ListNames names)
    : host(host),
      path(std::move(path)),
      notice(notice),
      journalNotice(journalNotice),
      names(names) {}

void ListFileSession::LoadOnce(TDupeStringManager& list) {
    if (loaded) {
        // A repeated call does not read the file again; it only resumes a journal that StopKeeping
        // may have paused.
        if (journal != nullptr) {
            journal->Resume();
        }
        return;
    }
    // Set before the load, so the file is loaded at most once even if the load brings in nothing.
    loaded = true;
    // This choice holds for the run: a file that is read-only now gets no journal, so if it
    // becomes writable later, Save writes the whole list.
    if (IsReadOnlyFile(path)) {
        heldAtLoad = LoadList(list, path);
        TellReadOnly();
    } else {
        // These callbacks capture this, so the session must stay at its address while the journal
        // can call them.
        TListJournalKeeper::Reports reports{
            [this](const std::string& line) { host.Trace(line); },
            [this](const std::string& text) { host.ShowNotice(journalNotice, text); },
            [this]() { return KeepOversizedFile(); }};
        journal = std::make_unique<TListJournalKeeper>(list, path, names.title, std::move(reports));
        heldAtLoad = journal->Load();
    }
    // With a list size of 1000, a file of 1000 entries fits and one of 1001 is oversized.
    oversized = heldAtLoad > static_cast<std::size_t>(list.size);
    if (!oversized) {
        return;
    }
    const std::string name = FileNameOf(path);
    const std::string counts =
        " holds " + std::to_string(heldAtLoad) + " entries; the " + names.name + " list keeps " +
        std::to_string(list.size) + ": the oldest will go, and the file is kept as " + name +
        ListBackupSuffix + ". To keep more: Dupe Checker > Preferences, " +
        "Items to keep (or count= in [" + names.section + "] of kvncoord.ini).";
    host.Trace(path + counts);
    sizeNotice = name + counts;
    ShowNotice();
}

std::optional<FileError> ListFileSession::KeepOversizedFile() {
    if (!oversized || keptAside) {
        return std::nullopt;
    }
    std::optional<FileError> failed = BackUpListFile(path);
    if (failed) {
        host.Trace("Could not keep " + path + " as it was: " + Describe(*failed) +
                   "; the file is not written until it is kept");
        return failed;
    }
    keptAside = true;
    host.Trace("Kept " + path + " as it was in " + path + ListBackupSuffix);
    return std::nullopt;
}

void ListFileSession::StopKeeping() {
    if (journal != nullptr) {
        journal->Pause();
    }
}

void ListFileSession::AskRewrite(TDupeStringManager& list) {
    // A keeping journal is only asked for the rewrite; otherwise Save runs at once, and its result
    // can be dropped because it reports failures itself.
    if (journal != nullptr && journal->Keeping()) {
        journal->AskRewrite();
    } else {
        Save(list);
    }
}

void ListFileSession::EndPass() {
    if (journal != nullptr) {
        journal->EndPass();
    }
}

void ListFileSession::WriteJournal() {
    if (journal != nullptr) {
        journal->WriteChanges();
    }
}

std::optional<FileError> ListFileSession::Save(TDupeStringManager& list) {
    host.Trace(std::string("Saving Dupe ") + names.title + " List");
    if (std::optional<FileError> failed = KeepOversizedFile()) {
        return failed;
    }
    std::optional<FileError> failed;
    // Tested before the journal, so neither way of writing is tried on a read-only file.
    if (IsReadOnlyFile(path)) {
        failed = ReadOnlyFileError(path);
    } else if (journal != nullptr && journal->Keeping()) {
        failed = journal->SaveNow();
    } else {
        failed = SaveList(list, path);
    }
    if (!failed) {
        if (toldReadOnly) {
            toldReadOnly = false;
            readOnlyNotice.clear();
            ShowNotice();
        }
        return failed;
    }
    // Checked again after the attempt, so a file that turned read-only meanwhile gets the
    // read-only notice instead of a failure trace.
    if (!IsReadOnlyFile(path)) {
        host.Trace(std::string("Could not save the ") + names.name + " list to " +
                   Describe(*failed) + "; the file keeps what it held");
    } else if (!toldReadOnly) {
        TellReadOnly();
    }
    return failed;
}

void ListFileSession::TellReadOnly() {
    toldReadOnly = true;
    const std::string keptOnly = std::string(" is read-only: it is left as it is, and the ") +
                                 names.name +
                                 " list's changes are kept only until the coordinator closes.";
    host.Trace(path + keptOnly);
    readOnlyNotice = FileNameOf(path) + keptOnly;
    ShowNotice();
}

void ListFileSession::ShowNotice() {
    std::string text = readOnlyNotice;
    if (!sizeNotice.empty()) {
        text += (text.empty() ? "" : " ") + sizeNotice;
    }
    // With neither text set this passes an empty string, which clears the line after a save
    // succeeds again.
    host.ShowNotice(notice, text);
}
