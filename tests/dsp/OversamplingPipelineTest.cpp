// process and processStereo, the routines that take a block up, through a function at 8x and
// back down in one go, against the plain scalar model (upsample, the function on all 8n
// samples, downsample, one stage after the other): bit for bit, on long signals, for every
// block size from 1 to 4096, one and two channels (each with its own signal), in place and
// out of place, with and without flush-to-zero, and on every vector path the machine has.

#include "ClipCurve.h"
#include "CpuFeatures.h"
#include "Oversampling.h"
#include "OversamplingTestSignals.h"
#include "ReferenceOversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using namespace oversamplingtest;
using Oversampler = ondrel::dsp::Oversampling<float>;

constexpr int maximumBlock = 4096;

/** What runs at 8x: pointwise, so that cutting the 8x data into pieces changes nothing. */
enum class At8x
{
    nothing,   // the 8x data left as it is
    softClip,  // a clipper-like curve
    scramble   // folds every value far from where it was: the down side sees arbitrary input
};

float apply8x (At8x kind, float x)
{
    switch (kind)
    {
        case At8x::softClip: return std::tanh (3.0f * x);
        case At8x::scramble: return 2.0f * std::sin (1000.0f * x);
        case At8x::nothing: break;
    }
    return x;
}

/** The paths processStereo can take here: the wide one only where the machine has AVX. */
std::vector<bool> widePathChoices()
{
    Oversampler::allowWidePath (true);
    const bool wide = std::string (Oversampler::vectorPathName()) == "AVX";
    return wide ? std::vector<bool> { true, false } : std::vector<bool> { false };
}

/** Restores the default path choice after a test. */
struct WidePathChoice
{
    explicit WidePathChoice (bool allowed) { Oversampler::allowWidePath (allowed); }
    ~WidePathChoice() { Oversampler::allowWidePath (true); }
    WidePathChoice (const WidePathChoice&) = delete;
    WidePathChoice& operator= (const WidePathChoice&) = delete;
};

/** Every block size up to four full chunks and a little beyond (so every chunk length a short
    block is taken in, each with every length of its last chunk, and the sizes where the chunk
    length changes), the edges of the range, then random ones (many tiny, many medium, some up to
    4096) until total. */
std::vector<int> pipelineBlockSizes (std::size_t total, unsigned seed)
{
    std::vector<int> sizes;
    for (int n = 1; n <= 4 * Oversampler::chunkLength + 3; ++n)
        sizes.push_back (n);
    for (const int n : { maximumBlock - 1, maximumBlock, 1, maximumBlock })
        sizes.push_back (n);

    std::size_t used = 0;
    for (const int n : sizes)
        used += static_cast<std::size_t> (n);
    for (const int n : makeBlockSizes (total > used ? total - used : 0, maximumBlock, seed))
        sizes.push_back (n);
    return sizes;
}

struct PipelineCase
{
    const char* name;
    int channels;
    bool inPlace;
    bool flushDenormals;
    At8x at8x;
    bool tinySignal = false; // noise within +-4 FLT_MIN instead of the mixed signal
};

void PrintTo (const PipelineCase& c, std::ostream* out) { *out << c.name; }

class PipelineMatchesModel : public ::testing::TestWithParam<PipelineCase>
{
};

TEST_P (PipelineMatchesModel, BitForBitOverLongSignals)
{
    const auto& param = GetParam();
    constexpr std::size_t length = 600000;
    const ScopedFlushDenormals flush (param.flushDenormals);
    const auto sizes = pipelineBlockSizes (length, 17);

    for (const bool wide : widePathChoices())
    {
        const WidePathChoice choice (wide);
        const auto numChannels = static_cast<std::size_t> (param.channels);

        std::vector<std::vector<float>> signal, data, output, expected;
        std::vector<Oversampler> os (numChannels);
        std::vector<reference::Oversampler> model;
        for (std::size_t ch = 0; ch < numChannels; ++ch)
        {
            const auto seed = 2024 + static_cast<unsigned> (ch); // each channel its own signal
            signal.push_back (param.tinySignal ? makeTinyNoise (length, seed) : makeMixedSignal (length, seed));
            data.push_back (signal.back());
            output.emplace_back (length + 16, -7.0f);
            expected.emplace_back (length);
            os[ch].reset (maximumBlock);
            model.emplace_back (maximumBlock);
        }

        // The 8x data each channel's at8x saw, piece after piece, for the current block.
        std::vector<std::vector<float>> seen (numChannels);
        const auto channelOf = [&] (const float* p)
        {
            for (std::size_t ch = 0; ch < numChannels; ++ch)
                if (p >= os[ch].oversampledData() && p < os[ch].oversampledData() + 8 * maximumBlock)
                    return ch;
            ADD_FAILURE() << "at8x was handed data outside the oversamplers' buffers";
            return std::size_t { 0 };
        };
        const auto at8x = [&] (float* p, int count)
        {
            auto& s = seen[channelOf (p)];
            s.insert (s.end(), p, p + count);
            for (int i = 0; i < count; ++i)
                p[i] = apply8x (param.at8x, p[i]);
        };

        std::size_t pos = 0;
        for (const int n : sizes)
        {
            if (pos + static_cast<std::size_t> (n) > length)
                break;

            for (std::size_t ch = 0; ch < numChannels; ++ch)
            {
                seen[ch].clear();
                std::copy_n (signal[ch].data() + pos, n, expected[ch].data() + pos);
                model[ch].upsample (expected[ch].data() + pos, n);
            }

            float* in[2] = { data[0].data() + pos, data[numChannels - 1].data() + pos };
            float* out[2] = { output[0].data() + pos, output[numChannels - 1].data() + pos };
            float** target = param.inPlace ? in : out;
            if (numChannels == 2)
                Oversampler::processStereo (os[0], os[1], in[0], in[1], target[0], target[1], n, at8x);
            else if (param.inPlace)
                os[0].process (in[0], n, at8x);
            else
                os[0].process (in[0], out[0], n, at8x);

            for (std::size_t ch = 0; ch < numChannels; ++ch)
            {
                // at8x saw exactly the model's 8x data, in order and complete.
                ASSERT_EQ (seen[ch].size(), 8 * static_cast<std::size_t> (n)) << "block at " << pos << ", channel " << ch;
                ASSERT_EQ (firstDifference (seen[ch].data(), model[ch].oversampledData(), 8 * n), -1)
                    << "8x data, block of " << n << " at " << pos << ", channel " << ch << (wide ? ", wide" : "");

                float* high = model[ch].oversampledData();
                for (int i = 0; i < 8 * n; ++i)
                    high[i] = apply8x (param.at8x, high[i]);
                model[ch].downsample (expected[ch].data() + pos, n);

                const float* got = target[ch];
                ASSERT_EQ (firstDifference (got, expected[ch].data() + pos, n), -1)
                    << "output, block of " << n << " at " << pos << ", channel " << ch << (wide ? ", wide" : "");
                if (! param.inPlace)
                {
                    ASSERT_EQ (firstDifference (data[ch].data() + pos, signal[ch].data() + pos, n), -1) << "input changed";
                }
            }
            pos += static_cast<std::size_t> (n);
        }
        EXPECT_GT (pos, length / 2);
        for (std::size_t ch = 0; ch < numChannels && ! param.inPlace; ++ch)
            EXPECT_EQ (output[ch][pos], -7.0f) << "wrote past the block";
    }
}

INSTANTIATE_TEST_SUITE_P (Variants, PipelineMatchesModel,
                          ::testing::Values (PipelineCase { "MonoInPlaceSoftClip", 1, true, false, At8x::softClip },
                                             PipelineCase { "MonoSeparateScrambleFlushed", 1, false, true, At8x::scramble },
                                             PipelineCase { "MonoInPlaceNothingFlushed", 1, true, true, At8x::nothing },
                                             PipelineCase { "StereoInPlaceSoftClipFlushed", 2, true, true, At8x::softClip },
                                             PipelineCase { "StereoSeparateSoftClip", 2, false, false, At8x::softClip },
                                             PipelineCase { "StereoInPlaceScramble", 2, true, false, At8x::scramble },
                                             PipelineCase { "StereoSeparateScrambleFlushed", 2, false, true, At8x::scramble },
                                             PipelineCase { "StereoInPlaceNothing", 2, true, false, At8x::nothing },
                                             PipelineCase { "MonoTinyFlushed", 1, false, true, At8x::nothing, true },
                                             PipelineCase { "StereoTinyFlushed", 2, true, true, At8x::nothing, true },
                                             PipelineCase { "StereoTiny", 2, false, false, At8x::softClip, true }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================

/** What the baseline vector backend must be for the processor this was compiled for. */
std::string expectedBaseline()
{
#if defined(ONDREL_DSP_NO_SIMD)
    return "scalar";
#elif defined(__x86_64__) || defined(_M_X64)
    return "SSE2";
#elif defined(__aarch64__)
    return "NEON";
#else
    return "scalar";
#endif
}

TEST (VectorPaths, NamesSayWhatRuns)
{
    using ondrel::dsp::ClipCurve;
    {
        const WidePathChoice choice (false);
        EXPECT_EQ (std::string (Oversampler::vectorPathName()), expectedBaseline());
    }
    const bool avx = ondrel::dsp::cpu::hasAvx() && (expectedBaseline() == "SSE2");
    EXPECT_EQ (std::string (Oversampler::vectorPathName()), avx ? "AVX" : expectedBaseline());

    ClipCurve::limitVectorPath (ClipCurve::VectorPath::fourLanes);
    EXPECT_EQ (std::string (ClipCurve::vectorPathName()), expectedBaseline());
    ClipCurve::limitVectorPath (ClipCurve::VectorPath::avx512);
    if (! ondrel::dsp::cpu::hasAvx2() || expectedBaseline() != "SSE2")
    {
        EXPECT_EQ (std::string (ClipCurve::vectorPathName()), expectedBaseline());
    }
}

const auto identity8x = [] (float*, int) {};

TEST (OversamplingPipeline, StereoEqualsEachChannelAlone)
{
    const auto left = makeMixedSignal (100000, 5), right = makeMixedSignal (100000, 6);
    const auto sizes = pipelineBlockSizes (left.size(), 3);
    const auto curve = [] (float* p, int count)
    {
        for (int i = 0; i < count; ++i)
            p[i] = std::tanh (2.0f * p[i]);
    };

    for (const bool wide : widePathChoices())
    {
        const WidePathChoice choice (wide);
        Oversampler l, r, alone;
        for (auto* o : { &l, &r, &alone })
            o->reset (maximumBlock);

        auto stereoLeft = left, stereoRight = right, mono = right;
        std::size_t pos = 0;
        for (const int n : sizes)
        {
            if (pos + static_cast<std::size_t> (n) > left.size())
                break;
            Oversampler::processStereo (l, r, stereoLeft.data() + pos, stereoRight.data() + pos, n, curve);
            alone.process (mono.data() + pos, n, curve);
            pos += static_cast<std::size_t> (n);
        }
        EXPECT_EQ (firstDifference (stereoRight.data(), mono.data(), static_cast<long> (pos)), -1) << (wide ? "wide" : "narrow");
        EXPECT_EQ (memoriesOf (r), memoriesOf (alone));
        EXPECT_NE (memoriesOf (l), memoriesOf (r)); // the channels' filters stay apart
    }
}

TEST (OversamplingPipeline, NonFiniteSamplesStayInTheirChannel)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (const float value : bad)
        for (const bool wide : widePathChoices())
        {
            const WidePathChoice choice (wide);
            auto left = makeMixedSignal (3000, 8), right = makeMixedSignal (3000, 9);
            const auto cleanRight = right;
            left[1234] = value;

            Oversampler l, r, alone;
            for (auto* o : { &l, &r, &alone })
                o->reset (512);
            auto monoRight = cleanRight;
            for (std::size_t pos = 0; pos < left.size(); pos += 500)
            {
                Oversampler::processStereo (l, r, left.data() + pos, right.data() + pos, 500, identity8x);
                alone.process (monoRight.data() + pos, 500, identity8x);
            }
            EXPECT_EQ (firstDifference (right.data(), monoRight.data(), static_cast<long> (right.size())), -1) << value;
            EXPECT_FALSE (l.memoriesAreFinite()) << value;
            EXPECT_TRUE (r.memoriesAreFinite()) << value;
        }
}

TEST (OversamplingPipeline, ReportsWhetherTheMemoriesAreFinite)
{
    // What process and processStereo return is what memoriesAreFinite() says afterwards, for
    // every block size and wherever a sample the filters cannot carry arrives (in either
    // channel, at any place of a block); the stream is cleared as the plug-in clears it, so
    // the blocks after one that reported false must report true again.
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 3.0e38f, -1.0e38f, 1.0e30f };
    struct Case
    {
        int channels;
        std::size_t badChannel;
    };
    for (const Case c : { Case { 1, 0 }, Case { 2, 0 }, Case { 2, 1 } })
        for (const int n : { 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 100, 512 })
            for (const bool wide : widePathChoices())
            {
                const WidePathChoice choice (wide);
                std::array<Oversampler, 2> os;
                for (auto& o : os)
                    o.reset (512);
                const auto length = std::max<std::size_t> (4000, static_cast<std::size_t> (n) * (5 * std::size (bad) + 4));
                std::array<std::vector<float>, 2> signal { makeMixedSignal (length, 21), makeMixedSignal (length, 22) };
                // Each bad value somewhere else in a block, a few blocks apart.
                for (std::size_t k = 0; k < std::size (bad); ++k)
                    signal[c.badChannel][static_cast<std::size_t> (n) * (3 + 5 * k) + k % static_cast<std::size_t> (n)] = bad[k];

                int falseReports = 0;
                for (std::size_t pos = 0; pos + static_cast<std::size_t> (n) <= signal[0].size(); pos += static_cast<std::size_t> (n))
                {
                    const bool finite = c.channels == 2
                                          ? Oversampler::processStereo (os[0], os[1], signal[0].data() + pos, signal[1].data() + pos, n, identity8x)
                                          : os[0].process (signal[0].data() + pos, n, identity8x);
                    const bool expected = os[0].memoriesAreFinite() && (c.channels == 1 || os[1].memoriesAreFinite());
                    ASSERT_EQ (finite, expected) << "block of " << n << " at " << pos << ", " << c.channels << " channels"
                                                 << (wide ? ", wide" : "");
                    if (! finite)
                    {
                        ++falseReports;
                        for (auto& o : os)
                            o.clearMemories();
                    }
                }
                // NaN and both infinities spoil the filters for certain (the huge finite values
                // may or may not overflow them; either way the report must be right).
                EXPECT_GE (falseReports, 3) << n;
            }

    // Blocks that process nothing report the memories as they are.
    Oversampler l, r;
    l.reset (16);
    r.reset (16);
    float io[2] = { std::numeric_limits<float>::infinity(), 0.0f };
    EXPECT_FALSE (Oversampler::processStereo (l, r, io, io + 1, 1, identity8x));
    EXPECT_FALSE (Oversampler::processStereo (l, r, io, io + 1, 0, identity8x));
    EXPECT_FALSE (l.process (io, 0, identity8x));
    EXPECT_TRUE (r.process (io + 1, 0, identity8x));
    Oversampler unprepared;
    EXPECT_TRUE (unprepared.process (io, 1, identity8x));
}

TEST (OversamplingPipeline, MixesWithUpsampleAndDownsampleInOneStream)
{
    // The routines keep their state where upsample and downsample keep theirs, so a stream may
    // switch between them from block to block.
    const auto signal = makeMixedSignal (50000, 12);
    const auto sizes = pipelineBlockSizes (signal.size(), 4);
    for (const bool wide : widePathChoices())
    {
        const WidePathChoice choice (wide);
        Oversampler l, r;
        l.reset (maximumBlock);
        r.reset (maximumBlock);
        reference::Oversampler model (maximumBlock);
        auto data = signal, other = signal, expected = signal;

        std::size_t pos = 0, block = 0;
        for (const int n : sizes)
        {
            if (pos + static_cast<std::size_t> (n) > signal.size())
                break;
            float* p = data.data() + pos;
            switch (block++ % 3)
            {
                case 0:
                    l.upsample (p, n);
                    l.downsample (p, n);
                    r.upsample (other.data() + pos, n);
                    r.downsample (other.data() + pos, n);
                    break;
                case 1: Oversampler::processStereo (l, r, p, other.data() + pos, n, identity8x); break;
                default:
                    l.process (p, n, identity8x);
                    r.process (other.data() + pos, n, identity8x);
                    break;
            }
            model.upsample (expected.data() + pos, n);
            model.downsample (expected.data() + pos, n);
            pos += static_cast<std::size_t> (n);
        }
        EXPECT_EQ (firstDifference (data.data(), expected.data(), static_cast<long> (pos)), -1);
        EXPECT_EQ (firstDifference (other.data(), expected.data(), static_cast<long> (pos)), -1);
    }
}

TEST (OversamplingPipeline, HandsOutTheEightTimesDataInChunks)
{
    for (const int n : { 1, 31, 32, 33, 100, 512 })
    {
        Oversampler l, r;
        l.reset (512);
        r.reset (512);
        std::vector<float> a (static_cast<std::size_t> (n), 0.25f), b (static_cast<std::size_t> (n), -0.5f);

        struct Piece
        {
            bool left;
            int count;
        };
        std::vector<Piece> pieces;
        Oversampler::processStereo (l, r, a.data(), b.data(), n, [&] (float* p, int count)
        {
            const bool isLeft = p >= l.oversampledData() && p < l.oversampledData() + 8 * 512;
            pieces.push_back ({ isLeft, count });
        });

        int total = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i)
        {
            EXPECT_EQ (pieces[i].left, i % 2 == 0) << "left's piece comes first, then right's";
            EXPECT_GT (pieces[i].count, 0);
            EXPECT_LE (pieces[i].count, 8 * Oversampler::chunkLength);
            EXPECT_EQ (pieces[i].count % 8, 0);
            if (i % 2 == 1)
            {
                EXPECT_EQ (pieces[i].count, pieces[i - 1].count);
            }
            else
            {
                total += pieces[i].count;
            }
        }
        EXPECT_EQ (total, 8 * n);
    }
}

TEST (OversamplingPipeline, EmptyOversizedAndUnpreparedBlocks)
{
    constexpr int prepared = 64, requested = 200;
    const auto signal = makeMixedSignal (requested, 4);

    // n <= 0: nothing at all happens.
    {
        Oversampler l, r;
        l.reset (prepared);
        r.reset (prepared);
        auto warm = makeMixedSignal (prepared, 1), warm2 = makeMixedSignal (prepared, 2);
        Oversampler::processStereo (l, r, warm.data(), warm2.data(), prepared / 2, identity8x);
        const auto before = memoriesOf (l);
        std::vector<float> io (8, 3.0f);
        int calls = 0;
        for (const int n : { 0, -1, -100 })
        {
            Oversampler::processStereo (l, r, io.data(), io.data() + 4, n, [&] (float*, int) { ++calls; });
            l.process (io.data(), n, [&] (float*, int) { ++calls; });
        }
        EXPECT_EQ (calls, 0);
        EXPECT_EQ (memoriesOf (l), before);
        EXPECT_TRUE (std::all_of (io.begin(), io.end(), [] (float v) { return v == 3.0f; }));
    }

    // n above the prepared size: the prepared part as usual, zeros after it, nothing beyond.
    for (const bool stereo : { false, true })
    {
        Oversampler os, other, twin;
        for (auto* o : { &os, &other, &twin })
            o->reset (prepared);
        std::vector<float> io (requested + 8, -1.0f), io2 (requested + 8, -1.0f);
        std::copy (signal.begin(), signal.end(), io.begin());
        std::copy (signal.begin(), signal.end(), io2.begin());
        if (stereo)
            Oversampler::processStereo (os, other, io.data(), io2.data(), requested, identity8x);
        else
            os.process (io.data(), requested, identity8x);

        auto expected = signal;
        twin.process (expected.data(), prepared, identity8x);
        EXPECT_EQ (firstDifference (io.data(), expected.data(), prepared), -1) << stereo;
        EXPECT_TRUE (std::all_of (io.begin() + prepared, io.begin() + requested, [] (float v) { return bitsOf (v) == 0u; }));
        EXPECT_TRUE (std::all_of (io.begin() + requested, io.end(), [] (float v) { return v == -1.0f; }));
        EXPECT_EQ (memoriesOf (os), memoriesOf (twin));
    }

    // Not prepared: zeros out, memories untouched, at8x never called.
    {
        Oversampler l, r;
        std::vector<float> io (16, 0.5f);
        int calls = 0;
        Oversampler::processStereo (l, r, io.data(), io.data() + 8, 8, [&] (float*, int) { ++calls; });
        EXPECT_EQ (calls, 0);
        EXPECT_TRUE (std::all_of (io.begin(), io.end(), [] (float v) { return v == 0.0f; }));
        const auto m = memoriesOf (l);
        EXPECT_TRUE (std::all_of (m.begin(), m.end(), [] (float v) { return v == 0.0f; }));
    }
}

} // namespace
