#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace ondrel::render
{
// Loudness after EBU R128 / ITU-R BS.1770-4, measured by libebur128.
struct LoudnessFigures
{
    double integrated = 0.0;   // LUFS, gated; minus infinity when nothing passes the gate
    double range = 0.0;        // LU (EBU Tech 3342)
    double shortTermMax = 0.0; // LUFS, the loudest 3 s window at 100 ms steps; NaN under 3 s of audio
};

// A mono signal is counted as dual mono, as when it plays on both loudspeakers of a stereo pair:
// it reads what the stereo file with the same signal in both channels reads.
class LoudnessMeter
{
public:
    // withTruePeak also runs libebur128's own true-peak meter (for comparison with ours).
    LoudnessMeter(int numChannels, double sampleRate, bool withTruePeak = false);
    ~LoudnessMeter();

    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void process(const float* const* channels, int numSamples);
    LoudnessFigures figures() const;
    // libebur128's true peak over all channels, linear; only with withTruePeak.
    double truePeak() const;

private:
    void add(const float* const* channels, int offset, int numSamples);

    struct State; // libebur128's, which has no name to declare ahead
    std::unique_ptr<State> state;
    int channels;
    std::int64_t hop;     // 100 ms
    std::int64_t window;  // 3 s
    std::int64_t fed = 0;
    double loudestShortTerm;
    std::vector<float> interleaved;
};
} // namespace ondrel::render
