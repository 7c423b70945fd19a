// ondrel_cross_arch_hashes: one hash of the output bits per case, for comparing builds for
// different processors (scripts/test.sh runs it on the build machine and, cross-built, under
// qemu-aarch64; every line must agree). Framework-free: it drives the dsp library's public
// interfaces the way the plug-in's processor does, with flush-to-zero on as the processor runs
// its audio.
//
//   ondrel_cross_arch_hashes [--narrowest]
//
// prints "<subject>/<setting>/<signal>/<channels>/<blocks> <16 hex digits>" per case, where
//   subject   oversampler  8x up and down, nothing in between (Oversampling::process, or
//                          processStereo for two channels); finite samples within 2^100
//             curve        the input gain, then the curve's block path (ClipCurve::apply);
//                          a NaN input counts as 0 (the curve defines no result for it)
//             chain        the dsp-level chain: input gain and peak (gainWithPeak), the curve at
//                          8x through the oversampler, fresh filters after a non-finite memory,
//                          the output stage and its peak (finishWithPeak)
//   setting   the curve's and the gains' parameters (the oversampler has none: "-")
//   signal    mixed     noise of several levels, sines, steps, silence, clicks, denormals
//             tiny      noise at a few FLT_MIN, where flush-to-zero decides what a product is
//             loud      full-scale and beyond, driving the curve into its clamp
//             hostile   mixed, with NaNs of both signs and payloads, infinities, FLT_MAX,
//                       negative zeros and denormals in between
//   channels  mono or stereo (two different signals of the same kind)
//   blocks    the host block sizes: every block 1, 13 or 512 samples long, or varied sizes
//
// The hash is FNV-1a (64 bits) over the output samples' bit patterns (and, for the chain, each
// block's two peaks), with every NaN counted as one pattern: a NaN's sign and payload are not
// results any stage defines (x86 and Arm make different default NaNs). Everything else must be
// the same bits. The signals are made with integer arithmetic and IEEE additions,
// multiplications and divisions only, so that they are the same on every machine.
//
// --narrowest runs the narrowest vector paths of this machine (the four-lane curve, the
// oversampler without its wide loop) instead of the widest: the hashes must not change.
//
// Exit status 0, or 1 when flush-to-zero cannot be turned on (no hashes are printed then).

#include "ChainStages.h"
#include "ClipCurve.h"
#include "FlushToZero.h"
#include "Oversampling.h"

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

using ondrel::dsp::ClipCurve;
using Oversampler = ondrel::dsp::Oversampling<float>;

constexpr int maximumBlock = 512;
constexpr int signalLength = 4096;
// Products of the filters that land just below FLT_MIN are rare (about one in 10^8): the tiny
// signal also runs this long, for one case.
constexpr int longSignalLength = 1 << 20;

// splitmix64: the same integers on every machine.
class Random
{
public:
    explicit Random (std::uint64_t seed) : state (seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    /** Uniform in [-1, 1), a multiple of 2^-23 (exact in a float). */
    float bipolar() { return static_cast<float> (static_cast<std::int32_t> (next() >> 40) - (1 << 23)) * 0x1p-23f; }

    int below (int n) { return static_cast<int> (next() % static_cast<std::uint64_t> (n)); }

private:
    std::uint64_t state;
};

enum class Signal
{
    mixed,
    tiny,
    loud,
    hostile
};

const char* nameOf (Signal s)
{
    switch (s)
    {
        case Signal::mixed: return "mixed";
        case Signal::tiny: return "tiny";
        case Signal::loud: return "loud";
        case Signal::hostile: return "hostile";
    }
    return "?";
}

// A sine from a rotation by the angle 2 atan (t): cos and sin of it are rational in t, so the
// recurrence needs no library function.
void appendSine (std::vector<float>& s, int length, double t, float level)
{
    const double c = (1.0 - t * t) / (1.0 + t * t), d = 2.0 * t / (1.0 + t * t);
    double x = 1.0, y = 0.0;
    for (int i = 0; i < length; ++i)
    {
        s.push_back (level * static_cast<float> (y));
        const double nx = c * x - d * y;
        y = d * x + c * y;
        x = nx;
    }
}

std::vector<float> mixedSignal (Random& rng, float scale, int length)
{
    static constexpr float levels[] { 1.0e-3f, 3.0e-2f, 0.25f, 0.7f, 1.0f, 2.5f };
    std::vector<float> s;
    while (s.size() < static_cast<std::size_t> (length))
    {
        const int run = 1 + rng.below (700);
        const float level = scale * levels[rng.below (6)];
        switch (rng.below (6))
        {
            case 0:
                for (int i = 0; i < run; ++i)
                    s.push_back (level * rng.bipolar());
                break;
            case 1: appendSine (s, run, 0.002 + 0.9 * static_cast<double> (rng.below (1000)) / 1000.0, level); break;
            case 2:
                for (int i = 0; i < run; ++i)
                    s.push_back ((i / 37) % 2 == 0 ? level : -level);
                break;
            case 3: s.insert (s.end(), static_cast<std::size_t> (run), 0.0f); break;
            case 4:
                for (int i = 0; i < run; ++i)
                    s.push_back (1.0e-38f * rng.bipolar()); // about the denormal threshold
                break;
            default:
                for (int i = 0; i < run; ++i)
                    s.push_back (rng.below (100) == 0 ? level : 0.0f);
                break;
        }
    }
    s.resize (static_cast<std::size_t> (length));
    return s;
}

std::vector<float> makeSignal (Signal kind, int length, std::uint64_t seed)
{
    Random rng (seed);
    switch (kind)
    {
        case Signal::mixed: return mixedSignal (rng, 1.0f, length);
        case Signal::loud: return mixedSignal (rng, 8.0f, length);
        case Signal::tiny:
        {
            // Noise within +-4 FLT_MIN, with stretches of silence for the memories to decay in.
            std::vector<float> s (static_cast<std::size_t> (length), 0.0f);
            for (int i = 0; i < length; ++i)
                if ((i / 256) % 4 != 3)
                    s[static_cast<std::size_t> (i)] = 4.0f * FLT_MIN * rng.bipolar();
            return s;
        }
        case Signal::hostile:
        {
            std::vector<float> s = mixedSignal (rng, 1.0f, length);
            const float nonsense[] { std::numeric_limits<float>::quiet_NaN(),
                                     -std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(),
                                     FLT_MAX,
                                     -FLT_MAX,
                                     -0.0f,
                                     std::numeric_limits<float>::denorm_min(),
                                     -FLT_MIN / 3.0f };
            for (int i = 0; i < 40; ++i)
            {
                float v = nonsense[rng.below (9)];
                if (std::isnan (v))
                {
                    // Another payload, the sign kept.
                    std::uint32_t bits;
                    std::memcpy (&bits, &v, sizeof bits);
                    bits |= static_cast<std::uint32_t> (rng.next() & 0x3fffffu);
                    std::memcpy (&v, &bits, sizeof v);
                }
                s[static_cast<std::size_t> (rng.below (length))] = v;
            }
            return s;
        }
    }
    return {};
}

// A setting: the curve's parameters and the chain's gains (in dB, through the same 10^x as the
// processor).
struct Setting
{
    const char* name;
    float sizeDb, shape, cropPercent;
    float gainDb, trimDb, outDb;
    bool compensate, zeroGuard;
};

constexpr Setting settings[] {
    { "exponential", 6.0f, 0.0f, 0.0f, 6.0f, 0.0f, 0.0f, false, true },
    { "power", 12.0f, 0.6f, 40.0f, 12.0f, -3.0f, -1.0f, true, true },
    { "sharp", 3.0f, -0.8f, 100.0f, 0.0f, 2.0f, -6.0f, true, false },
    { "steep", 9.0f, -5.0e-4f, 10.0f, 20.0f, 0.0f, 0.0f, false, false },
};

float gainOf (float decibels) { return ondrel::dsp::powerOfTen (decibels / 20.0f); }

// The block sizes of a case, summing to length.
std::vector<int> blockSizes (int fixed, int length, std::uint64_t seed)
{
    std::vector<int> sizes;
    Random rng (seed);
    for (int used = 0; used < length;)
    {
        int n = fixed;
        if (fixed == 0)
        {
            const int pick = rng.below (10);
            n = pick < 3 ? 1 + rng.below (3) : pick < 6 ? 1 + rng.below (64) : 1 + rng.below (maximumBlock);
        }
        n = std::min (n, length - used);
        sizes.push_back (n);
        used += n;
    }
    return sizes;
}

class Hash
{
public:
    void add (float x)
    {
        std::uint32_t bits = 0x7fc00000u;
        if (! std::isnan (x))
            std::memcpy (&bits, &x, sizeof bits);
        for (int i = 0; i < 4; ++i)
        {
            value ^= (bits >> (8 * i)) & 0xffu;
            value *= 0x100000001b3ull;
        }
    }
    std::uint64_t get() const { return value; }

private:
    std::uint64_t value = 0xcbf29ce484222325ull;
};

enum class Subject
{
    oversampler,
    curve,
    chain
};

struct Case
{
    Subject subject;
    const Setting* setting; // null for the oversampler
    Signal signal;
    int channels;
    int fixedBlock; // 0: varied sizes
    int length = signalLength;
};

std::string nameOf (const Case& c)
{
    const char* subject = c.subject == Subject::oversampler ? "oversampler" : c.subject == Subject::curve ? "curve" : "chain";
    char blocks[32] = "varied";
    if (c.fixedBlock != 0)
        std::snprintf (blocks, sizeof blocks, "blocks%d", c.fixedBlock);
    char length[32] = "";
    if (c.length != signalLength)
        std::snprintf (length, sizeof length, "/%d", c.length);
    char name[160];
    std::snprintf (name, sizeof name, "%s/%s/%s/%s/%s%s", subject, c.setting != nullptr ? c.setting->name : "-", nameOf (c.signal),
                   c.channels == 2 ? "stereo" : "mono", blocks, length);
    return name;
}

// The oversampler, or the chain's 8x part: both channels through one routine, as the
// processor runs them. A non-finite memory is cleared afterwards, as the processor does.
template <typename At8x>
void oversample (Oversampler* oversamplers, float* const* io, int channels, int n, At8x&& at8x)
{
    if (channels == 2)
        Oversampler::processStereo (oversamplers[0], oversamplers[1], io[0], io[1], n, at8x);
    else
        oversamplers[0].process (io[0], n, at8x);
    for (int ch = 0; ch < channels; ++ch)
        if (! oversamplers[ch].memoriesAreFinite())
            oversamplers[ch].clearMemories();
}

std::uint64_t run (const Case& c)
{
    std::vector<float> data[2];
    for (int ch = 0; ch < c.channels; ++ch)
        data[ch] = makeSignal (c.signal, c.length, 1000u * static_cast<std::uint64_t> (c.signal) + 7u * static_cast<std::uint64_t> (ch) + 1u);

    if (c.subject == Subject::oversampler)
    {
        // The oversampler's own cases keep finite samples within 2^100, the largest the chain's
        // input stage passes on: beyond about 10^36 the filters' products may overflow on one
        // processor and not on another (Arm forms them with a coefficient scaled up by 2^8 under
        // flush-to-zero). NaNs and infinities stay.
        for (auto& channel : data)
            for (float& v : channel)
                if (std::isfinite (v) && std::fabs (v) > 0x1p100f)
                    v = std::copysign (0x1p100f, v);
    }

    const Setting neutral { "-", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, false, false };
    const Setting& setting = c.setting != nullptr ? *c.setting : neutral;
    const ClipCurve curve (setting.sizeDb, setting.shape, setting.cropPercent);
    const float gain = gainOf (setting.gainDb), trim = gainOf (setting.trimDb), out = gainOf (setting.outDb);
    const ondrel::dsp::OutputGains gains { trim, trim * gain, out, 0.99999f, setting.zeroGuard, setting.compensate };

    Oversampler oversamplers[2];
    for (auto& os : oversamplers)
        os.reset (maximumBlock);

    Hash hash;
    int start = 0;
    for (const int n : blockSizes (c.fixedBlock, c.length, 99u + static_cast<std::uint64_t> (c.fixedBlock)))
    {
        float* io[2] {};
        for (int ch = 0; ch < c.channels; ++ch)
            io[ch] = data[ch].data() + start;

        switch (c.subject)
        {
            case Subject::oversampler:
                oversample (oversamplers, io, c.channels, n, [] (float*, int) {});
                break;
            case Subject::curve:
                // The curve defines no result for a NaN (which one of +-1 or +-inf depends on
                // the order of its min and max): the chain's input stage keeps them from it, and
                // here they count as 0. Infinities give +-1 exactly and stay.
                for (int ch = 0; ch < c.channels; ++ch)
                {
                    for (int i = 0; i < n; ++i)
                        io[ch][i] = std::isnan (io[ch][i]) ? 0.0f : io[ch][i] * gain;
                    curve.apply (io[ch], io[ch], n);
                }
                break;
            case Subject::chain:
            {
                float inputPeak = 0.0f, outputPeak = 0.0f;
                for (int ch = 0; ch < c.channels; ++ch)
                    inputPeak = ondrel::dsp::gainWithPeak (io[ch], n, gain, inputPeak);
                oversample (oversamplers, io, c.channels, n, [&curve] (float* x, int count) { curve.applyInPlace (x, count); });
                for (int ch = 0; ch < c.channels; ++ch)
                    outputPeak = ondrel::dsp::finishWithPeak (io[ch], n, gains, outputPeak);
                hash.add (inputPeak);
                hash.add (outputPeak);
                break;
            }
        }
        start += n;
    }

    for (int ch = 0; ch < c.channels; ++ch)
        for (const float v : data[ch])
            hash.add (v);
    return hash.get();
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const Subject subject : { Subject::oversampler, Subject::curve, Subject::chain })
        for (std::size_t s = 0; s < std::size (settings); ++s)
        {
            const Setting* setting = subject == Subject::oversampler ? nullptr : &settings[s];
            if (setting == nullptr && s > 0)
                break;
            for (const Signal signal : { Signal::mixed, Signal::tiny, Signal::loud, Signal::hostile })
                for (const int channels : { 1, 2 })
                    for (const int block : { 1, 13, maximumBlock, 0 })
                        cases.push_back ({ subject, setting, signal, channels, block });
        }
    cases.push_back ({ Subject::oversampler, nullptr, Signal::tiny, 2, maximumBlock, longSignalLength });
    return cases;
}

} // namespace

int main (int argc, char** argv)
{
    const bool narrowest = argc > 1 && std::strcmp (argv[1], "--narrowest") == 0;
    if (argc > 2 || (argc == 2 && ! narrowest))
    {
        std::fprintf (stderr, "usage: %s [--narrowest]\n", argv[0]);
        return 2;
    }
    if (narrowest)
    {
        ClipCurve::limitVectorPath (ClipCurve::VectorPath::fourLanes);
        Oversampler::allowWidePath (false);
    }

    const flushtozero::Scope flush (true);
    if (! flushtozero::inEffect())
    {
        std::fprintf (stderr, "flush-to-zero cannot be turned on on this machine\n");
        return 1;
    }

    for (const Case& c : allCases())
        std::printf ("%s %016" PRIx64 "\n", nameOf (c).c_str(), run (c));
    return 0;
}
