// Sample times in steps of the base step.
#include "hostsim/sim/sample_times.h"

#include <climits>
#include <cmath>
#include <optional>

#include "hostsim/runtime/array.h"
#include "hostsim/runtime/user_text.h"

namespace hostsim::sim {

namespace {

// Compared exactly, which works because -1 has an exact double value.
constexpr double kInherited = -1;
// A ratio this close to a whole number counts as one (k * step is rounded).
constexpr double kRatioTolerance = 1e-9;
// The period given to an infinite sample time. With its offset left at 0, step 0 is its only hit
// within any real run.
constexpr long long kNever = LLONG_MAX;

// Turns a time into a count of steps, or gives nothing when it is no whole multiple. With 0.3 and
// a step of 0.1 the division gives 2.9999999999999996, which rounds to 3 and lies within the
// tolerance. A time of 0.25 gives 2.5 and is refused. The tolerance is absolute up to a ratio of 1
// and grows with the ratio beyond that.
std::optional<long long> wholeSteps(double seconds, double step) {
    double ratio = seconds / step;
    double whole = std::round(ratio);
    // The test is negated so that a NaN ratio, which fails every comparison, is refused too.
    if (!(std::fabs(ratio - whole) <= kRatioTolerance * std::max(1.0, std::fabs(ratio)))) return std::nullopt;
    // Keeps the cast defined: 9e18 is just under the largest long long.
    if (!(whole < 9e18)) return std::nullopt;
    return static_cast<long long>(whole);
}

// The called flag is left out because inheritance replaces a called driver's timing by the default
// before it compares.
bool sameTiming(const Timing &a, const Timing &b) { return a.period == b.period && a.offset == b.offset; }

}  // namespace

std::vector<Timing> resolveSampleTimes(const model::Model &m, const std::vector<std::unique_ptr<Block>> &blocks,
                                       std::vector<std::string> &problems) {
    const double step = m.step;
    std::vector<Timing> timing(blocks.size());
    std::vector<bool> known(blocks.size(), false);
    auto fail = [&](const Block &b, const std::string &what) { problems.push_back(m.file + ": " + b.where() + ": " + what); };

    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block &b = *blocks[i];
        const SampleTime st = b.sampleTime();
        const std::string period = formatNumber(st.period);
        // Settled even when the sample time is wrong, so the inheritance loop below passes over
        // these blocks.
        if (!b.modelBlock().subsystem.empty()) {
            timing[i].called = true;
            known[i] = true;
            if (st.period != kInherited)
                fail(b, "sample time " + period + " in subsystem " + quotedText(b.modelBlock().subsystem) +
                            ": a block of a called subsystem runs when called and must inherit its sample time (-1)");
            continue;
        }
        if (st.period == kInherited) continue;
        // Set before the checks, so a block with a bad sample time keeps the default timing and
        // those that inherit from it are still resolved, without follow-up messages.
        known[i] = true;
        if (st.period == 0) continue;  // every step
        if (std::isinf(st.period) && st.period > 0) {
            timing[i].period = kNever;
            continue;
        }
        // A period far shorter than the step can round to 0 within the tolerance, hence the test
        // for at least 1.
        std::optional<long long> n = st.period > 0 ? wholeSteps(st.period, step) : std::nullopt;
        if (!n || *n < 1) {
            fail(b, st.period > 0 ? "sample time " + period + " is not a multiple of the step " + formatNumber(step)
                                  : "sample time " + period +
                                        " is none of: a period (a multiple of the step), 0 (every step), -1 "
                                        "(inherited), Inf (the first step only)");
            continue;
        }
        // With a period of 10 steps, offsets 0 to 9 pass and 10 is refused.
        std::optional<long long> offset = st.offset >= 0 ? wholeSteps(st.offset, step) : std::nullopt;
        if (!offset || *offset >= *n) {
            fail(b, "offset " + formatNumber(st.offset) + " of sample time " + period +
                        " is not a multiple of the step " + formatNumber(step) + " from 0 up to below the period");
            continue;
        }
        timing[i] = {*n, *offset, false};
    }

    // Inherited sample times, from the drivers of each input; repeated until nothing
    // changes, since a driver may inherit too.
    std::vector<std::vector<std::size_t>> drivers(blocks.size());  // by block: its inputs' drivers, in line order
    for (const model::Line &l : m.lines) drivers[m.blockIndex(l.to.block)].push_back(m.blockIndex(l.from.block));
    // Ends because a block only goes from unknown to known and a pass that settles none is the
    // last. A chain listed from driver to driven settles in one pass; listed backwards it takes a
    // pass per link.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (known[i]) continue;
            std::optional<Timing> common;
            bool ready = true, agree = true;
            for (std::size_t d : drivers[i]) {
                if (!known[d]) {
                    ready = false;
                    break;
                }
                // A called driver has no period of its own, so it counts as running at every step.
                Timing t = timing[d].called ? Timing{} : timing[d];
                if (common && !sameTiming(*common, t)) agree = false;
                common = t;
            }
            if (!ready) continue;
            // Drivers at 10 and 10 steps give 10; drivers at 10 and 20 give the default of every
            // step, as does having no driver.
            timing[i] = common && agree ? *common : Timing{};
            known[i] = changed = true;
        }
    }
    // What is left inherits in a circle (through blocks without feedthrough): the step.
    return timing;
}

}  // namespace hostsim::sim
