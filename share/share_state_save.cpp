// The state file and the origin's numbers, kept by the network part: the state the window
// asks to save, the reservation saved before a sequence at or above it goes out, and the
// entries of our own origin read back (see share_engine_core.h).
#include <algorithm>

#include "share/share_engine_core.h"

// Leaves a copy of the state for the network part, which writes it in SaveStateAsked or
// PrepareToSend. A request not yet taken is replaced, so only the newest state is written.
void AskToSave(ShareEngineCore& c) {
    {
        std::lock_guard hold(c.lock);
        c.stateToSave = c.state;
    }
    c.stateDirty = false;
    c.wake.notify_all();
}

// Call with c.lock held. The copy in state may be older than the outbox, the reservations and the
// origin, so their current values replace its own.
std::string StateTextWith(const ShareEngineCore& c, ShareState state) {
    for (std::size_t s = 0; s < ShareStreamCount; ++s) {
        state.streams[s].nextSequence = c.outbox.NextSequence(static_cast<ShareStream>(s));
        state.streams[s].reserved = c.reserved[s];
    }
    state.origin = c.origin;
    return FormatState(state);
}

// Takes c.lock itself to report a failure, so callers release it first; the file is also written
// without holding up the others.
void SaveStateText(ShareEngineCore& c, const std::string& text, const char* unsaved) {
    if (std::optional<FileError> failed = SaveStateFile(c.files.statePath, text)) {
        std::lock_guard hold(c.lock);
        c.Say(std::string("Sharing: could not save its state") + unsaved + ": " +
              Describe(*failed));
    }
}

void SaveStateAsked(ShareEngineCore& c) {
    std::string text;
    {
        std::lock_guard hold(c.lock);
        if (!c.stateToSave) {
            return;
        }
        // Kept after the write, so PrepareToSend can write the file again when no new request
        // waits.
        c.savedState = std::move(*c.stateToSave);
        c.stateToSave.reset();
        text = StateTextWith(c, c.savedState);
    }
    SaveStateText(c, text, "");
}

// Must run before the batch is sent, since it stamps the origin and saves a raised reservation
// first.
void PrepareToSend(ShareEngineCore& c, std::vector<ShareEntry>& batch) {
    std::string text;
    {
        std::lock_guard hold(c.lock);
        bool raise = false;
        for (ShareEntry& e : batch) {
            e.origin = c.origin;
            uint64_t& reserved = c.reserved[static_cast<std::size_t>(StreamOf(e.kind))];
            // With 500 reserved, entry 499 needs no save, while entry 500 raises the ceiling. The
            // cap keeps the number one that ParseState accepts.
            if (e.sequence >= reserved) {
                reserved = std::min(e.sequence + SequenceReserve, MaxShareSequence);
                raise = true;
            }
        }
        if (!raise) {
            return;
        }
        // A waiting request goes out with this write, which spares SaveStateAsked a second one.
        if (c.stateToSave) {
            c.savedState = std::move(*c.stateToSave);
            c.stateToSave.reset();
        }
        text = StateTextWith(c, c.savedState);
    }
    SaveStateText(c, text, " (a restart that loses the outbox may send a number twice)");
}

void TakeOwnEntry(ShareEngineCore& c, ShareStream stream, const ShareEntry& entry) {
    std::lock_guard hold(c.lock);
    const ShareEntry* kept = c.outbox.Find(stream, entry.sequence);
    // A number not yet given out cannot be ours. For a lower one the content decides while the
    // outbox still holds the entry; after that the number alone does.
    bool ours = entry.sequence < c.outbox.NextSequence(stream);
    if (ours && kept != nullptr) {
        ShareEntry same = *kept;
        // PrepareToSend stamps the origin on the batch, so the outbox copy may lack it; only the
        // rest is to be compared.
        same.origin = entry.origin;
        ours = same == entry;
    }
    if (ours) {
        return;
    }
    const std::string old = c.origin;
    c.origin = MakeOriginId(c.identity.computerName);
    RemoteItem item;
    item.kind = RemoteItem::Kind::NewOrigin;
    item.origin = c.origin;
    item.entry.origin = old;
    for (std::size_t s = 0; s < ShareStreamCount; ++s) {
        // The highest number given out under the old id: a next of 8 gives 7, and 1 gives 0 for
        // none.
        item.formerSent[s] = c.outbox.NextSequence(static_cast<ShareStream>(s)) - 1;
    }
    // Queued at once, so it stands ahead of the entries of the read in progress, which are added
    // when that read ends.
    c.inbox.push_back(std::move(item));
    c.SayOnce("origin " + old, "another coordinator shares under this one's origin id " + old +
                                   " (a copied home or machine): this one shares as " + c.origin +
                                   " from now on");
}
