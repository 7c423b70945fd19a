#pragma once

// Plain scalar model of the 8x oversampler, written for comparison with the
// vectorised one. It keeps every allpass section's own previous input and
// previous output (instead of sharing memories between neighbouring
// sections) and runs the two paths one after the other, sample by sample.

#include "FlushToZero.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace reference
{

/** Whether flush-to-zero is on in this thread (FlushToZero.h finds it by computing). */
inline bool flushToZeroIsOn() { return flushtozero::inEffect(); }

/** a (x - y1) as x86 rounds it on every processor: with flush-to-zero on, formed as
    ((256 a) (x - y1)) / 256, which equals x86's one multiplication and never depends on when
    tininess is detected (see the library's halfband_detail::allpassProductScale); with it off,
    the one multiplication, which IEEE 754 fixes to the bit. */
inline float allpassProduct (float a, float difference, bool flushToZero = flushToZeroIsOn())
{
    if (! flushToZero)
        return a * difference;
    const float scaled = (256.0f * a) * difference;
    return scaled * (1.0f / 256.0f);
}

/** One allpass section: y = x1 + a (x - y1). */
struct Allpass
{
    float a = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;

    float run (float x, bool flushToZero)
    {
        const float difference = x - y1;
        const float product = allpassProduct (a, difference, flushToZero);
        const float y = x1 + product;
        x1 = x;
        y1 = y;
        return y;
    }
};

/** A chain of sections, run in order. */
struct Path
{
    std::vector<Allpass> sections;

    float run (float x, bool flushToZero)
    {
        for (auto& s : sections)
            x = s.run (x, flushToZero);
        return x;
    }

    void clear()
    {
        for (auto& s : sections)
            s.x1 = s.y1 = 0.0f;
    }
};

/** Path 0 gets a_0, a_2, ...; path 1 gets a_1, a_3, ... */
struct HalfBand
{
    Path path0, path1;

    explicit HalfBand (const std::vector<float>& coefficients)
    {
        for (std::size_t i = 0; i < coefficients.size(); ++i)
        {
            Allpass s;
            s.a = coefficients[i];
            (i % 2 == 0 ? path0 : path1).sections.push_back (s);
        }
    }

    void clear()
    {
        path0.clear();
        path1.clear();
    }

    /** count inputs -> 2 count outputs. */
    void up (float* out, const float* in, int count)
    {
        const bool flushToZero = flushToZeroIsOn(); // the mode is read once per call
        for (int i = 0; i < count; ++i)
        {
            const float x = in[i];
            const float even = path0.run (x, flushToZero);
            const float odd = path1.run (x, flushToZero);
            out[2 * i] = even;
            out[2 * i + 1] = odd;
        }
    }

    /** 2 count inputs -> count outputs. */
    void down (float* out, const float* in, int count)
    {
        const bool flushToZero = flushToZeroIsOn();
        for (int i = 0; i < count; ++i)
        {
            const float earlier = in[2 * i];
            const float later = in[2 * i + 1];
            const float p0 = path0.run (later, flushToZero);
            const float p1 = path1.run (earlier, flushToZero);
            const float sum = p0 + p1;
            out[i] = 0.5f * sum;
        }
    }
};

inline std::vector<float> coefficientsN8()
{
    return { 0.031273331f, 0.118223749f, 0.243549079f, 0.387023240f,
             0.532451689f, 0.671170294f, 0.802352786f, 0.932048380f };
}

inline std::vector<float> coefficientsN4() { return { 0.042942077f, 0.172331989f, 0.395703107f, 0.747276843f }; }
inline std::vector<float> coefficientsN3() { return { 0.059424896f, 0.254029036f, 0.656973124f }; }

/** The whole chain with its own buffers. */
class Oversampler
{
public:
    explicit Oversampler (int maximumBlockSize)
        : s1 (static_cast<std::size_t> (2 * maximumBlockSize)),
          s2 (static_cast<std::size_t> (4 * maximumBlockSize)),
          s3 (static_cast<std::size_t> (8 * maximumBlockSize))
    {
    }

    void clear()
    {
        for (auto* h : { &up1, &up2, &up3, &down1, &down2, &down3 })
            h->clear();
    }

    void upsample (const float* input, int n)
    {
        up1.up (s1.data(), input, n);
        up2.up (s2.data(), s1.data(), 2 * n);
        up3.up (s3.data(), s2.data(), 4 * n);
    }

    void downsample (float* output, int n)
    {
        down1.down (s2.data(), s3.data(), 4 * n);
        down2.down (s1.data(), s2.data(), 2 * n);
        down3.down (output, s1.data(), n);
    }

    float* oversampledData() { return s3.data(); }

private:
    std::vector<float> s1, s2, s3;
    HalfBand up1 { coefficientsN8() }, up2 { coefficientsN4() }, up3 { coefficientsN3() };
    HalfBand down1 { coefficientsN3() }, down2 { coefficientsN4() }, down3 { coefficientsN8() };
};

} // namespace reference
