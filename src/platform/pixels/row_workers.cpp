#include "platform/pixels/row_workers.h"

#include "platform/pixels/pixels.h"

namespace tavo::pixels {

namespace {
void band(int rows, int parts, int index, int& begin, int& end) {
    begin = static_cast<int>(static_cast<long long>(rows) * index / parts);
    end = static_cast<int>(static_cast<long long>(rows) * (index + 1) / parts);
}
}  // namespace

RowWorkers::RowWorkers(int threads) {
    if (threads <= 0) threads = usableCores();
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this, i] { loop(i); });
}

RowWorkers::~RowWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
}

void RowWorkers::run(int rows, Trampoline call, void* context) {
    if (rows <= 0) return;
    if (workers_.empty() || rows < threads()) {
        call(context, 0, rows);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        rows_ = rows;
        bands_ = std::min(rows, 4 * threads());
        nextBand_.store(0);
        call_ = call;
        context_ = context;
        pending_ = static_cast<int>(workers_.size());
        ++generation_;
    }
    wake_.notify_all();
    drain();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
}

void RowWorkers::drain() {
    for (int b = nextBand_.fetch_add(1); b < bands_; b = nextBand_.fetch_add(1)) {
        int begin, end;
        band(rows_, bands_, b, begin, end);
        call_(context_, begin, end);
    }
}

void RowWorkers::loop(int) {
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
        }
        drain();
        {
            std::lock_guard lock(mutex_);
            if (--pending_ == 0) done_.notify_one();
        }
    }
}

}  // namespace tavo::pixels
