#include "System.h"

std::uint32_t RandSeed = 0;

std::int32_t Random(std::int32_t Range) noexcept
{
    RandSeed = RandSeed * 134775813u + 1u;
    const std::uint64_t product = std::uint64_t{RandSeed} * static_cast<std::uint32_t>(Range);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(product >> 32));
}
