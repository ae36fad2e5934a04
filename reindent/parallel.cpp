#include "reindent/parallel.h"

#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "reindent/copy_bytes.h"
#include "reindent/piece.h"
#include "reindent/piece_summary.h"
#include "reindent/scan.h"
#include "reindent/workers.h"

namespace reindent {
namespace {

constexpr std::size_t kBlockSize = INDENT_BLOCK_SIZE;
// A piece ends at a line that starts with '#' if one starts this close behind its
// nominal size (a directive line starts in code nearly always), else at the first
// line that starts with no white space.
constexpr std::size_t kDirectiveSearch = std::size_t{64} << 10;
// Files from this size on are re-indented on several threads.
constexpr long long kParallelMinimum = 2LL << 20;
constexpr unsigned kMaxThreads = 6;  // workers; more only contend for memory here
constexpr std::size_t kMaxPool = 64;  // pieces made beforehand, at most
// A worker's pace until the first scans are done: slow, for a busy machine.
constexpr double kDefaultNanosPerByte = 4.0;
// The room made for the lines of a piece of `bytes` bytes: twice as many bytes (a
// comment moved to column 40 lengthens its line) and a line for every 8 bytes.
// Lines beyond it are built on the calling thread.
constexpr std::size_t lineBytesFor(std::size_t bytes) { return 2 * bytes; }
constexpr std::size_t linesFor(std::size_t bytes) { return bytes / 8; }
// Added to the urgency of building a piece's lines (a text position otherwise).
constexpr std::uint64_t kLinesLater = std::uint64_t{1} << 63;
// While it waits for a worker, the calling thread extends the foresight this often
// (nanoseconds).
constexpr std::int64_t kForesightPause = 10000;

std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One turn of a busy wait.
void spinTurn() {
#if defined(__SSE2__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

class Driver;

// A worker's task: the reading, or a piece's summary or lines. Summaries go
// first: they are short, and each lets the next piece's lines be queued. Lines go
// in the order they are written.
struct Job {
    enum Kind { Read, Summary, Lines };
    Driver *driver;
    Piece *piece;
    Kind kind;
    void operator()(ScanBuffers &buffers) const;
};

// One call of the parallel re-indenter. The calling thread owns the held pieces,
// the written position and state, and the foresight; the pieces read and the
// workers' results are handed over under the workers' lock, a worker's progress
// through a piece by the piece's atomic marks.
class Driver {
public:
    // With workers, one more thread reads the input while this one writes lines.
    Driver(std::FILE *in, std::FILE *out, bool strip, const ParallelOptions &o, ParallelStats *stats)
        : in_(in), out_(out), strip_(strip), options_(o), stats_(stats ? *stats : ownStats_),
          maxAhead_(o.maxAhead ? o.maxAhead : 2 * std::max(o.threads, 1u) * o.pieceSize),
          pool_(std::min(maxAhead_ / std::max<std::size_t>(o.pieceSize, 1) + o.threads + 4, kMaxPool)),
          workers_(o.threads ? o.threads + 1 : 0, 2 * pool_ + 2) {
        arrived_.reserve(pool_);
        spare_.reserve(pool_);
        retired_.reserve(pool_);
        makePool();
        reader_ = workers_.threads() > 1;
        if (reader_) workers_.submit(0, Job{this, nullptr, Job::Read});
    }
    ~Driver() {
        {
            std::lock_guard lock(workers_.mutex);
            stop_ = true;
        }
        readerWake_.notify_all();
    }

    int run();
    void perform(const Job &job, ScanBuffers &buffers);  // on a worker thread

private:
    static constexpr int kProgress = -1;  // writeFront's and catchUp's other result

    std::size_t stretchOf(const Piece &p) const { return std::max(options_.stretch, p.size / Piece::kMarks + 1); }
    std::size_t directiveSearch() const { return std::min(kDirectiveSearch, options_.pieceSize / 8); }
    std::size_t pieceCapacity() const { return options_.pieceSize + directiveSearch() + 2 * kBlockSize + 1; }
    bool readerMayGoOn() const { return readPosition_ - written_ <= maxAhead_ / 2; }  // under the workers' lock
    bool held(std::uint64_t seq) const { return seq >= frontSeq_ && seq - frontSeq_ < pieces_.size(); }

    void readPiece();
    void readAll();
    bool takeArrived(bool wait);
    PiecePtr takePiece(std::size_t carried);
    void makePool();
    PiecePtr newPiece(std::size_t carried);
    void fit(Piece &p, std::size_t carried) const;
    void popFront();
    void submit(Piece *p, Job::Kind kind);
    void summarizePiece(Piece &p);
    std::size_t cutAt(const Piece &p, std::size_t &searched) const;
    void foresee();
    void queueScan(Piece *p, const LineState &start);
    void scanPiece(Piece &p, ScanBuffers &buffers);
    int writeFront();
    int followScan(Piece &p);
    int catchUp();
    int finish(int result) {
        if (result == INDENT_READ_FAILED) errno = readError_;
        return result;
    }

    // Reads the pieces from a position inside the first held one on, and more
    // input when they run out: the bytes for re-indenting on this thread.
    class HeldSource : public ByteSource {
    public:
        HeldSource(Driver &d, std::size_t offset) : d_(d), offset_(offset) {}
        std::size_t read(unsigned char *to, std::size_t capacity) override {
            for (;;) {
                if (index_ < d_.pieces_.size()) {
                    const Piece &p = *d_.pieces_[index_];
                    if (offset_ < p.size) {
                        std::size_t n = std::min(capacity, p.size - offset_);
                        copyBytes(to, p.bytes + offset_, n);
                        offset_ += n;
                        return n;
                    }
                    ++index_;
                    offset_ = 0;
                } else if (!d_.takeArrived(true)) {
                    return 0;
                }
            }
        }
        End end() const override { return d_.inputEnd_; }

    private:
        Driver &d_;
        std::size_t index_ = 0, offset_;
    };

    std::FILE *const in_, *const out_;
    const bool strip_;
    const ParallelOptions options_;
    ParallelStats ownStats_;
    ParallelStats &stats_;
    const std::size_t maxAhead_;
    const std::size_t pool_;  // pieces made beforehand: as many as are read ahead, and some
    std::unique_ptr<unsigned char[]> poolMemory_;  // their bytes and lines; outlives them

    // Input read so far.
    std::deque<PiecePtr> pieces_;  // not yet written; the first holds position_
    std::uint64_t frontSeq_ = 0;  // the number of pieces written, so the first held one's
    // The reading's, under readMutex_ (held by whichever thread reads), published
    // with the pieces.
    std::mutex readMutex_;
    std::uint64_t readPosition_ = 0;
    ByteSource::End inputEnd_ = ByteSource::End::Input;
    int readError_ = 0;
    PiecePtr next_;  // the next piece, holding the bytes read past the last cut
    alignas(kCopyAlignment) unsigned char block_[kBlockSize];
    // Under the workers' lock.
    std::vector<PiecePtr> arrived_;  // read, not yet held
    bool inputDone_ = false;        // the last piece has arrived
    std::uint64_t written_ = 0;     // the written position, for the reading's limit
    bool starving_ = false;         // this thread waits for bytes past the limit
    bool readerWaits_ = false;
    bool stop_ = false;
    std::condition_variable readerWake_;
    std::vector<PiecePtr> spare_;   // written pieces, their buffers kept for new ones
    std::vector<PiecePtr> retired_;  // written pieces that workers' tasks still hold
    std::int64_t scanNanos_ = 0;     // the workers' scans so far: their time and bytes
    std::uint64_t scanBytes_ = 0;

    // Written so far: the next line start and the scanner's state there.
    std::uint64_t position_ = 0;
    LineState state_;

    // Foresight: the state foreseen at the start of piece chainSeq_.
    bool chainValid_ = true;
    std::uint64_t chainSeq_ = 0;
    LineState chainState_;

    bool reader_ = false;  // a thread reads; else this one does, between writes
    ScanBuffers buffers_;  // for re-indenting on this thread
    Workers<Job> workers_;  // last: its threads end before the rest goes
};

void Job::operator()(ScanBuffers &buffers) const { driver->perform(*this, buffers); }

void Driver::perform(const Job &job, ScanBuffers &buffers) {
    if (job.kind == Job::Read) {
        readAll();
        return;
    }
    Piece &p = *job.piece;
    bool passed;
    {
        std::lock_guard lock(workers_.mutex);
        passed = p.passed;
    }
    if (!passed) {  // else nobody needs it any more: the calling thread is past it
        if (job.kind == Job::Summary)
            summarizePiece(p);
        else
            scanPiece(p, buffers);
    }
    std::lock_guard lock(workers_.mutex);
    --p.busy;
}

// The reading thread: pieces as fast as the writing lets, up to the input's end.
// Where memory for a piece runs out, the input ends there for the calling thread
// with that failure.
void Driver::readAll() {
    try {
        for (;;) {
            {
                std::unique_lock lock(workers_.mutex);
                if (!stop_ && !starving_ && readPosition_ - written_ >= maxAhead_) {
                    // Read far enough ahead: the reading goes on once half of it is written,
                    // so that one wake reads several pieces.
                    readerWaits_ = true;
                    readerWake_.wait(lock, [this] { return stop_ || starving_ || readerMayGoOn(); });
                    readerWaits_ = false;
                }
                if (stop_ || inputDone_) return;
            }
            std::lock_guard reading(readMutex_);
            readPiece();
        }
    } catch (const std::bad_alloc &) {
        {
            std::lock_guard lock(workers_.mutex);
            inputEnd_ = ByteSource::End::NoMemory;
            inputDone_ = true;
        }
        workers_.finished();
    }
}

// Moves the pieces read since into the held ones; with `wait`, waits for one or
// for the input's end first. False when the input has ended and all are held.
bool Driver::takeArrived(bool wait) {
    std::unique_lock lock(workers_.mutex);
    if (wait && arrived_.empty() && !inputDone_) {
        lock.unlock();
        // Where no reading thread is reading just now (or there is none), this thread
        // reads the piece it needs itself, rather than wait for one to be scheduled.
        if (std::unique_lock reading(readMutex_, std::try_to_lock); reading.owns_lock()) {
            readPiece();
            lock.lock();
        } else {
            lock.lock();
            starving_ = true;  // the reading goes on past its limit for this thread
            readerWake_.notify_one();
            workers_.done.wait(lock, [this] { return !arrived_.empty() || inputDone_; });
            starving_ = false;
        }
    }
    const bool any = !arrived_.empty();
    for (PiecePtr &p : arrived_) pieces_.push_back(std::move(p));
    arrived_.clear();
    return any || !inputDone_;
}

// A piece with room for `carried` bytes and a piece's reading: a written one when
// there is one, so that its buffers, already in memory, are used again.
PiecePtr Driver::takePiece(std::size_t carried) {
    PiecePtr p;
    {
        std::lock_guard lock(workers_.mutex);
        for (PiecePtr &r : retired_)
            if (r->busy == 0) spare_.push_back(std::move(r));
        std::erase(retired_, nullptr);
        if (!spare_.empty()) {
            p = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    if (!p) return newPiece(carried);
    p->reuse();
    fit(*p, carried);
    return p;
}

// The pieces' memory is made here, before the other threads need any, in one
// block: handing memory back to the system stops every processor that ran the
// process, once for each block.
void Driver::makePool() {
    const auto rounded = [](std::size_t n) { return (n + kCopyAlignment - 1) / kCopyAlignment * kCopyAlignment; };
    const std::size_t room = rounded(pieceCapacity()), lineRoom = rounded(lineBytesFor(room) + kLinePad);
    const std::size_t lines = linesFor(room);
    const std::size_t slot = room + lineRoom + rounded(lines * sizeof(std::uint32_t));
    poolMemory_.reset(new (std::nothrow) unsigned char[pool_ * slot]);
    for (std::size_t i = 0; i < pool_; ++i) {
        if (!poolMemory_) {
            spare_.push_back(newPiece(0));
            continue;
        }
        unsigned char *memory = poolMemory_.get() + i * slot;
        auto p = std::make_unique<Piece>();
        p->lend(memory, room);
        p->lines.lend(memory + room, lineRoom, reinterpret_cast<std::uint32_t *>(memory + room + lineRoom), lines);
        spare_.push_back(std::move(p));
    }
}

PiecePtr Driver::newPiece(std::size_t carried) {
    auto p = std::make_unique<Piece>();
    fit(*p, carried);
    return p;
}

// Room in an empty piece for `carried` bytes and a piece's reading, and for its
// lines. Without memory for the lines they are built on the calling thread.
void Driver::fit(Piece &p, std::size_t carried) const {
    const std::size_t capacity = std::max(pieceCapacity(), carried + kBlockSize + 1);
    p.makeRoom(capacity);
    p.lines.reserve(lineBytesFor(capacity), linesFor(capacity));
}

// The first piece is written: it goes, kept for reuse.
void Driver::popFront() {
    PiecePtr p = std::move(pieces_.front());
    pieces_.pop_front();
    ++frontSeq_;
    bool wake;
    {
        std::lock_guard lock(workers_.mutex);
        p->passed = true;
        (p->busy ? retired_ : spare_).push_back(std::move(p));
        written_ = position_;
        wake = readerWaits_ && readerMayGoOn();
    }
    if (wake) readerWake_.notify_one();
}

void Driver::submit(Piece *p, Job::Kind kind) {
    {
        std::lock_guard lock(workers_.mutex);
        ++p->busy;
    }
    const std::uint64_t urgency = kind == Job::Summary ? p->start : p->start | kLinesLater;
    workers_.submit(urgency, Job{this, p, kind});
}

void Driver::summarizePiece(Piece &p) {
    PieceSummary s = p.summary(Lex::Code, strip_);
    std::lock_guard lock(workers_.mutex);
    p.codeSummary = s;
    p.summarized = true;
}

// Reads blocks until a piece can end, or the input does; nothing once it has
// ended. With a reading thread, under readMutex_.
void Driver::readPiece() {
    {
        std::lock_guard lock(workers_.mutex);
        if (inputDone_) return;
    }
    PiecePtr p = next_ ? std::move(next_) : takePiece(0);
    p->start = readPosition_;

    std::size_t searched = 1;  // positions below this hold no cut
    for (;;) {
        if (std::size_t cut = cutAt(*p, searched)) {
            // The bytes read past the cut start the next piece; bytes[cut], its first
            // byte, stays for the look-ahead.
            next_ = takePiece(p->size - cut);
            copyBytes(next_->bytes, p->bytes + cut, p->size - cut);
            next_->size = p->size - cut;
            p->size = cut;
            break;
        }
        if (p->capacity - p->size < kBlockSize + 1) p->makeRoom(p->capacity * 2);
        // Read where the stream copies fastest, then into the piece past the caches.
        std::size_t n = std::fread(block_, 1, kBlockSize, in_);
        if (n == 0) {
            if (std::ferror(in_)) {
                readError_ = errno;
                inputEnd_ = ByteSource::End::ReadFailed;
            }
            p->last = true;
            break;
        }
        streamBytes(p->bytes + p->size, block_, n);
        p->size += n;
    }
    ++stats_.pieces;
    Piece *piece = p.get();
    {
        std::lock_guard lock(workers_.mutex);
        readPosition_ += p->size;
        arrived_.push_back(std::move(p));
        if (piece->last) inputDone_ = true;
    }
    workers_.finished();
    if (!piece->last) submit(piece, Job::Summary);
}

// Where the piece can end: a position after a line feed whose byte starts a line
// with no white space (so that every state starts a line there, if any does), or
// 0 for none yet. The byte there must have been read.
std::size_t Driver::cutAt(const Piece &p, std::size_t &searched) const {
    const std::size_t from = std::max(searched, options_.pieceSize);
    if (p.size <= from) return 0;
    const unsigned char *b = p.bytes;
    const std::size_t search = directiveSearch();
    const std::size_t directiveEnd = std::min(p.size, options_.pieceSize + search);
    for (std::size_t i = from; i < directiveEnd; ++i)
        if (b[i] == '#' && b[i - 1] == '\n') return i;
    if (p.size < options_.pieceSize + search) {
        searched = directiveEnd;
        return 0;
    }
    for (std::size_t i = std::max(from, directiveEnd); i < p.size; ++i)
        if (b[i - 1] == '\n' && !isWhite(b[i])) return i;
    searched = p.size;
    return 0;
}

// Extends the foresight as far as the summaries reach, queueing each foreseen
// piece's lines on the workers.
void Driver::foresee() {
    while (chainValid_ && held(chainSeq_)) {
        Piece *p = pieces_[static_cast<std::size_t>(chainSeq_ - frontSeq_)].get();
        // A block comment's column is not foreseen: such a piece waits for the state.
        if (!p->queued && (chainState_.lex != Lex::BlockComment || strip_))
            queueScan(p, chainState_);
        if (p->last) {
            chainValid_ = false;
            return;
        }
        PieceSummary s;
        if (chainState_.lex == Lex::Code) {
            std::lock_guard lock(workers_.mutex);
            if (!p->summarized) return;  // later
            s = p->codeSummary;
        } else {
            s = p->summary(chainState_.lex, strip_);
        }
        if (!s.complete) {
            chainValid_ = false;
            return;
        }
        chainState_ = s.apply(chainState_);
        ++chainSeq_;
    }
}

void Driver::queueScan(Piece *p, const LineState &start) {
    p->queued = true;
    p->scanStart = start;
    submit(p, Job::Lines);
}

// Builds the piece's lines in stretches, each ending at a line start: after each,
// the calling thread can write the lines so far, or carry on from there itself.
void Driver::scanPiece(Piece &p, ScanBuffers &buffers) {
    // The input's end is known once the last piece has arrived.
    const ByteSource::End inputEnd = p.last ? inputEnd_ : ByteSource::End::Piece;
    const std::int64_t began = now();
    p.scanBegan.store(began, std::memory_order_relaxed);
    const std::size_t stretch = stretchOf(p);
    LineState state = p.scanStart;
    std::uint64_t position = p.start;
    p.lines.stageOn(buffers.stage, buffers.stageCapacity);
    for (unsigned mark = 0;; ++mark) {
        PieceSource source(p, inputEnd, static_cast<std::size_t>(position - p.start));
        const bool final = mark + 1 == Piece::kMarks || position + stretch >= p.end();
        const std::uint64_t stop = !final ? position + stretch : p.last ? UINT64_MAX : p.end();
        ScanEnd e = scanText({.source = &source, .sink = &p.lines, .strip = strip_, .start = state,
                              .startPosition = position, .stopAt = stop, .buffers = &buffers});
        p.lines.flush();
        if (final || e.result != kScanStopped || e.position >= p.end()) {
            p.scanEnd = e;
            p.scanned.store(true, std::memory_order_release);
            break;
        }
        p.marks[mark] = {.lines = p.lines.count(), .bytes = p.lines.size(), .position = e.position, .state = e.state};
        p.reached.store(mark + 1, std::memory_order_release);
        if (p.passed.load(std::memory_order_relaxed)) return;  // the calling thread has taken over
        state = e.state;
        position = e.position;
    }
    std::lock_guard lock(workers_.mutex);
    scanNanos_ += now() - began;
    scanBytes_ += p.size;
}

// Writes the first piece's lines if its worker builds them from the state the
// text has there; otherwise re-indents on this thread up to the next piece.
int Driver::writeFront() {
    Piece *p = pieces_.front().get();
    if (p->start == position_ && p->queued && p->scanStart.sameAs(state_)) {
        ++stats_.foreseen;
        return followScan(*p);
    }
    return catchUp();
}

// Writes the piece's lines as its worker finishes them. A worker that has not
// begun, or that makes no progress for longer than its next stretch should take
// (by the patience), is overtaken: this thread re-indents the rest of the piece
// from the last checkpoint written.
int Driver::followScan(Piece &p) {
    std::size_t lines = 0, bytes = 0;  // written so far
    unsigned marks = 0;
    std::int64_t news = 0;  // when the worker last made progress
    std::int64_t foreseen = now();
    double patience = 0;
    for (;;) {
        const bool scanned = p.scanned.load(std::memory_order_acquire);
        if (const unsigned reached = p.reached.load(std::memory_order_acquire); reached > marks) {
            const Checkpoint &c = p.marks[reached - 1];
            if (!p.lines.writeTo(out_, lines, c.lines, bytes)) return INDENT_WRITE_FAILED;
            lines = c.lines;
            bytes = c.bytes;
            state_ = c.state;
            position_ = c.position;
            marks = reached;
            news = now();
            continue;
        }
        if (scanned) {
            const ScanEnd &e = p.scanEnd;
            const bool whole = p.last ? e.result == INDENT_OK || e.result == INDENT_READ_FAILED
                                      : e.result == kScanStopped && e.position == p.end();
            if (!whole) break;
            if (!p.lines.writeTo(out_, lines, p.lines.count(), bytes)) return INDENT_WRITE_FAILED;
            if (p.last) return e.result;
            state_ = e.state;
            position_ = e.position;
            popFront();
            return kProgress;
        }
        const std::int64_t began = p.scanBegan.load(std::memory_order_relaxed);
        if (!began) break;
        if (!news) {
            news = began;
            std::lock_guard lock(workers_.mutex);
            const double nanosPerByte = scanBytes_ ? static_cast<double>(scanNanos_) / static_cast<double>(scanBytes_)
                                                   : kDefaultNanosPerByte;
            patience = options_.patience * nanosPerByte * static_cast<double>(stretchOf(p));
        }
        const std::int64_t t = now();
        if (static_cast<double>(t - news) > patience) break;
        // Meanwhile the foresight goes on with the pieces read and summarised since.
        if (t - foreseen > kForesightPause) {
            takeArrived(false);
            foresee();
            foreseen = t;
        }
        spinTurn();
    }
    {
        std::lock_guard lock(workers_.mutex);
        p.passed = true;
    }
    return catchUp();
}

// Re-indents from the written position on this thread, up to the first line start
// at or after the end of the first piece (or to the end of the input).
int Driver::catchUp() {
    const Piece *front = pieces_.empty() ? nullptr : pieces_.front().get();
    HeldSource source(*this, front ? static_cast<std::size_t>(position_ - front->start) : 0);
    ScanEnd e = scanText({.source = &source, .out = out_, .strip = strip_, .start = state_,
                          .startPosition = position_, .stopAt = !front || front->last ? UINT64_MAX : front->end(),
                          .buffers = &buffers_});
    if (e.result != kScanStopped) return e.result;
    state_ = e.state;
    position_ = e.position;
    while (!pieces_.empty() && pieces_.front()->end() <= position_ && !pieces_.front()->last) popFront();
    return kProgress;
}

int Driver::run() {
    for (;;) {
        // Without a reading thread this one reads a piece between writes.
        if (!reader_ && !inputDone_ && readPosition_ - position_ < maxAhead_) readPiece();
        const bool more = takeArrived(false);  // input may still come
        // The foresight starts over from the written state where it broke off.
        if (!pieces_.empty() && pieces_.front()->start == position_ && (!chainValid_ || chainSeq_ <= frontSeq_)) {
            chainValid_ = true;
            chainSeq_ = frontSeq_;
            chainState_ = state_;
        }
        foresee();
        if (pieces_.empty()) {
            if (more) {
                takeArrived(true);
                continue;
            }
            int r = catchUp();  // a line start at the very end: the end of input's own step
            if (r != kProgress) return finish(r);
            continue;
        }
        if (int r = writeFront(); r != kProgress) return finish(r);
    }
}

}  // namespace

int indentParallel(std::FILE *in, std::FILE *out, bool strip, const ParallelOptions &options,
                   ParallelStats *stats) {
    int result, error;
    try {
        Driver driver(in, out, strip, options, stats);
        result = driver.run();
        error = errno;
    } catch (const std::bad_alloc &) {
        result = INDENT_WRITE_FAILED;
        error = ENOMEM;
    }
    errno = error;  // the threads' ending may have changed it
    return result;
}

unsigned parallelThreadsFor(std::FILE *in) {
    const int fd = fileno(in);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kParallelMinimum) return 0;
    const unsigned cpus = std::thread::hardware_concurrency();
    return cpus > 2 ? std::min(cpus - 1, kMaxThreads) : 0;
}

}  // namespace reindent
