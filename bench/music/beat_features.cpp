// What the beat network hears of a song, for bench/music/train-beats: reads a WAV file and writes
// its frames of network input as raw float32 (frames × inputs, the count of inputs first as one
// int32), framed exactly as the analyser frames a song; with --activation, the network's belief in a
// beat per frame instead, as text.
#include "platform/music/music_beat_network.h"
#include "platform/music/music_spectrum.h"
#include "platform/music/spectrum_of.h"
#include "platform/music/wav_file.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    using namespace tavo::MusicAnalyzer::detail;
    const bool activations = argc == 4 && std::string(argv[3]) == "--activation";
    if (argc != 3 && !activations) {
        std::fprintf(stderr, "usage: tavo-beat-features SONG.wav OUT.f32 [--activation]\n");
        return 2;
    }
    const auto song = tavo::test::readWav(argv[1]);
    const Spectrum s = tavo::test::spectrumOf(tavo::test::monoOf(song.samples, song.channels), song.rate);
    if (activations) {
        // The network's answer instead: its belief in a beat per frame, as text.
        std::FILE* out = std::fopen(argv[2], "w");
        if (!out) return 1;
        for (double v : beatActivation(s)) std::fprintf(out, "%.6f\n", v);
        return std::fclose(out) == 0 ? 0 : 1;
    }
    const auto input = networkInput(s);
    std::ofstream out(argv[2], std::ios::binary);
    const std::int32_t dims = kNetworkInputs;
    out.write(reinterpret_cast<const char*>(&dims), sizeof dims);
    out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size() * sizeof(float)));
    return out ? 0 : 1;
}
