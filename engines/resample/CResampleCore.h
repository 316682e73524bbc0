#pragma once
// The state and stream bookkeeping shared by CResampleFloat and CResampleInt.
// SampleT is the sample type (float or int16_t), CoefT the table type.
// See CResampleBase.h for the contract, threads and real-time behaviour.

#include "engines/resample/CResampleBase.h"

#include <cstdint>

template <typename SampleT, typename CoefT>
class CResampleCore : public CResampleBase
{
public:
    ~CResampleCore() override;

    int32_t process (const void* input, void* output, float inputRate, float outputRate,
                     int32_t channels, int32_t frames) override;
    int32_t reset() override;
    int32_t preload (const void* samples, int32_t channels, int32_t frames) override;
    int32_t outputFramesFor (int32_t frames, float inputRate, float outputRate) const override;

    // Typed forms of the calls above.
    int32_t process (const SampleT* input, SampleT* output, float inputRate, float outputRate,
                     int32_t channels, int32_t frames)
    {
        return process (static_cast<const void*> (input), static_cast<void*> (output), inputRate,
                        outputRate, channels, frames);
    }

    // Derived constants and state, for inspection.
    int32_t getTableLength() const { return tableLength; }
    int32_t getReach() const { return reach; }
    int32_t getHalfWidth() const { return halfWidth; }
    int32_t getHistorySize() const { return historySize; }
    int32_t getBufferSize() const { return bufferSize; }
    int32_t getPending() const { return pending; }
    int32_t getLastOutputCount() const { return lastOutputCount; }
    int32_t getMaxFrames() const { return maxFrames; }
    float getCutoff() const { return cutoff; }
    float getGain() const { return gain; }
    int32_t getTableStep() const { return tableStep; }
    const CoefT* getTable() const { return table; }
    const CoefT* getTableDiff() const { return tableDiff; }

protected:
    CResampleCore (int32_t quality, int32_t maxFrames, int32_t channels);

    int32_t init() override;
    void freeBuffers() override;

    // One channel: x and y point at the channel's first sample, frames are
    // `channels` samples apart. Returns the number of outputs written.
    virtual int32_t filter (const SampleT* x, SampleT* y, float factor, double& t, int32_t nx,
                            float g) = 0;

    // How many outputs `filter` writes for nx input frames.
    static int32_t outputCount (float factor, int32_t nx);
    // The reach (input frames either side) the ratio needs.
    int32_t reachFor (float factor) const;
    void restart();

    int32_t tableLength;
    int32_t reach;
    int32_t readEnd = 0;
    int32_t position = 0;
    int32_t lastOutputCount = 0;
    int32_t tableStep = 0;
    int32_t entriesPerCrossing = 256;
    int32_t pending = 0;
    int32_t halfWidth;
    int32_t reachGrowth = 0;
    int32_t historySize;
    int32_t channels;
    int32_t bufferSize;
    bool first = true;
    float cutoff;
    float beta = 9.0f;
    float gain = 0.99f;
    double time = 0.0;
    CoefT* table = nullptr;
    CoefT* tableDiff = nullptr;
    SampleT* head = nullptr;
    SampleT* buffer = nullptr;

    int32_t maxFrames;
    int32_t maxReach; // the largest reach whose history still fits
};
