// Compares two audio files sample for sample, bit for bit, as floats: the same channel count,
// rate and length, and every sample's bits equal. Prints the first difference.
// Usage: ondrel_wav_equal EXPECTED ACTUAL   (exit status 0: equal, 1: different, 2: unreadable)

#include "RenderCases.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>
#include <memory>

// Works from cheap checks to costly ones: it opens both files, compares what their headers report,
// and only then loads both whole into memory to compare samples. The first failing stage ends the
// run, with its message on stderr; only success prints to stdout.
int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: ondrel_wav_equal EXPECTED ACTUAL\n";
        return 2;
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // juce::File wants absolute paths, so a relative argument is resolved against the working
    // directory, while an absolute one is kept as given. The reader is null if the file can't be
    // opened or no registered format recognises it.
    std::unique_ptr<juce::AudioFormatReader> expected(formats.createReaderFor(cwd.getChildFile(argv[1])));
    std::unique_ptr<juce::AudioFormatReader> actual(formats.createReaderFor(cwd.getChildFile(argv[2])));
    if (expected == nullptr || actual == nullptr)
    {
        std::cerr << "cannot read " << (expected == nullptr ? argv[1] : argv[2]) << "\n";
        return 2;
    }
    // Must precede the reads, since both buffers take their size from the expected file alone. Bit
    // depth isn't compared: 16384 in 16 bits and 4194304 in 24 bits both load as 0.5.
    if (expected->numChannels != actual->numChannels || expected->sampleRate != actual->sampleRate
        || expected->lengthInSamples != actual->lengthInSamples)
    {
        std::cerr << "different shapes: " << expected->numChannels << " channels, " << expected->sampleRate << " Hz, "
                  << expected->lengthInSamples << " samples against " << actual->numChannels << ", " << actual->sampleRate
                  << ", " << actual->lengthInSamples << "\n";
        return 1;
    }

    const int channels = static_cast<int>(expected->numChannels);
    const int length = static_cast<int>(expected->lengthInSamples);
    juce::AudioBuffer<float> a(channels, length), b(channels, length);
    if (! expected->read(&a, 0, length, 0, true, true) || ! actual->read(&b, 0, length, 0, true, true))
    {
        std::cerr << "read failed\n";
        return 2;
    }
    const auto comparison = ondrel::hosttest::compareBits(a, b);
    if (comparison.mismatches != 0)
    {
        std::cerr << comparison.mismatches << " samples differ, the first at " << comparison.first << "\n";
        return 1;
    }
    std::cout << channels << " x " << length << " samples equal\n";
    return 0;
}
