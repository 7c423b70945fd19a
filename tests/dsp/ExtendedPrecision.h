#pragma once

// Logarithm and exponential of our own for the references of the float tests, with no call into
// the C library's maths, so that a reference is as good on every platform (a platform's pow can
// be off by tens of thousands of double ulps for the large exponents of the curve).
//
// Each function is a template written once for two number types: double (about 2^-53 relative
// per operation) and DoubleDouble (an unevaluated sum of two doubles, about 2^-106). The series
// run until their terms no longer count at the type's precision. Plain IEEE operations only,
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

// How small a series term may get, relative to the sum, before it no longer counts.
template <class R>
constexpr double negligible = 0x1p-56;
template <>
inline constexpr double negligible<DoubleDouble> = 0x1p-110;

inline double magnitude(double x) { return x < 0.0 ? -x : x; }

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

// 1 / i for i in [1, 64) (products are cheaper than quotients); the series below need at most
// 45 of them in double-double.
constexpr int reciprocalCount = 64;
template <class R>
const R* reciprocals()
{
    static const auto table = [] {
        struct Table
        {
            R value[reciprocalCount];
        } t;
        for (int i = 1; i < reciprocalCount; ++i)
            t.value[i] = R(1.0) / R(static_cast<double>(i));
        return t;
    }();
    return table.value;
}

// ln((1 + t) / (1 - t)) = 2 (t + t^3 / 3 + t^5 / 5 + ...) for |t| <= 0.18 (each term at most
// 0.033 of the one before); the error is relative to the result, also for tiny t.
template <class R>
R lnOfRatio(R t)
{
    const R* inverse = reciprocals<R>();
    const R square = t * t;
    R power = t;
    R sum = t;
    for (int i = 3; i < reciprocalCount; i += 2)
    {
        power = power * square;
        const R term = power * inverse[i];
        sum = sum + term;
        if (magnitude(toDouble(term)) <= negligible<R> * magnitude(toDouble(sum)))
            break;
    }
    return sum + sum;
}

// ln 2 = ln((1 + 1/3) / (1 - 1/3)).
template <class R>
const R& lnTwo()
{
    static const R value = lnOfRatio(R(1.0) / R(3.0));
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
// before). y = n ln 2 + r with n the nearest integer to y / ln 2, |r| <= 0.35, and e^r as its
// Taylor series.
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
    const R* inverse = reciprocals<R>();
    R term(1.0);
    R sum(1.0);
    for (int i = 1; i < reciprocalCount; ++i)
    {
        term = term * r * inverse[i];
        sum = sum + term;
        if (magnitude(toDouble(term)) <= negligible<R> * magnitude(toDouble(sum)))
            break;
    }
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
