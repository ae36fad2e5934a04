// A fixed set of threads for the parallel re-indenter: they run tasks in order of
// their urgency (a number, lowest first; in order of submission where equal), each
// with scan buffers of its own. With no threads a task runs at once on the
// submitting thread.
//
// Nothing here takes memory or gives it back on the threads: the C library makes
// a thread a heap of its own on its first call, and handing pages back to the
// system stops every other processor running the process to flush its address
// cache. A task is a small value (Task: trivially copyable, called with the
// thread's buffers) and the queue's room is made beforehand.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "reindent/scan.h"

namespace reindent {

// The threads run on stacks of their own: the C library hands the pages of a
// stack it made back to the system when its thread ends, which stops every other
// processor running the process to flush its address cache, once per thread.
template <class Task>
class Workers {
    static_assert(std::is_trivially_copyable_v<Task>);

public:
    // `queueRoom`: the tasks that may be queued at once without more memory.
    Workers(unsigned count, std::size_t queueRoom) {
        queue_.reserve(queueRoom);
        pthread_attr_t attr;
        if (count == 0 || pthread_attr_init(&attr) != 0) return;
        stacks_.reset(new (std::nothrow) Stack[count]);
        slots_.reset(new (std::nothrow) Slot[count]);
        if (!stacks_ || !slots_) count = 0;
        threads_.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            // The line buffer made here, so that the threads need no memory of their own.
            Slot &slot = slots_[i];
            slot.self = this;
            slot.buffers.line = new (std::nothrow) unsigned char[kWorkerLine];
            slot.buffers.lineCapacity = slot.buffers.line ? kWorkerLine : 0;
            slot.buffers.stage = new (std::nothrow) unsigned char[kWorkerStage];
            slot.buffers.stageCapacity = slot.buffers.stage ? kWorkerStage : 0;
            pthread_t t;
            // Fewer threads than asked for (none at worst) still do the work.
            if (pthread_attr_setstack(&attr, stacks_[i].bytes, sizeof stacks_[i].bytes) != 0 ||
                pthread_create(&t, &attr, &Workers::start, &slot) != 0)
                break;
            threads_.push_back(t);
        }
        pthread_attr_destroy(&attr);
    }
    ~Workers() {
        {
            std::lock_guard lock(mutex);
            stopping_ = true;
            queue_.clear();
        }
        wake_.notify_all();
        for (pthread_t t : threads_) pthread_join(t, nullptr);
    }

    void submit(std::uint64_t urgency, Task task) {
        if (threads_.empty()) {
            task(inline_);
            return;
        }
        bool sleeping;
        {
            std::lock_guard lock(mutex);
            // Tasks come mostly in order: the place is found from the back.
            auto at = queue_.end();
            while (at != queue_.begin() && (at - 1)->urgency > urgency) --at;
            queue_.insert(at, Queued{urgency, task});
            sleeping = sleepers_ > 0;
        }
        if (sleeping) wake_.notify_one();
    }
    // Something the submitting thread waits for has happened.
    void finished() { done.notify_all(); }
    std::size_t threads() const { return threads_.size(); }

    std::mutex mutex;
    std::condition_variable done;

private:
    static constexpr std::size_t kStackSize = std::size_t{256} << 10;
    static constexpr std::size_t kWorkerLine = std::size_t{64} << 10;  // room for any line of a block
    static constexpr std::size_t kWorkerStage = std::size_t{64} << 10;  // room for a stretch's lines
    struct alignas(4096) Stack {
        unsigned char bytes[kStackSize];
    };

    struct Slot {
        Workers *self = nullptr;
        ScanBuffers buffers;
    };
    static void *start(void *arg) {
        auto *slot = static_cast<Slot *>(arg);
        slot->self->work(slot->buffers);
        return nullptr;
    }
    void work(ScanBuffers &buffers) {
        std::unique_lock lock(mutex);
        for (;;) {
            if (!stopping_ && queue_.empty()) {
                ++sleepers_;
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                --sleepers_;
            }
            if (stopping_) return;
            const Task task = queue_.front().task;
            queue_.erase(queue_.begin());
            lock.unlock();
            task(buffers);
            lock.lock();
        }
    }

    struct Queued {
        std::uint64_t urgency;
        Task task;
    };
    std::condition_variable wake_;
    std::vector<Queued> queue_;  // by urgency
    int sleepers_ = 0;
    bool stopping_ = false;
    ScanBuffers inline_;
    std::unique_ptr<Stack[]> stacks_;
    std::unique_ptr<Slot[]> slots_;
    std::vector<pthread_t> threads_;
};

}  // namespace reindent
