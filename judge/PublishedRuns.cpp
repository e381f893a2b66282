#include "PublishedRuns.h"

#include "ProgressLine.h"
#include "ReportWriter.h"

#include "core/DateTimeText.h"
#include "core/NumberText.h"
#include "rules/Baseline.h"
#include "rules/RunEngine.h"
#include "sources/CsvReader.h"
#include "sources/InputError.h"
#include "sources/ReadAheadSource.h"
#include "sources/TargetsFile.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// A == B, inline: run and level names are short, and a call of memcmp for
// each record costs more than the comparison.
inline bool SameText(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (std::size_t i = 0; i < A.size(); ++i)
        if (A[i] != B[i])
            return false;
    return true;
}

// A < B for texts of one length, inline as SameText.
inline bool TextBefore(std::string_view A, std::string_view B)
{
    for (std::size_t i = 0; i < A.size(); ++i)
        if (A[i] != B[i])
            return static_cast<unsigned char>(A[i]) < static_cast<unsigned char>(B[i]);
    return false;
}

// A control level: its name as read, its number when it is one, its target.
using Level = NamedTarget;

// The levels in level order (numerically when all are numbers, else as
// text), each found by its text.
class LevelTable {
public:
    // Levels, sorted into level order.
    void Set(std::vector<Level> Levels)
    {
        const bool numeric = std::all_of(Levels.begin(), Levels.end(), [](const Level& level) { return level.Number.has_value(); });
        std::stable_sort(Levels.begin(), Levels.end(),
                         [numeric](const Level& a, const Level& b) { return numeric ? *a.Number < *b.Number : a.Text < b.Text; });
        FLevels.clear();
        FTargets.clear();
        FRanks.clear();
        FRecent.clear();
        for (Level& level : Levels)
            Append(std::move(level));
    }
    // A level after the others.
    std::uint32_t Append(Level New)
    {
        const auto rank = static_cast<std::uint32_t>(FLevels.size());
        FRanks.emplace(New.Text, rank);
        FTargets.push_back(New.Target);
        FLevels.push_back(std::move(New));
        return rank;
    }
    // The rank of the level named Text: the same text, or the same number.
    std::optional<std::uint32_t> Find(std::string_view Text)
    {
        for (const auto& [text, rank] : FRecent)
            if (SameText(text, Text))
                return rank;
        if (const auto found = FRanks.find(std::string(Text)); found != FRanks.end()) {
            if (FRecent.size() < 8)
                FRecent.emplace_back(Text, found->second);
            return found->second;
        }
        if (const std::optional<double> number = ParseFiniteDouble(Text))
            for (std::uint32_t rank = 0; rank < FLevels.size(); ++rank)
                if (FLevels[rank].Number == number) {
                    FRanks.emplace(std::string(Text), rank);
                    return rank;
                }
        return std::nullopt;
    }
    std::size_t Size() const { return FLevels.size(); }
    const Level& operator[](std::size_t Rank) const { return FLevels[Rank]; }
    const std::vector<LevelTarget>& Targets() const { return FTargets; }
    // The texts found first, with their ranks: most files have no others.
    const std::vector<std::pair<std::string, std::uint32_t>>& Recent() const { return FRecent; }

private:
    std::vector<Level> FLevels;
    std::vector<LevelTarget> FTargets;
    std::unordered_map<std::string, std::uint32_t> FRanks;
    std::vector<std::pair<std::string, std::uint32_t>> FRecent; // the first texts found, looked at before FRanks
};

// Thrown by a streaming read when a run's records turn out to be apart, or
// the runs out of order: the input is then read whole.
struct RunsApart {};

// Where a run goes in run order: by its time (--order), a number or a date;
// without a time by its name, a number, a date or text. Kinds sort in that order.
struct RunKey {
    enum class Kind : std::uint8_t { Number, Date, Text };
    Kind Type = Kind::Text;
    double Number = 0;
    std::string Text; // a date as ReadDateTime gives it, or the name
    bool operator==(const RunKey& Other) const
    {
        return Type == Other.Type && (Type == Kind::Number ? Number == Other.Number : Text == Other.Text);
    }
    bool operator<(const RunKey& Other) const
    {
        if (Type != Other.Type)
            return Type < Other.Type;
        return Type == Kind::Number ? Number < Other.Number : Text < Other.Text;
    }
};

// Digits without a leading zero, few enough for a double: such names sort as
// numbers by their length, then as text.
inline bool PlainDigits(std::string_view Text)
{
    if (Text.empty() || Text.size() > 15 || (Text[0] == '0' && Text.size() > 1))
        return false;
    for (const char c : Text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A number or a date; std::nullopt for other text.
std::optional<RunKey> TimeKey(std::string_view Text)
{
    if (const std::optional<double> number = ParseFiniteDouble(Text))
        return RunKey{RunKey::Kind::Number, *number, {}};
    if (std::optional<std::string> date = ReadDateTime(Text))
        return RunKey{RunKey::Kind::Date, 0, std::move(*date)};
    return std::nullopt;
}

RunKey NameKey(std::string_view Name)
{
    // Most run names are whole numbers or dates: digits alone are read here.
    if (!Name.empty() && Name.size() < 16 && std::all_of(Name.begin(), Name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        double number = 0;
        for (const char c : Name)
            number = number * 10 + (c - '0');
        return RunKey{RunKey::Kind::Number, number, {}};
    }
    if (std::optional<RunKey> key = TimeKey(Name))
        return std::move(*key);
    return RunKey{RunKey::Kind::Text, 0, std::string(Name)};
}

// Where the verdicts' lines go while a streaming read may still find runs
// apart: the output itself when it is a regular file (cut back to where it
// started when the input is read again) or /dev/null (which keeps nothing to
// take back), else an unnamed temporary file, handed to the output once the read
// is whole.
class OutputSpool {
public:
    explicit OutputSpool(std::FILE* Target) : FTarget(Target)
    {
        struct stat status {}, null {};
        if (::fstat(::fileno(FTarget), &status) == 0 && S_ISCHR(status.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
            status.st_rdev == null.st_rdev) {
            FFile = FTarget;
            FStart = -1;
            return;
        }
        if (S_ISREG(status.st_mode)) {
            std::fflush(FTarget);
            FStart = ::lseek(::fileno(FTarget), 0, SEEK_CUR);
            if (FStart >= 0) {
                FFile = FTarget;
                return;
            }
        }
        FFile = std::tmpfile();
        if (!FFile)
            throw EInputError(std::string("cannot make a temporary file for the output: ") + std::strerror(errno));
    }
    ~OutputSpool()
    {
        if (FFile != FTarget)
            std::fclose(FFile);
    }
    OutputSpool(const OutputSpool&) = delete;
    OutputSpool& operator=(const OutputSpool&) = delete;
    std::FILE* File() const { return FFile; }
    // Takes back what was written.
    void Discard()
    {
        if (FFile != FTarget || FStart < 0)
            return;
        if (std::fflush(FTarget) != 0 || ::ftruncate(::fileno(FTarget), FStart) != 0 || ::lseek(::fileno(FTarget), FStart, SEEK_SET) < 0)
            Failed();
    }
    // Hands what was written to the output.
    void Deliver()
    {
        if (FFile == FTarget)
            return;
        if (std::fflush(FFile) != 0 || std::fflush(FTarget) != 0)
            Failed();
        const int from = ::fileno(FFile);
        const off_t size = ::lseek(from, 0, SEEK_END);
        off_t at = 0;
        while (at < size) {
            const ssize_t sent = ::sendfile(::fileno(FTarget), from, &at, static_cast<std::size_t>(size - at));
            if (sent > 0 || (sent < 0 && errno == EINTR))
                continue;
            if (sent < 0 && (errno == EINVAL || errno == ENOSYS))
                return Copy(from, at, size);
            Failed();
        }
    }

private:
    void Copy(int From, off_t At, off_t Size)
    {
        std::vector<char> block(1 << 16);
        while (At < Size) {
            const ssize_t count = ::pread(From, block.data(), block.size(), At);
            if (count <= 0 || std::fwrite(block.data(), 1, static_cast<std::size_t>(count), FTarget) != static_cast<std::size_t>(count))
                Failed();
            At += count;
        }
        if (std::fflush(FTarget) != 0)
            Failed();
    }
    [[noreturn]] static void Failed() { throw EInputError(std::string("cannot write the output: ") + std::strerror(errno)); }
    std::FILE* FTarget; // where the verdicts go in the end
    std::FILE* FFile = nullptr;
    off_t FStart = 0; // where FTarget stood, when it is the spool; -1 for /dev/null
};

// How the records reach the runs: as they stream (a run's records one after
// another, the runs in run order), or all of them first, grouped and sorted.
enum class ReadMode { Stream, Whole };

// A key kept for the participants of later runs.
struct KeptKey {
    std::uint64_t Id = UINT64_MAX;
    StoredItem Key;
    std::string Text;
};

// One record of the run being gathered: a copy of the source's record in
// run mode (the source's is gone once the next is read); in the series form,
// where a record is judged as soon as it is read, the source's own.
struct RunRow {
    Record Copy;
    const Record* Source = nullptr; // the source's record, or null when Copy holds it
    std::uint64_t Id = 0;
    std::uint32_t Rank = 0;

    const Record& Row() const { return Source ? *Source : Copy; }
};

class PublishedRuns {
public:
    PublishedRuns(const JudgeOptions& Options, ReadAheadSource& Source, ReadMode Mode, std::FILE* Output, OutputSpool* Spool)
        : FOptions(Options), FSource(Source), FMode(Mode), FOutput(Output), FSpool(Spool), FLeveled(Options.Level.has_value()),
          FLean(Options.Run && !Options.PerResult && Options.Format == OutputFormat::Csv)
    {
    }
    int Judge();

private:
    bool SeriesForm() const { return !FOptions.Run; }
    bool Timed() const { return !SeriesForm() && FOptions.Order.has_value(); }
    // A record as it is read: on to Feed, through the checks of a streaming read.
    void Stream(const Record& Row);
    // Reads every record, then feeds them run by run in run order.
    std::uint64_t ReadWhole();
    // A record in run order: held until the targets are known, then taken.
    // SameRun, when known, tells whether it belongs to the run before.
    void Feed(const Record& Row, std::optional<bool> SameRun = std::nullopt);
    // The key of the run Row starts; EInputError for a time that is neither a number nor a date.
    RunKey KeyOf(const Record& Row);
    // EInputError unless Row's time is that of its run, whose first record
    // (FirstKey) gave FirstTime, read as Key.
    void CheckTime(const Record& Row, const std::string& FirstTime, const StoredItem& FirstKey, const std::string& FirstKeyText, const RunKey& Key);
    // Whether the levels and targets are known, so that runs can be judged.
    bool Ready() const { return FEngine.has_value(); }
    void Hold(const Record& Row);
    void Start(std::vector<Level> Levels, const std::string& Source);
    void Take(const Record& Row, std::optional<bool> SameRun = std::nullopt);
    // The series form in CSV: the record judged as a run of its own, at once.
    void JudgeRecord(const Record& Row);
    // The rank of the level of Row, which has a value; adds a level under
    // --mean/--sd, EInputError when none can be added.
    std::uint32_t Rank(const Record& Row)
    {
        if (!FLeveled)
            return 0;
        for (const auto& [text, rank] : FLevels.Recent())
            if (SameText(text, Row.LevelText))
                return rank;
        return FindRank(Row);
    }
    std::uint32_t FindRank(const Record& Row);
    void FinishRun();
    // Counts a judged run of Results results.
    void Tally(const RunJudgement& Judgement, std::size_t Results);
    // Keeps the lines just written under --last; counts a printed reject otherwise.
    void Printed(RunVerdict Verdict)
    {
        if (FOptions.Last)
            return KeepLast(Verdict);
        FPrintedRejects += Verdict == RunVerdict::Reject;
    }
    void KeepLast(RunVerdict Verdict);
    void WriteRun(const RunJudgement& Judgement);
    void WriteKey(std::uint64_t Id);
    void Remember();
    std::string Where(const Record& Row) const;
    // "record \"12\"": Where without the source.
    std::string RecordName(const StoredItem& Key, const std::string& KeyText) const;
    std::string RecordName(const Record& Row) const { return RecordName(Row.Key, Row.KeyText); }
    [[noreturn]] void NoRun(const Record& Row) const;
    void WriteEmptyRun();

    const JudgeOptions& FOptions;
    ReadAheadSource& FSource;
    ReadMode FMode;
    std::FILE* FOutput;
    OutputSpool* FSpool; // FOutput's spool, when it has one
    const bool FLeveled; // a level column is read
    const bool FLean;

    // A streaming read: the current run's name (until the runs are judged,
    // FRunName then), its first record and key, and the names of the runs
    // that share that key.
    std::string FStreamRun;
    Record FStreamFirst;
    RunKey FStreamKey;
    bool FStreamKeyKnown = false; // FStreamKey is that of FStreamRun
    bool FStreamStarted = false;
    std::unordered_set<std::string> FSameKey;
    std::optional<RunKey::Kind> FTimeKind; // of the first time, when times are read
    std::string FTimeKindWhere;
    LevelTable FLevels;
    std::optional<RunEngine> FEngine;
    RuleSeverities FSeverities;
    std::string FTargetsSource; // how the targets were found, for the summary

    // Before the targets are known: the records held, and what they show.
    std::vector<Record> FHeld;
    std::map<std::string, std::vector<double>> FBaselineValues; // each level's first results
    std::string FFirstRun;
    bool FFirstRunSeen = false;

    std::vector<RunRow> FRun; // the current run's records, when its lines need them; capacity reused
    std::size_t FRunSize = 0;  // the current run's records
    std::string FRunName;      // the current run's name
    // A run's line names only the run: its results go straight to FResults, no record is kept.
    bool Lean() const { return FLean; }
    std::vector<QcResult> FResults;
    std::uint64_t FNextId = 0;
    // Per level, the keys of its latest results, for participants of later runs (JSON only):
    // the look-back rules reach at most 11 results back in a level.
    struct KeptKeys {
        std::array<KeptKey, 12> Keys;
        std::size_t Next = 0;
    };
    std::vector<KeptKeys> FKept;

    ReportWriter* FWriter = nullptr; // where the runs' lines go
    std::deque<std::pair<std::string, RunVerdict>> FLast; // under --last: the latest runs' lines
    RunTally FTally; // the runs judged, their verdicts and each rule's failed runs
    std::uint64_t FPrintedRejects = 0, FEmptyRuns = 0;
    ProgressLine FProgress;
};

std::string PublishedRuns::RecordName(const StoredItem& Key, const std::string& KeyText) const
{
    const std::string key = Key.Type == StoredItem::Kind::Integer ? std::to_string(Key.Integer)
                            : Key.Type == StoredItem::Kind::Real  ? NumberText(Key.Real)
                                                                  : KeyText;
    return "record " + Quoted(key);
}

std::string PublishedRuns::Where(const Record& Row) const
{
    return FSource.Describe() + ", " + RecordName(Row);
}

[[noreturn]] void PublishedRuns::NoRun(const Record& Row) const
{
    throw EInputError(Where(Row) + ": field " + Quoted(*FOptions.Run) + " is empty: every result needs its run");
}

RunKey PublishedRuns::KeyOf(const Record& Row)
{
    if (!Timed())
        return NameKey(Row.RunText);
    if (Row.TimeText.empty())
        throw EInputError(Where(Row) + ": run " + Quoted(std::string(Row.RunText)) + " has no time in field " + Quoted(*FOptions.Order));
    std::optional<RunKey> key = TimeKey(Row.TimeText);
    if (!key)
        throw EInputError(Where(Row) + ": field " + Quoted(*FOptions.Order) + " holds " + Quoted(Row.TimeText) +
                         ", which is neither a date and time nor a number");
    if (!FTimeKind) {
        FTimeKind = key->Type;
        FTimeKindWhere = RecordName(Row);
    } else if (*FTimeKind != key->Type) {
        const auto kind = [](RunKey::Kind Kind) { return Kind == RunKey::Kind::Number ? "a number" : "a date"; };
        throw EInputError(Where(Row) + ": field " + Quoted(*FOptions.Order) + " holds " + kind(key->Type) + ", " + Quoted(Row.TimeText) +
                         ", where " + FTimeKindWhere + " holds " + kind(*FTimeKind));
    }
    return std::move(*key);
}

void PublishedRuns::CheckTime(const Record& Row, const std::string& FirstTime, const StoredItem& FirstKey, const std::string& FirstKeyText,
                              const RunKey& Key)
{
    if (Row.TimeText == FirstTime)
        return;
    const std::optional<RunKey> key = Row.TimeText.empty() ? std::nullopt : TimeKey(Row.TimeText);
    if (!Row.TimeText.empty() && !key)
        throw EInputError(Where(Row) + ": field " + Quoted(*FOptions.Order) + " holds " + Quoted(Row.TimeText) +
                         ", which is neither a date and time nor a number");
    if (!key || !(*key == Key))
        throw EInputError(FSource.Describe() + ": run " + Quoted(std::string(Row.RunText)) + " has two times: " + Quoted(FirstTime) + " at " +
                         RecordName(FirstKey, FirstKeyText) + " and " + Quoted(Row.TimeText) + " at " + RecordName(Row));
}

void PublishedRuns::Stream(const Record& Row)
{
    if (SeriesForm())
        return Feed(Row);
    if (Row.RunText.empty()) {
        if (Row.Value)
            NoRun(Row);
        return; // neither a run nor a result
    }
    // The run before: once the runs are judged, the one being judged.
    const std::string& previous = Ready() ? FRunName : FStreamRun;
    if (FStreamStarted && SameText(Row.RunText, previous)) {
        if (Timed())
            CheckTime(Row, FStreamFirst.TimeText, FStreamFirst.Key, FStreamFirst.KeyText, FStreamKey);
        return Feed(Row, true);
    }
    // A new run: it must come after the one before in run order, and be no
    // run seen before. Of the runs that share one key, the names are kept.
    if (!Timed() && FStreamStarted && PlainDigits(Row.RunText) && PlainDigits(previous)) {
        // The common names, whole numbers, compared without their keys.
        if (Row.RunText.size() < previous.size() || (Row.RunText.size() == previous.size() && TextBefore(Row.RunText, previous)))
            throw RunsApart{};
        if (!FSameKey.empty())
            FSameKey.clear();
        FStreamKeyKnown = false;
        if (!Ready())
            FStreamRun = Row.RunText;
        return Feed(Row, false);
    }
    RunKey key = KeyOf(Row);
    if (FStreamStarted) {
        if (!FStreamKeyKnown)
            FStreamKey = NameKey(previous);
        if (key < FStreamKey)
            throw RunsApart{};
        if (key == FStreamKey) {
            if (FSameKey.empty())
                FSameKey.insert(previous);
            if (!FSameKey.emplace(Row.RunText).second)
                throw RunsApart{};
        } else if (!FSameKey.empty()) {
            FSameKey.clear();
        }
    }
    FStreamStarted = true;
    if (!Ready())
        FStreamRun = Row.RunText;
    FStreamKey = std::move(key);
    FStreamKeyKnown = true;
    if (Timed())
        FStreamFirst = Row;
    Feed(Row, false);
}

std::uint64_t PublishedRuns::ReadWhole()
{
    // What is kept of a record: its run and level by number, its texts in one pool.
    struct Held {
        StoredItem Key, Stored;
        std::optional<double> Value;
        std::uint32_t Run = 0, Level = 0;
        std::uint32_t KeyLength = 0, StoredLength = 0;
        std::size_t Text = 0; // where its KeyText, then its StoredText, start in texts
    };
    struct Run {
        const std::string* Name = nullptr; // the key of runOf
        std::size_t First = 0;             // its first record
        std::size_t Records = 0;           // how many; then where they start in run order
    };
    // With --order: each run's time as its first record gives it, and its key.
    struct Time {
        std::string Text;
        RunKey Key;
    };
    std::vector<Held> held;
    std::string texts;
    std::vector<Run> runs;
    std::vector<Time> times;
    std::unordered_map<std::string, std::uint32_t> runOf;
    std::vector<std::string> levels;
    std::uint64_t count = 0;
    while (const Record* row = FSource.Take()) {
        ++count;
        if (row->RunText.empty()) {
            if (row->Value)
                NoRun(*row);
            continue;
        }
        const auto [found, added] = runOf.try_emplace(std::string(row->RunText), static_cast<std::uint32_t>(runs.size()));
        if (added) {
            runs.push_back({&found->first, held.size(), 0});
            if (Timed())
                times.push_back({row->TimeText, KeyOf(*row)});
        } else if (Timed()) {
            const Held& first = held[runs[found->second].First];
            CheckTime(*row, times[found->second].Text, first.Key, texts.substr(first.Text, first.KeyLength), times[found->second].Key);
        }
        ++runs[found->second].Records;
        Held& kept = held.emplace_back();
        kept.Key = row->Key;
        kept.Stored = row->Stored;
        kept.Value = row->Value;
        kept.Run = found->second;
        const auto level = std::find(levels.begin(), levels.end(), row->LevelText);
        kept.Level = static_cast<std::uint32_t>(level - levels.begin());
        if (level == levels.end())
            levels.emplace_back(row->LevelText);
        kept.Text = texts.size();
        kept.KeyLength = static_cast<std::uint32_t>(row->KeyText.size());
        kept.StoredLength = static_cast<std::uint32_t>(row->StoredText.size());
        texts += row->KeyText;
        texts += row->StoredText;
    }
    // The runs in run order, and where each one's records go in it.
    std::vector<std::uint32_t> order(runs.size());
    std::iota(order.begin(), order.end(), 0);
    if (Timed())
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t A, std::uint32_t B) { return times[A].Key < times[B].Key; });
    std::size_t start = 0;
    for (const std::uint32_t run : order)
        start += std::exchange(runs[run].Records, start);
    std::vector<std::uint32_t> sequence(held.size());
    for (std::uint32_t i = 0; i < held.size(); ++i)
        sequence[runs[held[i].Run].Records++] = i;
    Record row;
    for (const std::uint32_t i : sequence) {
        const Held& kept = held[i];
        row.Key = kept.Key;
        row.Stored = kept.Stored;
        row.Value = kept.Value;
        row.RunText = *runs[kept.Run].Name;
        row.LevelText = levels[kept.Level];
        row.KeyText.assign(texts, kept.Text, kept.KeyLength);
        row.StoredText.assign(texts, kept.Text + kept.KeyLength, kept.StoredLength);
        Feed(row);
    }
    return count;
}

void PublishedRuns::Feed(const Record& Row, std::optional<bool> SameRun)
{
    if (Ready())
        return Take(Row, SameRun);
    Hold(Row);
    if (Ready()) {
        for (const Record& held : FHeld)
            Take(held);
        FHeld = {};
    }
}

void PublishedRuns::Start(std::vector<Level> Levels, const std::string& Source)
{
    FLevels.Set(std::move(Levels));
    FTargetsSource = Source;
    FSeverities = FOptions.Severities(RuleSeverities::PublishedDefaults(static_cast<int>(std::max<std::size_t>(FLevels.Size(), 1))));
    // Participants are printed in JSON Lines, and per result as the rules each result took part in.
    const bool named = FOptions.Format == OutputFormat::JsonLines || FOptions.PerResult;
    FEngine.emplace(FSeverities, named ? ParticipantNaming::Named : ParticipantNaming::Skipped);
}

void PublishedRuns::Hold(const Record& Row)
{
    FHeld.push_back(Row);
    if (!FOptions.Targets && !FOptions.Baseline) {
        // --mean/--sd: the levels are those of the first run.
        const bool nextRun = FFirstRunSeen && (SeriesForm() || Row.RunText != FFirstRun);
        if (!FFirstRunSeen) {
            FFirstRunSeen = true;
            FFirstRun = Row.RunText;
        }
        if (!nextRun)
            return;
        std::vector<Level> levels;
        for (std::size_t i = 0; i + 1 < FHeld.size(); ++i)
            if (FHeld[i].Value && std::none_of(levels.begin(), levels.end(), [&](const Level& l) { return l.Text == FHeld[i].LevelText; }))
                levels.push_back({std::string(FHeld[i].LevelText), ParseFiniteDouble(FHeld[i].LevelText), {*FOptions.Mean, *FOptions.Sd}});
        Start(std::move(levels), "--mean/--sd, every level");
        return;
    }
    // --baseline: each level's first N results.
    if (Row.Value) {
        std::vector<double>& values = FBaselineValues[std::string(Row.LevelText)];
        if (static_cast<long long>(values.size()) < *FOptions.Baseline)
            values.push_back(*Row.Value);
    }
    for (const auto& [level, values] : FBaselineValues)
        if (static_cast<long long>(values.size()) < *FOptions.Baseline)
            return;
    std::vector<Level> levels;
    for (const auto& [text, values] : FBaselineValues) {
        Level level{text, ParseFiniteDouble(text), {}};
        try {
            const BaselineEstimate estimate = EstimateBaseline(values, 20, RuleSet(), false);
            level.Target = {static_cast<double>(estimate.Mean), static_cast<double>(estimate.StandardDeviation)};
        } catch (const std::invalid_argument&) {
            throw EInputError(FSource.Describe() + ": --baseline " + std::to_string(*FOptions.Baseline) + ": the first " +
                             std::to_string(values.size()) + " results" + (FOptions.Level ? " of level " + Quoted(text) : std::string()) +
                             " give no finite mean and SD");
        }
        if (!(level.Target.Sd > 0))
            throw EInputError(FSource.Describe() + ": --baseline " + std::to_string(*FOptions.Baseline) + ": the first results" +
                             (FOptions.Level ? " of level " + Quoted(text) : std::string()) + " are all alike: their SD is 0");
        levels.push_back(std::move(level));
    }
    Start(std::move(levels), "baseline of each level's first " + std::to_string(*FOptions.Baseline) + " results");
}

std::uint32_t PublishedRuns::FindRank(const Record& Row)
{
    if (const std::optional<std::uint32_t> rank = FLevels.Find(Row.LevelText))
        return *rank;
    if (FOptions.Targets)
        throw EInputError(Where(Row) + ": level " + Quoted(std::string(Row.LevelText)) + " has no target in " + *FOptions.Targets);
    if (FOptions.Baseline)
        throw EInputError(Where(Row) + ": level " + Quoted(std::string(Row.LevelText)) +
                         " first appears after the baseline of the others; give the targets with --targets");
    return FLevels.Append({std::string(Row.LevelText), ParseFiniteDouble(Row.LevelText), {*FOptions.Mean, *FOptions.Sd}});
}

void PublishedRuns::JudgeRecord(const Record& Row)
{
    const QcResult result{Row.Value && FOptions.Level ? Rank(Row) : 0, Row.Value.value_or(0), FNextId++};
    const std::size_t results = Row.Value ? 1 : 0;
    const RunJudgement& judgement = FEngine->Judge({&result, results}, FLevels.Targets());
    Tally(judgement, results);
    if (!FOptions.OnlyFailed || judgement.Verdict != RunVerdict::Accept) {
        FWriter->WriteSeriesRow(Row, judgement.Failed, judgement.Verdict);
        Printed(judgement.Verdict);
    }
    FProgress.Tick(FTally.Runs);
}

void PublishedRuns::Take(const Record& Row, std::optional<bool> SameRun)
{
    if (SeriesForm() && !FWriter->JsonLines())
        return JudgeRecord(Row);
    if (!SeriesForm()) {
        if (FRunSize > 0 && !(SameRun ? *SameRun : SameText(Row.RunText, FRunName)))
            FinishRun();
        if (Row.Value && Row.RunText.empty())
            NoRun(Row);
        if (FRunSize == 0)
            FRunName = Row.RunText;
    }
    if (Lean()) {
        ++FRunSize;
        if (Row.Value)
            FResults.push_back({Rank(Row), *Row.Value, FNextId});
        ++FNextId;
        return;
    }
    if (FRunSize == FRun.size())
        FRun.emplace_back();
    RunRow& row = FRun[FRunSize++];
    if (SeriesForm()) {
        row.Source = &Row;
    } else {
        row.Copy = Row;
        row.Source = nullptr;
    }
    row.Id = FNextId++;
    if (Row.Value)
        row.Rank = Rank(Row);
    if (SeriesForm())
        FinishRun();
}

void PublishedRuns::FinishRun()
{
    if (!Lean())
        for (std::size_t i = 0; i < FRunSize; ++i)
            if (FRun[i].Row().Value)
                FResults.push_back({FRun[i].Rank, *FRun[i].Row().Value, FRun[i].Id});
    if (!SeriesForm() && FResults.empty()) {
        // A run without a result is no run: listed as empty, not judged.
        ++FEmptyRuns;
        if (!FOptions.OnlyFailed) {
            WriteEmptyRun();
            Printed(RunVerdict::Accept);
        }
        FRunSize = 0;
        FResults.clear();
        return;
    }
    const RunJudgement& judgement = FEngine->Judge(FResults, FLevels.Targets());
    Tally(judgement, FResults.size());
    if (!FOptions.OnlyFailed || judgement.Verdict != RunVerdict::Accept) {
        WriteRun(judgement);
        Printed(judgement.Verdict);
    }
    if (FWriter->JsonLines())
        Remember();
    FProgress.Tick(FTally.Runs);
    FRunSize = 0;
    FResults.clear();
}

void PublishedRuns::Tally(const RunJudgement& Judgement, std::size_t Results)
{
    FTally.Add(Judgement, Results);
}

void PublishedRuns::KeepLast(RunVerdict Verdict)
{
    FLast.emplace_back(FWriter->TakeText(), Verdict);
    if (FLast.size() > static_cast<std::size_t>(*FOptions.Last))
        FLast.pop_front();
}

void PublishedRuns::Remember()
{
    if (FKept.size() < FLevels.Size())
        FKept.resize(FLevels.Size());
    for (std::size_t i = 0; i < FRunSize; ++i) {
        const RunRow& row = FRun[i];
        if (!row.Row().Value)
            continue;
        KeptKeys& level = FKept[row.Rank];
        KeptKey& kept = level.Keys[level.Next];
        level.Next = (level.Next + 1) % level.Keys.size();
        kept.Id = row.Id;
        kept.Key = row.Row().Key;
        kept.Text = row.Row().KeyText;
    }
}

void PublishedRuns::WriteKey(std::uint64_t Id)
{
    const std::uint64_t first = FRun.front().Id;
    if (Id >= first && Id - first < FRunSize) {
        const Record& row = FRun[Id - first].Row();
        return FWriter->AppendJson(row.Key, row.KeyText);
    }
    for (const KeptKeys& level : FKept)
        for (const KeptKey& kept : level.Keys)
            if (kept.Id == Id)
                return FWriter->AppendJson(kept.Key, kept.Text);
    FWriter->Append("null");
}

void PublishedRuns::WriteEmptyRun()
{
    ReportWriter& out = *FWriter;
    const std::string& run = FRunName;
    if (out.JsonLines()) {
        out.Append("{\"run\":");
        out.AppendJsonText(run);
        out.Append(FOptions.PerResult ? ",\"level\":null,\"key\":null,\"value\":null,\"z\":null,\"verdict\":\"empty\",\"rules\":[]}"
                                      : ",\"verdict\":\"empty\",\"rules\":[],\"participants\":{}}");
    } else {
        out.AppendCsvText(run);
        out.Append(FOptions.PerResult ? ",,,,,empty," : ",empty,");
    }
    out.EndLine();
}

void PublishedRuns::WriteRun(const RunJudgement& Judgement)
{
    ReportWriter& out = *FWriter;
    auto participants = [&] {
        out.Append(",\"participants\":{");
        for (std::size_t f = 0; f < Judgement.Failures.size(); ++f) {
            out.Append(f ? ",\"" : "\"");
            out.Append(RuleName(Judgement.Failures[f].Rule));
            out.Append("\":[");
            for (std::size_t p = 0; p < Judgement.Failures[f].Participants.size(); ++p) {
                if (p)
                    out.Append(",");
                WriteKey(Judgement.Failures[f].Participants[p]);
            }
            out.Append("]");
        }
        out.Append("}");
    };
    if (SeriesForm()) {
        const Record& row = FRun.front().Row();
        if (out.JsonLines()) {
            out.Append("{\"key\":");
            out.AppendJson(row.Key, row.KeyText);
            out.Append(",\"value\":");
            out.AppendJsonValue(row);
            out.Append(",\"verdict\":\"");
            out.Append(RunVerdictName(Judgement.Verdict));
            out.Append("\",\"rules\":");
            out.AppendRules(Judgement.Failed);
            participants();
            out.Append("}");
            return out.EndLine();
        }
        return out.WriteSeriesRow(row, Judgement.Failed, Judgement.Verdict);
    }
    const std::string_view verdict = RunVerdictName(Judgement.Verdict);
    const std::string& run = FRunName;
    if (!FOptions.PerResult) {
        if (out.JsonLines()) {
            out.Append("{\"run\":");
            out.AppendJsonText(run);
            out.Append(",\"verdict\":\"");
            out.Append(verdict);
            out.Append("\",\"rules\":");
            out.AppendRules(Judgement.Failed);
            participants();
            out.Append("}");
            return out.EndLine();
        }
        return out.WriteRunRow(run, Judgement.Failed, Judgement.Verdict);
    }
    // One line per result: the run's verdict, and the failed rules it took part in.
    for (std::size_t i = 0; i < FRunSize; ++i) {
        const RunRow& row = FRun[i];
        if (!row.Row().Value)
            continue;
        QcRuleSet took;
        for (const RuleFailure& failure : Judgement.Failures)
            if (std::find(failure.Participants.begin(), failure.Participants.end(), row.Id) != failure.Participants.end())
                took.Set(failure.Rule);
        const LevelTarget& target = FLevels.Targets()[row.Rank];
        const double z = (*row.Row().Value - target.Mean) / target.Sd;
        if (out.JsonLines()) {
            out.Append("{\"run\":");
            out.AppendJsonText(run);
            out.Append(",\"level\":");
            out.AppendJsonText(row.Row().LevelText);
            out.Append(",\"key\":");
            out.AppendJson(row.Row().Key, row.Row().KeyText);
            out.Append(",\"value\":");
            out.AppendJsonValue(row.Row());
            out.Append(",\"z\":");
            out.AppendNumber(z);
            out.Append(",\"verdict\":\"");
            out.Append(verdict);
            out.Append("\",\"rules\":");
            out.AppendRules(took);
            out.Append("}");
        } else {
            out.AppendCsvText(run);
            out.Append(",");
            out.AppendCsvText(row.Row().LevelText);
            out.Append(",");
            out.AppendCsv(row.Row().Key, row.Row().KeyText);
            out.Append(",");
            out.AppendCsv(row.Row().Stored, row.Row().StoredText);
            out.Append(",");
            out.AppendNumber(z);
            out.Append(",");
            out.Append(verdict);
            out.Append(",");
            out.AppendRules(took);
        }
        out.EndLine();
    }
}

int PublishedRuns::Judge()
{
    const bool json = FOptions.Format == OutputFormat::JsonLines;
    const char* header = json                ? ""
                         : SeriesForm()      ? "key,value,verdict,rules\n"
                         : FOptions.PerResult ? "run,level,key,value,z,verdict,rules\n"
                                              : "run,verdict,rules\n";
    ReportWriter out(FOutput, json, FOptions.Last ? "" : header);
    std::unique_ptr<ReportWriter> capture; // under --last: each run's lines, kept until the end
    if (FOptions.Last)
        capture = std::make_unique<ReportWriter>(nullptr, json, "");
    FWriter = capture ? capture.get() : &out;

    if (FOptions.Targets) {
        std::vector<Level> levels = ReadTargetsFile(*FOptions.Targets);
        if (!FOptions.Level) {
            if (levels.size() != 1)
                throw EInputError(*FOptions.Targets + ": has " + std::to_string(levels.size()) +
                                 " levels; name the level column of the data with --level");
            levels.front().Text.clear(); // the one level, whatever its name
            levels.front().Number.reset();
        }
        Start(std::move(levels), "from " + *FOptions.Targets);
    } else if (!FOptions.Level && FOptions.Mean) {
        Start({Level{"", std::nullopt, {*FOptions.Mean, *FOptions.Sd}}}, "--mean/--sd");
    }

    std::uint64_t records = 0;
    if (FMode == ReadMode::Whole) {
        records = ReadWhole();
    } else {
        while (const Record* row = FSource.Take()) {
            ++records;
            Stream(*row);
        }
    }
    if (!Ready() && !FHeld.empty()) {
        if (FOptions.Baseline) {
            for (const auto& [level, values] : FBaselineValues)
                if (static_cast<long long>(values.size()) < *FOptions.Baseline)
                    throw EInputError(FSource.Describe() + ": --baseline " + std::to_string(*FOptions.Baseline) + " needs that many results" +
                                     (FOptions.Level ? " of level " + Quoted(level) : std::string()) + ", there are only " +
                                     std::to_string(values.size()));
            throw EInputError(FSource.Describe() + ": has no results for --baseline");
        }
        std::vector<Level> levels;
        for (const Record& held : FHeld)
            if (held.Value && std::none_of(levels.begin(), levels.end(), [&](const Level& l) { return l.Text == held.LevelText; }))
                levels.push_back({std::string(held.LevelText), ParseFiniteDouble(held.LevelText), {*FOptions.Mean, *FOptions.Sd}});
        Start(std::move(levels), "--mean/--sd, every level");
        for (const Record& held : FHeld)
            Take(held);
        FHeld = {};
    }
    if (FRunSize > 0)
        FinishRun();
    FProgress.Erase();
    if (records == 0)
        throw EInputError(FSource.Describe() + ": has no records");

    if (FOptions.Last) {
        out.Append(header);
        for (const auto& [text, verdict] : FLast) {
            out.Append(text);
            FPrintedRejects += verdict == RunVerdict::Reject;
        }
    }
    if (!out.Finish())
        throw EInputError(std::string("cannot write the output: ") + std::strerror(errno));
    if (FSpool)
        FSpool->Deliver();

    std::string perRule;
    for (const QcRule rule : FSeverities.Enabled()) {
        perRule += perRule.empty() ? "" : ", ";
        perRule += std::string(RuleName(rule)) + " " + std::to_string(FTally.FailedRuns(rule));
    }
    std::string targets;
    for (std::size_t rank = 0; rank < FLevels.Size(); ++rank) {
        targets += rank ? "; " : "";
        if (FOptions.Level)
            targets += "level " + FLevels[rank].Text + " ";
        targets += "mean " + NumberText(FLevels[rank].Target.Mean) + ", SD " + NumberText(FLevels[rank].Target.Sd);
    }
    std::fprintf(stderr, "%s judged: %llu (%llu rejected, %llu with warnings only), results: %llu\n", SeriesForm() ? "records" : "runs",
                 static_cast<unsigned long long>(FTally.Runs), static_cast<unsigned long long>(FTally.Rejected),
                 static_cast<unsigned long long>(FTally.Warned), static_cast<unsigned long long>(FTally.Results));
    if (FEmptyRuns)
        std::fprintf(stderr, "empty runs (no result, not judged): %llu\n", static_cast<unsigned long long>(FEmptyRuns));
    if (FOptions.Last)
        std::fprintf(stderr, "printed: the last %zu\n", FLast.size());
    std::fprintf(stderr, "failures per rule: %s\n", perRule.c_str());
    std::fprintf(stderr, "rules: %s\n", FSeverities.ToString().c_str());
    std::fprintf(stderr, "targets (%s): %s\n", FTargetsSource.c_str(), targets.c_str());
    return FPrintedRejects == 0 ? 0 : 1;
}

} // namespace

int JudgePublishedRuns(const JudgeOptions& Options, const SourceRequest& Request, std::FILE* Out)
{
    const auto judge = [&](ReadMode Mode, std::FILE* Output, OutputSpool* Spool) {
        ReadAheadSource source(OpenValueSource(Request));
        PublishedRuns runs(Options, source, Mode, Output, Spool);
        return runs.Judge();
    };
    if (!Options.Run)
        return judge(ReadMode::Stream, Out, nullptr);
    // Standard input cannot be read a second time.
    if (Request.File == "-")
        return judge(ReadMode::Whole, Out, nullptr);
    {
        OutputSpool spool(Out);
        try {
            return judge(ReadMode::Stream, spool.File(), &spool);
        } catch (const RunsApart&) {
            spool.Discard();
        }
    }
    return judge(ReadMode::Whole, Out, nullptr);
}
