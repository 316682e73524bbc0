// The weight of the processed signal across the bypass, frame by frame.
#include "model/plugin/DryHandover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using vantrel::melvane::DryHandover;

namespace
{
// Runs chunks given as letters (p: processed, b: bypassed, r: the engine
// reset before a processed chunk) and returns the weight of every frame.
std::vector<float> weightsOf (DryHandover& handover, const std::string& chunks, int chunkFrames)
{
    std::vector<float> all, weights ((size_t) chunkFrames);
    for (const char kind : chunks)
    {
        if (kind == 'r')
        {
            handover.engineReset();
            continue;
        }
        const auto mix = kind == 'b' ? handover.bypassedChunk (weights.data(), chunkFrames)
                                     : handover.processedChunk (weights.data(), chunkFrames);
        for (int j = 0; j < chunkFrames; ++j)
            all.push_back (mix == DryHandover::Mix::dry         ? 0.0f
                           : mix == DryHandover::Mix::processed ? 1.0f
                                                                : weights[(size_t) j]);
    }
    return all;
}
} // namespace

TEST (DryHandover, WeightsMoveWithoutAStepAndStayDryWhileTheEngineWarmsUp)
{
    // The weight never moves by more than the smooth step's steepest slope
    // (1.5 / fade frames); after a reset it is 0 for exactly the warm-up
    // frames; a bypassed chunk ends dry; a fresh hand-over is processed.
    struct Case
    {
        const char* chunks;
        int warmUp, fade, chunk;
        int zerosAfterReset;   // -1: no reset
        float last;            // the weight of the last frame
    };
    const Case cases[] = {
        { "pp", 3000, 441, 1024, -1, 1.0f },
        { "pb", 3000, 441, 1024, -1, 0.0f },
        { "pbbrpppppp", 3000, 441, 1024, 3000, 1.0f },
        { "pbrpppp", 8704, 1024, 1024, 8704, 0.0f },     // still warming up
        { "pbrpppppppppppp", 8704, 1024, 1024, 8704, 1.0f },
        { "pbbrpbrpppppppppp", 1500, 960, 1024, 1500, 1.0f },   // bypassed again while warming up
        { "bpbrpppppb", 1000, 1024, 1024, 1000, 0.0f },  // the fade in cut short by the bypass
        { "pbrppb", 100, 900, 1024, 100, 0.0f },
        { "pbrpppp", 0, 1, 1024, 0, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chunks);
        DryHandover handover;
        handover.prepare (c.warmUp, c.fade);
        const auto w = weightsOf (handover, c.chunks, c.chunk);
        ASSERT_FALSE (w.empty());
        EXPECT_GE (w.front(), 1.0f - 1.5f / (float) c.fade) << "starts processed";
        for (size_t i = 1; i < w.size(); ++i)
            ASSERT_LE (std::abs (w[i] - w[i - 1]), 1.5f / (float) c.fade + 1.0e-6f) << "frame " << i;
        for (float v : w)
            ASSERT_TRUE (v >= 0.0f && v <= 1.0f);
        EXPECT_FLOAT_EQ (w.back(), c.last);

        // Every bypassed chunk ends dry.
        size_t frame = 0;
        for (const char kind : std::string (c.chunks))
        {
            if (kind == 'r')
                continue;
            frame += (size_t) c.chunk;
            if (kind == 'b')
                EXPECT_EQ (w[frame - 1], 0.0f) << "chunk ending at " << frame;
        }

        // After the last reset: exactly the warm-up frames dry, then rising.
        if (c.zerosAfterReset >= 0)
        {
            const std::string s (c.chunks);
            size_t start = 0;
            for (size_t k = 0; k < s.rfind ('r'); ++k)
                if (s[k] != 'r')
                    start += (size_t) c.chunk;
            size_t zeros = 0;
            while (start + zeros < w.size() && w[start + zeros] == 0.0f)
                ++zeros;
            EXPECT_EQ (zeros, std::min ((size_t) c.zerosAfterReset, w.size() - start));
        }
    }
}
