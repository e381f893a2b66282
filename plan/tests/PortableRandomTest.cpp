// The generator and the normal deviates of the simulations: the reference
// outputs of the published generators, a logarithm that agrees with the C
// library's, deviates with the normal distribution's moments and tails, and
// the same deviates in batches as one pair at a time.
#include "plan/PortableRandom.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

TEST(PortableRandom, splitMix64GivesTheReferenceOutputs)
{
    // The first outputs of the reference splitmix64.c (Vigna) from state 0.
    SplitMix64 generator(0);
    EXPECT_EQ(generator.Next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(generator.Next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(generator.Next(), 0x06C45D188009454Full);
}

TEST(PortableRandom, xoshiro256StarStarGivesTheReferenceOutputs)
{
    // The reference xoshiro256starstar.c (Blackman and Vigna) from the state
    // {1, 2, 3, 4}, as the test vectors of its ports list them.
    Xoshiro256 generator = Xoshiro256::FromState(1, 2, 3, 4);
    for (const std::uint64_t expected : {11520ull, 0ull, 1509978240ull, 1215971899390074240ull})
        EXPECT_EQ(generator.Next(), expected);
}

TEST(PortableRandom, streamsDifferByPointAndChunkAndRepeatForTheSameOnes)
{
    const std::uint64_t a = Xoshiro256::ForStream(7, 0, 0).Next();
    EXPECT_EQ(Xoshiro256::ForStream(7, 0, 0).Next(), a);
    EXPECT_NE(Xoshiro256::ForStream(7, 1, 0).Next(), a);
    EXPECT_NE(Xoshiro256::ForStream(7, 0, 1).Next(), a);
    EXPECT_NE(Xoshiro256::ForStream(8, 0, 0).Next(), a);
    EXPECT_NE(Xoshiro256::ForStream(7, 1, 0).Next(), Xoshiro256::ForStream(7, 0, 1).Next());
}

TEST(PortableRandom, logarithmAgreesWithTheCLibraryToAFewUlp)
{
    EXPECT_EQ(PortableLog(1.0), 0.0);
    Xoshiro256 generator(3);
    for (int i = 0; i < 200000; ++i) {
        // From 2^-60 up to 1, the range the polar method needs, and a few above.
        const double x = std::ldexp(0.5 + generator.Uniform(), -static_cast<int>(generator.Next() % 61)) * (i % 10 == 0 ? 1e6 : 1);
        const double expected = std::log(x);
        ASSERT_NEAR(PortableLog(x), expected, 4 * std::fabs(std::nextafter(expected, 0.0) - expected) + 1e-300) << x;
    }
    // Subnormals, split by the library, and the edges of the normal range.
    for (const double x : {std::numeric_limits<double>::denorm_min(), 3e-320, std::numeric_limits<double>::min() * 0.75,
                           std::numeric_limits<double>::min(), std::numeric_limits<double>::max()}) {
        const double expected = std::log(x);
        EXPECT_NEAR(PortableLog(x), expected, 4 * std::fabs(std::nextafter(expected, 0.0) - expected)) << x;
    }
}

// The polar method one pair at a time, with the logarithm's split into
// mantissa and exponent by the C library: the deviates a batch must repeat.
class PolarOneAtATime {
public:
    explicit PolarOneAtATime(std::uint64_t Seed) : FGenerator(Seed) {}
    double Next()
    {
        if (FHasSpare) {
            FHasSpare = false;
            return FSpare;
        }
        for (;;) {
            const double u = 2 * FGenerator.Uniform() - 1;
            const double v = 2 * FGenerator.Uniform() - 1;
            const double s = u * u + v * v;
            if (s >= 1 || s == 0)
                continue;
            const double factor = std::sqrt(-2 * Log(s) / s);
            FSpare = v * factor;
            FHasSpare = true;
            return u * factor;
        }
    }

private:
    static double Log(double X)
    {
        int exponent = 0;
        double m = std::frexp(X, &exponent);
        if (m < 0.70710678118654752440) {
            m *= 2;
            --exponent;
        }
        const double s = (m - 1) / (m + 1);
        const double z = s * s;
        double series = 1.0 / 23;
        for (const double odd : {21.0, 19.0, 17.0, 15.0, 13.0, 11.0, 9.0, 7.0, 5.0, 3.0, 1.0})
            series = series * z + 1.0 / odd;
        const double e = exponent;
        return e * 6.93147180369123816490e-01 + (2 * s * series + e * 1.90821492927058770002e-10);
    }
    Xoshiro256 FGenerator;
    double FSpare = 0;
    bool FHasSpare = false;
};

TEST(PortableRandom, normalDeviatesInBatchesAreThoseOfOnePairAtATime)
{
    // Over several batches, so that a deviate lost or repeated at a batch's
    // edge, or a logarithm split wrongly from the bits, shows.
    Xoshiro256 generator(5);
    NormalDeviates normal(generator);
    PolarOneAtATime plain(5);
    for (int i = 0; i < 100000; ++i) {
        const double expected = plain.Next();
        const double z = normal.Next();
        ASSERT_EQ(std::bit_cast<std::uint64_t>(z), std::bit_cast<std::uint64_t>(expected)) << "deviate " << i << ": " << z << " vs " << expected;
    }
}

TEST(PortableRandom, normalDeviatesHaveTheMomentsAndTailsOfTheNormal)
{
    Xoshiro256 generator(11);
    NormalDeviates normal(generator);
    constexpr int count = 1000000;
    double sum = 0, squares = 0, fourth = 0;
    int beyond2 = 0, beyond3 = 0;
    for (int i = 0; i < count; ++i) {
        const double z = normal.Next();
        sum += z;
        squares += z * z;
        fourth += z * z * z * z;
        beyond2 += std::fabs(z) > 2;
        beyond3 += std::fabs(z) > 3;
    }
    // Within about 4 standard errors of 0, 1, 3, 0.0455 and 0.0027.
    EXPECT_NEAR(sum / count, 0, 0.004);
    EXPECT_NEAR(squares / count, 1, 0.006);
    EXPECT_NEAR(fourth / count, 3, 0.04);
    EXPECT_NEAR(static_cast<double>(beyond2) / count, 0.0455003, 0.0009);
    EXPECT_NEAR(static_cast<double>(beyond3) / count, 0.0026998, 0.0002);
}

} // namespace
