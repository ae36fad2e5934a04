#include "hostsim/plot/trace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace hostsim::plot {

namespace {

// How far outside the area, in pixels, an off-scale point is held: enough for a
// line's width to stay outside the clip.
constexpr double kOutside = 2;
// Breaks honoured within one pixel column (see traceSeries).
constexpr int kMaxBreaksPerColumn = 2;

struct Sample {
    std::size_t index;
    Point at;
};

// The samples of one fragment of the line within one pixel column: the first, the
// lowest and highest on screen, and the last.
struct Bucket {
    long long column = 0;
    Sample first{}, top{}, bottom{}, last{};

    void start(long long c, const Sample &s) {
        column = c;
        first = top = bottom = last = s;
    }
    void add(const Sample &s) {
        if (s.at.y < top.at.y) top = s;
        if (s.at.y > bottom.at.y) bottom = s;
        last = s;
    }
    // Appends the distinct samples in time order.
    void appendTo(Polyline &line) const {
        std::array<Sample, 4> kept = {first, top, bottom, last};
        std::sort(kept.begin(), kept.end(), [](const Sample &a, const Sample &b) { return a.index < b.index; });
        for (std::size_t k = 0; k < kept.size(); ++k)
            if (k == 0 || kept[k].index != kept[k - 1].index) line.push_back(kept[k].at);
    }
};

class Tracer {
public:
    void add(long long column, const Sample &s) {
        if (!open_) {
            bucket_.start(column, s);
            open_ = true;
        } else if (pendingGap_ && !(column == bucket_.column && breaks_ >= kMaxBreaksPerColumn)) {
            bucket_.appendTo(line_);
            endLine();
            breaks_ = column == bucket_.column ? breaks_ + 1 : 0;
            bucket_.start(column, s);
        } else if (column != bucket_.column) {
            bucket_.appendTo(line_);
            breaks_ = 0;
            bucket_.start(column, s);
        } else {
            bucket_.add(s);
        }
        pendingGap_ = false;
    }

    void gap() { pendingGap_ = open_; }

    std::vector<Polyline> finish() {
        if (open_) bucket_.appendTo(line_);
        endLine();
        return std::move(lines_);
    }

private:
    void endLine() {
        if (!line_.empty()) lines_.push_back(std::move(line_));
        line_.clear();
    }

    std::vector<Polyline> lines_;
    Polyline line_;
    Bucket bucket_;
    bool open_ = false;
    bool pendingGap_ = false;
    int breaks_ = 0;   // breaks honoured so far in the bucket's column
};

}  // namespace

namespace {

// A point of a sample, held at most kOutside beyond the frame's edges.
Point placed(const Frame &frame, double t, double v) {
    const double right = frame.left + frame.width;
    const double bottom = frame.top + frame.height;
    // Clamping first also turns infinities into edge positions.
    return {std::clamp(xOf(frame, t), frame.left - kOutside, right + kOutside),
            std::clamp(yOf(frame, v), frame.top - kOutside, bottom + kOutside)};
}

long long columnOf(const Frame &frame, const Point &p) { return static_cast<long long>(std::floor(p.x - frame.left)); }

}  // namespace

std::vector<Point> eventMarks(const std::vector<double> &time, const std::vector<double> &values, const Frame &frame) {
    std::vector<Point> marks;
    long long column = 0;
    std::size_t first = 0;   // the marks of the current column start here (at most two)
    const std::size_t n = std::min(time.size(), values.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double t = time[i], v = values[i];
        if (std::isnan(v) || !(t >= frame.tLo && t <= frame.tHi)) continue;
        const Point p = placed(frame, t, v);
        const long long c = columnOf(frame, p);
        if (marks.empty() || c != column) {
            column = c;
            first = marks.size();
            marks.push_back(p);
        } else if (marks.size() - first == 1) {
            if (p.y != marks[first].y) marks.push_back(p);
        } else {
            // Two kept: the new one replaces whichever it is beyond.
            Point &top = marks[first].y < marks[first + 1].y ? marks[first] : marks[first + 1];
            Point &bottom = marks[first].y < marks[first + 1].y ? marks[first + 1] : marks[first];
            if (p.y < top.y) top = p;
            if (p.y > bottom.y) bottom = p;
        }
    }
    return marks;
}

std::vector<Polyline> traceSeries(const std::vector<double> &time, const std::vector<double> &values,
                                  const Frame &frame) {
    Tracer tracer;
    const std::size_t n = std::min(time.size(), values.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double t = time[i], v = values[i];
        if (std::isnan(v) || !std::isfinite(t)) {
            tracer.gap();
            continue;
        }
        const Point p = placed(frame, t, v);
        tracer.add(columnOf(frame, p), {i, p});
    }
    return tracer.finish();
}

}  // namespace hostsim::plot
