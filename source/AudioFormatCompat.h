#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// The one place that makes an audio file writer. JUCE 8 takes the stream by reference to a
// unique_ptr and the settings as AudioFormatWriterOptions; JUCE 7 takes a raw stream and the
// settings as arguments.
namespace ondrel
{
// A writer of the format for the stream at the rate, channel count and sample size given, with no
// metadata. On success the writer owns the stream (stream is then empty); on failure the result is
// null and the caller keeps the stream.
inline std::unique_ptr<juce::AudioFormatWriter> makeAudioWriter(juce::AudioFormat& format,
                                                                std::unique_ptr<juce::OutputStream>& stream,
                                                                double sampleRate, int numChannels, int bitsPerSample)
{
#if JUCE_MAJOR_VERSION >= 8
    return format.createWriterFor(stream, juce::AudioFormatWriterOptions{}
                                              .withSampleRate(sampleRate)
                                              .withNumChannels(numChannels)
                                              .withBitsPerSample(bitsPerSample));
#else
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream.get(), sampleRate, static_cast<unsigned int>(numChannels), bitsPerSample, {}, 0));
    if (writer != nullptr)
        stream.release(); // the writer owns it now
    return writer;
#endif
}
} // namespace ondrel
