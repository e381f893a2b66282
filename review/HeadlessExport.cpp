#include "HeadlessExport.h"

#include "ChartSeriesReader.h"
#include "CommandLine.h"
#include "CsvChartSeries.h"
#include "ExportFile.h"
#include "LevelSheet.h"
#include "ReviewDocument.h"
#include "ReviewResults.h"
#include "ReviewTable.h"
#include "RunJudgement.h"

#include "charts/DataSetSeries.h"
#include "charts/LeveyJenningsPicture.h"
#include "core/NumberText.h"
#include "core/SysUtils.h"
#include "forms/FieldText.h"
#include "sources/TargetsFile.h"
#include "sources/ValueSource.h"

#include <filesystem>
#include <optional>
#include <string>

namespace {

// "1 at 100 +- 3.1, 2 at 300 +- 7.2".
std::string LevelsText(const AppliedSettings& Applied)
{
    std::string text;
    for (std::size_t level = 0; level < Applied.Levels.size(); ++level)
        text += (level ? ", " : "") + Applied.Levels[level] + " at " + NumberText(static_cast<double>(Applied.LevelTargets[level].Mean))
                + " +- " + NumberText(static_cast<double>(Applied.LevelTargets[level].Sd));
    return text;
}

// "table 'Glucose', field 'Value'"; for a CSV file, which has no tables, "'qc.csv', field 'Value'".
std::string Origin(const JudgedSeries& Series, const QcChoice& Choice)
{
    return (Series.Table.empty() ? "'" + Choice.Table : "table '" + Choice.Table) + "', field '" + Choice.Field + "'";
}

// True for standard input and a file that is not an SQLite database; what is no regular file is
// left to the database reader to report.
bool ReadsAsCsv(const std::string& File)
{
    std::error_code error;
    return File == "-" || (std::filesystem::is_regular_file(File, error) && !OpenInput(File).Sqlite);
}

// Guard, also over the files the command line reads: a CSV file is as much
// the input as a database, and so is the targets file.
OutputGuard ReadFiles(OutputGuard Guard, const CommandLine& Options)
{
    if (Options.File != "-")
        Guard.Protected.push_back(Options.File);
    if (!Options.TargetsFile.empty())
        Guard.Protected.push_back(Options.TargetsFile);
    return Guard;
}

} // namespace

int ExportChartHeadless(const CommandLine& Options, std::ostream& Out, std::ostream& Errors)
{
    try {
        const ReviewSettings& settings = *Options.Settings;
        // A chart alone reads only the columns it draws, straight from the file, a CSV file's as they
        // stream by through the reader westgard-judge reads with; runs, levels and the results file
        // need the table open as a dataset, and so does standard input, which is read once.
        const bool csv = ReadsAsCsv(Options.File);
        const bool whole = !Options.ExportCsv.empty() || !settings.RunField.empty() || !settings.LevelField.empty()
                           || (csv && (Options.File == "-" || !Options.Table.empty()));
        std::optional<ReviewDocument> document;
        QcDatabase database;
        QcChoice choice;
        JudgedSeries series;
        bool streamed = false;
        if (!whole && csv) {
            std::string field;
            streamed = ReadCsvChartSeries(Options.File, Options.Field, series, field);
            if (streamed) {
                database.Path = std::filesystem::canonical(Options.File).string();
                choice = {std::filesystem::path(Options.File).filename().string(), field};
            } else {
                series = JudgedSeries(); // the file is read whole after all
            }
        }
        if (!streamed && (whole || csv)) {
            document.emplace(Options.File, Options.Table, Options.Field);
            for (const auto& [field, what] : {std::pair(settings.RunField, "runs"), std::pair(settings.LevelField, "levels")})
                if (!field.empty() && !document->Table().FindField(field))
                    throw Exception("Table '" + document->TableName() + "' in '" + document->FileName()
                                    + "' has no field '" + field + "' to name the " + what);
            database = document->Database();
            choice = {document->TableName(), document->FieldName()};
        } else if (!streamed) {
            database = InspectQcDatabase(Options.File);
            choice = ChooseQcField(database, Options.Table, Options.Field);
        }
        series.Name = series.Field = choice.Field;
        series.File = database.Path;
        series.Table = csv ? std::string() : choice.Table; // a CSV file has none
        int labelIndex = -1;
        if (document) {
            const TDataSet& data = document->Table();
            labelIndex = document->LabelField().empty() ? -1 : data.FieldByName(document->LabelField()).Index();
            LoadSeries(series, data, data.FieldByName(document->FieldName()).Index(), labelIndex);
        } else if (!streamed) {
            ReadChartSeries(database.Path, *database.Find(choice.Table), choice.Field, series);
        }
        // The severities follow the number of levels, as in the window; the baseline leaves out what they reject.
        ReviewSettings used = settings;
        if (!Options.TargetsFile.empty()) {
            used.Targets = ReadTargetsFile(Options.TargetsFile);
            used.TargetsFile = Options.TargetsFile;
        }
        JudgementSettings judgement = Options.Judgement;
        if (!settings.LevelField.empty()) {
            if (judgement.Rules == Definitions::Component)
                throw Exception("--level: the component definitions judge one series; leave it out or use --definitions published");
            judgement = Options.JudgementFor(static_cast<int>(OrderedLevels(document->KeysOf(settings.LevelField)).size()));
            used.Severities = judgement.Severities;
        }
        const AppliedSettings applied = document ? ResolveSettings(*document, used) : ResolveSettings(series, used);
        const std::vector<std::string> runKeys = document ? document->KeysOf(settings.RunField) : std::vector<std::string>();
        RunTally runs;
        // Each level judged across the levels of its runs, then drawn on its own against its own targets.
        if (applied.ShownLevel >= 0)
            runs = JudgeAsPublished(series, applied.Targets(), judgement, runKeys, applied.LevelOf, applied.LevelTargets);
        else
            // The picture draws no failure's participants, and the results file names none.
            runs = JudgeReviewSeries(series, applied.Targets(), judgement, used, runKeys, applied, ParticipantNaming::Skipped);

        FieldText text;
        // The x label of a record: its date, or its number in the table.
        const auto labelOf = [&](int Record) {
            if (labelIndex < 0)
                return QString::number(Record + 1);
            const TField& label = document->Table().Fields(labelIndex);
            return text.Display(label.DataType(), document->Table().ValueAt(Record, labelIndex));
        };
        LeveyJenningsPicture picture(series);
        if (labelIndex >= 0 && series.Axis == TXAxis::Record)
            picture.SetLabels(labelOf);
        QStringList notes;
        if (!settings.RunField.empty())
            notes << RunCountsText(runs);
        std::optional<LevelSheet> sheet;
        if (applied.ShownLevel >= 0)
            sheet.emplace(series, applied, runKeys, labelOf, notes);
        if (!Options.ExportChart.empty()) {
            WriteWholeFile(Options.ExportChart, ReadFiles(ChartExportGuard(database.Path), Options), [&](QIODevice& Device) {
                const TChartFormat format = LeveyJenningsPicture::FormatOf(Options.ExportChart);
                if (sheet)
                    sheet->Write(Device, format, Options.Size);
                else
                    picture.Write(Device, format, Options.Size);
            });
            Out << "Wrote " << Options.ExportChart << " (" << Options.Size.width() << "x" << Options.Size.height()
                << ") for " << Origin(series, choice) << "\n";
        }
        if (!Options.ExportCsv.empty()) {
            ExportResultsCsv(Options.ExportCsv, ReadFiles(ResultsExportGuard(database.Path), Options), document->Table(), document->KeyField(),
                             document->FieldName(), series);
            Out << "Wrote " << Options.ExportCsv << " for " << Origin(series, choice) << "\n";
        }
        Out << "Mean " << NumberText(static_cast<double>(applied.Mean)) << ", SD " << NumberText(static_cast<double>(applied.StandardDeviation));
        if (!used.Targets.empty())
            Out << " " << applied.Source;
        else if (applied.Baseline)
            Out << " from the first " << applied.Baseline->Used.size() + applied.Baseline->LeftOut.size()
                << " values, " << applied.Baseline->LeftOut.size() << " left out";
        // Records judged in runs are counted by run, as westgard-judge counts them.
        const bool inRuns = !settings.RunField.empty() && settings.RuleDefinitions == Definitions::Published;
        Out << "\n" << JudgedWith(used) << "\n" << StatusText(series, inRuns ? &runs : nullptr).toStdString() << "\n";
        if (applied.ShownLevel >= 0)
            Out << "Levels: " << LevelsText(applied) << "; the chart shows each level\n";
        return 0;
    } catch (const std::exception& e) {
        Errors << "westgard-review: " << e.what() << "\n";
        return 2;
    }
}
