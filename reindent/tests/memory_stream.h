// stdio streams over memory that fail on demand (fopencookie), for driving
// indentSource with real FILE streams and real read and write failures.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace reindent_test {

// An input stream serving `data`. After `failAfter` bytes have been delivered,
// every further read fails with errno `error` (npos: never fails).
class Source {
public:
    explicit Source(std::string data, std::size_t failAfter = std::string::npos, int error = 0);
    ~Source();
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;

    FILE *stream() const { return stream_; }
    std::size_t delivered() const { return pos_; }

private:
    static ssize_t read(void *cookie, char *buf, size_t size);
    std::string data_;
    std::size_t pos_ = 0;
    std::size_t failAfter_;
    int error_;
    FILE *stream_;
};

// An unbuffered output stream collecting what is written, one entry per write call.
// Write call number `failAt` (1 = the first) and every later one fails with errno
// `error` (0: never fails).
class Sink {
public:
    explicit Sink(std::size_t failAt = 0, int error = 0);
    ~Sink();
    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;

    FILE *stream() const { return stream_; }
    std::string text() const;  // everything written successfully
    const std::vector<std::string> &writes() const { return writes_; }

private:
    static ssize_t write(void *cookie, const char *buf, size_t size);
    std::size_t failAt_;
    int error_;
    std::vector<std::string> writes_;
    std::size_t calls_ = 0;
    FILE *stream_;
};

// A fully buffered output stream with a buffer of `bufferSize` bytes, as srcfmt's
// temporary file is, collecting what the stream hands on: one entry per write
// call, which comes when the buffer is full (or at the close). The write call that
// would take the output past `failFrom` bytes, and every later one, fails with
// errno `error`.
class BufferedSink {
public:
    explicit BufferedSink(std::size_t bufferSize, std::size_t failFrom = std::string::npos, int error = 0);
    ~BufferedSink();
    BufferedSink(const BufferedSink &) = delete;
    BufferedSink &operator=(const BufferedSink &) = delete;

    FILE *stream() const { return stream_; }
    std::string text() const;  // everything written successfully
    const std::vector<std::size_t> &writes() const { return sizes_; }  // their sizes
    // Writes out what the buffer holds, as the close would.
    bool flush() { return std::fflush(stream_) == 0; }

private:
    static ssize_t write(void *cookie, const char *buf, size_t size);
    std::vector<char> buffer_;
    std::size_t failFrom_;
    int error_;
    std::string text_;
    std::vector<std::size_t> sizes_;
    FILE *stream_;
};

// What a fully buffered stream handed on for a writing that ended with `result`
// (as indentSource gives it, with its errno): its writes and their text, once the
// rest of its buffer has gone out too (or failed to).
struct BufferedOutcome {
    int result;
    int error;     // errno after a failure
    bool flushed;  // the rest of the buffer went out
    std::vector<std::size_t> writes;
    std::string text;
};
BufferedOutcome finish(BufferedSink &sink, int result);

// The C library's own way: each line written to a fully buffered stream with an
// fwrite of its own, up to the first that fails (or leaves the stream's error set).
BufferedOutcome writeEachLine(const std::vector<std::string> &lines, std::size_t bufferSize,
                              std::size_t failFrom = std::string::npos, int error = 0);

struct IndentRun {
    int result;
    std::string output;
};

// indentSource over memory streams, without failures.
IndentRun indent(const std::string &input, bool strip);

// A file's bytes, all of them.
std::string readFile(const std::string &path);

}  // namespace reindent_test
