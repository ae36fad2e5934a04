// A bounded ring buffer between one producer thread and one consumer thread, without
// locks: the producer never waits (a push that does not fit is refused whole), the
// consumer takes what is there. For a run's outputs, which the stepping thread hands
// to a thread of their own.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace hostsim::sim {

template <typename T>
class SpscRing {
public:
    explicit SpscRing(std::size_t capacity) : items_(capacity + 1) {}

    // The producer: all n items, or none when they do not fit.
    bool push(const T *items, std::size_t n) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        const std::size_t size = items_.size();
        const std::size_t used = head >= tail ? head - tail : size - tail + head;
        if (n > size - 1 - used) return false;
        std::size_t at = head;
        for (std::size_t i = 0; i < n; ++i) {
            items_[at] = items[i];
            at = at + 1 == size ? 0 : at + 1;
        }
        head_.store(at, std::memory_order_release);
        return true;
    }

    // The consumer: up to max items into out; how many it took.
    std::size_t pop(T *out, std::size_t max) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        const std::size_t size = items_.size();
        std::size_t at = tail, n = 0;
        for (; at != head && n < max; ++n) {
            out[n] = items_[at];
            at = at + 1 == size ? 0 : at + 1;
        }
        tail_.store(at, std::memory_order_release);
        return n;
    }

private:
    std::vector<T> items_;  // one slot stays free, so that full and empty differ
    alignas(64) std::atomic<std::size_t> head_{0};  // next slot the producer fills
    alignas(64) std::atomic<std::size_t> tail_{0};  // next slot the consumer takes
};

}  // namespace hostsim::sim
