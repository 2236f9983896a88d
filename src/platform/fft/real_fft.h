// One real-to-complex Fourier transform of a fixed size, planned once and run over many frames.
// Making and destroying transforms is safe from any thread at any time: FFTW keeps one planner for
// the whole process, shared with every library that plans through it (aubio among them), and that
// planner is put under its own lock before main runs, so no first use can race with another.
#pragma once

#include <complex>
#include <span>
#include <stdexcept>

namespace tavo {

class FftError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RealFft {
public:
    // Throws FftError for a size below 2 or when FFTW cannot plan it.
    explicit RealFft(int size);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    int size() const { return size_; }
    // size() samples to fill before each run().
    std::span<float> input() { return {in_, static_cast<std::size_t>(size_)}; }
    // size() / 2 + 1 bins from 0 Hz to half the sample rate, unnormalised, valid after run().
    std::span<const std::complex<float>> output() const { return {out_, static_cast<std::size_t>(size_ / 2 + 1)}; }
    void run();

private:
    int size_;
    float* in_ = nullptr;
    std::complex<float>* out_ = nullptr;
    void* plan_ = nullptr;
};

}  // namespace tavo
