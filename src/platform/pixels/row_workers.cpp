/*
 * Spreads a run of rows over the calling thread and long-lived workers, which all take bands from
 * one atomic ticket. run() publishes a job under the mutex, wakes the workers and drains bands
 * itself. Each woken worker copies the job and drains the same ticket, and whoever finishes the
 * last band wakes run().
 */
#include "platform/pixels/row_workers.h"

#include "platform/pixels/pixels.h"

namespace tavo::pixels {

namespace {
// Neighbouring bands share an edge, so no row is lost or done twice: 10 rows in 4 parts give 0-2,
// 2-5, 5-7 and 7-10.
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
    Job job;
    {
        std::lock_guard lock(mutex_);
        job = {job_.generation + 1, rows, std::min(rows, 4 * threads()), call, context};
        job_ = job;
        // Reset before the ticket goes out, since bands of the new job can be taken and counted
        // from then on.
        finished_.store(0);
        ticket_.store(std::uint64_t{job.generation} << 32);
    }
    wake_.notify_all();
    drain(job);
    // Waits for the bands, not for the workers: under load a worker may wake only after the
    // others and this thread have done every band, and the frame would wait for its turn.
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return finished_.load() == job.bands; });
}

void RowWorkers::drain(const Job& job) {
    std::uint64_t ticket = ticket_.load();
    for (;;) {
        const auto b = static_cast<int>(ticket & 0xFFFFFFFFu);
        if (ticket >> 32 != job.generation || b >= job.bands) return;
        // A failed exchange reloads the ticket, so generation and band are checked again.
        if (!ticket_.compare_exchange_weak(ticket, ticket + 1)) continue;
        int begin, end;
        band(job.rows, job.bands, b, begin, end);
        job.call(job.context, begin, end);
        if (finished_.fetch_add(1) + 1 == job.bands) {
            // Without the mutex the notice could fall between run()'s check and its sleep, and be
            // lost.
            std::lock_guard lock(mutex_);
            done_.notify_one();
        }
        ticket = ticket_.load();
    }
}

void RowWorkers::loop(int) {
    std::uint32_t seen = 0;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || job_.generation != seen; });
            if (stopping_) return;
            job = job_;
            seen = job.generation;
        }
        drain(job);
    }
}

}  // namespace tavo::pixels
