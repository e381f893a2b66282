// The monthly report written as PDF and read back with pdftotext: the
// month's N, mean, SD and CV per lot and level (computed here on their own),
// the cumulative ones, the targets, the rejected runs with their decisions,
// the runs not decided and the sign-off; and a month or file that will not do.
#include "BenchStore.h"
#include "MonthlyReport.h"
#include "ReportText.h"

#include "TempDir.h"
#include "core/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

using namespace std::chrono;

namespace {

struct Figures {
    int N = 0;
    double Mean = 0, SD = 0, CV = 0;
};

Figures Of(const std::vector<double>& Values)
{
    Figures f;
    f.N = static_cast<int>(Values.size());
    for (double v : Values)
        f.Mean += v / f.N;
    for (double v : Values)
        f.SD += (v - f.Mean) * (v - f.Mean) / (f.N - 1);
    f.SD = std::sqrt(f.SD);
    f.CV = f.SD / f.Mean * 100;
    return f;
}

std::string Fixed(double Value, int Decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", Decimals, Value);
    return text;
}

std::vector<std::string> Row(const std::string& Lot, const std::string& Level, const Figures& Month, const Figures& All)
{
    return {Lot, Level, std::to_string(Month.N), Fixed(Month.Mean, 2), Fixed(Month.SD, 2), Fixed(Month.CV, 1),
            std::to_string(All.N), Fixed(All.Mean, 2), Fixed(All.SD, 2), Fixed(All.CV, 1)};
}

// October and November of daily runs; November has a rejected run decided as
// rejected and one not decided (both left out of the figures), and one overridden (counted).
// anna and sam supervise the store, which the window reads as anna.
class MonthlyReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Bench.GiveRole("anna", QcRole::Supervisor);
        Bench.GiveRole("sam", QcRole::Supervisor);
        Bench.GiveRole("lena", QcRole::Supervisor);
        const sys_days october{2026y / October / 1};
        for (int day = 0; day < 61; ++day) {
            const double one = 5.0 + 0.1 * ((day * 7) % 5 - 2);
            const double two = 15.0 + 0.25 * ((day * 3) % 5 - 2);
            const sys_seconds time = october + days{day} + hours{9};
            const QcRunRecord run = Bench.AddRun(time, {{"1", one}, {"2", two}});
            const bool november = day >= 31;
            if (run.Verdict == RunVerdict::Reject)
                ADD_FAILURE() << "the series itself has no reject";
            Month1.resize(Month1.size() + (november ? 1 : 0), one);
            Month2.resize(Month2.size() + (november ? 1 : 0), two);
            All1.push_back(one);
            All2.push_back(two);
        }
        const sys_seconds november{sys_days{2026y / November / 20} + hours{15}};
        const QcRunRecord rejected = Bench.AddRun(november, {{"1", 5.5}, {"2", 13.75}});
        const QcRunRecord overridden = Bench.AddRun(november + hours{1}, {{"1", 5.7}, {"2", 15.0}});
        Bench.AddRun(november + hours{2}, {{"1", 4.3}, {"2", 15.0}});
        Bench.Decide(rejected, DispositionKind::Reject, "Random error", "Repeated the control", "anna");
        Bench.Decide(overridden, DispositionKind::Override, "Known interference", "", "sam");
        Month1.push_back(5.7), All1.push_back(5.7);
        Month2.push_back(15.0), All2.push_back(15.0);
        // A December run counts in neither.
        Bench.AddRun(sys_seconds{sys_days{2026y / December / 1}} + hours{9}, {{"1", 9.0}, {"2", 9.0}});
        Store = Bench.Open("anna");
    }

    BenchStore Bench;
    std::unique_ptr<LabStore> Store;
    std::vector<double> Month1, Month2, All1, All2;
    TempDir Dir;
};

TEST_F(MonthlyReportTest, holdsTheMonthsFiguresPerLevelTheRejectedRunsAndTheUndecided)
{
    const std::string path = Dir / "glucose-2026-11.pdf";
    MonthlyReport(MonthlyReportData::Read(*Store, "Glucose", 2026y / November, "Sam Supervisor")).WritePdf(QString::fromStdString(path));
    const std::string text = PdfText(path);
    ASSERT_FALSE(text.empty()) << "pdftotext read nothing from " << path;
    SCOPED_TRACE(text);
    EXPECT_TRUE(HasWords(text, {"Monthly", "QC", "review:", "Glucose,", "2026-11"}));
    EXPECT_TRUE(HasWords(text, Row("L100", "1", Of(Month1), Of(All1))));
    EXPECT_TRUE(HasWords(text, Row("L100", "2", Of(Month2), Of(All2))));
    EXPECT_TRUE(HasWords(text, {"Left", "out", "of", "the", "figures:", "2", "runs", "of", "the", "month,", "2", "up", "to", "its", "end"}));
    EXPECT_TRUE(HasWords(text, {"L100", "1", "5.00", "0.20", "fixed", "L100", "2", "15.00", "0.50", "fixed"}))
        << "the targets in force, from the beginning";
    EXPECT_TRUE(HasWords(text, {"2026-11-20", "15:00", "L100", "ben", "1-2s,R-4s", "Rejected", "(anna):"}));
    EXPECT_TRUE(HasWords(text, {"Repeated", "the", "control"})) << "the corrective action";
    EXPECT_TRUE(HasWords(text, {"2026-11-20", "16:00", "L100", "ben", "1-2s,1-3s", "Overridden", "(sam):"}));
    EXPECT_TRUE(HasWords(text, {"2026-11-20", "17:00", "L100", "ben", "1-2s,1-3s", "not", "decided"}));
    EXPECT_TRUE(HasWords(text, {"Runs", "not", "decided"}));
    EXPECT_TRUE(HasWords(text, {"supervisor", "Sam", "Supervisor."}));
    EXPECT_TRUE(HasWords(text, {"Not", "signed:"})) << "no line to sign on paper: the store holds no signature";
    EXPECT_TRUE(HasWords(text, {"No", "allowable", "total", "error", "is", "set", "for", "Glucose:", "no", "sigma."}));
}

// Each level's sigma from the month's released results (worked out here on
// their own), the Pfr and Ped of the rules in force at its critical shift,
// and the Westgard Sigma Rules where they ask for other rules.
TEST_F(MonthlyReportTest, showsEachLevelsSigmaThePowerOfTheRulesInForceAndTheRecommendation)
{
    Bench.Ben->SetAllowableTotalError("Glucose", 11);
    Bench.Ben->SetReference("Glucose", "L100", "1", 4.95);
    const std::string path = Dir / "glucose-2026-11.pdf";
    MonthlyReport(MonthlyReportData::Read(*Store, "Glucose", 2026y / November, "Sam Supervisor")).WritePdf(QString::fromStdString(path));
    const std::string text = PdfText(path);
    SCOPED_TRACE(text);
    EXPECT_TRUE(HasWords(text, {"TEa", "11.0", "%;", "rules", "in", "force:", "1-3s/2-2s/R-4s/4-1s/10x."}));
    const Figures one = Of(Month1), two = Of(Month2);
    const double bias = (one.Mean - 4.95) / 4.95 * 100;
    const double sigma1 = (11 - bias) / one.CV, sigma2 = 11 / two.CV;
    ASSERT_GE(sigma1, 2);
    ASSERT_LT(sigma1, 4) << "the band whose rules span two runs";
    ASSERT_GE(sigma2, 4);
    ASSERT_LT(sigma2, 5);
    const std::vector<std::string> level1{"L100", "1", std::to_string(one.N), Fixed(one.CV, 2), Fixed(bias, 2), "(ref)", Fixed(sigma1, 2),
                                          Fixed(sigma1 - 1.65, 2)};
    const std::vector<std::string> level2{"L100", "2", std::to_string(two.N), Fixed(two.CV, 2), "0.00", Fixed(sigma2, 2), Fixed(sigma2 - 1.65, 2)};
    EXPECT_TRUE(HasWords(text, level1));
    EXPECT_TRUE(HasWords(text, level2));
    // The Pfr and Ped follow, then the recommendation.
    const std::vector<std::string> words = Words(text);
    auto after = [&](const std::vector<std::string>& Row) {
        for (std::size_t i = 0; i + Row.size() + 3 <= words.size(); ++i)
            if (std::equal(Row.begin(), Row.end(), words.begin() + static_cast<std::ptrdiff_t>(i)))
                return std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(i + Row.size()),
                                                words.begin() + static_cast<std::ptrdiff_t>(i + Row.size() + 4));
        return std::vector<std::string>{};
    };
    const std::vector<std::string> rest1 = after(level1), rest2 = after(level2);
    ASSERT_EQ(rest1.size(), 4u);
    ASSERT_EQ(rest2.size(), 4u);
    for (const std::vector<std::string>* rest : {&rest1, &rest2}) {
        const double pfr = std::stod((*rest)[0]), ped = std::stod((*rest)[1]);
        EXPECT_GT(pfr, 0);
        EXPECT_LT(pfr, 0.05) << "the published multirule seldom rejects a good run";
        EXPECT_GT(ped, pfr);
    }
    EXPECT_LT(std::stod(rest1[1]), std::stod(rest2[1])) << "the lower sigma's smaller shift is caught less often";
    EXPECT_EQ(rest1[2] + " " + rest1[3], "1-3s/2-2s/R-4s/4-1s/8x N=4");
    EXPECT_EQ(rest2[2] + " " + rest2[3], "1-3s/2-2s/R-4s/4-1s N=4");
}

TEST_F(MonthlyReportTest, showsEachSignatureOfTheMonthInTheStoreAndEndsWithTheAuditChainHead)
{
    Bench.SetTargets("Sodium", "L100", {{"1", 140.0, 1.0}, {"2", 120.0, 1.0}});
    const auto sign = [&](const std::string& User, const std::string& Analyte, const std::string& Month, QcSignatureMeaning Meaning,
                          const std::string& Comment, bool Supersede = false) {
        return Bench.As(User).SignMonth({Month, Analyte, Meaning, Comment, Supersede}).front();
    };
    const QcMonthSignature first = sign("sam", "Glucose", "2026-11", QcSignatureMeaning::Reviewed, "runs and decisions checked");
    const QcMonthSignature again = sign("sam", "Glucose", "2026-11", QcSignatureMeaning::Reviewed, "checked again", true);
    const QcMonthSignature approved = sign("lena", "Glucose", "2026-11", QcSignatureMeaning::Approved, "");
    sign("lena", "Sodium", "2026-11", QcSignatureMeaning::Approved, "not this analyte's");
    sign("lena", "Glucose", "2026-10", QcSignatureMeaning::Approved, "not this month's");
    MonthlyReportData data = MonthlyReportData::Read(*Store, "Glucose", 2026y / November, "");
    ASSERT_EQ(data.Signatures.size(), 3u) << "the analyte's signatures of the month, superseded ones too";
    // The printed names the store gives for logins whose accounts on its machine have one.
    for (QcMonthSignature& signature : data.Signatures)
        signature.SignerName = signature.Id == first.Id ? "Sam Supervisor" : signature.Id == approved.Id ? "Lena Lab-Head" : "";
    const std::string path = Dir / "signed.pdf";
    MonthlyReport(data).WritePdf(QString::fromStdString(path));
    const std::string text = PdfText(path);
    SCOPED_TRACE(text);
    // "2026-12-01 09:15:02.125" as the report shows it: the day and the second.
    const auto when = [](const QcMonthSignature& Signature) {
        return std::vector<std::string>{Signature.SignedAt.substr(0, 10), Signature.SignedAt.substr(11, 8)};
    };
    const auto words = [](std::vector<std::string> Head, const std::vector<std::string>& When, const std::vector<std::string>& Tail) {
        Head.insert(Head.end(), When.begin(), When.end());
        Head.insert(Head.end(), Tail.begin(), Tail.end());
        return Head;
    };
    EXPECT_TRUE(HasWords(text, {"Signed", "by", "Time", "(UTC)", "Meaning", "Comment"}));
    EXPECT_TRUE(HasWords(text, words({"Sam", "Supervisor", "(sam)"}, when(first), {"reviewed,", "superseded", "runs", "and", "decisions", "checked"})));
    EXPECT_TRUE(HasWords(text, words({"sam"}, when(again), {"reviewed", "checked", "again"}))) << "a login without a printed name";
    EXPECT_TRUE(HasWords(text, words({"Lena", "Lab-Head", "(lena)"}, when(approved), {"approved"})));
    EXPECT_EQ(text.find("not this"), std::string::npos) << "another analyte's or month's signature";
    EXPECT_EQ(text.find("Not signed"), std::string::npos);
    std::vector<std::string> shown = Words(text);
    if (!shown.empty() && shown.back().find_first_not_of("0123456789") == std::string::npos)
        shown.pop_back(); // the page's number
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(shown.end() - 4, shown.end()), (std::vector<std::string>{"Audit", "chain", "head:", Bench.Ben->AuditHead()}))
        << "the report ends with the chain's head (then the page's number)";
}

TEST_F(MonthlyReportTest, refusesAMonthNotWrittenYYYYMMAndAnUnknownAnalyteAndLeavesNoFile)
{
    for (const char* month : {"2026-13", "2026-1", "11-2026", "2026-00", "2026/11", ""}) {
        SCOPED_TRACE(month);
        EXPECT_THROW(MonthlyReport::ParseMonth(month), Exception);
    }
    EXPECT_EQ(MonthlyReport::ParseMonth("2026-11"), 2026y / November);
    try {
        MonthlyReportData::Read(*Store, "Sodium", 2026y / November, "");
        ADD_FAILURE() << "an unknown analyte was read";
    } catch (const Exception& e) {
        EXPECT_EQ(e.what(), "no analyte 'Sodium' in " + Bench.Location);
    }
    const std::string path = (Dir.Path() / "missing" / "report.pdf").string();
    EXPECT_THROW(MonthlyReport(MonthlyReportData::Read(*Store, "Glucose", 2026y / November, "")).WritePdf(QString::fromStdString(path)),
                 Exception);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::is_empty(Dir.Path()));
}

// The rules in force are those of the month, not a set made after it; where
// the Westgard Sigma Rules ask for those very rules, the report says so in
// place of a recommendation. With a TEa of 40 % both levels are above six
// sigma, where the rules ask for 1-3s at N = 2 in one run.
TEST_F(MonthlyReportTest, theRulesInForceAreTheMonthsAndARecommendationOfThemIsNoOtherRules)
{
    Bench.Ben->SetAllowableTotalError("Glucose", 40);
    Bench.Ben->SetRuleSet("Glucose", RuleSeverities::FromSets(QcRuleSet{QcRule::Rule13s}, {}), "six sigma", "2026-10-01");
    Bench.Ben->SetRuleSet("Glucose", RuleSeverities::FromSets(QcRuleSet{QcRule::Rule13s, QcRule::Rule22s, QcRule::RuleR4s}, {}), "a later set",
                          "2026-12-01");
    const std::string path = Dir / "glucose-2026-11.pdf";
    MonthlyReport(MonthlyReportData::Read(*Store, "Glucose", 2026y / November, "")).WritePdf(QString::fromStdString(path));
    const std::string text = PdfText(path);
    SCOPED_TRACE(text);
    EXPECT_TRUE(HasWords(text, {"TEa", "40.0", "%;", "rules", "in", "force:", "1-3s."}));
    EXPECT_FALSE(HasWords(text, {"1-3s/2-2s/R-4s."})) << "December's rules";
    const std::vector<std::string> words = Words(text);
    for (const auto& [level, values] : {std::pair{"1", &Month1}, std::pair{"2", &Month2}}) {
        SCOPED_TRACE(level);
        const Figures figures = Of(*values);
        const double sigma = 40 / figures.CV;
        ASSERT_GE(sigma, 6);
        const std::vector<std::string> row{"L100", level, std::to_string(figures.N), Fixed(figures.CV, 2), "0.00", Fixed(sigma, 2),
                                           Fixed(sigma - 1.65, 2)};
        const auto at = std::search(words.begin(), words.end(), row.begin(), row.end());
        ASSERT_NE(at, words.end()) << "the level's sigma";
        ASSERT_GE(words.end() - at, static_cast<std::ptrdiff_t>(row.size() + 6));
        // Its Pfr and Ped, then what the rules ask for.
        EXPECT_EQ(std::vector<std::string>(at + static_cast<std::ptrdiff_t>(row.size() + 2), at + static_cast<std::ptrdiff_t>(row.size() + 6)),
                  (std::vector<std::string>{"the", "rules", "in", "force"}));
    }
}

} // namespace
