#include "share/share_stream_read.h"

#include <algorithm>

#include "share/share_link.h"

namespace {

constexpr std::size_t ReadCount = 1000;   // entries one XREAD takes per stream
constexpr std::size_t MaxInbox = 100000;  // reading waits while this many wait

// What one stream's entries of a read give, decoded off the lock.
struct TakenStream {
    std::vector<RemoteItem> items;
    std::size_t skipped = 0;
};

std::string OriginOf(ShareEngineCore& c) {
    std::lock_guard hold(c.lock);
    return c.origin;
}

void TakeStream(ShareEngineCore& c, ShareStream stream, const RespReply& entries,
                const std::string& group, std::string& origin, std::string& position,
                TakenStream& out) {
    for (const RespReply& e : entries.elements) {
        if (!e.IsArray() || e.elements.size() != 2 || !e.elements[0].IsText() ||
            !ValidStreamId(e.elements[0].text) ||
            CompareStreamIds(e.elements[0].text, position) <= 0) {
            ++out.skipped;
            continue;
        }
        position = e.elements[0].text;
        RemoteItem item;
        item.stream = stream;
        item.id = position;
        ShareEntry entry;
        const EntryDecode decoded = DecodeEntryFields(e.elements[1], group, entry);
        if (decoded != EntryDecode::Ok || StreamOf(entry.kind) != stream) {
            // A kind of a later coordinator is no fault: it is passed over unsaid.
            out.skipped += decoded == EntryDecode::UnknownKind ? 0 : 1;
            item.kind = RemoteItem::Kind::Passed;
        } else if (entry.origin == origin) {
            // Our own entry read back settles nothing (only the server's reply does); one
            // we never sent is another coordinator's that uses our origin id.
            TakeOwnEntry(c, stream, entry);
            origin = OriginOf(c);
            item.kind = RemoteItem::Kind::Passed;
        } else {
            item.entry = std::move(entry);
        }
        out.items.push_back(std::move(item));
    }
}

// Under the lock: hands what a read of the current turn gave to the window.
void Hand(ShareEngineCore& c, TakenStream (&taken)[ShareStreamCount],
          const std::string (&ids)[ShareStreamCount], StreamRead& read) {
    std::size_t skipped = 0;
    for (std::size_t s = 0; s < ShareStreamCount; ++s) {
        TakenStream& t = taken[s];
        for (RemoteItem& item : t.items) {
            c.inbox.push_back(std::move(item));
        }
        read.news = read.news || !t.items.empty();
        skipped += t.skipped;
        c.readIds[s] = ids[s];
    }
    if (skipped > 0) {
        c.status.skipped += skipped;
        c.Say("Sharing: skipped " + std::to_string(skipped) +
              (skipped == 1 ? " entry" : " entries") +
              " of the streams (malformed, too large or of another group)");
        read.news = true;
    }
}

}  // namespace

StreamRead ReadStreams(ShareEngineCore& c, RedisConnection& connection,
                       const ShareSettings& settings, uint64_t turn, int32_t blockMs) {
    StreamRead read;
    std::string ids[ShareStreamCount];
    std::string origin;
    {
        std::lock_guard hold(c.lock);
        if (c.readTurn != turn) {
            return read;
        }
        if (c.inbox.size() >= MaxInbox) {
            read.held = true;  // the window has not taken what came; wait for it
            return read;
        }
        for (std::size_t s = 0; s < ShareStreamCount; ++s) {
            ids[s] = c.readIds[s];
        }
        origin = c.origin;
    }
    RedisCommand command{"XREAD", "COUNT", std::to_string(ReadCount)};
    if (blockMs > 0) {
        command.push_back("BLOCK");
        command.push_back(std::to_string(blockMs));
    }
    command.push_back("STREAMS");
    for (std::size_t s = 0; s < ShareStreamCount; ++s) {
        command.push_back(StreamKey(settings.group, static_cast<ShareStream>(s)));
    }
    for (const std::string& id : ids) {
        command.push_back(id);
    }
    const RedisResult r =
        connection.Run(command, ReplyTimeoutMs(settings) + std::max<int32_t>(blockMs, 0));
    if (r.error) {
        read.failure = LinkFailure{*r.error, "XREAD",
                                   StreamKey(settings.group, ShareStream::Adds) + " or " +
                                       StreamKey(settings.group, ShareStream::Advice)};
        return read;
    }
    TakenStream taken[ShareStreamCount];
    if (r.reply.IsArray()) {
        for (const RespReply& s : r.reply.elements) {
            if (!s.IsArray() || s.elements.size() != 2 || !s.elements[1].IsArray()) {
                continue;
            }
            for (std::size_t i = 0; i < ShareStreamCount; ++i) {
                const ShareStream stream = static_cast<ShareStream>(i);
                if (s.elements[0].text == StreamKey(settings.group, stream)) {
                    read.entries += s.elements[1].elements.size();
                    TakeStream(c, stream, s.elements[1], settings.group, origin, ids[i], taken[i]);
                }
            }
        }
    }
    std::lock_guard hold(c.lock);
    if (c.readTurn != turn) {
        read.entries = 0;
        read.held = true;
        return read;  // the positions were reset meanwhile: this read counts for nothing
    }
    Hand(c, taken, ids, read);
    return read;
}
