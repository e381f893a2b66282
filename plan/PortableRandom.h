// Random numbers that are the same on every machine: the generator and the
// normal deviates of the simulations, built from integer arithmetic and the
// IEEE operations + - * / and sqrt only (no library function whose last bit
// differs between C libraries, no std::normal_distribution, whose algorithm
// each standard library chooses for itself). The library is compiled without
// floating-point contraction, so that no compiler fuses a multiply and an add.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// SplitMix64 (Steele, Lea and Flood 2014): a 64-bit state advanced by a
// constant and mixed; used to seed the main generator and to derive streams.
class SplitMix64 {
public:
    explicit constexpr SplitMix64(std::uint64_t Seed) : FState(Seed) {}
    constexpr std::uint64_t Next()
    {
        FState += 0x9E3779B97F4A7C15ull;
        return Mix(FState);
    }
    // The output function alone: a bijection of 64-bit words that spreads every bit.
    static constexpr std::uint64_t Mix(std::uint64_t Z)
    {
        Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
        Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
        return Z ^ (Z >> 31);
    }

private:
    std::uint64_t FState;
};

// xoshiro256** (Blackman and Vigna 2018), seeded through SplitMix64.
class Xoshiro256 {
public:
    explicit constexpr Xoshiro256(std::uint64_t Seed)
    {
        SplitMix64 seeder(Seed);
        for (std::uint64_t& word : FState)
            word = seeder.Next();
    }
    // The generator in the given state (not all zero), as the reference code sets it.
    static constexpr Xoshiro256 FromState(std::uint64_t S0, std::uint64_t S1, std::uint64_t S2, std::uint64_t S3)
    {
        Xoshiro256 generator(0);
        generator.FState[0] = S0;
        generator.FState[1] = S1;
        generator.FState[2] = S2;
        generator.FState[3] = S3;
        return generator;
    }
    // The generator of one independent piece of work (a point of a curve, a
    // chunk of its runs): the same Seed, Stream and Chunk give the same numbers.
    static constexpr Xoshiro256 ForStream(std::uint64_t Seed, std::uint64_t Stream, std::uint64_t Chunk)
    {
        return Xoshiro256(SplitMix64::Mix(Seed ^ SplitMix64::Mix(SplitMix64::Mix(Stream + 0x632BE59BD9B4E019ull) ^ Chunk)));
    }

    constexpr std::uint64_t Next()
    {
        const std::uint64_t result = Rotl(FState[1] * 5, 7) * 9;
        const std::uint64_t t = FState[1] << 17;
        FState[2] ^= FState[0];
        FState[3] ^= FState[1];
        FState[1] ^= FState[2];
        FState[0] ^= FState[3];
        FState[2] ^= t;
        FState[3] = Rotl(FState[3], 45);
        return result;
    }
    // A uniform double in [0, 1) with 53 random bits.
    constexpr double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

private:
    static constexpr std::uint64_t Rotl(std::uint64_t X, int K) { return (X << K) | (X >> (64 - K)); }
    std::uint64_t FState[4]{};
};

// The natural logarithm of a positive finite X from + - * / alone (after an
// exact split into mantissa and exponent), within about 2 ulp; the same bits
// everywhere, unlike std::log.
double PortableLog(double X);

// Standard normal deviates by Marsaglia's polar method (Marsaglia and Bray
// 1964): a point uniform in the unit disc gives two independent deviates.
// They are made Batch pairs at a time, which the processor can overlap: the
// points first, then their logarithms and roots in one loop without a branch.
// The deviates are the same, in the same order, as one pair at a time would
// give; the generator runs ahead of those returned, by at most a batch.
class NormalDeviates {
public:
    explicit NormalDeviates(Xoshiro256& Generator) : FGenerator(&Generator) {}
    double Next()
    {
        if (FNext == FDeviates.size()) [[unlikely]]
            Refill();
        return FDeviates[FNext++];
    }

private:
    static constexpr std::size_t Batch = 256;
    void Refill();
    Xoshiro256* FGenerator;
    std::array<double, 2 * Batch> FDeviates{};
    std::size_t FNext = 2 * Batch; // the first call refills
};
