#pragma once

#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ondrel::render
{
// The plug-in's processor, made through its entry point exactly as a host makes it.
std::unique_ptr<juce::AudioProcessor> createProcessor();

// Applies, in this order, a saved state, a factory preset's curve and the --set values (a later
// --set of the same parameter wins), through the framework as a host would.
void applySettings(juce::AudioProcessor& processor, const juce::MemoryBlock* state,
                   const std::optional<std::string>& preset, const std::vector<ParameterSetting>& settings);

// Every parameter's value in the processor, in real units (switches 0 or 1), in host order:
// what a render with it uses.
std::vector<ParameterSetting> parameterValues(juce::AudioProcessor& processor);

// The processor's saved state (what a host would store with its project).
juce::MemoryBlock saveState(juce::AudioProcessor& processor);

// The plug-in glides its input gain to a new value over about 10 ms. In a host the instance has
// been running with its settings long before playback starts, so before the first sample the
// renderer runs the processor on this much silence and throws the output away: the file then
// starts at the set gain. Silence leaves everything else as prepareToPlay left it.
std::int64_t prerollLength(double sampleRate);

struct RenderSetup
{
    double sampleRate = 48000.0;
    int numChannels = 2;
    std::int64_t length = 0; // samples per channel in and out
    int blockSize = 512;
    bool compensateLatency = true;
    bool untilInputEnds = false; // a stream: `length` is unknown, the input ends when ReadSome says
};

struct RenderResult
{
    int latency = 0; // the processor's reported latency, in samples
    double inputPeak = 0.0; // of the finite input samples
    std::int64_t nonfiniteInputSamples = 0; // NaN and infinities, all channels
    std::int64_t inputSamplesBeyondLimit = 0; // finite, but beyond what the input stage passes at the gain
    std::int64_t length = 0; // input samples per channel rendered (a stream's length, once it has ended)
    double seconds = 0.0; // wall-clock time of the loop
};

// Fills the channels with the input's samples [start, start + numSamples). The processor gets
// them as they are, non-finite ones included (it reads those as 0 itself).
using ReadBlock = std::function<void(float* const* channels, std::int64_t start, int numSamples)>;
// For a stream: fills the channels with up to numSamples next input samples and returns how
// many; fewer only when the input has ended.
using ReadSome = std::function<int(float* const* channels, int numSamples)>;
// Takes the next numSamples output samples (it may change them in place).
using WriteBlock = std::function<void(float* const* channels, int numSamples)>;
// Told how many of the output samples are done.
using Progress = std::function<void(std::int64_t done)>;

// Runs the processor over the input, a block of at most blockSize samples at a time.
// With latency compensation the first getLatencySamples() output samples are dropped and the
// input is followed by as many zeros, so the output lines up with the input; without it the
// output is the processor's output for the input samples as a host would record it. Either
// way the output has the input's length.
RenderResult render(juce::AudioProcessor& processor, const RenderSetup& setup, const ReadBlock& read,
                    const WriteBlock& write, const Progress& progress);
// The same over a stream (setup.untilInputEnds; setup.length is not used): the output follows
// the input block by block, behind it by the latency when compensating, and ends with it.
RenderResult render(juce::AudioProcessor& processor, const RenderSetup& setup, const ReadSome& read,
                    const WriteBlock& write, const Progress& progress);
} // namespace ondrel::render
