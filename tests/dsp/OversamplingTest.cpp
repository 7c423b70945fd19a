#include "HalfBand.h"
#include "Oversampling.h"
#include "OversamplingTestSignals.h"
#include "ReferenceOversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace
{

using namespace oversamplingtest;
using Oversampler = ondrel::dsp::Oversampling<float>;
using ondrel::dsp::HalfBandDownsampler;
using ondrel::dsp::HalfBandUpsampler;

//==============================================================================
// Helpers

/** Runs a whole signal through an oversampler block by block. between (data,
    n, first) may change the 8n oversampled samples; first is the host-rate
    index of the block's first sample. */
using Between = std::function<void (float*, int, std::size_t)>;

std::vector<float> runChain (Oversampler& os, const std::vector<float>& input, int blockSize, const Between& between = {})
{
    std::vector<float> output (input.size());
    for (std::size_t start = 0; start < input.size(); start += static_cast<std::size_t> (blockSize))
    {
        const int n = static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (blockSize), input.size() - start));
        os.upsample (input.data() + start, n);
        if (between)
            between (os.oversampledData(), n, start);
        os.downsample (output.data() + start, n);
    }
    return output;
}

/** Least-squares complex amplitude c of a tone: x[n] ~ Re (c e^(j w n)), over [begin, end). */
std::complex<double> fitTone (const std::vector<float>& x, double w, std::size_t begin, std::size_t end)
{
    double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;
    for (std::size_t n = begin; n < end; ++n)
    {
        const double c = std::cos (w * static_cast<double> (n));
        const double s = std::sin (w * static_cast<double> (n));
        const double v = static_cast<double> (x[n]);
        cc += c * c;
        ss += s * s;
        cs += c * s;
        xc += v * c;
        xs += v * s;
    }
    const double det = cc * ss - cs * cs;
    const double a = (xc * ss - xs * cs) / det; // cosine weight
    const double b = (xs * cc - xc * cs) / det; // sine weight
    return { a, -b };
}

struct ToneResponse
{
    double gain;
    double phase; // radians, in (-pi, pi]
};

/** Gain and phase of the whole chain (no curve) for a sine at f (host-rate cycles per sample). */
ToneResponse measureTone (double f)
{
    constexpr std::size_t warmUp = 8192, window = 65536;
    std::vector<float> input (warmUp + window);
    for (std::size_t n = 0; n < input.size(); ++n)
        input[n] = static_cast<float> (0.5 * std::sin (twoPi * f * static_cast<double> (n)));

    Oversampler os;
    os.reset (512);
    const auto output = runChain (os, input, 512);

    const double w = twoPi * f;
    const auto h = fitTone (output, w, warmUp, input.size()) / fitTone (input, w, warmUp, input.size());
    return { std::abs (h), std::arg (h) };
}

/** sin (2 pi p / period) for integer p, so that long tones at exact DFT bins
    come out without any accumulated phase error. */
class SineTable
{
public:
    explicit SineTable (std::size_t periodIn) : period (periodIn), table (periodIn)
    {
        for (std::size_t p = 0; p < period; ++p)
            table[p] = std::sin (twoPi * static_cast<double> (p) / static_cast<double> (period));
    }

    double sine (std::size_t p) const { return table[p % period]; }
    double cosine (std::size_t p) const { return table[(p + period / 4) % period]; }

    std::size_t period;

private:
    std::vector<double> table;
};

/** Amplitude of the component at DFT bin k of x[begin, begin + length),
    Hann-windowed; length must divide table.period. */
double binAmplitude (const std::vector<float>& x, std::size_t begin, std::size_t length, std::size_t k, const SineTable& table)
{
    const std::size_t step = table.period / length;
    double re = 0, im = 0, windowSum = 0;
    for (std::size_t n = 0; n < length; ++n)
    {
        const double w = 0.5 - 0.5 * table.cosine (n * step);
        const double v = w * static_cast<double> (x[begin + n]);
        const std::size_t p = (k * n % length) * step;
        re += v * table.cosine (p);
        im -= v * table.sine (p);
        windowSum += w;
    }
    return 2.0 * std::hypot (re, im) / windowSum;
}

double toDb (double ratio) { return 20.0 * std::log10 (ratio); }

//==============================================================================
// Single stages against the scalar model, for odd and even N.

template <typename NType>
class HalfBandStageTest : public ::testing::Test
{
};

using StageSizes = ::testing::Types<std::integral_constant<int, 1>, std::integral_constant<int, 2>,
                                    std::integral_constant<int, 3>, std::integral_constant<int, 4>,
                                    std::integral_constant<int, 5>, std::integral_constant<int, 8>>;
TYPED_TEST_SUITE (HalfBandStageTest, StageSizes);

TYPED_TEST (HalfBandStageTest, MatchesScalarModelInBothDirections)
{
    constexpr int N = TypeParam::value;
    constexpr auto numCoefficients = static_cast<std::size_t> (N);

    std::mt19937 rng (1234 + N);
    std::uniform_real_distribution<float> coefficient (0.01f, 0.99f);
    std::array<float, numCoefficients> a {};
    for (auto& c : a)
        c = coefficient (rng);

    HalfBandUpsampler<N> up;
    HalfBandDownsampler<N> down;
    up.setCoefficients (a);
    down.setCoefficients (a);
    up.clearMemories();
    down.clearMemories();

    const std::vector<float> coefficients (a.begin(), a.end());
    reference::HalfBand refUp (coefficients), refDown (coefficients);

    const auto signal = makeMixedSignal (100000, 99 + N);
    const auto sizes = makeBlockSizes (signal.size() / 2, 300, 7 + N);

    std::vector<float> upOut (600), refUpOut (600), downBuffer (600), refDownOut (300);
    std::size_t pos = 0;
    for (const int n : sizes)
    {
        // Up: n inputs -> 2n outputs.
        up.process (upOut.data(), signal.data() + pos, n);
        refUp.up (refUpOut.data(), signal.data() + pos, n);
        ASSERT_EQ (firstDifference (upOut.data(), refUpOut.data(), 2 * n), -1) << "up, block at " << pos;

        // Down, in place: 2n inputs -> n outputs over the start of the same array.
        std::copy_n (signal.data() + 2 * pos, 2 * n, downBuffer.data());
        refDown.down (refDownOut.data(), signal.data() + 2 * pos, n);
        down.process (downBuffer.data(), downBuffer.data(), n);
        ASSERT_EQ (firstDifference (downBuffer.data(), refDownOut.data(), n), -1) << "down, block at " << pos;

        pos += static_cast<std::size_t> (n);
    }
}

// The scalar model above is compiled with the same flags as the stages, so a
// build that lets the compiler fuse a * (x - y1) + x1 into one multiply-add
// would change both alike. This model passes every intermediate result
// through a volatile float, which no compiler setting can fuse across.
float rounded (float v)
{
    volatile float r = v;
    return r;
}

float roundedSub (float a, float b) { return rounded (a - b); }
float roundedMul (float a, float b) { return rounded (a * b); }
float roundedAdd (float a, float b) { return rounded (a + b); }

TYPED_TEST (HalfBandStageTest, EveryOperationIsRoundedOnItsOwn)
{
    constexpr int N = TypeParam::value;
    constexpr auto numCoefficients = static_cast<std::size_t> (N);

    std::mt19937 rng (77 + N);
    std::uniform_real_distribution<float> coefficient (0.01f, 0.99f), sample (-1.0f, 1.0f);
    std::array<float, numCoefficients> a {};
    for (auto& c : a)
        c = coefficient (rng);

    struct Section
    {
        float a, x1, y1;
    };
    std::vector<Section> upPaths[2], downPaths[2];
    for (std::size_t i = 0; i < numCoefficients; ++i)
    {
        upPaths[i % 2].push_back ({ a[i], 0.0f, 0.0f });
        downPaths[i % 2].push_back ({ a[i], 0.0f, 0.0f });
    }
    auto runPath = [] (std::vector<Section>& path, float x)
    {
        for (auto& s : path)
        {
            const float difference = roundedSub (x, s.y1);
            const float product = rounded (reference::allpassProduct (s.a, difference));
            const float y = roundedAdd (s.x1, product);
            s.x1 = x;
            s.y1 = y;
            x = y;
        }
        return x;
    };

    HalfBandUpsampler<N> up;
    HalfBandDownsampler<N> down;
    up.setCoefficients (a);
    down.setCoefficients (a);
    up.clearMemories();
    down.clearMemories();

    for (int i = 0; i < 20000; ++i)
    {
        const float x = sample (rng);
        float upOut[2];
        up.process (upOut, &x, 1);
        ASSERT_EQ (bitsOf (upOut[0]), bitsOf (runPath (upPaths[0], x))) << "up, sample " << i;
        ASSERT_EQ (bitsOf (upOut[1]), bitsOf (runPath (upPaths[1], x))) << "up, sample " << i;

        const float pair[2] = { sample (rng), sample (rng) };
        float downOut;
        down.process (&downOut, pair, 1);
        const float sum = roundedAdd (runPath (downPaths[0], pair[1]), runPath (downPaths[1], pair[0]));
        ASSERT_EQ (bitsOf (downOut), bitsOf (roundedMul (0.5f, sum))) << "down, sample " << i;
    }
}

TYPED_TEST (HalfBandStageTest, KeepsCellLayoutAndClearsOnlyMemories)
{
    constexpr int N = TypeParam::value;
    constexpr auto numCoefficients = static_cast<std::size_t> (N);

    std::array<float, numCoefficients> a {};
    for (int i = 0; i < N; ++i)
        a[static_cast<std::size_t> (i)] = 0.1f + 0.05f * static_cast<float> (i);

    HalfBandUpsampler<N> up;
    up.setCoefficients (a);
    up.clearMemories();

    // One sample of 1 from rest: x1 = y1 = 0 everywhere, so each section puts
    // out a_i times its input, and each path's memories are running products.
    const float one = 1.0f;
    float out[2];
    up.process (out, &one, 1);

    const auto& cells = up.getCells();
    ASSERT_EQ (cells.size(), numCoefficients + 2);
    EXPECT_EQ (cells[0].coefficient, 0.0f);
    EXPECT_EQ (cells[1].coefficient, 0.0f);
    EXPECT_EQ (cells[0].memory, 1.0f); // previous input of path 0
    EXPECT_EQ (cells[1].memory, 1.0f); // previous input of path 1

    float pathOutput[2] = { 1.0f, 1.0f };
    for (std::size_t i = 0; i < numCoefficients; ++i)
    {
        float& y = pathOutput[i % 2];
        y = a[i] * y;
        EXPECT_EQ (cells[i + 2].coefficient, a[i]) << "section " << i;
        EXPECT_EQ (cells[i + 2].memory, y) << "section " << i;
    }
    EXPECT_EQ (out[0], pathOutput[0]);
    EXPECT_EQ (out[1], pathOutput[1]);

    up.clearMemories();
    const auto cleared = up.getCells(); // getCells gives a copy of the cells as they are now
    for (int i = 0; i < N + 2; ++i)
    {
        EXPECT_EQ (cleared[static_cast<std::size_t> (i)].memory, 0.0f);
        if (i >= 2)
        {
            EXPECT_EQ (cleared[static_cast<std::size_t> (i)].coefficient, a[static_cast<std::size_t> (i - 2)]);
        }
    }
}

TYPED_TEST (HalfBandStageTest, MemoriesAreFiniteLooksAtEveryMemory)
{
    constexpr int N = TypeParam::value;
    struct Probe : ondrel::dsp::HalfBandCells<N>
    {
        void setAllMemories (float v)
        {
            for (std::size_t i = 0; i < static_cast<std::size_t> (N + 2); ++i)
                setMemory (i, v);
        }
        void setMemory (std::size_t i, float v) { this->memories_[i] = v; }
    };
    using limits = std::numeric_limits<float>;

    // Every finite value counts as finite, the largest and the smallest magnitudes included.
    for (const float v : { 0.0f, -0.0f, limits::max(), -limits::max(), limits::min(), limits::denorm_min(), -limits::denorm_min() })
    {
        Probe stage;
        stage.setAllMemories (v);
        EXPECT_TRUE (stage.memoriesAreFinite()) << v;
    }

    // One NaN or infinity in any memory, all the others finite, is found.
    for (std::size_t i = 0; i < static_cast<std::size_t> (N + 2); ++i)
    {
        for (const float bad : { limits::quiet_NaN(), -limits::quiet_NaN(), limits::signaling_NaN(), limits::infinity(), -limits::infinity() })
        {
            Probe stage;
            stage.setAllMemories (limits::max());
            stage.setMemory (i, bad);
            EXPECT_FALSE (stage.memoriesAreFinite()) << "cell " << i << ", " << bad;
        }
    }
}

//==============================================================================
// The whole chain against the scalar model.

enum class Between8x
{
    curve, // a clipper-like nonlinearity on the upsampled data
    noise  // the 8x data replaced by unrelated noise, so the down side sees arbitrary input
};

struct ChainCase
{
    const char* name;
    bool inPlace;
    bool flushDenormals;
    Between8x between;
};

class ChainMatchesReference : public ::testing::TestWithParam<ChainCase>
{
};

TEST_P (ChainMatchesReference, BitForBitOverLongSignal)
{
    const auto& param = GetParam();
    constexpr int maximumBlock = 4096;
    constexpr std::size_t length = 1000000;

    const ScopedFlushDenormals flush (param.flushDenormals);

    const auto signal = makeMixedSignal (length, 2024);
    const auto sizes = makeBlockSizes (length, maximumBlock, 11);

    Oversampler os;
    os.reset (maximumBlock);
    reference::Oversampler ref (maximumBlock);

    std::vector<float> fastData (signal), fastOut (length), refOut (length);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-2.0f, 2.0f);
    std::vector<float> replacement (8 * maximumBlock);

    auto modify = [&] (float* data, int n)
    {
        for (int i = 0; i < 8 * n; ++i)
            data[i] = param.between == Between8x::curve ? std::tanh (3.0f * data[i]) : replacement[static_cast<std::size_t> (i)];
    };

    std::size_t pos = 0;
    for (const int n : sizes)
    {
        if (param.between == Between8x::noise)
            for (int i = 0; i < 8 * n; ++i)
                replacement[static_cast<std::size_t> (i)] = noise (rng);

        float* fastIn = fastData.data() + pos;
        os.upsample (fastIn, n);
        ref.upsample (signal.data() + pos, n);
        ASSERT_EQ (firstDifference (os.oversampledData(), ref.oversampledData(), 8 * n), -1) << "8x data, block at " << pos;

        modify (os.oversampledData(), n);
        modify (ref.oversampledData(), n);

        float* fastTarget = param.inPlace ? fastIn : fastOut.data() + pos;
        os.downsample (fastTarget, n);
        ref.downsample (refOut.data() + pos, n);
        ASSERT_EQ (firstDifference (fastTarget, refOut.data() + pos, n), -1) << "output, block at " << pos;

        pos += static_cast<std::size_t> (n);
    }
    EXPECT_EQ (pos, length);
}

INSTANTIATE_TEST_SUITE_P (Variants, ChainMatchesReference,
                          ::testing::Values (ChainCase { "CurveSeparate", false, false, Between8x::curve },
                                             ChainCase { "CurveInPlace", true, false, Between8x::curve },
                                             ChainCase { "CurveInPlaceFlushed", true, true, Between8x::curve },
                                             ChainCase { "NoiseSeparate", false, false, Between8x::noise },
                                             ChainCase { "NoiseSeparateFlushed", false, true, Between8x::noise },
                                             ChainCase { "NoiseInPlaceFlushed", true, true, Between8x::noise }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// Steady-state behaviour

TEST (OversamplingSteadyState, SilenceAfterResetGivesExactSilence)
{
    Oversampler os;
    os.reset (256);

    // Dirty the memories first, then reset.
    auto noisy = makeMixedSignal (5000, 3);
    runChain (os, noisy, 256);
    os.reset (256);

    const std::vector<float> zeros (4096, 0.0f);
    bool all8xZero = true;
    const auto out = runChain (os, zeros, 256, [&] (float* data, int n, std::size_t)
    {
        all8xZero = all8xZero && std::all_of (data, data + 8 * n, [] (float v) { return bitsOf (v) == 0u; });
    });

    EXPECT_TRUE (all8xZero);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return bitsOf (v) == 0u; }));
}

TEST (OversamplingSteadyState, FlushedMemoriesDecayToZeroAfterSignalStops)
{
    // Without flush-to-zero the memories of a silent channel keep cycling
    // among denormal values; with it (as the processor runs) they reach
    // exact zero soon after the signal stops.
    const ScopedFlushDenormals flush (true);

    constexpr int block = 64;
    Oversampler os;
    os.reset (block);
    runChain (os, makeMixedSignal (20000, 31), block);

    const std::vector<float> silence (block, 0.0f);
    std::vector<float> out (block);
    int silentBlocks = 0;
    auto isZero = [] (float v) { return bitsOf (v) == 0u; };
    for (; silentBlocks < 200; ++silentBlocks)
    {
        const auto m = memoriesOf (os);
        if (std::all_of (m.begin(), m.end(), isZero))
            break;
        os.upsample (silence.data(), block);
        os.downsample (out.data(), block);
    }
    EXPECT_LT (silentBlocks, 200) << "memories still not zero after " << 200 * block << " silent samples";
}

/** A float d whose product with c has its exact value in [FLT_MIN (1 - 2^-25), FLT_MIN), where
    flush-to-zero gives FLT_MIN on x86 and 0 on Arm; 0 if there is none. */
float windowFactorFor (float c)
{
    const double low = 0x1p-126 * (1.0 - 0x1p-25), high = 0x1p-126;
    float d = static_cast<float> (0x1p-126 / static_cast<double> (c));
    for (int k = 0; k < 4; ++k)
        d = std::nextafter (d, 0.0f);
    for (int k = 0; k < 8; ++k, d = std::nextafter (d, 1.0f))
    {
        const double exact = static_cast<double> (c) * static_cast<double> (d); // exact: 48 bits
        if (exact >= low && exact < high)
            return d;
    }
    return 0.0f;
}

TEST (HalfBandStage, ProductsJustBelowTheSmallestNormalAreRoundedUpEverywhere)
{
    // Each coefficient of the oversampler that has such a factor, alone in a one-section stage:
    // up, path 0 gives exactly a d; down, 0.5 (a d + 0). With flush-to-zero on, the plain
    // product a d is FLT_MIN on x86 and 0 on Arm; the stages give x86's FLT_MIN everywhere
    // (halfband_detail::allpassProductScale), and its half is 2^-127, flushed to a zero of its
    // sign. With flush-to-zero off, IEEE rounding gives the same everywhere.
    std::vector<float> coefficients;
    for (const auto& set : { std::vector<float> (Oversampler::coefficients2x.begin(), Oversampler::coefficients2x.end()),
                             std::vector<float> (Oversampler::coefficients4x.begin(), Oversampler::coefficients4x.end()),
                             std::vector<float> (Oversampler::coefficients8x.begin(), Oversampler::coefficients8x.end()) })
        coefficients.insert (coefficients.end(), set.begin(), set.end());

    int tested = 0;
    for (const float c : coefficients)
    {
        const float d = windowFactorFor (c);
        if (d == 0.0f)
            continue;
        ++tested;
        for (const bool flushDenormals : { false, true })
        {
            for (const float sign : { 1.0f, -1.0f })
            {
                const float x = sign * d;
                const float expectedUp = sign * std::numeric_limits<float>::min();
                const float expectedDown = flushDenormals ? sign * 0.0f : sign * 0x1p-127f;
                const ScopedFlushDenormals flush (flushDenormals);
                HalfBandUpsampler<1> up;
                HalfBandDownsampler<1> down;
                up.setCoefficients ({ c });
                down.setCoefficients ({ c });
                up.clearMemories();
                down.clearMemories();

                float upOut[2] = { -1.0f, -1.0f };
                up.process (upOut, &x, 1);
                const float pair[2] = { 0.0f, x };
                float downOut = -1.0f;
                down.process (&downOut, pair, 1);
                EXPECT_EQ (bitsOf (upOut[0]), bitsOf (expectedUp)) << "up, c = " << c << ", x = " << x << (flushDenormals ? ", flushed" : "");
                EXPECT_EQ (bitsOf (downOut), bitsOf (expectedDown)) << "down, c = " << c << ", x = " << x << (flushDenormals ? ", flushed" : "");
            }
        }
    }
    EXPECT_GE (tested, 5); // most of the coefficients have such a factor
}

TEST (OversamplingSteadyState, ConstantSettlesToTheSameConstant)
{
    // The sections with coefficients close to 1 do not come to rest exactly
    // at a constant: rounding leaves them in a dead-band limit cycle of a few
    // ulps at half the host rate. The output therefore alternates around the
    // constant by at most about 1e-6 of it (-120 dB), and its mean is the
    // constant itself.
    for (const float dc : { 1.0f, -1.0f, 0.7f, -0.3f, 1.0e-3f, 123.456f })
    {
        Oversampler os;
        os.reset (100);
        const std::vector<float> input (8000, dc);
        const auto out = runChain (os, input, 100);

        double sum = 0.0;
        for (std::size_t i = 4000; i < out.size(); ++i)
        {
            ASSERT_NEAR (out[i], dc, 2.0e-6f * std::fabs (dc)) << "constant " << dc << " at sample " << i;
            sum += static_cast<double> (out[i]);
        }
        EXPECT_NEAR (sum / 4000.0, static_cast<double> (dc), 1.0e-9 * std::fabs (static_cast<double> (dc))) << "constant " << dc;
    }
}

TEST (OversamplingSteadyState, LowFrequencyGainAndDelay)
{
    struct Case
    {
        double frequency, delay, delayTolerance;
    };

    for (const auto& c : { Case { 0.005, 4.948, 0.0005 }, Case { 0.0005, 4.95, 0.005 } })
    {
        const auto r = measureTone (c.frequency);
        const double delay = -r.phase / (twoPi * c.frequency);
        std::printf ("  f = %.4f fs: gain %.8f, delay %.5f samples\n", c.frequency, r.gain, delay);
        EXPECT_NEAR (r.gain, 1.0, 5.0e-7) << "at " << c.frequency;
        EXPECT_NEAR (delay, c.delay, c.delayTolerance) << "at " << c.frequency;
    }
}

TEST (OversamplingSteadyState, PassbandFlatTo043)
{
    double worst = 0.0;
    for (double f = 0.01; f <= 0.4301; f += 0.01)
    {
        const double db = toDb (measureTone (f).gain);
        worst = std::max (worst, std::fabs (db));
        EXPECT_LT (std::fabs (db), 1.0e-5) << "at " << f << " fs";
    }
    std::printf ("  largest passband deviation up to 0.43 fs: %.3g dB\n", worst);
}

TEST (OversamplingSteadyState, ImpulseResponsePeaksAtSix)
{
    Oversampler os;
    os.reset (64);
    std::vector<float> impulse (64, 0.0f);
    impulse[0] = 1.0f;
    const auto h = runChain (os, impulse, 64);

    const auto peak = std::max_element (h.begin(), h.end()) - h.begin();
    std::printf ("  impulse: h[4] = %.5f, h[5] = %.5f, h[6] = %.5f, h[7] = %.5f\n", static_cast<double> (h[4]),
                 static_cast<double> (h[5]), static_cast<double> (h[6]), static_cast<double> (h[7]));
    EXPECT_EQ (peak, 6);
    EXPECT_NEAR (h[5], 0.473, 0.0015);
    EXPECT_NEAR (h[6], 0.571, 0.0015);
}

//==============================================================================
// Stopband: images of the upsampler and aliases of the downsampler.

constexpr std::size_t warmUpSamples = 4096; // host rate; every transient is far below float resolution by then
constexpr std::size_t windowSamples = 16384; // host rate, a power of two so the 8x window has 8x as many bins

TEST (OversamplingStopband, ImagesOfUpsampledToneAreSuppressed)
{
    const SineTable table (8 * windowSamples);
    const std::size_t total = warmUpSamples + windowSamples;
    double worstRejection = 1000.0, worstAt = 0.0;

    for (std::size_t m = windowSamples / 200; m <= static_cast<std::size_t> (0.437 * windowSamples); m += windowSamples / 200)
    {
        std::vector<float> input (total);
        for (std::size_t n = 0; n < total; ++n)
            input[n] = static_cast<float> (0.5 * table.sine (8 * m * n));

        std::vector<float> data8x;
        Oversampler os;
        os.reset (1024);
        runChain (os, input, 1024, [&] (float* data, int n, std::size_t) { data8x.insert (data8x.end(), data, data + 8 * n); });

        const std::size_t begin = 8 * warmUpSamples, length = 8 * windowSamples;
        const double tone = binAmplitude (data8x, begin, length, m, table);
        EXPECT_NEAR (tone, 0.5, 1.0e-5);

        for (std::size_t k = 1; k <= 4; ++k)
            for (const std::size_t image : { k * windowSamples - m, k * windowSamples + m })
            {
                if (image >= 4 * windowSamples)
                    continue; // beyond the 8x Nyquist frequency
                const double rejection = -toDb (binAmplitude (data8x, begin, length, image, table) / tone);
                if (rejection < worstRejection)
                {
                    worstRejection = rejection;
                    worstAt = static_cast<double> (image) / windowSamples;
                }
                EXPECT_GE (rejection, 110.0) << "tone " << static_cast<double> (m) / windowSamples << " fs, image at "
                                             << static_cast<double> (image) / windowSamples << " fs";
            }
    }
    std::printf ("  worst image rejection: %.1f dB (image at %.4f fs)\n", worstRejection, worstAt);
}

TEST (OversamplingStopband, AliasesFoldingIntoPassbandAreSuppressed)
{
    const SineTable table (8 * windowSamples);
    const std::size_t total = warmUpSamples + windowSamples;
    const std::vector<float> silence (total, 0.0f);
    double worstRejection = 1000.0, worstAt = 0.0;

    // Tones from 0.563 fs up to the 8x Nyquist frequency (4 fs), kept where
    // they fold to 0.437 fs or below.
    const auto first = static_cast<std::size_t> (std::ceil (0.563 * windowSamples));
    const std::size_t step = windowSamples / 100;
    for (std::size_t m = first; m < 4 * windowSamples; m += step)
    {
        const std::size_t r = m % windowSamples;
        const std::size_t folded = std::min (r, windowSamples - r);
        if (folded > static_cast<std::size_t> (0.437 * windowSamples))
            continue;

        Oversampler os;
        os.reset (1024);
        const auto out = runChain (os, silence, 1024, [&] (float* data, int n, std::size_t start)
        {
            for (std::size_t i = 0; i < 8 * static_cast<std::size_t> (n); ++i)
                data[i] = static_cast<float> (0.5 * table.sine (m * (8 * start + i)));
        });

        const double alias = binAmplitude (out, warmUpSamples, windowSamples, folded, table);
        const double rejection = -toDb (alias / 0.5);
        if (rejection < worstRejection)
        {
            worstRejection = rejection;
            worstAt = static_cast<double> (m) / windowSamples;
        }
        EXPECT_GE (rejection, 110.0) << "tone at " << static_cast<double> (m) / windowSamples << " fs";
    }
    std::printf ("  worst alias rejection: %.1f dB (tone at %.4f fs)\n", worstRejection, worstAt);
}

//==============================================================================
// Instances, empty and oversized blocks

TEST (OversamplingInstances, NeverShareMemories)
{
    const auto a = makeMixedSignal (50000, 21);
    const auto b = makeMixedSignal (50000, 22);
    constexpr int block = 333;

    // The same signal in two instances gives identical outputs.
    {
        Oversampler left, right;
        left.reset (block);
        right.reset (block);
        const auto outLeft = runChain (left, a, block);
        const auto outRight = runChain (right, a, block);
        EXPECT_EQ (firstDifference (outLeft.data(), outRight.data(), static_cast<long> (a.size())), -1);
    }

    // Interleaving calls to two instances equals running each on its own.
    Oversampler alone;
    alone.reset (block);
    const auto expectedA = runChain (alone, a, block);
    alone.reset (block);
    const auto expectedB = runChain (alone, b, block);

    Oversampler first, second;
    first.reset (block);
    second.reset (block);
    std::vector<float> outA (a.size()), outB (b.size());
    for (std::size_t start = 0; start < a.size(); start += block)
    {
        const int n = static_cast<int> (std::min<std::size_t> (block, a.size() - start));
        first.upsample (a.data() + start, n);
        second.upsample (b.data() + start, n);
        second.downsample (outB.data() + start, n);
        first.downsample (outA.data() + start, n);
    }
    EXPECT_EQ (firstDifference (outA.data(), expectedA.data(), static_cast<long> (a.size())), -1);
    EXPECT_EQ (firstDifference (outB.data(), expectedB.data(), static_cast<long> (b.size())), -1);
}

TEST (OversamplingBlocks, EmptyBlockTouchesNothing)
{
    constexpr int block = 32;
    Oversampler os;
    os.reset (block);
    const auto warm = makeMixedSignal (1000, 8);
    runChain (os, warm, block);

    const auto memoriesBefore = memoriesOf (os);
    ASSERT_EQ (memoriesBefore.size(), 42u);

    float* data = os.oversampledData();
    for (int i = 0; i < 8 * block; ++i)
        data[i] = static_cast<float> (i) + 0.25f;
    const std::vector<float> dataBefore (data, data + 8 * block);

    std::vector<float> io (block, 7.0f);
    for (const int n : { 0, -1, -1000 })
    {
        os.upsample (io.data(), n);
        os.downsample (io.data(), n);
    }

    EXPECT_EQ (memoriesOf (os), memoriesBefore);
    EXPECT_EQ (std::vector<float> (data, data + 8 * block), dataBefore);
    EXPECT_TRUE (std::all_of (io.begin(), io.end(), [] (float v) { return v == 7.0f; }));
}

TEST (OversamplingBlocks, OversizedBlockIsCutToPreparedSize)
{
    constexpr int prepared = 64, requested = 200, guard = 16;
    const float guardValue = -12345.0f;

    const auto signal = makeMixedSignal (requested, 4);

    Oversampler os, twin;
    os.reset (prepared);
    twin.reset (prepared);

    std::vector<float> io (requested + guard, guardValue);
    std::copy (signal.begin(), signal.end(), io.begin());

    os.upsample (io.data(), requested);
    twin.upsample (signal.data(), prepared);
    EXPECT_EQ (firstDifference (os.oversampledData(), twin.oversampledData(), 8 * prepared), -1);

    os.downsample (io.data(), requested);
    std::vector<float> twinOut (prepared);
    twin.downsample (twinOut.data(), prepared);

    EXPECT_EQ (firstDifference (io.data(), twinOut.data(), prepared), -1);
    EXPECT_TRUE (std::all_of (io.begin() + prepared, io.begin() + requested, [] (float v) { return bitsOf (v) == 0u; }));
    EXPECT_TRUE (std::all_of (io.begin() + requested, io.end(), [&] (float v) { return v == guardValue; }));
    EXPECT_EQ (memoriesOf (os), memoriesOf (twin));
}

TEST (OversamplingBlocks, UnpreparedInstanceProcessesNothing)
{
    Oversampler os;
    EXPECT_EQ (os.maximumBlockSize(), 0);
    std::vector<float> io (8, 0.5f);
    os.upsample (io.data(), 8);
    os.downsample (io.data(), 8);
    const auto memories = memoriesOf (os);
    EXPECT_TRUE (std::all_of (memories.begin(), memories.end(), [] (float v) { return v == 0.0f; }));
    EXPECT_TRUE (std::all_of (io.begin(), io.end(), [] (float v) { return v == 0.0f; }));
}

} // namespace
