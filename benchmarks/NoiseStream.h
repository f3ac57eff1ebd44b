// The benchmarks' input: seeded white noise (right = 0.8 × left) at about
// -6.5 dBFS RMS with peaks up to +3 dBFS on the left, hot enough that the
// limiters work as on a loud master, long enough that nothing in a plug-in
// runs in step with it, handed out block after block from one continuous
// stretch. Every block size and rate thus gets the same
// samples in the same order; a single block played again and again would be a
// tone at the block rate and change the work with the block size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/SeededNoise.h"

class NoiseStream {
public:
    // About three seconds at 48 kHz, rounded up to whole blocks so that no
    // block wraps around.
    static constexpr size_t kMinimumFrames = size_t{1} << 17;

    explicit NoiseStream(int32_t blockFrames) : block(static_cast<size_t>(blockFrames)) {
        const size_t frames = (kMinimumFrames + block - 1) / block * block;
        left.resize(frames);
        right.resize(frames);
        vsbtest::SeededNoise noise(1);
        // The sum of three uniform values: RMS 0.5 and peaks below 1.5, a
        // crest factor of about 9 dB like programme material's; scaled so
        // the peaks stay under +3 dBFS.
        constexpr float kScale = 0.94f;
        for (size_t i = 0; i < frames; ++i) {
            const float a = noise.nextCentred();
            const float b = noise.nextCentred();
            const float c = noise.nextCentred();
            left[i] = kScale * (a + b + c);
            right[i] = 0.8f * left[i];
        }
    }

    // Points the two channels at the next block.
    void next(float*& leftBlock, float*& rightBlock) {
        leftBlock = left.data() + position;
        rightBlock = right.data() + position;
        position += block;
        if (position == left.size()) position = 0;
    }

private:
    size_t block;
    size_t position = 0;
    std::vector<float> left, right;
};
