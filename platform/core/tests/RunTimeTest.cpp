#include "core/Dialogs.h"
#include "core/SysUtils.h"
#include "core/System.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

TEST(Random, FollowsTheLinearCongruentialRuleFromSeedZero)
{
    RandSeed = 0;
    std::vector<int> drawn;
    for (int i = 0; i < 10; ++i)
        drawn.push_back(132 + Random(16));
    EXPECT_EQ(drawn, (std::vector<int>{132, 132, 145, 135, 136, 142, 137, 134, 137, 138}));
}

TEST(Random, RangeZeroAndNegativeRanges)
{
    RandSeed = 0;
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(RandSeed, 1u) << "the seed advances even for range 0";
    // A negative range is read as unsigned: the upper half of S * (n + 2^32).
    RandSeed = 0;
    const std::uint32_t seed = 134775813u * 0u + 1u;
    const auto expected = static_cast<std::int32_t>(
        static_cast<std::uint32_t>((std::uint64_t{seed} * static_cast<std::uint32_t>(-16)) >> 32));
    EXPECT_EQ(Random(-16), expected);
}

TEST(FloatToStr, GeneralFormatWithFifteenDigitsAndTheSettingsSeparator)
{
    struct Case {
        Extended value;
        const char* point; // with '.'
        const char* comma; // with ','
    };
    const Case cases[] = {
        {140, "140", "140"}, {2, "2", "2"}, {138.125L, "138.125", "138,125"}, {-0.5L, "-0.5", "-0,5"},
        {0.1L, "0.1", "0,1"}, {1e20L, "1E20", "1E20"}, {1.5e-7L, "1.5E-7", "1,5E-7"},
        {1.0L / 3, "0.333333333333333", "0,333333333333333"}, {0, "0", "0"}, {1234567.5L, "1234567.5", "1234567,5"},
    };
    const TFormatSettings comma{.DecimalSeparator = ","};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        EXPECT_EQ(FloatToStr(c.value), c.point);
        EXPECT_EQ(FloatToStr(c.value, TFormatSettings::Invariant()), c.point);
        EXPECT_EQ(FloatToStr(c.value, comma), c.comma);
    }
}

TEST(StrToFloat, ReadsTheSettingsSeparatorExactlyAndRefusesTheOtherByName)
{
    struct Case {
        const char* separator;
        const char* text;
        double value;        // when read
        const char* refusal; // otherwise: the whole message
    };
    const Case cases[] = {
        {".", "138.125", 138.125, nullptr},
        {".", " 1e3 ", 1000, nullptr},
        {".", "+2", 2, nullptr},
        {".", "1.5E-7", 1.5e-7, nullptr},
        {",", "138,5", 138.5, nullptr},
        {",", "137,25", 137.25, nullptr},
        {",", "1,5E-7", 1.5e-7, nullptr},
        {",", "140", 140, nullptr},
        {".", "138,5", 0, "'138,5' is not a valid floating point value: the decimal separator is '.'"},
        {",", "138.5", 0, "'138.5' is not a valid floating point value: the decimal separator is ','"},
        {",", "1.385", 0, "'1.385' is not a valid floating point value: the decimal separator is ','"},
        {".", "1,385.5", 0, "'1,385.5' is not a valid floating point value"},
        {",", "1,5,3", 0, "'1,5,3' is not a valid floating point value"},
        {".", "", 0, "'' is not a valid floating point value"},
        {".", "abc", 0, "'abc' is not a valid floating point value"},
        {",", "12x", 0, "'12x' is not a valid floating point value"},
        {".", "nan", 0, "'nan' is not a valid floating point value"},
        {".", "+-2", 0, "'+-2' is not a valid floating point value"},
        {".", "1e999", 0, "'1e999' is not a valid floating point value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.separator) + " " + c.text);
        const TFormatSettings settings{.DecimalSeparator = c.separator};
        if (!c.refusal) {
            EXPECT_EQ(StrToFloat(c.text, settings), c.value);
            continue;
        }
        try {
            StrToFloat(c.text, settings);
            ADD_FAILURE() << "read";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.refusal);
        }
    }
    EXPECT_EQ(FormatSettings.DecimalSeparator, ".");
    EXPECT_EQ(StrToFloat("138.125"), 138.125);
}

TEST(StrToInt, ReadsWholeNumbersOnly)
{
    EXPECT_EQ(StrToInt("-42"), -42);
    EXPECT_THROW(StrToInt("4.2"), Exception);
    EXPECT_THROW(StrToInt("+-42"), Exception);
}

TEST(DateTime, EncodesDaysSince1899AndRoundTripsThroughIsoText)
{
    EXPECT_EQ(EncodeDateTime(1899, 12, 30, 0, 0, 0, 0), 0.0);
    EXPECT_EQ(EncodeDateTime(1900, 1, 1, 12, 0, 0, 0), 2.5);
    const TDateTime moment = EncodeDateTime(2026, 12, 18, 15, 3, 49, 123);
    EXPECT_EQ(DateTimeToIso(moment), "2026-12-18 15:03:49.123");
    TDateTime read = 0;
    ASSERT_TRUE(TryIsoToDateTime("2026-12-18 15:03:49.123", read));
    EXPECT_NEAR(read, moment, 1e-9);
    EXPECT_TRUE(TryIsoToDateTime("2026-12-18", read));
    for (const char* bad : {"", "2026-13-01", "2026-12-18 25:00:00", "18.12.2026", "2026-12-18 15:03"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(TryIsoToDateTime(bad, read));
    }
    EXPECT_LT(std::abs(Now() - Now()), 1.0 / 86400);
}

TEST(DateTime, ReaderGivesWhatTheParserGives)
{
    // Same date, new date, midnight, a non-canonical form, bad times after a good date, garbage.
    const char* texts[] = {
        "2026-12-18 15:03:49.123", "2026-12-18 15:03:49.124", "2026-12-18 23:59:59.999", "2026-12-19 00:00:00.000",
        "2026-12-19 07:30:00.5",   "2026-12-19",              "2026-12-19 24:00:00.000", "2026-12-19 12:6x:00.000",
        "2026-12-19T01:02:03.004", "1899-12-30 00:00:00.000", "2026-12-19 01:02:03.004", "not a date",
    };
    IsoDateTimeReader reader;
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        TDateTime expected = -1, read = -1;
        const bool parsed = TryIsoToDateTime(text, expected);
        EXPECT_EQ(reader.Read(text, read), parsed);
        if (parsed) {
            EXPECT_EQ(read, expected);
        }
    }
}

TEST(Trunc, TowardZeroAndOutsideInt64TheLowestValue)
{
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* name;
        Extended value;
        std::int64_t expected;
    } cases[] = {
        {"positive fraction", 16.9L, 16},
        {"small negative", -0.99L, 0},
        {"negative fraction", -1.5L, -1},
        {"largest that fits", 0x1p63L - 0.5L, highest},
        {"smallest that fits", -0x1p63L, lowest},
        {"just above the range", 0x1p63L, lowest},
        {"just below the range", -0x1p63L - 1, lowest},
        {"huge", 8e30L, lowest},
        {"huge negative", -8e30L, lowest},
        {"infinity", std::numeric_limits<Extended>::infinity(), lowest},
        {"minus infinity", -std::numeric_limits<Extended>::infinity(), lowest},
        {"not a number", std::numeric_limits<Extended>::quiet_NaN(), lowest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Trunc(c.value), c.expected);
    }
}

TEST(Dialogs, AServiceMayReplaceItselfWhileItsDialogIsUp)
{
    std::string seen;
    const std::string tag(64, '!'); // held by the service; freed with it if it ran in place
    TDialogService previous;
    previous = SetDialogService([&, tag](const std::string& message, TMsgDlgType, TMsgDlgButtons, long) {
        SetDialogService(previous);
        seen = message + tag.substr(0, 1);
        return mrYes;
    });
    EXPECT_EQ(MessageDlg("Once", mtConfirmation, mbYes, 0), mrYes);
    EXPECT_EQ(seen, "Once!");
}

TEST(Dialogs, ServiceCanBeReplacedAndRestored)
{
    std::string seen;
    const TDialogService previous = SetDialogService([&](const std::string& message, TMsgDlgType type,
                                                        TMsgDlgButtons buttons, long) {
        seen = message + "|" + std::to_string(type) + "|" + std::to_string(buttons);
        return mrOk;
    });
    EXPECT_EQ(MessageDlg("Boom", mtError, mbOK, 0), mrOk);
    EXPECT_EQ(seen, "Boom|1|4");
    SetDialogService(previous);
}
