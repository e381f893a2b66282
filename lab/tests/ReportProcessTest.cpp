// westgard-lab --report as another process, with no display in its
// environment, over a real store file and a database on the suite's
// PostgreSQL cluster: the PDF's text (pdftotext) holds the month's N, mean,
// SD and CV per level, computed here on their own, the rejected runs, the
// store's signatures and the audit chain's head; a store, analyte or usage
// that will not do gives exit 2, one line, and no file.
#include "StoreFixture.h"
#include "ReportText.h"

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pwd.h>

using namespace std::chrono_literals;

namespace {

struct Outcome {
    int Status = -1;
    std::string Out;
    std::string Err;
};

std::string Read(const std::string& Path)
{
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs westgard-lab with Arguments, no display and the C locale.
Outcome RunLab(const TempDir& Dir, const std::vector<std::string>& Arguments)
{
    const std::string out = Dir / "stdout", err = Dir / "stderr";
    ChildProcess child([&] {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        ::setenv("LC_ALL", "C", 1);
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        std::vector<char*> argv{const_cast<char*>(WESTGARD_LAB)};
        for (const std::string& argument : Arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(WESTGARD_LAB, argv.data());
    });
    Outcome outcome;
    outcome.Status = child.Wait(60s);
    outcome.Out = Read(out);
    outcome.Err = Read(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return outcome;
}

std::string Fixed(double Value, int Decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", Decimals, Value);
    return text;
}

// N, mean, sample SD and CV, written out as the textbook has them.
std::vector<std::string> Figures(const std::vector<double>& Values)
{
    double mean = 0, squares = 0;
    for (double v : Values)
        mean += v;
    mean /= static_cast<double>(Values.size());
    for (double v : Values)
        squares += (v - mean) * (v - mean);
    const double sd = std::sqrt(squares / static_cast<double>(Values.size() - 1));
    // The analyte's values have two decimals (the store's default); the report shows one more.
    return {std::to_string(Values.size()), Fixed(mean, 3), Fixed(sd, 3), Fixed(sd / mean * 100, 1)};
}

// The report of a store on either engine: a file, or a database on the suite's PostgreSQL cluster.
class ReportOnEngine : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        if (GetParam() == Engine::Postgres)
            WESTGARD_REQUIRE_POSTGRES();
    }
};

TEST_P(ReportOnEngine, writesThePdfWithTheMonthsFiguresPerLevelAndTheRejectedRuns)
{
    StoreFixture store(GetParam());
    store.SetTargets("Glucose", "L1", {{"1", 5.0, 0.2}, {"2", 15.0, 0.5}});
    std::vector<double> level1, level2;
    for (int day = 1; day <= 30; ++day) {
        const double one = 5.0 + 0.05 * ((day * 3) % 7 - 3); // on both sides of the mean: no run is a reject
        const double two = 15.0 + 0.1 * ((day * 5) % 9 - 4);
        char time[32];
        std::snprintf(time, sizeof time, "2026-11-%02d 08:00:00", day);
        store.Post("N" + std::to_string(day), time, {{"1", one}, {"2", two}});
        level1.push_back(one);
        level2.push_back(two);
    }
    store.Post("October", "2026-10-30 08:00:00", {{"1", 5.0}, {"2", 15.0}});
    const QcRunRecord rejected = store.Post("R4s", "2026-11-30 15:00:00", {{"1", 5.5}, {"2", 13.75}});
    ASSERT_EQ(rejected.Verdict, RunVerdict::Reject);
    QcDecision decision;
    decision.Analyte = "Glucose";
    decision.Run = "R4s";
    decision.Kind = DispositionKind::Reject;
    decision.Reason = "Random error";
    decision.Action = "Repeated the control";
    store.FStore->Decide(decision);
    const QcMonthSignature signature = store.FStore->SignMonth({"2026-11", "Glucose", QcSignatureMeaning::Approved, "November approved", false}).at(0);
    const std::string head = store.FStore->Verify().Head;

    const std::string pdf = store.FDir / "november.pdf";
    const Outcome outcome = RunLab(store.FDir, {"--report", "2026-11", "--analyte", "Glucose", store.FLocation, "-o", pdf});
    ASSERT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_EQ(outcome.Out, "Wrote " + pdf + " for Glucose, 2026-11\n");
    EXPECT_EQ(outcome.Err, "");
    const std::string text = PdfText(pdf);
    SCOPED_TRACE(text);
    std::vector<std::string> row1{"L1", "1"}, row2{"L1", "2"};
    for (const std::string& figure : Figures(level1))
        row1.push_back(figure);
    for (const std::string& figure : Figures(level2))
        row2.push_back(figure);
    EXPECT_TRUE(HasWords(text, row1));
    EXPECT_TRUE(HasWords(text, row2));
    EXPECT_TRUE(HasWords(text, {"2026-11-30", "15:00", "L1"}));
    EXPECT_TRUE(HasWords(text, {"R-4s"}) || HasWords(text, {"1-2s,R-4s"}));
    EXPECT_TRUE(HasWords(text, {"Repeated", "the", "control"}));
    EXPECT_TRUE(HasWords(text, {"Left", "out", "of", "the", "figures:", "1", "runs", "of", "the", "month,", "1", "up", "to", "its", "end"}));
    // The signature as the store keeps it, and the head `westgard-store verify` prints.
    EXPECT_TRUE(HasWords(text, {signature.SignedAt.substr(0, 10), signature.SignedAt.substr(11, 8), "approved", "November", "approved"}));
    EXPECT_NE(text.find(signature.SignedBy), std::string::npos);
    // The signer's printed name, the first field of the login's account's GECOS where this machine has one, then the login.
    const passwd* account = ::getpwnam(signature.SignedBy.c_str());
    std::string printed = account && account->pw_gecos ? account->pw_gecos : "";
    printed = printed.substr(0, printed.find(','));
    EXPECT_EQ(signature.SignerName, printed);
    std::vector<std::string> signer = Words(printed);
    signer.push_back(printed.empty() ? signature.SignedBy : "(" + signature.SignedBy + ")");
    EXPECT_TRUE(HasWords(text, signer)) << printed;
    EXPECT_TRUE(HasWords(text, {"Audit", "chain", "head:", head}));
}

// The pages of pdftotext's text (a form feed ends each).
std::vector<std::string> Pages(const std::string& Text)
{
    std::vector<std::string> pages;
    std::size_t from = 0;
    for (std::size_t end = Text.find('\f'); end != std::string::npos; from = end + 1, end = Text.find('\f', from))
        pages.push_back(Text.substr(from, end - from));
    if (from < Text.size())
        pages.push_back(Text.substr(from));
    return pages;
}

TEST_P(ReportOnEngine, withoutAnAnalyteOnePdfHoldsASummaryThenEveryAnalyteWithItsUnitAndTablesRepeatTheirHeader)
{
    StoreFixture store(GetParam());
    store.FStore->SetAnalyte("Glucose", "mg/dL", 2);
    store.FStore->SetAnalyte("Sodium", "mmol/L", 1);
    store.SetTargets("Glucose", "L1", {{"1", 5.0, 0.2}, {"2", 15.0, 0.5}});
    store.SetTargets("Sodium", "N1", {{"1", 140.0, 2.0}});
    std::vector<double> level2;
    for (int day = 1; day <= 30; ++day) {
        char time[32];
        std::snprintf(time, sizeof time, "2026-11-%02d 08:00:00", day);
        const double two = 15.0 + 0.1 * ((day * 5) % 9 - 4);
        store.Post("N" + std::to_string(day), time, {{"1", 5.0 + 0.05 * ((day * 3) % 7 - 3)}, {"2", two}});
        level2.push_back(two);
        // A reject each day: the rejected runs' table goes on over pages.
        std::snprintf(time, sizeof time, "2026-11-%02d 09:00:00", day);
        ASSERT_EQ(store.Post("X" + std::to_string(day), time, {{"1", 5.9}, {"2", 15.0}}).Verdict, RunVerdict::Reject);
    }
    for (int day = 1; day <= 3; ++day)
        store.Post("S" + std::to_string(day), "2026-11-0" + std::to_string(day) + " 07:00:00", {{"1", 139.0 + day}}, "N1", "Sodium");
    const QcMonthSignature signature = store.FStore->SignMonth({"2026-11", "Sodium", QcSignatureMeaning::Approved, "", false}).at(0);
    const std::string head = store.FStore->AuditHead();

    const std::string pdf = store.FDir / "all.pdf";
    const Outcome outcome = RunLab(store.FDir, {"--report", "2026-11", store.FLocation, "-o", pdf});
    ASSERT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_EQ(outcome.Out, "Wrote " + pdf + " for every analyte, 2026-11\n");
    const std::string text = PdfText(pdf);
    SCOPED_TRACE(text);
    const std::vector<std::string> pages = Pages(text);
    ASSERT_GE(pages.size(), 3u);

    // The summary comes first: per analyte, lot and level, with the unit, the rejects, what was left out and the signatures.
    EXPECT_TRUE(HasWords(pages[0], {"Monthly", "QC", "review:", "every", "analyte,", "2026-11"}));
    std::vector<std::string> glucose2{"Glucose", "mg/dL", "L1", "2"};
    const std::vector<std::string> figures = Figures(level2);
    glucose2.insert(glucose2.end(), figures.begin(), figures.end());
    EXPECT_TRUE(HasWords(pages[0], glucose2));
    EXPECT_TRUE(HasWords(pages[0], {"30", "30", "not", "signed"})) << "Glucose's rejected runs, those left out, no signature";
    EXPECT_TRUE(HasWords(pages[0], {"Sodium", "mmol/L", "N1", "1", "3", "141.00"}));
    EXPECT_TRUE(HasWords(pages[0], {"approved", "(" + signature.SignedBy + ")"}));
    EXPECT_FALSE(HasWords(pages[0], {"Targets", "in", "force"})) << "the analytes' sections start on pages of their own";

    // Then each analyte's section, with its unit.
    EXPECT_TRUE(HasWords(text, {"Monthly", "QC", "review:", "Glucose,", "2026-11"}));
    EXPECT_TRUE(HasWords(text, {"Unit:", "mg/dL"}));
    EXPECT_TRUE(HasWords(text, {"Monthly", "QC", "review:", "Sodium,", "2026-11"}));
    EXPECT_TRUE(HasWords(text, {"Unit:", "mmol/L"}));
    EXPECT_LT(text.find("review: Glucose,"), text.find("review: Sodium,"));

    // The tables of rejected and undecided runs go on over pages, and each page they go on to starts with the table's header.
    int continued = 0;
    for (const std::string& page : pages) {
        if (page.find(" 09:00 ") == std::string::npos || HasWords(page, {"Rejected", "runs"}) || HasWords(page, {"Runs", "not", "decided"}))
            continue;
        ++continued;
        EXPECT_TRUE(HasWords(page, {"Time", "Lot", "Operator", "Rules", "Disposition", "Corrective", "action"}) ||
                    HasWords(page, {"Time", "Lot", "Operator", "Verdict", "Rules"}))
            << page;
    }
    EXPECT_GE(continued, 1) << "a table went on to another page";

    EXPECT_TRUE(HasWords(pages.back(), {"Audit", "chain", "head:", head})) << "the book ends with the chain's head";
    EXPECT_EQ(text.find("Audit chain head:"), text.rfind("Audit chain head:")) << "once, at the end";
}

INSTANTIATE_TEST_SUITE_P(Engines, ReportOnEngine, ::testing::Values(Engine::Sqlite, Engine::Postgres), EngineName);

TEST(ReportProcessTest, aStoreAnalyteOrUsageThatWillNotDoGivesExitTwoOneLineAndNoFile)
{
    StoreFixture store(Engine::Sqlite);
    const std::string notAStore = store.FDir / "notes.txt";
    std::ofstream(notAStore) << "not a store\n";
    const std::string missing = store.FDir / "missing.db";
    const std::string pdf = store.FDir / "out.pdf";
    const struct {
        const char* Name;
        std::vector<std::string> Arguments;
        const char* Says;
    } cases[] = {
        {"unknown analyte", {"--report", "2026-11", "--analyte", "Sodium", store.FLocation, "-o", pdf}, "no analyte 'Sodium'"},
        {"missing store", {"--report", "2026-11", "--analyte", "Glucose", missing, "-o", pdf}, "cannot open"},
        {"not a store", {"--report", "2026-11", "--analyte", "Glucose", notAStore, "-o", pdf}, "cannot open"},
        {"bad month", {"--report", "2026-14", "--analyte", "Glucose", store.FLocation, "-o", pdf}, "'2026-14' is not a month"},
        {"no output", {"--report", "2026-11", "--analyte", "Glucose", store.FLocation}, "--report needs -o FILE.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const Outcome outcome = RunLab(store.FDir, c.Arguments);
        EXPECT_EQ(outcome.Status, 2);
        EXPECT_NE(outcome.Err.find(c.Says), std::string::npos) << outcome.Err;
        EXPECT_EQ(outcome.Err.substr(0, 13), "westgard-lab:");
        EXPECT_EQ(std::count(outcome.Err.begin(), outcome.Err.end(), '\n'), 1) << "one line: " << outcome.Err;
        EXPECT_FALSE(std::filesystem::exists(pdf));
    }
    EXPECT_FALSE(std::filesystem::exists(missing)) << "a report creates no store";
    EXPECT_EQ(Read(notAStore), "not a store\n");
}

} // namespace
