#include "reindent/parallel.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "reindent/copy_bytes.h"
#include "reindent/line_writer.h"
#include "reindent/mapped_file.h"
#include "reindent/piece_summary.h"

namespace reindent {
namespace {

// A piece ends at a line that starts with '#' if one starts this close behind its
// nominal size (a directive line starts in code nearly always), else at the first
// line that starts with no white space.
constexpr std::size_t kDirectiveSearch = std::size_t{64} << 10;
// Files from this size on are re-indented on several threads, up to the second
// size (which leaves a 32-bit process room besides the text); a larger one on one
// thread, which holds only a block of it at a time.
constexpr long long kParallelMinimum = 2LL << 20;
constexpr long long kParallelMaximum = sizeof(void *) == 4 ? 256LL << 20 : 1LL << 30;
// Workers, at most: on 15 processors, 8 re-indent 16 MB about 7% sooner than 6;
// 10 or 12 hardly sooner than 8.
constexpr unsigned kMaxThreads = 8;
// The text is read in chunks of this size, straight into its memory (a stream
// reads that much past its own buffer); the pieces of each go to the workers at once.
constexpr std::size_t kReadChunk = std::size_t{1} << 20;
// Rooms for lines that wait to be written, per worker: made beforehand, used again.
constexpr unsigned kRoomsPerWorker = 3;

// Memory for a text that is read, in huge pages where the system gives them on
// request: reading 16 MB into fresh small pages takes twice as long, for their page
// faults.
class TextMemory {
public:
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    explicit TextMemory(std::size_t size) {
        if (size > SIZE_MAX - 2 * kHugePage) return;
        length_ = (size + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
        void *m = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) return;
        mapped_ = m;
        const auto at = (reinterpret_cast<std::uintptr_t>(m) + kHugePage - 1) / kHugePage * kHugePage;
        bytes_ = reinterpret_cast<unsigned char *>(at);
        madvise(bytes_, length_ - kHugePage, MADV_HUGEPAGE);  // a hint: without it, small pages
    }
    TextMemory(TextMemory &&o) noexcept : mapped_(o.mapped_), length_(o.length_), bytes_(o.bytes_) {
        o.mapped_ = nullptr;
    }
    TextMemory(const TextMemory &) = delete;
    TextMemory &operator=(const TextMemory &) = delete;
    ~TextMemory() {
        if (mapped_) munmap(mapped_, length_);
    }
    unsigned char *bytes() const { return bytes_; }  // null: no memory

private:
    void *mapped_ = nullptr;
    std::size_t length_ = 0;
    unsigned char *bytes_ = nullptr;
};

// A piece's finished lines, in room made beforehand. A line that does not fit
// fails (ENOMEM), and the calling thread re-indents that piece itself.
class PieceLines : public LineSink {
public:
    PieceLines(std::size_t bytes, std::size_t lines)
        : data_(new unsigned char[bytes]), capacity_(bytes), lengths_(new std::uint32_t[lines]), lineCapacity_(lines) {}
    bool put(const unsigned char *line, std::size_t n) override {
        if (count_ == lineCapacity_ || n > capacity_ - size_) {
            errno = ENOMEM;
            return false;
        }
        copyBytes(data_.get() + size_, line, n);
        size_ += n;
        lengths_[count_++] = static_cast<std::uint32_t>(n);
        return true;
    }
    // One write per line, as the scanner makes them.
    bool writeTo(std::FILE *out) const { return writeLines(out, data_.get(), lengths_.get(), count_); }
    void clear() { size_ = count_ = 0; }

private:
    std::unique_ptr<unsigned char[]> data_;
    std::size_t size_ = 0, capacity_;
    std::unique_ptr<std::uint32_t[]> lengths_;
    std::size_t count_ = 0, lineCapacity_;
};

// A stretch of the text from one line start to the next piece's first line start.
struct Piece {
    std::size_t start = 0, end = 0;  // unless it is the last, the byte at `end` has been read too
    bool last = false;               // the text ends behind it
    // Under the driver's lock.
    bool summarized = false;
    PieceSummary summary;   // what it does to a line's state, from a line start in code
    bool foreseen = false;  // its lines may be built from `from`, the state foreseen at its start
    LineState from;         // fixed once a worker claims the piece: its lines are built from it
    enum class Scan : std::uint8_t { Open, Claimed, Scanned } scan = Scan::Open;
    bool passed = false;  // the calling thread has gone past it: its lines are not needed
    PieceLines *lines = nullptr;  // its room, from the claim until it is passed
    ScanEnd scanEnd{};
};

// One call of the threaded re-indenter. The calling thread reads and cuts the
// text, then writes it; the workers summarise the pieces, and build the lines of
// each piece whose start state the summaries foresee. The pieces, the chain of
// foreseen states and the rooms for lines are shared under one lock.
class Driver {
public:
    Driver(std::FILE *in, std::FILE *out, bool strip, const ParallelOptions &o, ParallelStats &stats);
    ~Driver();
    Outcome run();

private:
    enum class Task : std::uint8_t { None, Summary, Lines };

    std::size_t directiveSearch() const { return std::min(kDirectiveSearch, options_.pieceSize / 8); }
    // Reading, on the calling thread.
    void readAll();
    bool grow();
    void publish(bool ended);
    std::size_t cutAt(std::size_t begin);
    // The tasks and the chain, under the lock.
    Task takeTask(std::size_t &k);
    void perform(std::unique_lock<std::mutex> &lock, Task task, std::size_t k, ScanBuffers &buffers);
    void foresee();
    void foreseeFrom(std::size_t k, const LineState &state);
    bool waitFor(std::unique_lock<std::mutex> &lock, const auto &ready);
    void pass(Piece &p);
    void work();
    // Writing, on the calling thread.
    PieceLines *foreseenLines(std::size_t k, const LineState &state);
    Outcome write();

    std::FILE *const in_, *const out_;
    const bool strip_;
    const ParallelOptions options_;
    ParallelStats &stats_;

    // The text: a regular file's, mapped whole; or its first size_ bytes read, in
    // the last of texts_, whose smaller copies before it stay for the workers that
    // may still read them. Written by the calling thread alone; text_ changes under
    // the lock.
    std::optional<MappedFile> mapped_;
    std::vector<TextMemory> texts_;
    const unsigned char *text_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
    TextEnd end_ = TextEnd::Input;
    int readError_ = 0;
    std::size_t cutFrom_ = 0, searched_ = 0;  // the next piece's start; no cut below searched_

    std::mutex mutex_;
    std::condition_variable work_, done_;  // the workers wait on work_, the calling thread on done_
    bool stop_ = false;
    std::deque<Piece> pieces_;   // cut so far
    std::size_t summaryAt_ = 0;  // pieces below it are summarised, or being summarised
    // The chain: chainState_ is the state foreseen at the start of piece chainAt_,
    // which goes on while chainValid_.
    std::size_t chainAt_ = 0;
    bool chainValid_ = true;
    LineState chainState_;
    std::size_t linesAt_ = 0;   // pieces below it have had their chance of lines built ahead
    std::size_t writerAt_ = 0;  // the piece the calling thread writes
    std::vector<std::unique_ptr<PieceLines>> rooms_;
    std::vector<PieceLines *> freeRooms_;

    ScanBuffers buffers_;  // this thread's
    std::vector<std::thread> threads_;
};

Driver::Driver(std::FILE *in, std::FILE *out, bool strip, const ParallelOptions &o, ParallelStats &stats)
    : in_(in), out_(out), strip_(strip), options_(o), stats_(stats) {
    // A regular file's rest is mapped as it now is: its size when it was looked at
    // is all that is re-indented. If it cannot be mapped, its size tells the room
    // for reading it (a read of one byte more finds its end); without that room,
    // one thread re-indents it.
    struct stat st;
    const off_t at = ftello(in);
    if (fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) && at >= 0 && st.st_size > at) {
        if (static_cast<unsigned long long>(st.st_size) >= SIZE_MAX) throw std::bad_alloc();
        const auto start = static_cast<std::size_t>(at), size = static_cast<std::size_t>(st.st_size - at);
        mapped_.emplace(fileno(in), start + size);
        if (mapped_->bytes()) {
            text_ = mapped_->bytes() + start;
            size_ = capacity_ = size;
        } else {
            mapped_.reset();
            capacity_ = size + 1;
            TextMemory memory(capacity_);
            if (!memory.bytes()) throw std::bad_alloc();
            text_ = memory.bytes();
            texts_.push_back(std::move(memory));
        }
    }
    // A piece's room: twice its bytes (a comment moved to column 40 lengthens its
    // line) and a line for every 8 bytes.
    const std::size_t piece = o.pieceSize + directiveSearch() + 4 * INDENT_BLOCK_SIZE;
    for (unsigned i = 0; i < std::max(1u, kRoomsPerWorker * o.threads); ++i) {
        rooms_.push_back(std::make_unique<PieceLines>(2 * piece, piece / 8));
        freeRooms_.push_back(rooms_.back().get());
    }
    try {
        for (unsigned i = 0; i < o.threads; ++i) threads_.emplace_back(&Driver::work, this);
    } catch (const std::system_error &) {
        // Fewer threads than asked for still do the work; with none, this one does it.
    }
}

Driver::~Driver() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    for (std::thread &t : threads_) t.join();
}

// A worker's loop, with buffers of its own.
void Driver::work() {
    ScanBuffers buffers;
    std::unique_lock lock(mutex_);
    while (!stop_) {
        std::size_t k;
        if (const Task task = takeTask(k); task != Task::None)
            perform(lock, task, k, buffers);
        else
            work_.wait(lock);
    }
}

// The next task: the lines of the foreseen pieces, in order, while there is room
// for them (the calling thread writes them as they come, and re-indents a piece
// itself that no worker has begun); then the summaries, each of which lets the
// chain go on. A mapped text is cut whole at once: with summaries first, the
// workers would summarise all of it while the calling thread re-indented the first
// pieces alone.
Driver::Task Driver::takeTask(std::size_t &k) {
    if (!freeRooms_.empty()) {
        for (linesAt_ = std::max(linesAt_, writerAt_); linesAt_ <= chainAt_ && linesAt_ < pieces_.size();
             ++linesAt_) {
            const Piece &p = pieces_[linesAt_];
            if (p.foreseen && p.scan == Piece::Scan::Open && !p.passed) {
                k = linesAt_++;
                return Task::Lines;
            }
        }
    }
    if (summaryAt_ < pieces_.size() && !pieces_[summaryAt_].last) {
        k = summaryAt_++;
        return Task::Summary;
    }
    return Task::None;
}

// Performs a task with the lock released.
void Driver::perform(std::unique_lock<std::mutex> &lock, Task task, std::size_t k, ScanBuffers &buffers) {
    Piece &p = pieces_[k];
    const unsigned char *text = text_;
    if (task == Task::Summary) {
        lock.unlock();
        const PieceSummary s = summarize(text + p.start, text + p.end, text + p.end + 1, Lex::Code, strip_);
        lock.lock();
        p.summary = s;
        p.summarized = true;
        foresee();
    } else {
        p.scan = Piece::Scan::Claimed;
        p.lines = freeRooms_.back();
        freeRooms_.pop_back();
        lock.unlock();
        // Its bytes and the one behind them, for the look-ahead; all of the last.
        const Text bytes = p.last ? Text{text, size_, end_} : Text{text, p.end + 1, TextEnd::Piece};
        p.lines->clear();
        const ScanEnd e = scanText({.text = bytes, .from = p.start, .stopAt = p.last ? SIZE_MAX : p.end,
                                    .start = p.from, .sink = p.lines, .strip = strip_, .buffers = &buffers});
        lock.lock();
        p.scanEnd = e;
        p.scan = Piece::Scan::Scanned;
        if (p.passed) pass(p);
    }
    done_.notify_one();
}

// Extends the chain of foreseen states as far as the summaries reach; the pieces
// it foresees get their lines built.
void Driver::foresee() {
    const std::size_t at = chainAt_;
    while (chainValid_ && chainAt_ < pieces_.size()) {
        Piece &p = pieces_[chainAt_];
        if (p.scan == Piece::Scan::Open) {
            // A block comment's column is not foreseen: such a piece waits for the state.
            p.foreseen = chainState_.lex != Lex::BlockComment || strip_;
            p.from = chainState_;
        }
        if (p.last) break;
        PieceSummary s;
        if (chainState_.lex == Lex::Code) {
            if (!p.summarized) break;  // later
            s = p.summary;
        } else {
            // A piece that starts inside a literal or a comment: rare, so summarised
            // here, under the lock.
            s = summarize(text_ + p.start, text_ + p.end, text_ + p.end + 1, chainState_.lex, strip_);
        }
        if (!s.complete) {
            chainValid_ = false;
            break;
        }
        chainState_ = s.apply(chainState_);
        ++chainAt_;
    }
    if (chainAt_ != at) work_.notify_all();
}

// The state at the start of piece k is known: the chain starts over from there.
void Driver::foreseeFrom(std::size_t k, const LineState &state) {
    chainAt_ = k;
    chainState_ = state;
    chainValid_ = true;
    linesAt_ = std::min(linesAt_, k);
    foresee();
    work_.notify_all();
}

// Waits until `ready`, doing the workers' tasks meanwhile. False when there is
// neither a worker nor a task left and it is not ready.
bool Driver::waitFor(std::unique_lock<std::mutex> &lock, const auto &ready) {
    while (!ready()) {
        std::size_t k;
        if (const Task task = takeTask(k); task != Task::None)
            perform(lock, task, k, buffers_);
        else if (!threads_.empty())
            done_.wait(lock);
        else
            return false;
    }
    return true;
}

// The calling thread has gone past the piece: its lines, if any, are not needed.
void Driver::pass(Piece &p) {
    p.passed = true;
    if (p.scan == Piece::Scan::Scanned && p.lines) {
        freeRooms_.push_back(p.lines);
        p.lines = nullptr;
        work_.notify_one();
    }
}

// The lines of piece k, which starts in `state`, if a worker builds them from that
// state; null if this thread is to re-indent it.
PieceLines *Driver::foreseenLines(std::size_t k, const LineState &state) {
    std::unique_lock lock(mutex_);
    writerAt_ = k;
    Piece &p = pieces_[k];
    waitFor(lock, [&] { return !chainValid_ || chainAt_ >= k; });
    // Lines that no worker has begun are not waited for.
    if (p.foreseen && p.from.sameAs(state) && (p.scan != Piece::Scan::Open || threads_.empty()) &&
        waitFor(lock, [&] { return p.scan == Piece::Scan::Scanned; })) {
        const ScanEnd &e = p.scanEnd;
        const bool whole = p.last ? e.outcome == Outcome::Done || e.outcome == Outcome::ReadFailed
                                  : e.outcome == Outcome::Stopped && e.position == p.end;
        if (whole) return p.lines;
    }
    pass(p);
    return nullptr;
}

// Writes the pieces in order: a piece's lines built ahead where the state before
// it is the one they were built from, else its lines re-indented here.
Outcome Driver::write() {
    std::size_t position = 0;  // the next line start, and the state there
    LineState state;
    for (std::size_t k = 0;;) {
        Piece &p = pieces_[k];
        if (position == p.start) {
            if (PieceLines *lines = foreseenLines(k, state)) {
                const bool written = lines->writeTo(out_);
                std::lock_guard lock(mutex_);
                pass(p);
                if (!written) return Outcome::WriteFailed;
                ++stats_.foreseen;
                if (p.last) return p.scanEnd.outcome;
                position = p.scanEnd.position;
                state = p.scanEnd.state;
                ++k;
                continue;
            }
        }
        const ScanEnd e = scanText({.text = {text_, size_, end_}, .from = position,
                                    .stopAt = p.last ? SIZE_MAX : p.end, .start = state, .out = out_,
                                    .strip = strip_, .buffers = &buffers_});
        if (e.outcome != Outcome::Stopped) return e.outcome;
        position = e.position;
        state = e.state;
        std::lock_guard lock(mutex_);
        while (!pieces_[k].last && pieces_[k].end <= position) pass(pieces_[k++]);
        // Where the state at a piece's start is now known and is not the one
        // foreseen, the chain starts over there.
        const Piece &next = pieces_[k];
        if (position == next.start && !(chainValid_ && chainAt_ >= k && next.foreseen && next.from.sameAs(state)))
            foreseeFrom(k, state);
    }
}

// Reads the text to its end, each chunk's pieces going to the workers at once; a
// mapped text is all there.
void Driver::readAll() {
    if (mapped_) {
        publish(true);
        return;
    }
    for (;;) {
        if (size_ == capacity_ && !grow()) {
            end_ = TextEnd::NoMemory;
            break;
        }
        const std::size_t want = std::min(kReadChunk, capacity_ - size_);
        const std::size_t n = std::fread(texts_.back().bytes() + size_, 1, want, in_);
        size_ += n;
        if (n < want) {
            if (std::ferror(in_)) {
                readError_ = errno;
                end_ = TextEnd::ReadFailed;
            }
            break;
        }
        publish(false);
    }
    publish(true);
}

// Room for more of the text: a copy twice the size.
bool Driver::grow() {
    if (capacity_ > SIZE_MAX / 2) return false;
    const std::size_t capacity = capacity_ ? 2 * capacity_ : kReadChunk + 1;
    TextMemory memory(capacity);
    if (!memory.bytes()) return false;
    copyBytes(memory.bytes(), text_, size_);
    std::lock_guard lock(mutex_);
    text_ = memory.bytes();
    capacity_ = capacity;
    texts_.push_back(std::move(memory));
    return true;
}

// Cuts the pieces that the bytes read so far allow, the last one too once the
// text has ended, and hands them to the workers.
void Driver::publish(bool ended) {
    std::vector<Piece> cut;
    const auto add = [&](std::size_t end, bool last) {
        cut.emplace_back();
        cut.back().start = cutFrom_;
        cut.back().end = cutFrom_ = end;
        cut.back().last = last;
    };
    for (std::size_t at; (at = cutAt(cutFrom_)) != SIZE_MAX;) add(at, false);
    if (ended) add(size_, true);
    if (cut.empty()) return;
    std::lock_guard lock(mutex_);
    for (const Piece &p : cut) pieces_.push_back(p);
    stats_.pieces = pieces_.size();
    foresee();
    work_.notify_all();
}

// Where the piece from `begin` can end: at a line start whose byte has been read
// and is no white space, so that every state that starts a line there starts it
// there; SIZE_MAX for none in the bytes read so far.
std::size_t Driver::cutAt(std::size_t begin) {
    const unsigned char *b = text_;
    const std::size_t nominal = begin + std::max<std::size_t>(options_.pieceSize, 1);
    const std::size_t from = std::max(nominal, searched_);
    const std::size_t directiveEnd = std::min(size_, nominal + directiveSearch());
    for (std::size_t i = from; i < directiveEnd; ++i)
        if (b[i] == '#' && b[i - 1] == '\n') return searched_ = i;
    if (size_ < nominal + directiveSearch()) {
        searched_ = std::max(searched_, directiveEnd);
        return SIZE_MAX;
    }
    for (std::size_t i = std::max(from, directiveEnd); i < size_; ++i)
        if (b[i - 1] == '\n' && !isWhite(b[i])) return searched_ = i;
    searched_ = size_;
    return SIZE_MAX;
}

Outcome Driver::run() {
    readAll();
    Outcome outcome = write();
    // Part of a mapped text could not be read (the file was cut short meanwhile, or
    // the disk failed): what was written from its zeros is no re-indented text.
    if (outcome == Outcome::Done && mapped_ && mapped_->cut()) {
        outcome = Outcome::ReadFailed;
        readError_ = EIO;
    }
    if (outcome == Outcome::ReadFailed) errno = readError_;
    return outcome;
}

}  // namespace

Outcome indentParallel(std::FILE *in, std::FILE *out, bool strip, const ParallelOptions &options,
                       ParallelStats *stats) {
    ParallelStats ownStats;
    std::unique_ptr<Driver> driver;
    try {
        driver = std::make_unique<Driver>(in, out, strip, options, stats ? *stats : ownStats);
    } catch (const std::bad_alloc &) {
        return scanStream(in, out, strip);  // nothing is read yet: one thread does it all
    }
    Outcome outcome;
    int error;
    try {
        outcome = driver->run();
        error = errno;
    } catch (const std::bad_alloc &) {
        outcome = Outcome::WriteFailed;
        error = ENOMEM;
    }
    driver.reset();
    errno = error;  // the threads' ending may have changed it
    return outcome;
}

unsigned parallelThreadsFor(std::FILE *in) {
    const int fd = fileno(in);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kParallelMinimum ||
        st.st_size > kParallelMaximum)
        return 0;
    const unsigned cpus = std::thread::hardware_concurrency();
    return cpus > 2 ? std::min(cpus - 1, kMaxThreads) : 0;
}

}  // namespace reindent
