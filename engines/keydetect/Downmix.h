#pragma once
// Downmix: averages the channels of a block into one.
//
// Threads and real-time behaviour: `process` allocates nothing and is
// real-time safe.

#include <cstdint>

class Downmix
{
public:
    // Throws std::invalid_argument "iNumberOfChannels" for channels < 1.
    explicit Downmix (int32_t channels);
    virtual ~Downmix() = default;

    // out[i] = (in[0][i] + … + in[channels − 1][i]) / channels, i < frames.
    void process (const float* const* in, int32_t frames, float* out) const;

    int32_t getChannels() const { return channels; }

private:
    int32_t channels;
};
