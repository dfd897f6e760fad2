/*
 * Decides whether a bell was heard. The constructor derives the sample size, frame stride, block
 * length and linear threshold from the layout. feed reads each frame's loudest channel through
 * sample and hands it to endFrame, which closes a block every blockFrames_ frames and counts it
 * when its peak reaches the level. Counts carry across calls, so packets may split blocks
 * anywhere.
 */
#include "playback/soundblocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vododa {

SoundBlocks::SoundBlocks(const SampleLayout &layout, double soundDb, int heardMs)
    : layout_(layout)
{
    const bool kindKnown = layout.kind == SampleLayout::Kind::Float
        ? layout.bits == 32
        : (layout.bits == 16 || layout.bits == 24 || layout.bits == 32);
    sampleBytes_ = layout.bits / 8;
    frameBytes_ = layout.frameBytes > 0 ? layout.frameBytes : layout.channels * sampleBytes_;
    readable_ = kindKnown && layout.channels >= 1 && layout.channels <= 64 && layout.rate >= 50 &&
        frameBytes_ >= layout.channels * sampleBytes_;
    // 20 ms of frames: 48000 gives 960, 44100 gives 882.
    blockFrames_ = std::max(1, layout.rate / 50);
    // Decibels to linear amplitude: -40 dB gives 0.01.
    soundLevel_ = float(std::pow(10.0, soundDb / 20.0));
    // 200 ms needs 10 blocks; below 40 ms one block.
    neededBlocks_ = std::max(1, heardMs / 20);
}

float SoundBlocks::sample(const unsigned char *p) const
{
    if (layout_.kind == SampleLayout::Kind::Float) {
        float f;
        std::memcpy(&f, p, sizeof f);
        // Non-finite values count as silence.
        return std::isfinite(f) ? std::fabs(f) : 0.0F;
    }
    // Little-endian signed integers, as every output delivers them.
    int32_t v = 0;
    double full = 0;
    switch (sampleBytes_) {
    case 2:
        v = int16_t(uint16_t(p[0] | (p[1] << 8)));
        full = 32768.0;
        break;
    case 3:
        // The three bytes go to the top of 32 bits; the arithmetic shift sign-extends them.
        v = int32_t(uint32_t(p[0] << 8 | p[1] << 16 | uint32_t(p[2]) << 24)) >> 8;
        full = 8388608.0;
        break;
    default:
        v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                    uint32_t(p[3]) << 24);
        full = 2147483648.0;
        break;
    }
    return float(std::fabs(double(v)) / full);
}

void SoundBlocks::endFrame(float peak)
{
    blockPeak_ = std::max(blockPeak_, peak);
    if (++inBlock_ < blockFrames_)
        return;
    if (blockPeak_ >= soundLevel_)
        ++soundBlocks_;
    inBlock_ = 0;
    blockPeak_ = 0.0F;
}

bool SoundBlocks::feed(const void *data, size_t frames)
{
    // An unreadable layout or null data measures nothing.
    if (!readable_ || !data)
        return heard();
    const auto *bytes = static_cast<const unsigned char *>(data);
    for (size_t f = 0; f < frames && !heard(); ++f) {
        const unsigned char *frame = bytes + f * size_t(frameBytes_);
        float peak = 0.0F;
        for (int c = 0; c < layout_.channels; ++c)
            peak = std::max(peak, sample(frame + c * sampleBytes_));
        endFrame(peak);
    }
    return heard();
}

bool SoundBlocks::feedSilence(size_t frames)
{
    for (size_t f = 0; f < frames && !heard(); ++f)
        endFrame(0.0F);
    return heard();
}

} // namespace vododa
