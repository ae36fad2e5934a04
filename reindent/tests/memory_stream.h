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

struct IndentRun {
    int result;
    std::string output;
};

// indentSource over memory streams, without failures.
IndentRun indent(const std::string &input, bool strip);

// A file's bytes, all of them.
std::string readFile(const std::string &path);

}  // namespace reindent_test
