#include "util/journal.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "util/crc32.h"
#include "util/file_replace.h"

namespace {

constexpr std::size_t ReadBlock = 1 << 20;

// Shifts put the low byte first whatever the machine's byte order: 0x01020304 is stored as 04 03
// 02 01.
void PutLittle32(char* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

uint32_t GetLittle32(const char* in) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        // Without the cast to unsigned char, a byte of 0x80 or more would be sign-extended into
        // the higher bits where char is signed.
        value |= uint32_t{static_cast<unsigned char>(in[i])} << (8 * i);
    }
    return value;
}

// The CRC that frames a record: over its 4 length bytes, then its payload, so that a run
// of zero bytes (space the disk never got) is never taken for an empty record.
uint32_t FrameCrc(const char* lengthBytes, std::string_view payload) {
    return Crc32Update(Crc32Update(0, lengthBytes, 4), payload.data(), payload.size());
}

// The file read in blocks: a window of bytes from a file offset on.
class BlockReader {
  public:
    // The reader keeps a reference to path and does not close file, so both must outlive it.
    BlockReader(std::FILE* file, const std::string& path) : file(file), path(path) {}

    // Makes at least n bytes from the current position available; false at the end of
    // the file before that (or a read error, kept in failure).
    bool Ensure(std::size_t n) {
        while (buffer.size() - pos < n) {
            if (atEnd) {
                return false;
            }
            buffer.erase(0, pos);
            base += pos;
            pos = 0;
            const std::size_t had = buffer.size();
            const std::size_t want = n - had > ReadBlock ? n - had : ReadBlock;
            buffer.resize(had + want);
            const std::size_t got = std::fread(buffer.data() + had, 1, want, file);
            buffer.resize(had + got);
            if (got < want) {
                atEnd = true;
                if (std::ferror(file) != 0) {
                    failure = LastFileError(path);
                }
            }
        }
        return true;
    }
    const char* Data() const { return buffer.data() + pos; }
    std::size_t Available() const { return buffer.size() - pos; }
    uint64_t Offset() const { return base + pos; }
    void Skip(std::size_t n) { pos += n; }
    // Reads on to the end of the file; returns whether every byte from the position on is
    // zero, and leaves the position at the end.
    bool RestIsZero() {
        bool zero = true;
        for (;;) {
            for (std::size_t i = pos; i < buffer.size() && zero; ++i) {
                zero = buffer[i] == 0;
            }
            pos = buffer.size();
            if (atEnd || !Ensure(1)) {
                return zero;
            }
        }
    }
    // Reads on to the end of the file and leaves the position there.
    void SkipToEnd() { RestIsZero(); }
    // The bytes from the position on, at most cap of them (whole: the file ends there).
    std::string_view Rest(std::size_t cap, bool& whole) {
        while (Available() < cap && Ensure(Available() + 1)) {
        }
        whole = Available() <= cap && atEnd;
        return std::string_view(Data(), Available() < cap ? Available() : cap);
    }

    std::optional<FileError> failure;

  private:
    std::FILE* file;
    const std::string& path;
    std::string buffer;
    std::size_t pos = 0;
    uint64_t base = 0;
    bool atEnd = false;
};

// Whether a whole record that checks out starts at offset at of bytes; its size then.
std::optional<std::size_t> RecordAt(std::string_view bytes, std::size_t at) {
    if (bytes.size() - at < JournalFrameBytes) {
        return std::nullopt;
    }
    const uint32_t length = GetLittle32(bytes.data() + at);
    if (length > MaxJournalRecord || bytes.size() - at - JournalFrameBytes < length) {
        return std::nullopt;
    }
    const std::string_view payload = bytes.substr(at + JournalFrameBytes, length);
    if (FrameCrc(bytes.data() + at, payload) != GetLittle32(bytes.data() + at + 4)) {
        return std::nullopt;
    }
    return JournalFrameBytes + length;
}

// The whole records in bytes after its first byte (where a record that did not check out
// starts): from the first one that checks out, as long as they follow each other.
uint64_t RecordsAfter(std::string_view bytes) {
    uint64_t count = 0;
    for (std::size_t at = 1; at < bytes.size(); ++at) {
        if (RecordAt(bytes, at)) {
            while (std::optional<std::size_t> size = RecordAt(bytes, at)) {
                ++count;
                at += *size;
            }
            break;
        }
    }
    return count;
}

// How much of the rest of a journal is looked through for records after a bad one.
constexpr std::size_t MaxDamageScan = 64u << 20;

}  // namespace

void AppendJournalRecord(std::string& Out, std::string_view payload) {
    char frame[JournalFrameBytes];
    PutLittle32(frame, static_cast<uint32_t>(payload.size()));
    // The length must already be in the frame, since FrameCrc reads its bytes from there. A 5-byte
    // payload adds 13 bytes in all.
    PutLittle32(frame + 4, FrameCrc(frame, payload));
    Out.append(frame, sizeof frame);
    Out.append(payload);
}

std::optional<FileError> ReadJournal(const std::string& path,
                                     const std::function<bool(std::string_view)>& each,
                                     JournalReadResult& Out) {
    Out = JournalReadResult{};
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        return LastFileError(path);
    }
    Out.found = true;
    BlockReader reader(file, path);
    for (;;) {
        const uint64_t at = reader.Offset();
        Out.wholeBytes = at;
        if (!reader.Ensure(JournalFrameBytes)) {
            // Nothing left is a clean end; part of a frame is a torn one.
            Out.end = reader.Available() == 0 ? JournalEnd::Clean : JournalEnd::TornTail;
            reader.SkipToEnd();
            break;
        }
        const uint32_t length = GetLittle32(reader.Data());
        const uint32_t crc = GetLittle32(reader.Data() + 4);
        if (length <= MaxJournalRecord && reader.Ensure(JournalFrameBytes + length)) {
            const std::string_view payload(reader.Data() + JournalFrameBytes, length);
            if (FrameCrc(reader.Data(), payload) == crc) {
                if (!each(payload)) {
                    Out.end = JournalEnd::Damaged;
                    reader.SkipToEnd();
                    break;
                }
                Out.records += 1;
                reader.Skip(JournalFrameBytes + length);
                continue;
            }
        }
        // A record that does not check out. It is a torn tail when nothing after it is a
        // record: it would end at or past the end of the file (a length past the end is
        // damage when records follow), or only zero bytes follow it.
        bool whole = false;
        const std::string_view rest = reader.Rest(MaxDamageScan, whole);
        Out.droppedRecords = RecordsAfter(rest);
        const std::size_t recordBytes =
            length <= MaxJournalRecord ? JournalFrameBytes + length : JournalFrameBytes;
        const bool reachesEnd = whole && length <= MaxJournalRecord && recordBytes >= rest.size();
        bool zeroAfter = whole;
        for (std::size_t i = recordBytes; i < rest.size() && zeroAfter; ++i) {
            zeroAfter = rest[i] == 0;
        }
        Out.end = Out.droppedRecords == 0 && (reachesEnd || zeroAfter) ? JournalEnd::TornTail
                                                                       : JournalEnd::Damaged;
        reader.SkipToEnd();
        break;
    }
    Out.fileBytes = reader.Offset();
    std::optional<FileError> failed = reader.failure;
    std::fclose(file);
    return failed;
}

std::optional<FileError> ReadJournalRecords(const std::string& path,
                                            std::vector<std::string>& Records,
                                            JournalReadResult& Out) {
    Records.clear();
    return ReadJournal(
        path,
        [&](std::string_view payload) {
            Records.emplace_back(payload);
            return true;
        },
        Out);
}

// The thread that flushes the journal's file when FlushSoon asks. The file's handle stays
// open while it flushes: every call that closes or moves the file waits for it first.
class Journal::Flusher {
  public:
    explicit Flusher(DurableFile& file) : file(file), thread([this] { Run(); }) {}
    ~Flusher() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
        thread.join();
    }
    void Ask() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            asked = true;
        }
        changed.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        // asked is tested as well as busy, since a request the thread has not picked up yet is
        // also outstanding.
        changed.wait(lock, [&] { return !asked && !busy; });
    }
    std::optional<FileError> TakeFailure() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(failure, std::nullopt);
    }

  private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return asked || stop; });
            // stop is tested before asked, so destruction drops a flush not yet begun, while join
            // waits for one under way.
            if (stop) {
                return;
            }
            // Cleared before the lock is released, so an Ask that arrives during the flush sets it
            // again and the newer bytes get a flush of their own.
            asked = false;
            busy = true;
            lock.unlock();
            std::optional<FileError> failed = file.Flush();
            lock.lock();
            busy = false;
            // The first failure is kept until TakeFailure collects it; later ones do not replace
            // it.
            if (failed && !failure) {
                failure = std::move(failed);
            }
            changed.notify_all();
        }
    }

    DurableFile& file;
    std::mutex mutex;
    // Both Run and Wait sleep on this one condition, so it is signalled with notify_all:
    // notify_one could wake the wrong side.
    std::condition_variable changed;
    bool asked = false;
    bool busy = false;
    bool stop = false;
    std::optional<FileError> failure;
    // Declared last, so the mutex, the condition and the flags exist before the thread starts to
    // use them.
    std::thread thread;
};

Journal::Journal() = default;

Journal::~Journal() {
    // The thread holds a reference to file, so it must be joined before file is destroyed.
    flusher.reset();
}

void Journal::WaitForFlush() {
    if (flusher != nullptr) {
        flusher->Wait();
    }
}

std::optional<FileError> Journal::Create(const std::string& givenPath) {
    WaitForFlush();
    // waiting is not cleared here: WriteWaiting can arrive through Reopen with the very records it
    // is about to write.
    path = givenPath;
    opened = true;
    continuing = false;
    cutFirst = false;
    durableBytes = 0;
    return file.Open(path, DurableFile::Mode::Create);
}

void Journal::CreateWhenNeeded(const std::string& givenPath) {
    WaitForFlush();
    // The file stays closed while opened is true and continuing false, which makes the first
    // WriteWaiting create it through Reopen.
    file.Close();
    path = givenPath;
    opened = true;
    continuing = false;
    cutFirst = false;
    durableBytes = 0;
}

std::optional<FileError> Journal::Continue(const std::string& givenPath, uint64_t wholeBytes) {
    WaitForFlush();
    path = givenPath;
    opened = true;
    continuing = true;
    continueAt = wholeBytes;
    cutFirst = false;
    if (auto failed = file.Open(path, DurableFile::Mode::Append)) {
        return failed;
    }
    if (file.Size() != wholeBytes) {
        // Cutting at the smaller size means a short file is not lengthened: with wholeBytes 100
        // and a file of 80 bytes, the cut is at 80.
        if (auto failed = file.CutTo(wholeBytes < file.Size() ? wholeBytes : file.Size())) {
            // Closed so that the next write goes through Reopen and tries the cut again, rather
            // than appending behind the unwanted tail.
            file.Close();
            return failed;
        }
    }
    durableBytes = file.Size();
    return std::nullopt;
}

std::optional<FileError> Journal::Reopen() {
    if (continuing) {
        return Continue(path, continueAt);
    }
    return Create(path);
}

void Journal::Append(std::string_view payload) {
    AppendJournalRecord(waiting, payload);
    waitingRecords += 1;
}

std::optional<FileError> Journal::WriteWaiting() {
    if (!file.IsOpen()) {
        if (!opened) {
            return FileError{path, 0, "the journal was never opened"};
        }
        if (auto failed = Reopen()) {
            return failed;
        }
    }
    if (cutFirst) {
        if (auto failed = file.CutTo(durableBytes)) {
            return failed;
        }
        // Cleared only once the cut succeeded, so a failed cut is tried again before anything more
        // is written.
        cutFirst = false;
    }
    if (auto failed = file.Write(waiting.data(), waiting.size())) {
        cutFirst = true;
        return failed;
    }
    return std::nullopt;
}

std::optional<FileError> Journal::Flush() {
    // Waiting first lets a background flush finish, so its failure is collected by this call and
    // not a later one.
    WaitForFlush();
    std::optional<FileError> earlier = flusher != nullptr ? flusher->TakeFailure() : std::nullopt;
    if (waiting.empty()) {
        return earlier;
    }
    std::optional<FileError> failed = WriteWaiting();
    if (!failed) {
        failed = file.Flush();
        if (failed) {
            // The bytes are in the file but perhaps not on the disk, so they are treated as a
            // failed write: cut off and written again from waiting.
            cutFirst = true;
        }
    }
    if (failed) {
        return failed;
    }
    durableBytes = file.Size();
    continueAt = durableBytes;
    waiting.clear();
    waitingRecords = 0;
    return earlier;
}

std::optional<FileError> Journal::FlushSoon() {
    // Taken without waiting, so a flush still running reports its failure at a later call.
    std::optional<FileError> earlier = flusher != nullptr ? flusher->TakeFailure() : std::nullopt;
    if (waiting.empty()) {
        return earlier;
    }
    if (cutFirst || !file.IsOpen()) {
        // Cutting or opening the file must not run beside a flush of it.
        WaitForFlush();
    }
    if (std::optional<FileError> failed = WriteWaiting()) {
        return failed;
    }
    // Counted before the thread has flushed them, so a cut after a later failed write keeps these
    // bytes and removes only what follows.
    durableBytes = file.Size();
    continueAt = durableBytes;
    waiting.clear();
    waitingRecords = 0;
    // Made on first use, so a journal that only calls Flush starts no thread.
    if (flusher == nullptr) {
        flusher = std::make_unique<Flusher>(file);
    }
    flusher->Ask();
    return earlier;
}

std::optional<FileError> Journal::StartAnew(const std::vector<std::string_view>& records) {
    WaitForFlush();
    const std::string tempPath = path + ".tmp";
    std::string bytes;
    for (std::string_view record : records) {
        AppendJournalRecord(bytes, record);
    }
    DurableFile temp;
    std::optional<FileError> failed = temp.Open(tempPath, DurableFile::Mode::Create);
    if (!failed) {
        failed = temp.Write(bytes.data(), bytes.size());
    }
    if (!failed) {
        failed = temp.Flush();
    }
    if (auto closeFailed = temp.Close(); closeFailed && !failed) {
        failed = closeFailed;
    }
    if (!failed) {
        // The old file is closed first: Win32 cannot move a file over one held open
        // without delete sharing, and the new one is opened after the move.
        file.Close();
        if (!MoveOverFile(tempPath, path)) {
            failed = LastFileError(path);
        }
    }
    // When the temporary file failed, the journal's own handle was not closed and needs no
    // restoring; only a failed move gets to the reopening below.
    if (failed) {
        DeleteFileAt(tempPath);
        if (!file.IsOpen() && opened) {
            // The old journal stays: go on after what of it is on the disk.
            Continue(path, durableBytes);
        }
        return failed;
    }
    // Dropped only after the move succeeded: the given records stand in for these too, and a later
    // Flush would otherwise add them behind.
    waiting.clear();
    waitingRecords = 0;
    continuing = true;
    continueAt = bytes.size();
    // The new file holds just these bytes, so there is nothing to cut: records of 5 and 7 bytes
    // give 13 + 15 = 28.
    if (auto reopenFailed = Continue(path, bytes.size())) {
        return reopenFailed;
    }
    return std::nullopt;
}

std::optional<FileError> Journal::Close() {
    std::optional<FileError> failed = Flush();
    WaitForFlush();
    if (auto closeFailed = file.Close(); closeFailed && !failed) {
        failed = closeFailed;
    }
    waiting.clear();
    waitingRecords = 0;
    // With the file closed, a later Flush of new records fails until Create, CreateWhenNeeded or
    // Continue is called.
    opened = false;
    return failed;
}
