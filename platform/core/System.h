// The process-wide pseudo-random generator.
#pragma once

#include <cstdint>

// The generator's seed: 0 when the program starts, advanced by every draw.
extern std::uint32_t RandSeed;

// Advances the seed (S = S * 134775813 + 1 mod 2^32) and returns the upper 32 bits
// of S * Range, Range read as unsigned: 0 to Range - 1 for Range > 0, 0 for Range 0.
std::int32_t Random(std::int32_t Range) noexcept;
