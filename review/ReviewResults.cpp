#include "ReviewResults.h"

#include "ExportFile.h"
#include "RunJudgement.h"

#include "core/NumberText.h"
#include "core/SysUtils.h"
#include "data/DataSet.h"
#include "model/JudgedSeries.h"


namespace {

std::string CsvField(const std::string& Text)
{
    if (Text.find_first_of(",\"\r\n") == std::string::npos)
        return Text;
    std::string quoted = "\"";
    for (char c : Text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// The shortest text that reads back as the stored number, as westgard-judge writes it.
std::string StoredText(const TValue& Value)
{
    if (const auto* whole = std::get_if<std::int64_t>(&Value))
        return std::to_string(*whole);
    if (const auto* real = std::get_if<double>(&Value))
        return NumberText(*real);
    if (const auto* text = std::get_if<std::string>(&Value))
        return *text;
    return {};
}

} // namespace

QString RulesCellText(const JudgedSeries& Series, int Record)
{
    if (Record < 0 || Record >= Series.Count())
        return {};
    if (Series.Kind(Record) == vkText)
        return QStringLiteral("not a number");
    return QString::fromStdString(JudgedSeries::RuleNames(Series.Failed(Record)));
}

QString StatusText(const JudgedSeries& Series, const RunTally* Runs)
{
    QString failures;
    // The component's six rules, or the published rules that are judged.
    QcRuleSet shown = Series.Settings().Severities.Enabled();
    if (Series.Settings().Rules == Definitions::Component)
        shown = RuleSet::All().ToQcRules();
    for (const QcRule rule : shown)
        failures += QStringLiteral("%1%2 %3")
                        .arg(failures.isEmpty() ? QString() : QStringLiteral(", "), QString::fromLatin1(RuleName(rule)))
                        .arg(Runs ? static_cast<qulonglong>(Runs->FailedRuns(rule)) : static_cast<qulonglong>(Series.FailureCount(rule)));
    QString text = Runs ? QStringLiteral("Records: %1 | Runs: %2 | Failures by run: %3 | Rejected runs: %4 | Warned runs: %5")
                              .arg(Series.Count())
                              .arg(Runs->Runs)
                              .arg(failures)
                              .arg(Runs->Rejected)
                              .arg(Runs->Warned)
                        : QStringLiteral("Records: %1 | Failures: %2 | Rejects: %3 | Warnings: %4")
                              .arg(Series.Count())
                              .arg(failures)
                              .arg(Series.RejectCount())
                              .arg(Series.WarningCount());
    if (const int texts = static_cast<int>(Series.TextPoints().size()); texts > 0)
        text += QStringLiteral(" | Not a number: %1").arg(texts);
    return text;
}

QString RunCountsText(const RunTally& Counts)
{
    return QStringLiteral("Runs: %1 | Rejected runs: %2 | Warned runs: %3")
        .arg(Counts.Runs)
        .arg(Counts.Rejected)
        .arg(Counts.Warned);
}

void WriteResultsCsv(std::ostream& Out, const TDataSet& Data, const std::string& KeyField,
                     const std::string& ValueField, const JudgedSeries& Series)
{
    const int keyColumn = KeyField.empty() ? -1 : Data.FieldByName(KeyField).Index();
    const int valueColumn = Data.FieldByName(ValueField).Index();
    // westgard-judge's series form: the verdict, and the failed rules by name.
    Out << "key,value,verdict,rules\n";
    for (int row = 0; row < Data.RecordCount(); ++row) {
        Out << CsvField(keyColumn < 0 ? std::to_string(row + 1) : StoredText(Data.ValueAt(row, keyColumn))) << ','
            << CsvField(StoredText(Data.ValueAt(row, valueColumn))) << ',';
        const bool judged = row < Series.Count();
        Out << RunVerdictName(judged ? static_cast<RunVerdict>(Series.Worst(row)) : RunVerdict::Accept) << ','
            << CsvField(judged ? Series.Failed(row).ToString() : std::string()) << '\n';
    }
}

void ExportResultsCsv(const std::string& Path, const OutputGuard& Guard, const TDataSet& Data,
                      const std::string& KeyField, const std::string& ValueField, const JudgedSeries& Series)
{
    WriteWholeFile(Path, Guard, [&](QIODevice& Device) {
        DeviceStream out(Device);
        WriteResultsCsv(out, Data, KeyField, ValueField, Series);
        if (!out.flush())
            throw Exception("Cannot write '" + Path + "': " + Device.errorString().toStdString());
    });
}
