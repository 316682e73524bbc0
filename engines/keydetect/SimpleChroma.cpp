/*
 * `setTuning` works out, once per tuning, the pitch class of each input bin into binMap. `process`
 * then sums the input bins into 12 classes through that map, and `getOutput` copies out the 12
 * sums.
 */
#include "engines/keydetect/SimpleChroma.h"

#include <cmath>

SimpleChroma::SimpleChroma (const Vector<float>& freqs, float tuning)
{
    inputBins = freqs.size();
    frequencies.allocate (inputBins);
    frequencies.copyFrom (freqs);
    binMap.allocate (inputBins);
    chroma.allocate (numClasses);
    setTuning (tuning);
}

void SimpleChroma::setTuning (float tuning)
{
    if (! (std::isfinite (tuning) && tuning > 0.0f))
        tuning = 440.0f;
    // mappedTuning starts at 0 and tuning is positive here, so the first call always builds the
    // map.
    if (tuning == mappedTuning)
        return;
    mappedTuning = tuning;
    for (int32_t i = 0; i < inputBins; ++i)
    {
        const float f = frequencies[i];
        int32_t pc = 0;
        // A bin with a non-finite or non-positive frequency counts as class 0.
        if (std::isfinite (f) && f > 0.0f)
        {
            // MIDI note number relative to the tuning, plus one half.
            const float x = 12.0f * std::log (f / tuning) / 0.6931472f + 69.0f + 0.5f;
            float m = std::fmod (x, 12.0f);
            if (m < 0.0f)
                m += 12.0f; // frequencies below MIDI note 0
            // Truncation picks the nearest semitone because x already holds the added half. At 440
            // Hz tuned to 440, x is 69.5, m is 9.5 and pc is 9. At 415.3 Hz, x is about 68.5 and
            // pc is 8.
            pc = static_cast<int32_t> ((m - 0.5f) + 0.5f);
            // Float rounding can yield 12, which folds to class 0.
            if (pc >= 12)
                pc -= 12;
            if (pc < 0)
                pc = 0;
        }
        binMap[i] = pc;
    }
}

int SimpleChroma::process (const Vector<float>& input)
{
    if (input.size() < inputBins)
        return kRefused;
    for (int32_t c = 0; c < numClasses; ++c)
        chroma[c] = 0.0f;
    for (int32_t i = 0; i < inputBins; ++i)
        chroma[binMap[i]] += input[i];
    return kOk;
}

int SimpleChroma::getOutput (Vector<float>& target)
{
    if (target.size() != numClasses)
        target.allocate (numClasses);
    target.copyFrom (chroma);
    return kOk;
}
