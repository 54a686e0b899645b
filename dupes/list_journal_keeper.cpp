#include "dupes/list_journal_keeper.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "dupes/list_change.h"
#include "dupes/list_file.h"
#include "util/file_replace.h"
#include "util/folder_files.h"
#include "util/unsigned_decimal.h"

namespace {

constexpr const char* ListExtension = ".lst";
constexpr const char* JournalExtension = ".jnl";
constexpr const char* DamagedSuffix = ".damaged";
constexpr const char* RefusedSuffix = ".refused";

std::string StemOf(const std::string& listPath) {
    const std::string extension = ListExtension;
    if (listPath.size() > extension.size() &&
        listPath.compare(listPath.size() - extension.size(), extension.size(), extension) == 0) {
        return listPath.substr(0, listPath.size() - extension.size());
    }
    return listPath;
}

// The generation of a journal's file name "STEM.G.jnl", or none.
std::optional<uint64_t> GenerationOf(const std::string& fileName, const std::string& stemName) {
    const std::string extension = JournalExtension;
    if (fileName.size() <= stemName.size() + 1 + extension.size() ||
        fileName.compare(0, stemName.size(), stemName) != 0 || fileName[stemName.size()] != '.' ||
        fileName.compare(fileName.size() - extension.size(), extension.size(), extension) != 0) {
        return std::nullopt;
    }
    const std::string digits = fileName.substr(
        stemName.size() + 1, fileName.size() - stemName.size() - 1 - extension.size());
    // Generations count from 1: no zero, and no leading zero that would name one twice.
    const std::optional<uint64_t> value =
        ParseUnsignedDecimal(digits, INT64_MAX, LeadingZeros::Refused);
    if (!value || *value == 0) {
        return std::nullopt;
    }
    return value;
}

std::string LowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

bool Matches(const ListCut& cut, const ListFileRead& read) {
    return read.found && cut.crc == read.crc && cut.bytes == read.bytes;
}

// Copies the file at from to to, whole and flushed.
std::optional<FileError> CopyFileBytes(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (in == nullptr) {
        return LastFileError(from);
    }
    DurableFile out;
    std::optional<FileError> failed = out.Open(to, DurableFile::Mode::Create);
    char block[64 * 1024];
    while (!failed) {
        const std::size_t got = std::fread(block, 1, sizeof block, in);
        if (got == 0) {
            if (std::ferror(in) != 0) {
                failed = LastFileError(from);
            }
            break;
        }
        failed = out.Write(block, got);
    }
    std::fclose(in);
    if (!failed) {
        failed = out.Flush();
    }
    out.Close();
    return failed;
}

}  // namespace

std::chrono::microseconds RewritePause(std::chrono::microseconds taken, std::size_t entries) {
    if (entries < PacedFromEntries) {
        return std::chrono::microseconds(0);
    }
    const std::chrono::microseconds pause = taken * SnapshotShare;
    return pause < MaxRewritePause ? pause : std::chrono::microseconds(MaxRewritePause);
}

TListJournalKeeper::TListJournalKeeper(TDupeStringManager& list, std::string listPath,
                                       std::string title, Reports reports)
    : list(list),
      listPath(std::move(listPath)),
      stem(StemOf(this->listPath)),
      title(std::move(title)),
      name(LowerCase(this->title)),
      reports(std::move(reports)) {}

TListJournalKeeper::~TListJournalKeeper() {
    // Whoever the reports went to may be going too.
    reports = Reports{};
    FinishRewrite(true);
    if (list.Observer() == this) {
        list.SetObserver(nullptr);
    }
    for (OlderJournal& old : older) {
        old.journal->Close();
    }
    journal->Close();
}

std::string TListJournalKeeper::JournalPath(uint64_t generationNumber) const {
    return stem + "." + std::to_string(generationNumber) + JournalExtension;
}

std::vector<uint64_t> TListJournalKeeper::GenerationsOnDisk() const {
    std::vector<uint64_t> found;
    const std::string stemName = NameOf(stem);
    for (const std::string& fileName : FileNamesIn(FolderOf(stem))) {
        if (auto g = GenerationOf(fileName, stemName)) {
            found.push_back(*g);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::size_t TListJournalKeeper::Load() {
    FinishRewrite(true);
    list.SetObserver(nullptr);
    const bool hadEntries = list.NodeCount() != 0;
    const ListCuts cuts = ReadListCuts(CutPath());
    TakeHome(cuts);
    const ListFileRead read = ReadListFile(list, listPath);
    committed.reset();
    if (cuts.newest && Matches(*cuts.newest, read)) {
        committed = cuts.newest;
    } else if (cuts.previous && Matches(*cuts.previous, read)) {
        committed = cuts.previous;
    }
    if (committed) {
        // The file is a snapshot this keeper wrote: its counter is known, and its stamps
        // are as they were served.
        list.ageCounter = committed->ageCounter;
    } else {
        KeepStampsInProportion(list);
    }
    const std::vector<uint64_t> generations = GenerationsOnDisk();
    const uint64_t first = committed ? committed->generation : 0;
    uint64_t last = 0;
    bool whole = true;
    std::size_t applied = 0;
    for (uint64_t g : generations) {
        last = g;
        if (g < first) {
            DeleteFileAt(JournalPath(g));
            continue;
        }
        whole = ApplyJournal(g) && whole;
        ++applied;
    }
    uint64_t next = last;
    for (const std::optional<ListCut>& cut : {cuts.newest, cuts.previous}) {
        if (cut && cut->generation > next) {
            next = cut->generation;
        }
    }
    oldestGeneration = first != 0 ? first : (generations.empty() ? next + 1 : generations[0]);
    if (applied != 0) {
        Trace("Read the " + name + " list's journal (" + std::to_string(applied) +
              (applied == 1 ? " file" : " files") + ")");
    }
    StartGeneration(next + 1);
    keeping = true;
    rewriteAsked = rewriteAsked || hadEntries || !whole;
    list.SetObserver(this);
    return read.entries;
}

void TListJournalKeeper::TakeHome(ListCuts cuts) {
    home = cuts.home;
    if (!home.empty()) {
        return;
    }
    cuts.home = NewHomeWord();
    if (auto failed = WriteListCuts(CutPath(), cuts)) {
        // The journals then name no home, and are taken whichever home they are found in.
        Trace("Could not write the " + name + " list's cut file " + Describe(*failed) +
              "; its journals name no home");
        return;
    }
    home = cuts.home;
}

bool TListJournalKeeper::ApplyJournal(uint64_t generationNumber) {
    const std::string path = JournalPath(generationNumber);
    JournalReadResult read;
    bool first = true;
    std::string refusal;
    const std::optional<FileError> failed = ReadJournal(
        path,
        [&](std::string_view payload) {
            if (std::exchange(first, false)) {
                if (std::optional<JournalOwner> owner = ReadJournalHeader(payload)) {
                    if (owner->list != NameOf(stem)) {
                        refusal = "it is the journal of " + owner->list;
                    } else if (!owner->home.empty() && !home.empty() && owner->home != home) {
                        refusal = "it comes from another home (" + owner->home + ", this one " +
                                  home + ")";
                    } else if (owner->generation != generationNumber) {
                        refusal =
                            "it was written as generation " + std::to_string(owner->generation);
                    }
                    return refusal.empty();
                }
            }
            return ApplyListChange(list, payload);
        },
        read);
    if (failed) {
        std::string line = "Could not read the " + name + " list's journal " + Describe(*failed);
        if (MoveOverFile(path, path + DamagedSuffix)) {
            line += "; it is kept as " + path + DamagedSuffix;
        } else {
            line += "; it could not be moved aside: " + Describe(LastFileError(path));
        }
        TellLoadProblem(line);
        return false;
    }
    if (!refusal.empty()) {
        Refuse(path, refusal);
        return false;
    }
    if (read.end == JournalEnd::TornTail) {
        TellLoadProblem("The " + name + " list's journal " + path +
                        " ended inside a record (a write cut short): that record was dropped");
    }
    if (read.end == JournalEnd::Damaged) {
        SetAside(path, read);
        return false;
    }
    return true;
}

void TListJournalKeeper::SetAside(const std::string& path, const JournalReadResult& read) {
    const std::string aside = path + DamagedSuffix;
    std::string line = "The " + name + " list's journal " + path + " cannot be read past byte " +
                       std::to_string(read.wholeBytes) + " of " + std::to_string(read.fileBytes) +
                       "; the " + std::to_string(read.records) + " records before were applied";
    if (read.droppedRecords != 0) {
        line += " and the " + std::to_string(read.droppedRecords) +
                " whole records found after it were dropped";
    }
    if (auto failed = CopyFileBytes(path, aside)) {
        line += "; it could not be kept aside: " + Describe(*failed);
    } else {
        line += "; the whole file is kept as " + aside;
        // The journal itself keeps what was applied, so that a restart before the next
        // rewrite applies the same.
        Journal cut;
        std::optional<FileError> cutFailed = cut.Continue(path, read.wholeBytes);
        if (auto closeFailed = cut.Close(); closeFailed && !cutFailed) {
            cutFailed = closeFailed;
        }
        if (cutFailed) {
            line += ", but it could not be cut where it went bad: " + Describe(*cutFailed);
        }
    }
    TellLoadProblem(line);
}

void TListJournalKeeper::Refuse(const std::string& path, const std::string& why) {
    std::string line = "The " + name + " list's journal " + path + " is not applied: " + why;
    if (MoveOverFile(path, path + RefusedSuffix)) {
        line += "; it is kept as " + path + RefusedSuffix;
    } else {
        line += "; it could not be moved aside: " + Describe(LastFileError(path));
    }
    TellLoadProblem(line);
}

void TListJournalKeeper::DeleteJournalsBefore(uint64_t generationNumber) {
    for (uint64_t g = oldestGeneration; g < generationNumber; ++g) {
        DeleteFileAt(JournalPath(g));
    }
    if (generationNumber > oldestGeneration) {
        oldestGeneration = generationNumber;
    }
}

void TListJournalKeeper::StartGeneration(uint64_t generationNumber) {
    // What the old journal had is written (FlushJournal came first); its flush may still
    // be under way, and the old journal is closed once that is surely done.
    if (!journal->Path().empty()) {
        older.push_back(OlderJournal{generation, std::move(journal)});
    }
    journal = std::make_unique<Journal>();
    generation = generationNumber;
    generationRecords = 0;
    headed = false;
    journal->CreateWhenNeeded(JournalPath(generation));
}

void TListJournalKeeper::Resume() {
    if (keeping) {
        return;
    }
    FinishRewrite(true);
    StartGeneration(generation + 1);
    keeping = true;
    rewriteAsked = true;
    nextSnapshotAt = {};  // what changed while nothing was kept goes to the file at once
    list.SetObserver(this);
}

void TListJournalKeeper::Pause() {
    if (!keeping) {
        return;
    }
    keeping = false;
    rewriteAsked = false;
    if (list.Observer() == this) {
        list.SetObserver(nullptr);
    }
    FlushJournal();
    if (auto failed = journal->Close()) {
        Trace("Could not close the " + name + " list's journal " + Describe(*failed));
    }
}

void TListJournalKeeper::Stamped(const DupeEntry& entry, bool added, int32_t ageCounter) {
    StampedChange(change, entry, added, ageCounter);
    Record();
}

void TListJournalKeeper::Removed(const DupeEntry& entry) {
    RemovedChange(change, entry);
    Record();
}

void TListJournalKeeper::Purged(int32_t shift, int32_t ageCounter) {
    PurgedChange(change, shift, ageCounter);
    Record();
}

void TListJournalKeeper::Record() {
    if (!headed) {
        journal->Append(JournalHeader(JournalOwner{NameOf(stem), home, generation}));
        headed = true;
    }
    journal->Append(change);
    if (++generationRecords > RewriteAfterRecords &&
        generationRecords > static_cast<std::size_t>(list.NodeCount())) {
        rewriteAsked = true;
    }
}

void TListJournalKeeper::EndPass() {
    if (keeping) {
        FlushJournal();
    }
    FinishRewrite(false);
    if (keeping && rewriteAsked && job == nullptr &&
        std::chrono::steady_clock::now() >= nextSnapshotAt) {
        StartRewrite();
    }
}

void TListJournalKeeper::FlushJournal() {
    bool anyWaiting = journal->WaitingRecords() != 0;
    for (OlderJournal& old : older) {
        anyWaiting = anyWaiting || old.journal->WaitingRecords() != 0;
    }
    if (WriteWaitingJournals() && anyWaiting) {
        SetJournalProblem("");
    }
}

bool TListJournalKeeper::WriteWaitingJournals() {
    // Oldest first: a later generation's records never reach the disk before those of an
    // earlier one that wait.
    for (OlderJournal& old : older) {
        Journal& each = *old.journal;
        if (each.WaitingRecords() == 0) {
            continue;
        }
        if (auto failed = each.FlushSoon()) {
            SetJournalProblem("Could not write the " + name + " list's journal " +
                              Describe(*failed) +
                              "; its changes wait in memory until they are written (tried "
                              "again at every pass)");
            return false;
        }
    }
    if (auto failed = journal->FlushSoon()) {
        SetJournalProblem("Could not write the " + name + " list's journal " + Describe(*failed) +
                          "; its changes wait in memory until they are written (tried again "
                          "at every pass)");
        return false;
    }
    return true;
}

std::unique_ptr<TListJournalKeeper::RewriteJob> TListJournalKeeper::MakeJob() {
    auto made = std::make_unique<RewriteJob>();
    made->image = std::make_unique<TListImage>(list, std::move(spareEntries));
    made->cuts.home = home;
    made->cuts.newest = ListCut{generation, 0, 0, made->image->AgeCounter()};
    made->cuts.previous = committed;
    made->listPath = listPath;
    made->tempPath = listPath + ".tmp";
    made->cutPath = CutPath();
    made->stepHook = stepHook;
    return made;
}

void TListJournalKeeper::StartRewrite() {
    rewriteAsked = false;
    if (reports.beforeRewrite && reports.beforeRewrite()) {
        return;
    }
    Trace("Saving Dupe " + title + " List");
    // The snapshot is the state at the end of this generation's journal: the next one
    // holds what comes after it.
    FlushJournal();
    StartGeneration(generation + 1);
    const auto snapshotStart = std::chrono::steady_clock::now();
    job = MakeJob();
    const auto snapshotEnd = std::chrono::steady_clock::now();
    nextSnapshotAt =
        snapshotEnd + RewritePause(std::chrono::duration_cast<std::chrono::microseconds>(
                                       snapshotEnd - snapshotStart),
                                   job->image->EntryCount());
    RewriteJob* running = job.get();
    writer = std::thread([running] { WriteRewrite(*running); });
}

void TListJournalKeeper::WriteRewrite(RewriteJob& job) {
    auto step = [&](RewriteStep reached) {
        if (job.stepHook) {
            job.stepHook(reached);
        }
    };
    step(RewriteStep::Started);
    ListImageWritten written;
    job.failed = WriteListImage(*job.image, job.tempPath, written);
    if (!job.failed) {
        step(RewriteStep::FileWritten);
        job.cuts.newest->crc = written.crc;
        job.cuts.newest->bytes = written.bytes;
        job.failed = WriteListCuts(job.cutPath, job.cuts);
    }
    if (!job.failed) {
        step(RewriteStep::CutWritten);
        if (!MoveOverFile(job.tempPath, job.listPath)) {
            job.failed = LastFileError(job.listPath);
        }
    }
    if (!job.failed) {
        step(RewriteStep::Moved);
    }
    if (job.failed) {
        DeleteFileAt(job.tempPath);
    }
    job.done.store(true, std::memory_order_release);
}

void TListJournalKeeper::WaitForRewrite() {
    if (writer.joinable()) {
        writer.join();
    }
}

void TListJournalKeeper::FinishRewrite(bool wait) {
    if (job == nullptr || (!wait && !job->done.load(std::memory_order_acquire))) {
        return;
    }
    WaitForRewrite();
    std::unique_ptr<RewriteJob> finished = std::move(job);
    Completed(*finished, true);
    KeepSpareWhileAsked(*finished->image);
}

void TListJournalKeeper::KeepSpareWhileAsked(TListImage& image) {
    if (rewriteAsked) {
        spareEntries = image.TakeStorage();
    } else {
        spareEntries = ListImageStorage{};
    }
}

void TListJournalKeeper::Completed(RewriteJob& finished, bool report) {
    if (finished.failed) {
        if (!report) {
            return;
        }
        SetRewriteProblem("Could not rewrite the " + name + " list file " +
                          Describe(*finished.failed));
        return;
    }
    committed = finished.cuts.newest;
    // The list file holds what the journals before its generation held, waiting records
    // too.
    std::erase_if(older,
                  [&](const OlderJournal& old) { return old.generation < committed->generation; });
    DeleteJournalsBefore(committed->generation);
    SetRewriteProblem("");
}

std::optional<FileError> TListJournalKeeper::SaveNow() {
    FinishRewrite(true);
    if (keeping) {
        FlushJournal();
    }
    StartGeneration(generation + 1);
    std::unique_ptr<RewriteJob> now = MakeJob();
    WriteRewrite(*now);
    Completed(*now, false);
    if (!now->failed) {
        rewriteAsked = false;  // the file holds the newest state now
    }
    KeepSpareWhileAsked(*now->image);
    if (now->failed) {
        return now->failed;
    }
    return std::nullopt;
}

void TListJournalKeeper::SetJournalProblem(const std::string& text) {
    if (text == journalProblem) {
        return;
    }
    journalProblem = text;
    if (!text.empty()) {
        Trace(text);
    }
    ShowProblems();
}

void TListJournalKeeper::SetRewriteProblem(const std::string& text) {
    if (text == rewriteProblem) {
        return;
    }
    rewriteProblem = text;
    ShowProblems();
    if (!text.empty()) {
        Trace(RewriteProblemText());
    }
}

std::string TListJournalKeeper::RewriteProblemText() const {
    if (rewriteProblem.empty() || !journalProblem.empty()) {
        return rewriteProblem;
    }
    return rewriteProblem + "; its journal keeps every change since it was last written";
}

void TListJournalKeeper::TellLoadProblem(const std::string& text) {
    Trace(text);
    loadProblems += (loadProblems.empty() ? "" : "; ") + text;
    ShowProblems();
}

void TListJournalKeeper::ShowProblems() {
    std::string text;
    const std::string rewrite = RewriteProblemText();
    for (const std::string* problem :
         std::initializer_list<const std::string*>{&loadProblems, &journalProblem, &rewrite}) {
        if (!problem->empty()) {
            text += text.empty() ? "" : "; ";
            text += *problem;
        }
    }
    if (text != shownProblem) {
        shownProblem = text;
        if (reports.notice) {
            reports.notice(text);
        }
    }
}

void TListJournalKeeper::Trace(const std::string& line) {
    if (reports.trace) {
        reports.trace(line);
    }
}
