// westgard-judge: judges the records of a table or CSV file with the
// Westgard rules, writes the verdicts to stdout (or, whole, to the file of
// --output) and a summary to stderr.
// Exit status: 0 when no printed run (or record) is rejected, 1 when any is,
// 2 for bad usage or unusable input.
#include "CommandLine.h"
#include "ProgressLine.h"
#include "PublishedRuns.h"
#include "ReportWriter.h"

#include "core/ConnectionText.h"
#include "core/NumberText.h"
#include "core/OptionParser.h"
#include "files/WholeFile.h"
#include "rules/Baseline.h"
#include "rules/SeriesJudge.h"
#include "sources/InputError.h"
#include "sources/ReadAheadSource.h"
#include "sources/ValueSource.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// The published name of classic rule Number (1..6).
std::string_view ClassicName(int Number)
{
    return RuleName(RequireClassicRule(Number));
}

// The keys of the latest judged records, newest last, for the participants
// of a record's failures.
class RecentKeys {
public:
    explicit RecentKeys(std::size_t Capacity) : FKeys(Capacity) {}
    void Push(const Record& Row)
    {
        Key& key = FKeys[FNext];
        key.Item = Row.Key;
        key.Text = Row.KeyText;
        FNext = (FNext + 1) % FKeys.size();
        FCount = std::min(FCount + 1, FKeys.size());
    }
    // The record Distance judged records back (1: the one before); null
    // when it is no longer kept.
    const std::pair<const StoredItem*, const std::string*> Back(std::size_t Distance) const
    {
        if (Distance == 0 || Distance > FCount)
            return {nullptr, nullptr};
        const Key& key = FKeys[(FNext + FKeys.size() - Distance) % FKeys.size()];
        return {&key.Item, &key.Text};
    }

private:
    struct Key {
        StoredItem Item;
        std::string Text;
    };
    std::vector<Key> FKeys;
    std::size_t FNext = 0, FCount = 0;
};

// The component's definitions, record by record, as CheckRules judges them.
int JudgeComponentSeries(const JudgeOptions& Options, ReadAheadSource& Source, std::FILE* Out)
{
    // As in the review: 1-2s warns, the other five reject.
    const RuleSeverities severities = Options.Severities(RuleSeverities::FromSets(RuleSet::All().Set(1, false).ToQcRules(), {QcRule::Rule12s}));
    const QcRuleSet reject = severities.Rules(Severity::Reject), warn = severities.Rules(Severity::Warn);
    const RuleSet rejecting = RuleSet::FromQcRules(reject), warning = RuleSet::FromQcRules(warn);

    SeriesJudgeSettings settings;
    settings.RunSize = Options.RunSize;
    settings.EnabledRules = RuleSet::FromBits(static_cast<std::uint8_t>(rejecting.Bits() | warning.Bits()));
    settings.SkipEmpty = Options.SkipEmpty;

    // Under --baseline the records up to the last baseline value wait here
    // until the mean and SD are known; then every record streams.
    std::vector<Record> waiting;
    const Record* record = nullptr;
    if (Options.Baseline) {
        std::vector<double> values;
        while (static_cast<long long>(values.size()) < *Options.Baseline && (record = Source.Take())) {
            if (record->Value)
                values.push_back(*record->Value);
            waiting.push_back(*record);
        }
        if (static_cast<long long>(values.size()) < *Options.Baseline)
            throw EInputError(Source.Describe() + ": --baseline " + std::to_string(*Options.Baseline) + " needs that many values, there are only " +
                             std::to_string(values.size()));
        double mean = 0, sd = 0;
        try {
            const BaselineEstimate estimate = EstimateBaseline(values, Options.RunSize, RuleSet(), false);
            mean = static_cast<double>(estimate.Mean);
            sd = static_cast<double>(estimate.StandardDeviation);
        } catch (const std::invalid_argument&) {
            throw EInputError(Source.Describe() + ": --baseline " + std::to_string(*Options.Baseline) + ": the first " +
                             std::to_string(values.size()) + " values give no finite mean and SD");
        }
        settings.Mean = mean;
        settings.StandardDeviation = sd;
        std::fprintf(stderr, "baseline from the first %zu values: mean %s, SD %s\n", values.size(), NumberText(mean).c_str(), NumberText(sd).c_str());
    } else {
        settings.Mean = *Options.Mean;
        settings.StandardDeviation = *Options.Sd;
    }

    SeriesJudge judge(settings);
    const bool json = Options.Format == OutputFormat::JsonLines;
    ReportWriter writer(Out, json, json ? "" : "key,value,verdict,rules\n");
    RecentKeys recent(json ? static_cast<std::size_t>(std::clamp(Options.RunSize, 11, 1024)) : 1);
    ProgressLine progress;
    std::array<std::uint64_t, 64> verdicts{}; // records by the set of rules they failed
    std::uint64_t records = 0, skipped = 0, rejected = 0;
    auto judgeOne = [&](const Record& Row) {
        const RecordVerdict verdict = judge.Push(Row.Value);
        ++records;
        skipped += verdict.Skipped;
        ++verdicts[verdict.Failed.Bits()];
        const RunVerdict runVerdict = !(verdict.Failed & rejecting).Empty() ? RunVerdict::Reject
                                      : verdict.Any()                        ? RunVerdict::Warn
                                                                             : RunVerdict::Accept;
        rejected += runVerdict == RunVerdict::Reject;
        if (!Options.OnlyFailed || verdict.Any()) {
            if (!json) {
                writer.WriteSeriesRow(Row, verdict.Failed.ToQcRules(), runVerdict);
            } else {
                writer.Append("{\"key\":");
                writer.AppendJson(Row.Key, Row.KeyText);
                writer.Append(",\"value\":");
                writer.AppendJsonValue(Row);
                writer.Append(",\"verdict\":\"");
                writer.Append(RunVerdictName(runVerdict));
                writer.Append("\",\"rules\":");
                writer.AppendRules(verdict.Failed.ToQcRules());
                writer.Append(",\"participants\":{");
                bool first = true;
                for (const int rule : verdict.Failed.Numbers()) {
                    writer.Append(first ? "\"" : ",\"");
                    first = false;
                    writer.Append(ClassicName(rule));
                    writer.Append("\":[");
                    const std::size_t back = rule == 3 ? 1 : rule == 5 ? 4 : rule == 6 ? 10 : 0;
                    auto participant = [&](std::size_t Distance) {
                        const auto [item, text] = recent.Back(Distance);
                        if (item) {
                            writer.AppendJson(*item, *text);
                            writer.Append(",");
                        }
                    };
                    if (rule == 4)
                        participant(judge.OppositeDistance());
                    for (std::size_t distance = back; distance >= 1; --distance)
                        participant(distance);
                    writer.AppendJson(Row.Key, Row.KeyText);
                    writer.Append("]");
                }
                writer.Append("}}");
                writer.EndLine();
            }
        }
        if (json && !verdict.Skipped)
            recent.Push(Row);
        progress.Tick(records);
    };
    for (const Record& row : waiting)
        judgeOne(row);
    waiting = {};
    while ((record = Source.Take()))
        judgeOne(*record);
    progress.Erase();
    if (records == 0)
        throw EInputError(Source.Describe() + ": has no records");
    if (!writer.Finish())
        throw EInputError(std::string("cannot write the output: ") + std::strerror(errno));

    std::array<std::uint64_t, RuleSet::RuleCount + 1> failures{};
    for (unsigned bits = 1; bits < verdicts.size(); ++bits)
        for (int n = 1; n <= RuleSet::RuleCount; ++n)
            failures[static_cast<std::size_t>(n)] += RuleSet::FromBits(static_cast<std::uint8_t>(bits)).Contains(n) ? verdicts[bits] : 0;
    std::string perRule;
    for (int n = 1; n <= RuleSet::RuleCount; ++n) {
        perRule += (n > 1 ? ", " : "") + std::to_string(n) + " (" + std::string(ClassicName(n)) + ") ";
        perRule += settings.EnabledRules.Contains(n) ? std::to_string(failures[static_cast<std::size_t>(n)]) : std::string("off");
    }
    std::fprintf(stderr, "records judged: %llu (%llu with a failed rule)\n", static_cast<unsigned long long>(records - skipped),
                 static_cast<unsigned long long>(records - verdicts[0]));
    if (Options.SkipEmpty)
        std::fprintf(stderr, "empty values skipped: %llu\n", static_cast<unsigned long long>(skipped));
    std::fprintf(stderr, "failures per rule: %s\n", perRule.c_str());
    std::fprintf(stderr, "mean %s, SD %s, run size %d\n", NumberText(static_cast<double>(settings.Mean)).c_str(),
                 NumberText(static_cast<double>(settings.StandardDeviation)).c_str(), settings.RunSize);
    return rejected == 0 ? 0 : 1;
}

// The file of --output, written whole: never the file judged, the targets file
// or their journals, nor anything but a regular file of the format's ending.
struct OutputFile {
    WholeFile File;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> Stream{nullptr, std::fclose};

    explicit OutputFile(const JudgeOptions& Options) : File(*Options.Output, Guard(Options))
    {
        const int descriptor = ::dup(File.Descriptor());
        Stream.reset(descriptor < 0 ? nullptr : ::fdopen(descriptor, "w"));
        if (!Stream) {
            if (descriptor >= 0)
                ::close(descriptor);
            throw EInputError("cannot write " + *Options.Output + ": " + std::strerror(errno));
        }
    }
    // Puts the file in place of the target once every verdict is in it.
    void Finish(const std::string& Target)
    {
        if (std::fclose(Stream.release()) != 0)
            throw EInputError("cannot write " + Target + ": " + std::strerror(errno));
        File.Commit();
    }
    static OutputGuard Guard(const JudgeOptions& Options)
    {
        OutputGuard guard{{}, {Options.Format == OutputFormat::JsonLines ? ".jsonl" : ".csv"}};
        if (Options.File != "-")
            guard.Protected.push_back(Options.File);
        if (Options.Targets)
            guard.Protected.push_back(*Options.Targets);
        return guard;
    }
};

} // namespace

int main(int argc, char** argv)
{
    try {
        const JudgeOptions options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        if (options.Help) {
            std::fputs(UsageText, stdout);
            return 0;
        }
        if (HoldsPassword(options.File))
            throw EInputError("'" + WithoutPassword(options.File) + "' is a connection string, not a file: westgard-judge reads SQLite databases and CSV files");
        SourceRequest request;
        request.File = options.File;
        request.Table = options.Table;
        request.Field = options.Field;
        request.Order = options.Order;
        request.Run = options.Run;
        request.Level = options.Level;
        // Damage is refused on every run, never read as fewer records: the table is always checked first.
        request.Verify = true;
        std::optional<OutputFile> output;
        if (options.Output)
            output.emplace(options);
        std::FILE* out = output ? output->Stream.get() : stdout;
        int status = 0;
        if (options.Rules == Definitions::Component) {
            ReadAheadSource source(OpenValueSource(request));
            status = JudgeComponentSeries(options, source, out);
        } else {
            if (options.Run) {
                request.Time = options.Order; // the runs' time
                // A run's line names no value.
                request.ValueText = options.PerResult || options.Format == OutputFormat::JsonLines;
            }
            status = JudgePublishedRuns(options, request, out);
        }
        if (output)
            output->Finish(*options.Output);
        return status;
    } catch (const EUsageError& error) {
        std::fprintf(stderr, "westgard-judge: %s (see westgard-judge --help)\n", error.what());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "westgard-judge: %s\n", error.what());
    }
    return 2;
}
