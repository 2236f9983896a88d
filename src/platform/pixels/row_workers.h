// A few long-lived threads that split a run of picture rows into bands and work on them at once,
// so per-frame work is spread over the cores without starting threads or allocating per frame.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tavo::pixels {

class RowWorkers {
public:
    // `threads` bands at once (the calling thread works on one of them); 0 = the usable cores.
    explicit RowWorkers(int threads = 0);
    ~RowWorkers();
    RowWorkers(const RowWorkers&) = delete;
    RowWorkers& operator=(const RowWorkers&) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Calls work(begin, end) on contiguous bands covering [0, rows), a few per thread, handed
    // out as threads come free so uneven rows even out, and returns when all are done: a worker
    // not yet woken when the last band is taken is not waited for. Not reentrant; one caller at
    // a time.
    template <class F>
    void forBands(int rows, F&& work) {
        run(
            rows, [](void* f, int b, int e) { (*static_cast<F*>(f))(b, e); }, &work);
    }

private:
    using Trampoline = void (*)(void*, int, int);
    void run(int rows, Trampoline call, void* context);
    struct Job {
        std::uint32_t generation = 0;
        int rows = 0, bands = 0;
        Trampoline call = nullptr;
        void* context = nullptr;
    };
    void loop(int index);
    // Works the job's bands until none is left to take; a job whose bands are all taken (or a
    // later job's) is left alone.
    void drain(const Job& job);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    bool stopping_ = false;
    Job job_;  // under mutex_
    // The job's generation (high half) and the next band to take (low half): a band is taken
    // only of the job it was counted for, so a worker late for one job never touches the next.
    std::atomic<std::uint64_t> ticket_{0};
    std::atomic<int> finished_{0};  // bands of the job done
};

}  // namespace tavo::pixels
