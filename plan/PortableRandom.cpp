#include "PortableRandom.h"

#include <bit>
#include <cmath>
#include <initializer_list>

namespace {

// The natural logarithm of M * 2^E for M in [sqrt(1/2), sqrt(2)).
inline double LogOfParts(double M, double E)
{
    // log M = 2 atanh(s) with s = (M - 1) / (M + 1), |s| <= 0.1716, summed as
    // 2s (1 + z/3 + z^2/5 + ...) with z = s^2 up to z^11, whose term is below 1e-18.
    const double s = (M - 1) / (M + 1);
    const double z = s * s;
    constexpr double odds[] = {21.0, 19.0, 17.0, 15.0, 13.0, 11.0, 9.0, 7.0, 5.0, 3.0, 1.0};
    double series = 1.0 / 23;
#pragma GCC unroll 11
    for (const double odd : odds)
        series = series * z + 1.0 / odd;
    // ln 2 split so that E * Ln2High is exact for any exponent of a double.
    constexpr double Ln2High = 6.93147180369123816490e-01;
    constexpr double Ln2Low = 1.90821492927058770002e-10;
    return E * Ln2High + (2 * s * series + E * Ln2Low);
}

constexpr double RootHalf = 0.70710678118654752440;
constexpr std::uint64_t ExponentField = 0x7FF0000000000000ull;

// PortableLog of a normal X > 0 (not a subnormal one) without a branch: the
// split into M and E from the bits alone, so that a loop of them runs in
// vector registers. With f the exponent field of X and X's mantissa below
// RootHalf's, f - 1 is the field of the difference of their bits, else f
// itself; that field less 1022 is E, and M has the bits of X with E taken
// off the exponent (X = M * 2^E exactly).
inline double LogOfNormal(double X)
{
    const auto bits = std::bit_cast<std::uint64_t>(X);
    const std::uint64_t field = (bits - (std::bit_cast<std::uint64_t>(RootHalf) & ~ExponentField)) >> 52;
    const double m = std::bit_cast<double>(bits - ((field - 1022) << 52));
    // The field as the double 2^52 + field, less 2^52 + 1022: exact.
    const double e = std::bit_cast<double>(field | 0x4330000000000000ull) - (0x1p52 + 1022);
    return LogOfParts(m, e);
}

} // namespace

double PortableLog(double X)
{
    if (std::bit_cast<std::uint64_t>(X) & ExponentField)
        return LogOfNormal(X);
    int exponent = 0;
    double m = std::frexp(X, &exponent); // exact: m in [1/2, 1)
    if (m < RootHalf) {
        m *= 2;
        --exponent;
    }
    return LogOfParts(m, exponent);
}

void NormalDeviates::Refill()
{
    // The points: a candidate from two uniforms, kept when 0 < s < 1, with
    // the next candidate written over a refused one.
    std::array<double, Batch> u, v, s;
    for (std::size_t kept = 0; kept < Batch;) {
        const double x = 2 * FGenerator->Uniform() - 1;
        const double y = 2 * FGenerator->Uniform() - 1;
        const double r = x * x + y * y;
        u[kept] = x;
        v[kept] = y;
        s[kept] = r;
        kept += static_cast<std::size_t>(r < 1) & static_cast<std::size_t>(r != 0);
    }
    // The deviates. Each s is a sum of squares of multiples of 2^-52, at
    // least 2^-104: a normal double.
    for (std::size_t i = 0; i < Batch; ++i) {
        const double factor = std::sqrt(-2 * LogOfNormal(s[i]) / s[i]);
        FDeviates[2 * i] = u[i] * factor;
        FDeviates[2 * i + 1] = v[i] * factor;
    }
    FNext = 0;
}
