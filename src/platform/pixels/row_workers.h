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
    // out as threads come free so uneven rows even out, and returns when all are done. Not
    // reentrant; one caller at a time.
    template <class F>
    void forBands(int rows, F&& work) {
        run(
            rows, [](void* f, int b, int e) { (*static_cast<F*>(f))(b, e); }, &work);
    }

private:
    using Trampoline = void (*)(void*, int, int);
    void run(int rows, Trampoline call, void* context);
    void loop(int index);
    void drain();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::uint64_t generation_ = 0;
    int pending_ = 0;
    bool stopping_ = false;
    int rows_ = 0;
    int bands_ = 0;
    std::atomic<int> nextBand_{0};
    Trampoline call_ = nullptr;
    void* context_ = nullptr;
};

}  // namespace tavo::pixels
