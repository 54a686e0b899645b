#include "share/share_apply.h"

#include <algorithm>

#include "share/share_state.h"

namespace {

// How far one entry may move another origin's sequence past the last one applied: the
// entries it can have sent since (at most what came between in the stream, and what an
// outbox drops or a restart reserves), with room for two streams' lengths of trimming.
uint64_t SequenceBound(const ShareEngineCore& c, const OriginBounds& b, const std::string& origin) {
    auto last = b.lastRead.find(origin);
    const uint64_t between = b.read - (last != b.lastRead.end() ? last->second : 0);
    const uint64_t length = static_cast<uint64_t>(std::max<int32_t>(c.settings.streamLength, 1));
    return 2 * length + 2 * SequenceReserve + between;
}

// Whether entry's sequence may be applied after the last one seen of its origin (none
// when the origin is new); one out of bounds is remembered, and taken only once the
// origin's next entry follows right on from it.
bool WithinBounds(ShareEngineCore& c, OriginBounds& b, const ShareEntry& e, uint64_t seen) {
    if (e.sequence - seen <= SequenceBound(c, b, e.origin)) {
        b.jumpedTo.erase(e.origin);
        return true;
    }
    auto jumped = b.jumpedTo.find(e.origin);
    if (jumped != b.jumpedTo.end() && e.sequence == jumped->second + 1) {
        b.jumpedTo.erase(jumped);
        return true;
    }
    if (b.jumpedTo.size() >= MaxSeenOrigins) {
        b.jumpedTo.erase(b.jumpedTo.begin());
    }
    b.jumpedTo[e.origin] = e.sequence;
    std::lock_guard hold(c.lock);
    ++c.status.outOfBounds;
    c.SayOnce("jump " + e.origin, "skipped entries of " + e.origin +
                                      " whose sequence jumps too far ahead (from " +
                                      std::to_string(seen) + " to " + std::to_string(e.sequence) +
                                      "; forged, or from a coordinator long away)");
    return false;
}

void RememberSeen(ShareStreamState& stream, const ShareEntry& e) {
    auto seen = stream.seen.find(e.origin);
    if (seen != stream.seen.end()) {
        seen->second = e.sequence;
        return;
    }
    if (stream.seen.size() >= MaxSeenOrigins) {
        stream.seen.erase(
            std::min_element(stream.seen.begin(), stream.seen.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
    stream.seen[e.origin] = e.sequence;
}

void Deliver(ShareEngineCore& c, const ShareEntry& e, ShareListTarget& target, uint64_t now,
             uint64_t ttlMs) {
    switch (e.kind) {
        case ShareEntryKind::Add:
            target.AddShared(e.list, e.text, e.poster, e.lines);
            break;
        case ShareEntryKind::Renew:
            target.RenewShared(e.list, e.text, e.poster, e.lines);
            break;
        case ShareEntryKind::Advise:
            c.remoteAdvice.Hold(e, now, ttlMs);
            break;
        case ShareEntryKind::AdviceEnd:
            c.remoteAdvice.End(e.origin, e.processId, e.list);
            break;
        case ShareEntryKind::Forget:
            target.ForgetShared(e.list, e.text, e.poster, e.lines);
            break;
    }
}

// Counts entry as applied at id, and notes it for the trace when notes are asked for.
void CountApplied(ShareEngineCore& c, const ShareEntry& e, const std::string& id, bool notes,
                  ShareApplyResult& result) {
    ++result.applied;
    ++result.appliedOf[static_cast<std::size_t>(e.kind)];
    c.machines.Applied(e.origin);
    c.lastAppliedId = id;
    if (notes && result.notes.size() < ShareApplyResult::MaxNotes) {
        result.notes.push_back(
            AppliedEntryNote{e.kind, e.list, e.text, ComputerNameOfOrigin(e.origin)});
    }
}

// The streams start again: from their start (a server that lost them, another group),
// or only under a new epoch.
void ApplyStreams(ShareEngineCore& c, const RemoteItem& item) {
    if (!item.group.empty() && item.group != c.state.group) {
        c.state.ForgetStreams();
        c.state.group = item.group;
        for (OriginBounds& b : c.bounds) {
            b = OriginBounds{};
        }
    }
    c.state.epoch = item.epoch;
    if (item.fromStart) {
        for (ShareStreamState& s : c.state.streams) {
            s.appliedId = "0-0";
        }
        c.replayUpTo.clear();
    }
}

// One entry read from a stream at item.id: applied unless seen before, out of bounds,
// or (while the adds stream is read again for the lists not kept) of a kept list.
void ApplyEntry(ShareEngineCore& c, const RemoteItem& item, ShareListTarget& target, uint64_t now,
                uint64_t ttlMs, bool notes, ShareApplyResult& result) {
    ShareStreamState& stream = c.state.streams[static_cast<std::size_t>(item.stream)];
    OriginBounds& b = c.bounds[static_cast<std::size_t>(item.stream)];
    const ShareEntry& e = item.entry;
    ++b.read;
    c.machines.Heard(e.origin, item.id);
    const bool replayed = item.stream == ShareStream::Adds && !c.replayUpTo.empty() &&
                          CompareStreamIds(item.id, c.replayUpTo) <= 0;
    if (replayed) {
        // Read again: applied already once; given again to the lists that forgot it.
        if (e.list == ListKind::File ? c.filesKept : c.subjectsKept) {
            return;
        }
        Deliver(c, e, target, now, ttlMs);
        CountApplied(c, e, item.id, notes, result);
        return;
    }
    auto seen = stream.seen.find(e.origin);
    if (seen != stream.seen.end() &&
        (e.sequence <= seen->second || !WithinBounds(c, b, e, seen->second))) {
        ++result.skipped;
        return;
    }
    b.lastRead[e.origin] = b.read;
    if (b.lastRead.size() > MaxSeenOrigins) {
        b.lastRead.erase(
            std::min_element(b.lastRead.begin(), b.lastRead.end(),
                             [](const auto& x, const auto& y) { return x.second < y.second; }));
    }
    RememberSeen(stream, e);
    Deliver(c, e, target, now, ttlMs);
    CountApplied(c, e, item.id, notes, result);
}

}  // namespace

void ApplyItem(ShareEngineCore& c, const RemoteItem& item, ShareListTarget& target, uint64_t now,
               uint64_t ttlMs, bool notes, ShareApplyResult& result) {
    c.stateDirty = true;
    switch (item.kind) {
        case RemoteItem::Kind::Streams:
            ApplyStreams(c, item);
            return;
        case RemoteItem::Kind::NewOrigin:
            // The former id is another's now: its entries are applied, but none past
            // what this one sent under it moves it further than any origin's may move.
            for (std::size_t s = 0; s < ShareStreamCount; ++s) {
                uint64_t& seen = c.state.streams[s].seen[item.entry.origin];
                seen = std::max(seen, item.formerSent[s]);
            }
            c.state.origin = item.origin;
            return;
        case RemoteItem::Kind::Passed:
            c.state.streams[static_cast<std::size_t>(item.stream)].appliedId = item.id;
            return;
        case RemoteItem::Kind::Entry:
            c.state.streams[static_cast<std::size_t>(item.stream)].appliedId = item.id;
            ApplyEntry(c, item, target, now, ttlMs, notes, result);
            return;
    }
}
