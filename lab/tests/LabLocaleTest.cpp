// The bench window under a German locale (de_DE, compiled by the test into a
// temporary LOCPATH, so the machine needs none installed): a decimal comma
// posts, a decimal point is refused naming the comma, the list shows commas.
#include "LabWindowHarness.h"

#include "GermanLocale.h"
#include "TempDir.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class LabLocaleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Locales = new TempDir;
        CompileGermanLocale(Locales->Path());
        ::setenv("LOCPATH", Locales->Path().c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        ::unsetenv("LOCPATH");
        delete Locales;
    }
    void SetUp() override
    {
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE could not be compiled";
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    }
    void TearDown() override
    {
        std::setlocale(LC_ALL, "C");
        QLocale::setDefault(QLocale::c());
    }

    static TempDir* Locales;
};

TempDir* LabLocaleTest::Locales = nullptr;

TEST_F(LabLocaleTest, aDecimalCommaPostsAndADecimalPointIsRefusedNamingTheComma)
{
    LabWindowHarness lab;
    lab.Type({QStringLiteral("5.5"), QStringLiteral("13,75")});
    EXPECT_TRUE(lab.Stored().empty());
    EXPECT_EQ(lab.Window.Entry()->Message(), "Level 1: '5.5' is not a valid floating point value: the decimal separator is ','");
    EXPECT_TRUE(lab.Window.Entry()->Box(0)->hasFocus());

    lab.Type({QStringLiteral("5,5"), QStringLiteral("13,75")});
    ASSERT_EQ(lab.Stored().size(), 1u);
    EXPECT_EQ(lab.Stored().front().Results.at(0).Value, 5.5);
    EXPECT_EQ(lab.Stored().front().Results.at(1).Value, 13.75);
    EXPECT_EQ(lab.Cell(0, 3) + "|" + lab.Cell(0, 4) + "|" + lab.Cell(0, 6), "5,5|2,50|-2,50");
    EXPECT_TRUE(lab.Window.LastVerdict().contains("level 1 z +2,50")) << lab.Window.LastVerdict().toStdString();
    // Typed as 1.500,5 a German user means 1500.5, which is no value for a box that reads no grouping.
    lab.Window.OpenDisposition()->reject();
    lab.Type({QStringLiteral("1.500,5"), QStringLiteral("15")});
    EXPECT_EQ(lab.Stored().size(), 1u);
}

} // namespace
