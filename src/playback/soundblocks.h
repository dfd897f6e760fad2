// The level measure of the check of heard bells: what reaches an output is cut into 20 ms
// blocks of its frames; a block whose loudest sample (of any channel) reaches the sound level
// counts as sound, and the bell is heard once enough of such blocks have come, in a row or
// not. The samples come as the output delivers them: floating point or integers of 16, 24 or
// 32 bits, any number of channels, interleaved, in packets of any length.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vododa {

struct SampleLayout {
    enum class Kind { Float, Int };
    Kind kind = Kind::Float;
    int bits = 32;    // per sample: 32 for Float; 16, 24 or 32 for Int
    int channels = 1; // interleaved
    int rate = 48000; // frames per second
    // The bytes from one frame to the next (0: channels × bits / 8, packed).
    int frameBytes = 0;
};

class SoundBlocks {
public:
    // soundDb: a block's peak that counts as sound (dB full scale); heardMs: how much sound
    // makes a bell heard (at least one block).
    SoundBlocks(const SampleLayout &layout, double soundDb, int heardMs);

    // Whether the layout is one this can read (a known sample kind and size, at least one
    // channel, a rate of at least 50 frames a second).
    bool readable() const { return readable_; }

    // Measures frames of interleaved samples; true once the bell counts as heard.
    bool feed(const void *data, size_t frames);
    // Frames of silence (an output that says it played nothing).
    bool feedSilence(size_t frames);

    bool heard() const { return soundBlocks_ >= neededBlocks_; }

private:
    float sample(const unsigned char *p) const;
    void endFrame(float peak);

    SampleLayout layout_;
    bool readable_ = false;
    int sampleBytes_ = 4;
    int frameBytes_ = 4;
    int blockFrames_ = 1;
    float soundLevel_ = 0.0F;
    int neededBlocks_ = 1;

    float blockPeak_ = 0.0F;
    int inBlock_ = 0;
    int soundBlocks_ = 0;
};

} // namespace vododa
