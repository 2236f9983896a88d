#include "platform/fft/real_fft.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>
#include <string>

namespace tavo {
namespace {

// Installs FFTW's planner lock. It has to be in place before two threads first plan: a plan begun
// without the lock and ended with it corrupts the planner (crashes, or plans that come back null).
// Aubio plans through the same FFTW under a mutex of its own, which guards it only from itself.
void lockThePlanner() {
    static std::once_flag once;
    std::call_once(once, [] { fftwf_make_planner_thread_safe(); });
}

// At load time, while the process has one thread, so that a library planning without us is
// covered too.
[[maybe_unused]] const bool plannerLocked = (lockThePlanner(), true);

}  // namespace

RealFft::RealFft(int size) : size_(size) {
    if (size < 2) throw FftError("cannot transform " + std::to_string(size) + " samples");
    lockThePlanner();
    in_ = fftwf_alloc_real(static_cast<std::size_t>(size));
    // FFTW's complex type is laid out as std::complex<float>.
    out_ = reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(static_cast<std::size_t>(size / 2 + 1)));
    if (in_ && out_) plan_ = fftwf_plan_dft_r2c_1d(size, in_, reinterpret_cast<fftwf_complex*>(out_), FFTW_ESTIMATE);
    if (!plan_) {
        fftwf_free(in_);
        fftwf_free(out_);
        throw FftError("cannot plan a transform of " + std::to_string(size) + " samples");
    }
    std::fill(in_, in_ + size, 0.f);
}

RealFft::~RealFft() {
    fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
    fftwf_free(in_);
    fftwf_free(out_);
}

void RealFft::run() { fftwf_execute(static_cast<fftwf_plan>(plan_)); }

}  // namespace tavo
