/*
 * Puts stdio streams over memory with fopencookie and runs the re-indenter through them. Each
 * stream object passes itself as the cookie, so a read or write on its FILE arrives in a static
 * callback that moves the bytes or, at the chosen point, sets errno and reports failure. The
 * constructor opens the stream and the destructor closes it, so the object must outlive every use
 * of the FILE. The helpers at the end join these streams into whole runs and return what came out.
 */
#include "memory_stream.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "reindent/indent.h"

namespace reindent_test {

Source::Source(std::string data, std::size_t failAfter, int error)
    : data_(std::move(data)), failAfter_(failAfter), error_(error) {
    cookie_io_functions_t io{};
    io.read = &Source::read;
    stream_ = fopencookie(this, "r", io);
    if (!stream_) throw std::runtime_error("fopencookie failed");
    // Unbuffered, so that a failure shows at the read that meets it.
    setvbuf(stream_, nullptr, _IONBF, 0);
}

Source::~Source() { std::fclose(stream_); }

ssize_t Source::read(void *cookie, char *buf, size_t size) {
    auto *self = static_cast<Source *>(cookie);
    std::size_t limit = self->data_.size();
    if (self->failAfter_ != std::string::npos) {
        // Bytes before the failing point are still delivered: with 7 bytes of data and `failAfter`
        // 4, a large read gives 4 and the next one fails. A `failAfter` equal to the data's size
        // puts a failure in place of the end of input.
        if (self->pos_ >= self->failAfter_) {
            errno = self->error_;
            return -1;
        }
        limit = std::min(limit, self->failAfter_);
    }
    // At the end of the data this is 0, which stdio takes as end of file.
    std::size_t n = std::min(size, limit - self->pos_);
    std::memcpy(buf, self->data_.data() + self->pos_, n);
    self->pos_ += n;
    return static_cast<ssize_t>(n);
}

Sink::Sink(std::size_t failAt, int error) : failAt_(failAt), error_(error) {
    cookie_io_functions_t io{};
    io.write = &Sink::write;
    stream_ = fopencookie(this, "w", io);
    if (!stream_) throw std::runtime_error("fopencookie failed");
    setvbuf(stream_, nullptr, _IONBF, 0);
}

Sink::~Sink() { std::fclose(stream_); }

ssize_t Sink::write(void *cookie, const char *buf, size_t size) {
    auto *self = static_cast<Sink *>(cookie);
    ++self->calls_;
    // The current call is already counted, so `failAt` 2 lets exactly one through.
    if (self->failAt_ != 0 && self->calls_ >= self->failAt_) {
        errno = self->error_;
        return 0;  // a cookie write reports failure as 0: the C library takes -1 for a count
    }
    self->writes_.emplace_back(buf, size);
    return static_cast<ssize_t>(size);
}

std::string Sink::text() const {
    std::string all;
    for (const std::string &w : writes_) all += w;
    return all;
}

BufferedSink::BufferedSink(std::size_t bufferSize, std::size_t failFrom, int error)
    : buffer_(bufferSize), failFrom_(failFrom), error_(error) {
    cookie_io_functions_t io{};
    io.write = &BufferedSink::write;
    stream_ = fopencookie(this, "w", io);
    if (!stream_) throw std::runtime_error("fopencookie failed");
    setvbuf(stream_, buffer_.data(), _IOFBF, buffer_.size());
}

// The close may still hand buffered bytes to write. That works because the members are destroyed
// only after this body.
BufferedSink::~BufferedSink() { std::fclose(stream_); }

ssize_t BufferedSink::write(void *cookie, const char *buf, size_t size) {
    auto *self = static_cast<BufferedSink *>(cookie);
    // The call that would cross the limit fails whole: with `failFrom` 10 and 8 bytes taken, a
    // write of 4 adds nothing, while a write of 2 still passes.
    if (self->failFrom_ != std::string::npos && self->text_.size() + size > self->failFrom_) {
        self->failFrom_ = 0;  // every later write fails too
        errno = self->error_;
        return 0;
    }
    self->text_.append(buf, size);
    self->sizes_.push_back(size);
    return static_cast<ssize_t>(size);
}

std::string BufferedSink::text() const { return text_; }

BufferedOutcome finish(BufferedSink &sink, int result) {
    // Taken before the flush, which can set errno itself.
    const int error = result == INDENT_OK ? 0 : errno;
    const bool flushed = sink.flush();
    return {result, error, flushed, sink.writes(), sink.text()};
}

BufferedOutcome writeEachLine(const std::vector<std::string> &lines, std::size_t bufferSize, std::size_t failFrom,
                              int error) {
    BufferedSink sink(bufferSize, failFrom, error);
    int result = INDENT_OK;
    for (const std::string &line : lines) {
        // A line fails, as the re-indenter's writer judges it, when fwrite takes less
        // than all of it or leaves the stream's error flag set.
        if (std::fwrite(line.data(), 1, line.size(), sink.stream()) != line.size() || std::ferror(sink.stream())) {
            result = INDENT_WRITE_FAILED;
            break;
        }
    }
    return finish(sink, result);
}

IndentRun indent(const std::string &input, bool strip) {
    Source source(input);
    Sink sink;
    int result = indentSource(source.stream(), sink.stream(), strip ? 1 : 0);
    // The sink is unbuffered, so its text is complete although the stream is still open.
    return {result, sink.text()};
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace reindent_test
