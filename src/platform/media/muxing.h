// Output side shared by the movie writer and the remux; never included outside this folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/media_internal.h"

namespace tavo::media::detail {

// An MPEG-4 file built under a hidden temporary name beside its destination. commit() moves it
// into place; otherwise the destructor removes it.
//
// A fragmented file is written straight to its destination instead, fragment by fragment, and
// stays there whatever happens; only remove() deletes it.
class OutputFile {
public:
    explicit OutputFile(const std::string& destination, bool fragmented = false);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    AVFormatContext* context() const { return context_; }
    const std::string& destination() const { return destination_; }
    AVStream* addStream();
    // Writes the header with the movie header moved ahead of the media data on close.
    void begin();
    void write(AVPacket* packet);  // interleaved; takes the packet's reference
    // Writes the trailer, closes and renames the file onto the destination.
    void commit();
    // Closes (if open) and removes the temporary file (a fragmented file is only closed).
    void discard();
    // Closes (if open) and deletes the file, fragmented or not.
    void remove();

private:
    std::string destination_;
    std::string temp_;
    AVFormatContext* context_ = nullptr;
    bool fragmented_ = false;
    bool begun_ = false;
    bool done_ = false;
};

// One AAC-LC 48 kHz track fed from interleaved float samples.
class AacTrack {
public:
    static constexpr int kRate = 48000;

    AacTrack(OutputFile& file, int channels, std::int64_t bitRate);
    int channels() const { return channels_; }
    // Appends samples after those given before.
    void add(const float* samples, std::size_t frames);
    // Appends silence.
    void addSilence(std::size_t frames);
    std::int64_t appended() const { return appended_; }
    // Encodes and writes whole encoder frames that end at or before `frame`; with `last`, also
    // the rest up to `frame` (at most) and the encoder's tail.
    void encodeUntil(std::int64_t frame, bool last);
    // Encodes the whole encoder frames that end at or before `frame` and appends their packets,
    // ready to write, to `packets`: written later in the same order, they make the same file.
    void encodeInto(std::int64_t frame, std::vector<PacketPtr>& packets);

private:
    OutputFile& file_;
    AVStream* stream_;
    CodecPtr codec_;
    FramePtr frame_;
    PacketPtr packet_;
    int channels_;
    std::vector<float> pending_;  // interleaved samples not yet encoded
    std::size_t offset_ = 0;      // frames of pending_ already used
    std::int64_t appended_ = 0;   // frames appended so far
    std::int64_t encoded_ = 0;    // frames given to the encoder
    bool flushed_ = false;

    void encode(std::int64_t until, bool last, std::vector<PacketPtr>* keep);
    void send(const AVFrame* frame, std::vector<PacketPtr>* keep);
};

}  // namespace tavo::media::detail
