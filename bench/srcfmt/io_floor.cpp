// The file work srcfmt does, without the re-indenting: the file read in blocks of
// 16384 bytes, each line handed to the temporary file with one write (straight
// from the block where it lies whole in one), the file deleted and the temporary
// file renamed to its name. The benchmark runs it beside
// srcfmt to show how much of srcfmt's time the I/O it is specified to do takes.
//   srcfmt_io_floor [--keep] [--blocks] FILE
// --keep leaves the file and the temporary file as they are (no delete, no rename),
// to show what the delete costs. --blocks writes each block whole instead of line
// by line: the file work alone, with no work per line at all.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "reindent/line_writer.h"

int main(int argc, char **argv) {
    bool keep = false, blocks = false;
    int arg = 1;
    for (; arg < argc - 1; ++arg) {
        if (std::strcmp(argv[arg], "--keep") == 0)
            keep = true;
        else if (std::strcmp(argv[arg], "--blocks") == 0)
            blocks = true;
        else
            break;
    }
    if (arg != argc - 1) {
        std::fprintf(stderr, "usage: srcfmt_io_floor [--keep] [--blocks] FILE\n");
        return 2;
    }
    const std::string name = argv[argc - 1], temp = name + "~";
    FILE *in = std::fopen(name.c_str(), "r");
    FILE *out = in ? std::fopen(temp.c_str(), "w") : nullptr;
    if (!out) {
        std::perror(name.c_str());
        return 1;
    }
    static char writeBuffer[1 << 17];  // as srcfmt's
    std::setvbuf(out, writeBuffer, _IOFBF, sizeof writeBuffer);

    static char block[16384];
    std::vector<char> line;
    std::size_t n;
    bool ok = true;
    while (ok && (n = std::fread(block, 1, sizeof block, in)) > 0) {
        if (blocks) {
            ok = std::fwrite(block, 1, n, out) == n;
            continue;
        }
        const char *p = block, *end = block + n;
        while (ok && p < end) {
            const char *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (!lf) {  // the line goes on in the next block
                line.insert(line.end(), p, end);
                break;
            }
            const std::size_t size = static_cast<std::size_t>(lf + 1 - p);
            if (line.empty()) {
                ok = reindent::writeLine(out, p, size);
            } else {
                line.insert(line.end(), p, lf + 1);
                ok = reindent::writeLine(out, line.data(), line.size());
                line.clear();
            }
            p = lf + 1;
        }
    }
    if (ok && !line.empty()) ok = reindent::writeLine(out, line.data(), line.size());
    ok = !std::ferror(in) && ok;
    std::fclose(in);
    ok = std::fclose(out) == 0 && ok;
    if (!ok || (!keep && (std::remove(name.c_str()) != 0 || std::rename(temp.c_str(), name.c_str()) != 0))) {
        std::perror(name.c_str());
        return 1;
    }
    return 0;
}
