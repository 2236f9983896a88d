#include "platform/fft/real_fft.h"

#include <aubio/aubio.h>
#include <fftw3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "../../support/run_process.h"

namespace tavo {
namespace {

using std::numbers::pi;

// A cosine of `cycles` periods over the frame, at amplitude 1.
void fillCosine(RealFft& fft, int cycles) {
    const auto in = fft.input();
    for (int i = 0; i < fft.size(); ++i) in[i] = static_cast<float>(std::cos(2 * pi * cycles * i / fft.size()));
}

// Every bin but `cycles` is empty and that one holds size / 2 (size for 0 Hz and half the rate).
::testing::AssertionResult onlyBin(const RealFft& fft, int cycles) {
    const auto out = fft.output();
    if (out.size() != static_cast<std::size_t>(fft.size() / 2 + 1))
        return ::testing::AssertionFailure() << out.size() << " bins";
    const bool edge = cycles == 0 || 2 * cycles == fft.size();
    for (int k = 0; k < static_cast<int>(out.size()); ++k) {
        const double want = k == cycles ? (edge ? fft.size() : fft.size() / 2.0) : 0.0;
        if (std::abs(out[k].real() - want) > 1e-3 * fft.size() || std::abs(out[k].imag()) > 1e-3 * fft.size())
            return ::testing::AssertionFailure() << "size " << fft.size() << " cycles " << cycles << " bin " << k
                                                 << " = " << out[k].real() << "+" << out[k].imag() << "i";
    }
    return ::testing::AssertionSuccess();
}

TEST(RealFft, CosinesLandInTheirOwnBin) {
    struct Case {
        int size, cycles;
    };
    for (const Case c :
         {Case{2, 0}, Case{2, 1}, Case{8, 3}, Case{480, 0}, Case{480, 17}, Case{512, 256}, Case{2048, 100}}) {
        RealFft fft(c.size);
        fillCosine(fft, c.cycles);
        fft.run();
        EXPECT_TRUE(onlyBin(fft, c.cycles));
        // The same plan runs again on new samples.
        fillCosine(fft, c.size / 4);
        fft.run();
        EXPECT_TRUE(onlyBin(fft, c.size / 4));
    }
}

TEST(RealFft, RefusesSizesItCannotTransform) {
    for (int size : {-4, 0, 1}) EXPECT_THROW(RealFft{size}, FftError) << size;
}

// Plans and runs transforms of many sizes, checking each; false when one went wrong.
template <typename Transform>
bool planMany(int first, Transform transform) {
    bool right = true;
    for (int round = 0; round < 40; ++round) right = transform(first + 2 * round) && right;
    return right;
}

// What a library that plans through FFTW by itself does (aubio, or one with no lock at all).
bool rawTransform(int size) {
    float* in = fftwf_alloc_real(static_cast<std::size_t>(size));
    fftwf_complex* out = fftwf_alloc_complex(static_cast<std::size_t>(size / 2 + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE);
    bool right = plan != nullptr;
    if (plan) {
        for (int i = 0; i < size; ++i) in[i] = static_cast<float>(std::cos(2 * pi * 5 * i / size));
        fftwf_execute(plan);
        right = std::abs(out[5][0] - size / 2.0) < 1e-3 * size && std::abs(out[4][0]) < 1e-3 * size;
        fftwf_destroy_plan(plan);
    }
    fftwf_free(in);
    fftwf_free(out);
    return right;
}

bool aubioTransform(int size) {
    fvec_t* in = new_fvec(static_cast<uint_t>(size));
    cvec_t* out = new_cvec(static_cast<uint_t>(size));
    aubio_fft_t* fft = new_aubio_fft(static_cast<uint_t>(size));
    if (fft) {
        aubio_fft_do(fft, in, out);
        del_aubio_fft(fft);
    }
    del_fvec(in);
    del_cvec(out);
    return fft != nullptr;
}

bool ourTransform(int size) {
    RealFft fft(size);
    fillCosine(fft, 5);
    fft.run();
    return onlyBin(fft, 5);
}

// In a fresh process, threads plan, run and destroy transforms of many sizes at once: through
// aubio, through FFTW with no lock of their own, and through us. The lock has to be in place before
// the first of them plans, even when that is not us.
int planInThreads() {
    std::barrier start(4);
    std::atomic<bool> right = true;
    auto run = [&](auto transform, int first, std::chrono::milliseconds wait) {
        return std::thread([&right, &start, transform, first, wait] {
            start.arrive_and_wait();
            std::this_thread::sleep_for(wait);
            if (!planMany(first, transform)) right = false;
        });
    };
    // Ours starts last, so that the others have planned well before it.
    using std::chrono::milliseconds;
    std::thread threads[] = {run(rawTransform, 64, milliseconds(0)), run(rawTransform, 300, milliseconds(0)),
                             run(aubioTransform, 100, milliseconds(0)), run(ourTransform, 180, milliseconds(5))};
    for (auto& t : threads) t.join();
    return right ? 0 : 1;
}

TEST(RealFft, ThreadsPlanSafelyFromTheFirstPlan) {
    if (std::getenv("TAVO_FFT_CHILD")) std::exit(planInThreads());
    for (int run = 0; run < 10; ++run) {
        test::ProcessOptions o;
        o.env = {"TAVO_FFT_CHILD=1"};
        const auto r =
            test::runProcess({"/proc/self/exe", "--gtest_filter=RealFft.ThreadsPlanSafelyFromTheFirstPlan"}, o);
        ASSERT_EQ(r.status, 0) << "run " << run << ": " << r.err;
    }
}

}  // namespace
}  // namespace tavo
