// The one number text: what every program writes for a double and reads back,
// in the C locale and in a locale whose decimal separator is a comma.
#include "core/NumberText.h"

#include "GermanLocale.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The C library's locale set to Name while it lives, the C locale afterwards.
class CLocale {
public:
    explicit CLocale(const char* Name) : FSwitched(std::setlocale(LC_ALL, Name) != nullptr) {}
    ~CLocale() { std::setlocale(LC_ALL, "C"); }
    CLocale(const CLocale&) = delete;
    CLocale& operator=(const CLocale&) = delete;

    bool Switched() const { return FSwitched; }

private:
    bool FSwitched;
};

class NumberTextTest : public ::testing::TestWithParam<const char*> {
protected:
    // de_DE.UTF-8 compiled into a temporary directory that LOCPATH names, so
    // that the test needs no locale installed on the machine.
    static void SetUpTestSuite()
    {
        Locales = std::make_unique<TempDir>();
        CompileGermanLocale(Locales->Path());
        ::setenv("LOCPATH", Locales->Path().c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        ::unsetenv("LOCPATH");
        Locales.reset();
    }
    void SetUp() override { ASSERT_TRUE(Locale.Switched()) << "the locale " << GetParam() << " is missing"; }

    static std::unique_ptr<TempDir> Locales;
    CLocale Locale{GetParam()};
};

std::unique_ptr<TempDir> NumberTextTest::Locales;

} // namespace

TEST_P(NumberTextTest, WritesTheShortestTextThatReadsBackWithAPoint)
{
    const struct {
        double Value;
        const char* Text;
    } cases[] = {
        {145, "145"},
        {140.5, "140.5"},
        {131.07, "131.07"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-2.5, "-2.5"},
        {-0.0, "-0"},
        {99999, "99999"},
        {100000, "1e+05"},
        {1e-7, "1e-07"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(NumberText(value), text);
        std::string appended = "x=";
        AppendNumber(appended, value);
        EXPECT_EQ(appended, std::string("x=") + text);
        char buffer[NumberTextRoom];
        EXPECT_EQ(std::string(buffer, WriteNumber(buffer, value)), text);
        EXPECT_EQ(ParseFiniteDouble(text), value);
    }
    std::string whole;
    AppendNumber(whole, -9223372036854775807LL - 1);
    EXPECT_EQ(whole, "-9223372036854775808");
}

TEST_P(NumberTextTest, ReadsOneFiniteDecimalNumberAndNothingElse)
{
    const struct {
        const char* Text;
        std::optional<double> Value;
    } cases[] = {
        {"12.5", 12.5},
        {" \t12.5 ", 12.5},
        {"+3", 3},
        {"-0.25", -0.25},
        {"1e-3", 0.001},
        {"1E3", 1000},
        {"1e-400", 0.0},      // too small: zero, as the C library reads it
        {"1.5e-400", 0.0},    // with a point, whatever the locale's separator
        {"-2.5e-320", -2.5e-320},
        {"1e400", std::nullopt},
        {"1.5e400", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"12,5", std::nullopt},
        {"++3", std::nullopt},
        {"+-3", std::nullopt},
        {"1.2.3", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"0x10", std::nullopt},
        {"12 5", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseFiniteDouble(text), value);
        double read = -1;
        EXPECT_EQ(ReadFiniteDouble(text, read), value.has_value());
        if (value) {
            EXPECT_EQ(read, *value);
            EXPECT_EQ(std::signbit(read), std::signbit(*value));
        }
    }
}

TEST_P(NumberTextTest, ReadsALongDoubleTooSmallForItsTypeAsZeroOrTheNearestDenormal)
{
    const std::optional<long double> denormal = ParseFiniteLongDouble("1.5e-4940");
    ASSERT_TRUE(denormal.has_value());
    EXPECT_GT(*denormal, 0.0L);
    EXPECT_LT(*denormal, std::numeric_limits<long double>::min());
    EXPECT_EQ(ParseFiniteLongDouble("2.5e-5000"), 0.0L);
    EXPECT_EQ(ParseFiniteLongDouble("140.5"), 140.5L);
    EXPECT_EQ(ParseFiniteLongDouble("1.5e5000"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Locales, NumberTextTest, ::testing::Values("C", "de_DE.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& Info) { return Info.index == 0 ? "C" : "German"; });

TEST(NumberText, NumbersReadAsFromCharsReadsThem)
{
    // The plain decimals taken without from_chars, and the texts that go to it, against from_chars itself.
    std::vector<std::string> texts = {"0", "-0", "7", "140.5", "-3.25", "007.50", "0.1", "999999999999999", "99999999999999.9",
                                      "1234567890123456", "0.30000000000000004", "5.", ".5", "1e3", "-", "1.2.3", "+4", "1,5"};
    std::mt19937_64 random(20250104);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t digits = random() % 1000000000000000ull;
        std::string text = std::to_string(digits);
        const std::size_t point = random() % (text.size() + 1);
        if (point > 0 && point < text.size())
            text.insert(point, ".");
        texts.push_back(random() % 2 ? "-" + text : text);
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        double expected = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), expected);
        const bool number = error == std::errc() && end == text.data() + text.size();
        double read = 0;
        if (ReadPlainDecimal(text, read)) {
            ASSERT_TRUE(number);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(expected));
        }
        double value = 0;
        if (number && text != "+4") {
            EXPECT_TRUE(ReadFiniteDouble(text, value) && std::bit_cast<std::uint64_t>(value) == std::bit_cast<std::uint64_t>(expected));
        }
    }
}
