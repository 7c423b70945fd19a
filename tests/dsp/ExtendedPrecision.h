#pragma once

// Logarithm and exponential of our own for the references of the float tests, with no call into
// the C library's maths, so that a reference is as good on every platform (a platform's pow can
// be off by tens of thousands of double ulps for the large exponents of the curve).
//
// Each function is a template written once for two number types: double (about 2^-53 relative
// per operation) and DoubleDouble (an unevaluated sum of two doubles, about 2^-106). The series
// are as long as the type's precision needs. Plain IEEE operations only,
// and no contraction into fused multiply-adds (the dsp library's -ffp-contract=off reaches the
// tests that link it): the exact products below rely on separately rounded operations.

#include <cstdint>
#include <cstring>
#include <limits>

namespace floattest::extended
{

// hi + lo with |lo| at most half an ulp of hi (hi is the double nearest to the sum).
struct DoubleDouble
{
    double hi = 0.0;
    double lo = 0.0;

    DoubleDouble() = default;
    DoubleDouble(double h) : hi(h) {} // implicit: a double is a DoubleDouble
    DoubleDouble(double h, double l) : hi(h), lo(l) {}
};

// a + b = s + e exactly, for any a, b (Knuth).
inline DoubleDouble twoSum(double a, double b)
{
    const double s = a + b;
    const double bPart = s - a;
    return {s, (a - (s - bPart)) + (b - bPart)};
}

// a + b = s + e exactly, for |a| >= |b| or a = 0.
inline DoubleDouble quickTwoSum(double a, double b)
{
    const double s = a + b;
    return {s, b - (s - a)};
}

// a * b = p + e exactly, for |a|, |b| below 2^995 and a product that does not underflow (Dekker:
// each factor split into two halves of 26 bits, whose products are exact).
inline DoubleDouble twoProduct(double a, double b)
{
    const auto split = [](double x, double& high, double& low) {
        const double c = (0x1p27 + 1.0) * x;
        high = c - (c - x);
        low = x - high;
    };
    double ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    const double p = a * b;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

inline DoubleDouble operator-(DoubleDouble a) { return {-a.hi, -a.lo}; }

// Sums and products to about 2^-104 relative (the sum's error is relative to the larger
// operand's magnitude when they cancel).
inline DoubleDouble operator+(DoubleDouble a, DoubleDouble b)
{
    DoubleDouble s = twoSum(a.hi, b.hi);
    const DoubleDouble t = twoSum(a.lo, b.lo);
    s = quickTwoSum(s.hi, s.lo + t.hi);
    return quickTwoSum(s.hi, s.lo + t.lo);
}

inline DoubleDouble operator-(DoubleDouble a, DoubleDouble b) { return a + (-b); }

inline DoubleDouble operator*(DoubleDouble a, DoubleDouble b)
{
    const DoubleDouble p = twoProduct(a.hi, b.hi);
    return quickTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

// Long division in three quotient digits; b.hi non-zero.
inline DoubleDouble operator/(DoubleDouble a, DoubleDouble b)
{
    const double q1 = a.hi / b.hi;
    DoubleDouble r = a - b * DoubleDouble(q1);
    const double q2 = r.hi / b.hi;
    r = r - b * DoubleDouble(q2);
    const double q3 = r.hi / b.hi;
    return quickTwoSum(q1, q2) + DoubleDouble(q3);
}

// The nearest double.
inline double toDouble(double x) { return x; }
inline double toDouble(DoubleDouble x) { return x.hi; }

// How many terms the series below take for the type's precision: what they leave out is under
// 2^-64 of the result in double and 2^-120 in double-double (see each series). Even counts, for
// polynomial().
template <class R>
struct SeriesLength
{
    static constexpr int lnOfRatio = 12;
    static constexpr int exponential = 15;
};
template <>
struct SeriesLength<DoubleDouble>
{
    static constexpr int lnOfRatio = 24;
    static constexpr int exponential = 27;
};

// 2^n for an integer n in [-1022, 1023], built in the exponent field (exact).
inline double powerOfTwo(int n)
{
    const std::uint64_t bits = static_cast<std::uint64_t>(n + 1023) << 52;
    double p;
    std::memcpy(&p, &bits, sizeof p);
    return p;
}

// e, for a positive normal double x: x = 2^e m with m in [1, 2) (exact).
inline int binaryExponent(double x)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return static_cast<int>((bits >> 52) & 0x7ff) - 1023;
}

// c[0] + c[1] x + ... + c[count - 1] x^(count - 1) for an even count, as two Horner chains in x^2
// (the even and the odd coefficients): half the dependency of one chain.
template <class R>
R polynomial(const R* c, int count, R x)
{
    const R square = x * x;
    R even = c[count - 2];
    R odd = c[count - 1];
    for (int j = count - 4; j >= 0; j -= 2)
    {
        even = even * square + c[j];
        odd = odd * square + c[j + 1];
    }
    return even + x * odd;
}

// The coefficients of the series: 1 / (2j + 1) for the logarithm, 1 / n! for the exponential.
template <class R>
struct SeriesCoefficients
{
    R oddReciprocal[SeriesLength<R>::lnOfRatio];
    R factorialReciprocal[SeriesLength<R>::exponential + 1];
    static_assert(SeriesLength<R>::lnOfRatio % 2 == 0 && (SeriesLength<R>::exponential + 1) % 2 == 0);
};

template <class R>
const SeriesCoefficients<R>& seriesCoefficients()
{
    static const SeriesCoefficients<R> table = [] {
        SeriesCoefficients<R> c;
        for (int j = 0; j < SeriesLength<R>::lnOfRatio; ++j)
            c.oddReciprocal[j] = R(1.0) / R(static_cast<double>(2 * j + 1));
        c.factorialReciprocal[0] = R(1.0);
        for (int n = 1; n <= SeriesLength<R>::exponential; ++n)
            c.factorialReciprocal[n] = c.factorialReciprocal[n - 1] / R(static_cast<double>(n));
        return c;
    }();
    return table;
}

// ln((1 + t) / (1 - t)) = 2 t (1 + t^2 / 3 + t^4 / 5 + ...) for |t| <= 0.1716, a polynomial in
// t^2 <= 0.0295, so the terms left out after N come to under 0.0295^N, which the lengths above
// keep below the type's precision. The error is relative to the result, also for tiny t.
template <class R>
R lnOfRatio(R t)
{
    const R half = t * polynomial(seriesCoefficients<R>().oddReciprocal, SeriesLength<R>::lnOfRatio, t * t);
    return half + half;
}

// ln 2 = 7 ln(16/15) + 5 ln(25/24) + 3 ln(81/80), where (1 + t) / (1 - t) = 16/15 for t = 1/31,
// 25/24 for 1/49 and 81/80 for 1/161: well inside the series' range.
template <class R>
const R& lnTwo()
{
    static const R value = R(7.0) * lnOfRatio(R(1.0) / R(31.0)) + R(5.0) * lnOfRatio(R(1.0) / R(49.0))
                         + R(3.0) * lnOfRatio(R(1.0) / R(161.0));
    return value;
}

// ln(1 - u) for a float u < 1 (finite). 1 - u = 2^e m with m in [sqrt(1/2), sqrt(2)), and
// ln m = lnOfRatio((m - 1) / (m + 1)). For e = 0 the ratio is formed as -u / (2 - u), so that
// 1 - u is never rounded where the result is small (where any rounding of it would be
// multiplied by the exponent); elsewhere |ln(1 - u)| >= ln(2) / 2 and a double's rounding of
// 1 - u costs only its own 2^-53 relative. In DoubleDouble 1 - u is exact anyway.
template <class R>
R lnOneMinus(float u)
{
    const double x = static_cast<double>(u);
    const R base = R(1.0) - R(x);
    int e = binaryExponent(toDouble(base));
    if (toDouble(base) * powerOfTwo(-e) >= 0x1.6a09e667f3bcdp+0) // sqrt(2) rounded
        ++e;
    R numerator = R(-x);
    R denominator = R(2.0) - R(x);
    if (e != 0)
    {
        const R m = base * R(powerOfTwo(-e)); // exact
        numerator = m - R(1.0);
        denominator = m + R(1.0);
    }
    return lnOfRatio(numerator / denominator) + R(static_cast<double>(e)) * lnTwo<R>();
}

// e^y as the nearest double for |y| <= 700, and +inf above, 0 below (the floats run out long
// before). y = n ln 2 + r with n the nearest integer to y / ln 2, |r| <= 0.347, and e^r as its
// Taylor series, to r^15 / 15! in double and r^27 / 27! in double-double: the
// first term left out is under 2^-68 and 2^-140.
template <class R>
double exponential(R y)
{
    const double approximate = toDouble(y);
    if (approximate > 700.0)
        return std::numeric_limits<double>::infinity();
    if (approximate < -700.0)
        return 0.0;
    const double quotient = approximate / toDouble(lnTwo<R>());
    const int n = static_cast<int>(quotient + (quotient < 0.0 ? -0.5 : 0.5)); // |n| <= 1010
    const R r = y - lnTwo<R>() * R(static_cast<double>(n));
    const R sum = polynomial(seriesCoefficients<R>().factorialReciprocal, SeriesLength<R>::exponential + 1, r);
    return toDouble(sum) * powerOfTwo(n); // exact scaling: sum is in [0.7, 1.5]
}

// (1 - u)^k for a float u and a finite, non-zero k, as the nearest double of e^(k ln(1 - u)), as
// fastmath::powOneMinus defines it: a base that is not positive (u >= 1) or not a number counts
// as 0, and u = -inf as the base +inf.
//
// Accuracy: the relative error of the result is about |k ln(1 - u)| times the type's precision
// (the error of the logarithm, multiplied up) plus a few times that precision. Wherever the
// result is in the float range |k ln(1 - u)| <= 104, so in double the result is good to about
// 2^-45 relative (2^-21 float ulps), and in DoubleDouble to the double it is rounded to.
template <class R>
double powOneMinus(float u, double k)
{
    const double x = static_cast<double>(u);
    const double infinity = std::numeric_limits<double>::infinity();
    if (!(x < 1.0))
        return k > 0.0 ? 0.0 : infinity;
    if (x == -infinity)
        return k > 0.0 ? infinity : 0.0;
    return exponential(lnOneMinus<R>(u) * R(k));
}

} // namespace floattest::extended
