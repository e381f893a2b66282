#include "StoreCommand.h"

#include "connect/QcIntake.h"
#include "core/ConnectionText.h"
#include "core/DateTimeText.h"
#include "core/NumberText.h"
#include "core/OptionParser.h"
#include "sources/CsvReader.h"
#include "sources/InputError.h"
#include "sources/ValueSource.h"
#include "store/QcStore.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <tuple>
#include <unordered_map>

namespace {

constexpr const char* Usage =
    "usage: westgard-store init STORE\n"
    "       westgard-store import STORE --analyte NAME (--lot LOT | --lot-column COL) [--instrument NAME | --instrument-column COL]\n"
    "                      [--operator-column COL] --run COL --level COL [--field COL] [--time COL] [--replace] FILE\n"
    "       westgard-store targets STORE --analyte NAME --lot LOT --level L (--mean M --sd S | --baseline N) [--from DATE] [--reference X]\n"
    "       westgard-store targets STORE --analyte NAME --lot LOT --level L --reference X\n"
    "       westgard-store runs STORE --analyte NAME [--last N]\n"
    "       westgard-store decide STORE --analyte NAME RUN (--accept | --reject [--restart]) --reason TEXT [--action TEXT] [--supersede]\n"
    "       westgard-store status STORE [--analyte NAME] [--at TIME]\n"
    "       westgard-store analyte STORE --analyte NAME [--unit U] [--decimals D] [--every 8h|24h|7d|none] [--tea PCT]\n"
    "       westgard-store sign STORE --month YYYY-MM [--analyte NAME] --meaning reviewed|approved [--comment TEXT] [--supersede]\n"
    "       westgard-store user STORE LOGIN --role bench|supervisor|admin\n"
    "       westgard-store rules STORE --analyte NAME --reject LIST [--warn LIST] [--from TIME]\n"
    "       westgard-store audit STORE [--since DATE]\n"
    "       westgard-store check STORE\n"
    "       westgard-store verify STORE\n"
    "       westgard-store map STORE (--instrument NAME|* --test CODE --analyte NAME | --control ID --lot LOT --level L)\n"
    "       westgard-store inbox STORE [--held] [--retry]\n"
    "STORE is an SQLite file, or a PostgreSQL server as postgresql://... or \"host=... dbname=...\".\n";

// The options a command takes: those with a value and the flags.
struct CommandShape {
    const char* Name;
    std::set<std::string> Valued;
    std::set<std::string> Flags;
    std::size_t Positionals; // after STORE
};

const std::vector<CommandShape>& Commands()
{
    static const std::vector<CommandShape> commands{
        {"init", {}, {}, 0},
        {"import",
         {"--analyte", "--lot", "--lot-column", "--instrument", "--instrument-column", "--operator-column", "--run", "--level", "--field", "--time"},
         {"--replace"},
         1},
        {"targets", {"--analyte", "--lot", "--level", "--mean", "--sd", "--baseline", "--from", "--reference"}, {}, 0},
        {"runs", {"--analyte", "--last"}, {}, 0},
        {"decide", {"--analyte", "--reason", "--action"}, {"--accept", "--reject", "--supersede", "--restart"}, 1},
        {"status", {"--analyte", "--at"}, {}, 0},
        {"analyte", {"--analyte", "--unit", "--decimals", "--every", "--tea"}, {}, 0},
        {"sign", {"--month", "--analyte", "--meaning", "--comment"}, {"--supersede"}, 0},
        {"user", {"--role"}, {}, 1},
        {"rules", {"--analyte", "--reject", "--warn", "--from"}, {}, 0},
        {"audit", {"--since"}, {}, 0},
        {"check", {}, {}, 0},
        {"verify", {}, {}, 0},
        {"map", {"--instrument", "--test", "--analyte", "--control", "--lot", "--level"}, {}, 0},
        {"inbox", {}, {"--held", "--retry"}, 0},
    };
    return commands;
}

// A command line, read against its command's options.
struct Parsed {
    std::string Command;
    std::string Store;
    std::map<std::string, std::string> Values;
    std::set<std::string> Flags;
    std::vector<std::string> Positionals;

    bool Has(const std::string& Option) const { return Values.count(Option) || Flags.count(Option); }
    const std::string& Required(const std::string& Option) const
    {
        const auto found = Values.find(Option);
        if (found == Values.end())
            throw EUsageError(Command + " needs " + Option);
        return found->second;
    }
    std::string Optional(const std::string& Option) const
    {
        const auto found = Values.find(Option);
        return found == Values.end() ? std::string() : found->second;
    }
};

Parsed Parse(const std::vector<std::string>& Arguments)
{
    if (Arguments.empty())
        throw EUsageError("no command given");
    Parsed parsed;
    parsed.Command = Arguments[0];
    const CommandShape* shape = nullptr;
    for (const CommandShape& command : Commands())
        if (parsed.Command == command.Name)
            shape = &command;
    if (!shape)
        throw EUsageError("unknown command '" + Escaped(parsed.Command, 40) + "'");
    OptionParser options;
    for (const std::string& name : shape->Valued)
        options.Value(name, [&parsed, name](const std::string& Value) {
            if (!parsed.Values.emplace(name, Value).second)
                throw EUsageError(name + " is given twice");
        });
    for (const std::string& name : shape->Flags)
        options.Flag(name, [&parsed, name] { parsed.Flags.insert(name); });
    std::vector<std::string> positionals;
    try {
        positionals = options.Parse(std::vector<std::string>(Arguments.begin() + 1, Arguments.end()));
    } catch (const EUsageError& error) {
        throw EUsageError(parsed.Command + ": " + Escaped(error.what(), 80));
    }
    if (positionals.empty())
        throw EUsageError(parsed.Command + " needs a STORE");
    parsed.Store = positionals.front();
    parsed.Positionals.assign(positionals.begin() + 1, positionals.end());
    if (parsed.Positionals.size() != shape->Positionals)
        throw EUsageError(parsed.Command + (shape->Positionals ? (parsed.Command == "import" ? " needs one FILE"
                                                                                             : parsed.Command == "user" ? " needs one LOGIN"
                                                                                                                        : " needs one RUN")
                                                              : std::string(" takes no argument after STORE")));
    return parsed;
}

double NumberOption(const Parsed& Command, const std::string& Option)
{
    const std::optional<double> value = ParseFiniteDouble(Command.Required(Option));
    if (!value)
        throw EUsageError(Option + " needs a number, not '" + Escaped(Command.Required(Option), 40) + "'");
    return *value;
}

int CountOption(const Parsed& Command, const std::string& Option, int Least)
{
    const std::string& text = Command.Required(Option);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < Least)
        throw EUsageError(Option + " needs a whole number of " + std::to_string(Least) + " or more, not '" + Escaped(text, 40) + "'");
    return value;
}

// A field for CSV output: control characters written out as \n, \xHH (a store
// written by another program may hold them), quoted when it holds a separator or a quote.
std::string Csv(const std::string& Raw)
{
    const std::string Text = Escaped(Raw);
    if (Text.find_first_of(",\"") == std::string::npos)
        return Text;
    std::string quoted = "\"";
    for (const char c : Text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// A run as the file holds it, and where its records are.
struct FileRun {
    QcNewRun Run;
    long long Line = 0;           // of its first record
    std::string TimeText;         // as its first record gives it
    bool TimeGiven = false;
};

// One of the columns that give each run a name (lot, instrument, operator):
// the records of a run must agree on it.
struct RunColumn {
    const char* What;      // "lot", for messages
    std::string Name;      // the column
    std::size_t Index = 0;
    std::string QcNewRun::*Field;
};

// A run of the file came back after its chunk was stored: its records lie
// further apart than a chunk, and the file is to be read whole.
struct RunsApart {};

// The names of the runs of chunks read before, as a Bloom filter of 2^25
// bits (4 MB): a name it has never been given is none of them; a name it
// holds wrongly only makes the file be read whole.
class EarlierRuns {
public:
    void Add(std::string_view Name)
    {
        if (FBits.empty())
            FBits.assign(Words, 0);
        for (const std::uint64_t bit : BitsOf(Name))
            FBits[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    bool MayHold(std::string_view Name) const
    {
        if (FBits.empty())
            return false;
        for (const std::uint64_t bit : BitsOf(Name))
            if (!(FBits[bit / 64] >> (bit % 64) & 1u))
                return false;
        return true;
    }

private:
    static constexpr std::uint64_t Bits = std::uint64_t{1} << 25;
    static constexpr std::size_t Words = Bits / 64;
    static std::array<std::uint64_t, 3> BitsOf(std::string_view Name)
    {
        const std::uint64_t hash = std::hash<std::string_view>{}(Name);
        const std::uint64_t step = (hash >> 32 | hash << 32) * 0x9E3779B97F4A7C15ull | 1u;
        return {hash % Bits, (hash + step) % Bits, (hash + 2 * step) % Bits};
    }
    std::vector<std::uint64_t> FBits;
};

// The runs of a CSV file, a chunk at a time: records sharing the run
// column's value in the order of their first record; a record with an empty
// value is no result. A chunk ends when it holds ChunkRuns runs and a record
// starts another. A record of a run of an earlier chunk throws RunsApart:
// the file is then read again whole (Whole), as one chunk; standard input,
// which cannot be read again, is always read whole.
class CsvRuns {
public:
    CsvRuns(const Parsed& Command, bool Whole);
    // The import the runs go to, without runs.
    const QcImportBatch& Header() const noexcept { return FHeader; }
    // The next runs with results; empty at the end of the file.
    std::vector<QcNewRun> Next();
    // The runs without any result so far.
    std::size_t Skipped() const noexcept { return FSkipped; }
    // Where the reader is, for messages.
    std::string Where() const { return FReader->Where(); }

private:
    static constexpr std::size_t ChunkRuns = 2000;
    const Parsed& FCommand;
    const bool FWhole;
    EarlierRuns FEarlier;
    QcImportBatch FHeader;
    std::vector<RunColumn> FColumns;
    std::unique_ptr<CsvReader> FReader;
    std::size_t FRunColumn = 0, FLevelColumn = 0, FValueColumn = 0, FTimeColumn = 0;
    std::string FField;
    std::vector<FileRun> FRuns;
    std::unordered_map<std::string, std::size_t> FIndex;
    bool FPending = false; // the reader holds a record that starts the next chunk
    bool FEnd = false;
    std::size_t FSkipped = 0;
    static constexpr std::size_t NoColumn = static_cast<std::size_t>(-1);
};

CsvRuns::CsvRuns(const Parsed& Command, bool Whole) : FCommand(Command), FWhole(Whole || Command.Positionals[0] == "-")
{
    const std::string& file = Command.Positionals[0];
    const std::string name = file == "-" ? "standard input" : file;
    if (Command.Has("--lot") == Command.Has("--lot-column"))
        throw EUsageError("import needs one of --lot and --lot-column");
    if (Command.Has("--instrument") && Command.Has("--instrument-column"))
        throw EUsageError("--instrument-column takes the place of --instrument");
    for (const auto& [option, what, member] : {std::tuple{"--lot-column", "lot", &QcNewRun::Lot},
                                               std::tuple{"--instrument-column", "instrument", &QcNewRun::Instrument},
                                               std::tuple{"--operator-column", "operator", &QcNewRun::Operator}})
        if (Command.Has(option))
            FColumns.push_back({what, Command.Optional(option), 0, member});
    OpenedInput input = OpenInput(file);
    if (input.Sqlite)
        throw EInputError(name + ": is an SQLite database; import reads CSV files");
    FReader = std::make_unique<CsvReader>(name, std::move(input.Csv));
    FRunColumn = FReader->Column(Command.Required("--run"));
    FLevelColumn = FReader->Column(Command.Required("--level"));
    FField = Command.Has("--field") ? Command.Optional("--field") : "Value";
    FValueColumn = FReader->Column(FField);
    FTimeColumn = Command.Has("--time") ? FReader->Column(Command.Optional("--time")) : NoColumn;
    for (RunColumn& column : FColumns)
        column.Index = FReader->Column(column.Name);
    FHeader.Analyte = Command.Required("--analyte");
    FHeader.Lot = Command.Optional("--lot");
    FHeader.Instrument = Command.Optional("--instrument");
    FHeader.Replace = Command.Has("--replace");
    FHeader.Source = "import of " + name;
}

std::vector<QcNewRun> CsvRuns::Next()
{
    const Parsed& Command = FCommand;
    CsvReader& reader = *FReader;
    std::vector<QcNewRun> chunk;
    while (chunk.empty() && !FEnd) {
        FRuns.clear();
        FIndex.clear();
        while (FPending || reader.Next()) {
            FPending = false;
            if (reader.Blank())
                continue;
            const auto& fields = reader.Fields();
            const std::string_view run = TrimBlanks(fields[FRunColumn]);
            const std::string level(TrimBlanks(fields[FLevelColumn]));
            if (run.empty())
                throw EInputError(reader.Where() + ": the run column " + Command.Required("--run") + " is empty");
            auto found = FIndex.find(std::string(run));
            if (found == FIndex.end()) {
                if (!FWhole && FRuns.size() >= ChunkRuns) {
                    FPending = true;
                    break;
                }
                if (!FWhole && FEarlier.MayHold(run))
                    throw RunsApart{};
                FileRun entered;
                entered.Run.Name = run;
                entered.Line = reader.Line();
                if (FTimeColumn != NoColumn) {
                    entered.TimeText = std::string(TrimBlanks(fields[FTimeColumn]));
                    if (entered.TimeText.empty())
                        throw EInputError(reader.Where() + ": run " + Quoted(std::string(run)) + " has no time in the column " + Command.Optional("--time"));
                    const std::optional<std::string> time = ReadDateTime(entered.TimeText);
                    if (!time)
                        throw EInputError(reader.Where() + ": the time column " + Command.Optional("--time") + " holds " + Quoted(entered.TimeText) +
                                         ", which is not a date and time (2026-12-18 08:30, 18.12.2026 08:30)");
                    entered.Run.Time = *time;
                    entered.TimeGiven = true;
                }
                for (const RunColumn& column : FColumns) {
                    const std::string_view text = TrimBlanks(fields[column.Index]);
                    if (text.empty())
                        throw EInputError(reader.Where() + ": the " + column.What + " column " + column.Name + " is empty");
                    entered.Run.*column.Field = std::string(text);
                }
                found = FIndex.emplace(std::string(run), FRuns.size()).first;
                FRuns.push_back(std::move(entered));
            } else {
                const FileRun& first = FRuns[found->second];
                if (first.TimeGiven) {
                    const std::string_view text = TrimBlanks(fields[FTimeColumn]);
                    if (text != first.TimeText && ReadDateTime(text) != first.Run.Time)
                        throw EInputError(reader.Where() + ": run " + Quoted(std::string(run)) + " has two times: " + Quoted(first.TimeText) + " at line " +
                                         std::to_string(first.Line) + " and " + Quoted(std::string(text)) + " at line " + std::to_string(reader.Line()));
                }
                for (const RunColumn& column : FColumns) {
                    const std::string_view text = TrimBlanks(fields[column.Index]);
                    if (text != first.Run.*column.Field)
                        throw EInputError(reader.Where() + ": run " + Quoted(std::string(run)) + " has two " + column.What + "s: " +
                                         Quoted(first.Run.*column.Field) + " at line " + std::to_string(first.Line) + " and " +
                                         Quoted(std::string(text)) + " at line " + std::to_string(reader.Line()));
                }
            }
            const std::string_view valueText = TrimBlanks(fields[FValueColumn]);
            if (valueText.empty())
                continue;
            double value = 0;
            if (!reader.Number(valueText, FField, value))
                throw EInputError(reader.Where() + ": field " + FField + " holds the text " + Quoted(std::string(valueText)) + ", not a number");
            if (level.empty())
                throw EInputError(reader.Where() + ": the level column " + Command.Required("--level") + " is empty");
            FRuns[found->second].Run.Results.push_back({level, value});
        }
        FEnd = !FPending;
        for (FileRun& run : FRuns) {
            if (!FWhole)
                FEarlier.Add(run.Run.Name);
            if (run.Run.Results.empty())
                ++FSkipped;
            else
                chunk.push_back(std::move(run.Run));
        }
    }
    return chunk;
}

// The store Command names, which must be one already: only init makes a store.
std::unique_ptr<QcStore> OpenExisting(const Parsed& Command)
{
    QcStoreOptions options;
    options.IfMissing = QcStoreMissing::Refuse;
    return QcStore::Open(Command.Store, options);
}

int Init(const Parsed& Command, std::ostream& Out)
{
    QcStore::Initialise(Command.Store);
    Out << "QC store ready: " << QcStore::Open(Command.Store)->Describe() << "\n";
    return StoreOk;
}

int ImportFile(const Parsed& Command, std::ostream& Out, bool Whole)
{
    // The file is read before the store is opened up to its first runs, and then streamed into the one import.
    CsvRuns file(Command, Whole);
    const QcImportBatch& batch = file.Header();
    std::vector<QcNewRun> runs = file.Next();
    if (runs.empty())
        throw EInputError(file.Where() + ": no results to import");
    const std::unique_ptr<QcStore> store = OpenExisting(Command);
    const std::unique_ptr<QcRunImport> import = store->BeginImport(batch);
    std::set<std::string> lots;
    for (; !runs.empty(); runs = file.Next()) {
        for (const QcNewRun& run : runs)
            lots.insert(run.Lot.empty() ? batch.Lot : run.Lot);
        import->Add(std::move(runs));
    }
    const QcImportSummary summary = import->Finish();
    const std::size_t skipped = file.Skipped();
    std::string lotList;
    for (const std::string& lot : lots)
        lotList += (lotList.empty() ? "" : ", ") + lot;
    Out << "stored " << summary.Runs << " runs (" << summary.Results << " results) of " << batch.Analyte << (lots.size() > 1 ? ", lots " : ", lot ")
        << lotList;
    if (skipped)
        Out << "; " << skipped << (skipped == 1 ? " empty run" : " empty runs") << " skipped";
    if (summary.Replaced)
        Out << "; " << summary.Replaced << " replaced";
    if (summary.Rejudged)
        Out << "; " << summary.Rejudged << " later runs judged again";
    if (summary.Lapsed)
        Out << "; " << summary.Lapsed << " accepts lapsed: their runs are rejects now";
    Out << "\n";
    return StoreOk;
}

// A file whose runs' records lie further apart than a chunk is read again
// whole, in a new import: the one begun is given up and stores nothing.
int Import(const Parsed& Command, std::ostream& Out)
{
    try {
        return ImportFile(Command, Out, false);
    } catch (const RunsApart&) {
        return ImportFile(Command, Out, true);
    }
}

// Sets the reference value of the request's lot level and says so.
void ReferenceSet(QcStore& Store, const QcTargetRequest& Request, double Value, std::ostream& Out)
{
    const QcReference reference = Store.SetReference(Request.Analyte, Request.Lot, Request.Level, Value);
    Out << reference.Analyte << " lot " << reference.Lot << " level " << reference.Level << ": reference value "
        << NumberText(reference.Value) << "\n";
}

int Targets(const Parsed& Command, std::ostream& Out)
{
    QcTargetRequest request;
    request.Analyte = Command.Required("--analyte");
    request.Lot = Command.Required("--lot");
    request.Level = Command.Required("--level");
    request.ValidFrom = Command.Optional("--from");
    std::optional<double> reference;
    if (Command.Has("--reference")) {
        reference = NumberOption(Command, "--reference");
        if (*reference == 0)
            throw EUsageError("--reference must not be 0: the bias is a percentage of it");
    }
    const std::unique_ptr<QcStore> store = OpenExisting(Command);
    if (reference && !Command.Has("--mean") && !Command.Has("--sd") && !Command.Has("--baseline")) {
        if (Command.Has("--from"))
            throw EUsageError("--from goes with a target's --mean and --sd or --baseline");
        ReferenceSet(*store, request, *reference, Out);
        return StoreOk;
    }
    if (Command.Has("--baseline")) {
        if (Command.Has("--mean") || Command.Has("--sd"))
            throw EUsageError("--baseline takes the place of --mean and --sd");
        request.Origin = TargetOrigin::FirstN;
        request.N = CountOption(Command, "--baseline", 2);
    } else {
        if (!Command.Has("--mean") || !Command.Has("--sd"))
            throw EUsageError("targets needs --mean and --sd, or --baseline N");
        request.Mean = NumberOption(Command, "--mean");
        request.Sd = NumberOption(Command, "--sd");
        if (!(*request.Sd > 0))
            throw EUsageError("--sd must be above 0");
    }
    const QcTarget target = store->SetTarget(request);
    Out << target.Analyte << " lot " << target.Lot << " level " << target.Level << ": mean " << NumberText(target.Mean) << ", SD "
        << NumberText(target.Sd) << " (" << TargetOriginName(target.Origin);
    if (target.N)
        Out << " " << target.N;
    Out << "), valid from " << (target.ValidFrom.empty() ? std::string("the beginning") : target.ValidFrom) << "\n";
    if (reference)
        ReferenceSet(*store, request, *reference, Out);
    return StoreOk;
}

// Appends Field as Csv writes it; a plain field, as most are, as it is.
void AppendCsv(std::string& Out, std::string_view Field)
{
    for (const char c : Field) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == ',' || c == '"') {
            Out += Csv(std::string(Field));
            return;
        }
    }
    Out += Field;
}

int Runs(const Parsed& Command, std::ostream& Out)
{
    QcRunQuery query;
    query.Analyte = Command.Required("--analyte");
    query.Depth = QcRunDepth::Run;
    if (Command.Has("--last"))
        query.Last = static_cast<std::size_t>(CountOption(Command, "--last", 1));
    // Each run is written into the text as it is read; the text is shown once the reading is done.
    std::string text = "run,time,instrument,lot,operator,verdict,rules,disposition\n";
    bool undecidedReject = false;
    OpenExisting(Command)->EachRun(query, [&](const QcRunRecord& run) {
        for (const std::string_view field : {std::string_view(run.Name), std::string_view(run.Time), std::string_view(run.Instrument),
                                             std::string_view(run.Lot), std::string_view(run.Operator)}) {
            AppendCsv(text, field);
            text += ',';
        }
        text += RunVerdictName(run.Verdict);
        text += ',';
        if (!run.Failed.Empty())
            AppendCsv(text, run.Failed.ToString());
        text += ',';
        if (run.Disposition)
            text += DispositionKindName(run.Disposition->Kind);
        text += '\n';
        undecidedReject = undecidedReject || (run.Verdict == RunVerdict::Reject && !run.Disposition);
    });
    Out << text;
    return undecidedReject ? StoreRejected : StoreOk;
}

int Status(const Parsed& Command, std::ostream& Out)
{
    QcStatusQuery query;
    query.Analyte = Command.Optional("--analyte");
    if (Command.Has("--analyte") && query.Analyte.empty())
        throw EUsageError("--analyte needs a name");
    query.At = Command.Optional("--at");
    if (Command.Has("--at") && query.At.empty())
        throw EUsageError("--at needs a date or time");
    QcStoreOptions options;
    options.IfMissing = QcStoreMissing::Refuse;
    std::string text = "analyte,instrument,lot,last_run,time,verdict,state,since\n";
    bool held = false;
    for (const QcStatusRow& row : QcStore::Open(Command.Store, options)->Status(query)) {
        text += Csv(row.Analyte) + "," + Csv(row.Instrument) + "," + Csv(row.Lot) + "," + Csv(row.LastRun) + "," + row.Time + "," +
                (row.Verdict ? std::string(RunVerdictName(*row.Verdict)) : std::string()) + "," + QcStateName(row.State) + "," + row.Since + "\n";
        held = held || !(row.State == QcState::Released || row.State == QcState::Due);
    }
    Out << text;
    return held ? StoreRejected : StoreOk;
}

int Decide(const Parsed& Command, std::ostream& Out)
{
    if (Command.Has("--accept") == Command.Has("--reject"))
        throw EUsageError("decide needs one of --accept and --reject");
    QcDecision decision;
    decision.Analyte = Command.Required("--analyte");
    decision.Run = Command.Positionals[0];
    decision.Kind = Command.Has("--accept") ? DispositionKind::Accept : DispositionKind::Reject;
    decision.Reason = Command.Required("--reason");
    if (decision.Reason.empty())
        throw EUsageError("--reason needs a text");
    decision.Action = Command.Optional("--action");
    decision.Supersede = Command.Has("--supersede");
    if (Command.Has("--restart") && !Command.Has("--reject"))
        throw EUsageError("--restart goes with --reject");
    decision.Restart = Command.Has("--restart");
    const QcDisposition made = OpenExisting(Command)->Decide(decision);
    Out << decision.Run << ": " << DispositionKindName(made.Kind) << (made.Restart ? " (QC restarts after it)" : "") << " by " << made.DecidedBy
        << " at " << made.DecidedAt << "\n";
    return StoreOk;
}

// A rule list of an option: rule names separated by commas, or "none".
QcRuleSet RuleListOption(const Parsed& Command, const std::string& Option)
{
    const std::string& text = Command.Required(Option);
    if (text == "none")
        return {};
    try {
        return ParseRuleList(text);
    } catch (const std::invalid_argument& error) {
        throw EUsageError(Option + ": " + Escaped(error.what(), 80));
    }
}

int Rules(const Parsed& Command, std::ostream& Out)
{
    const std::string analyte = Command.Required("--analyte");
    const QcRuleSet reject = RuleListOption(Command, "--reject");
    const QcRuleSet warn = Command.Has("--warn") ? RuleListOption(Command, "--warn") : QcRuleSet();
    if (!(reject & warn).Empty())
        throw EUsageError("a rule is either --reject or --warn, not both: " + (reject & warn).ToString());
    const RuleSeverities rules = RuleSeverities::FromSets(reject, warn);
    const QcRejudged rejudged = OpenExisting(Command)->SetRuleSet(analyte, rules, "rule set changed", Command.Optional("--from"));
    Out << analyte << ": " << rules.ToString() << (Command.Has("--from") ? " from " + Command.Optional("--from") : std::string(" from now"))
        << "; " << rejudged.Judged << " runs judged again, " << rejudged.Changed << " changed";
    if (rejudged.Lapsed)
        Out << ", " << rejudged.Lapsed << " accepts lapsed";
    Out << "\n";
    return StoreOk;
}

int Analyte(const Parsed& Command, std::ostream& Out)
{
    const std::string& name = Command.Required("--analyte");
    if (name.empty())
        throw EUsageError("--analyte needs a name");
    const std::unique_ptr<QcStore> store = OpenExisting(Command);
    // What is not given stays as it is (a new analyte: no unit, 2 decimals).
    QcAnalyte current{0, name, "", 2};
    for (const QcAnalyte& analyte : store->Analytes())
        if (analyte.Name == name)
            current = analyte;
    if (Command.Has("--unit"))
        current.Unit = Command.Optional("--unit");
    if (Command.Has("--decimals")) {
        current.Decimals = CountOption(Command, "--decimals", 0);
        if (current.Decimals > 10)
            throw EUsageError("--decimals needs a whole number of 0 to 10, not '" + Escaped(Command.Optional("--decimals"), 40) + "'");
    }
    std::optional<std::int64_t> every;
    if (Command.Has("--every")) {
        const std::string& text = Command.Optional("--every");
        every = text == "none" ? std::optional<std::int64_t>(0) : ParseQcInterval(text);
        if (!every)
            throw EUsageError("--every needs an interval as 8h, 24h or 7d (or none), not '" + Escaped(text, 40) + "'");
    }
    std::optional<double> tea;
    if (Command.Has("--tea")) {
        tea = NumberOption(Command, "--tea");
        if (!(*tea > 0))
            throw EUsageError("--tea needs a percentage above 0, not '" + Escaped(Command.Optional("--tea"), 40) + "'");
    }
    // The unit and decimals are set when given, or when nothing else is, or when the analyte is new.
    if (Command.Has("--unit") || Command.Has("--decimals") || (!every && !tea) || current.Id == 0)
        store->SetAnalyte(name, current.Unit, current.Decimals);
    if (every)
        store->SetQcInterval(name, *every);
    if (tea)
        store->SetAllowableTotalError(name, *tea);
    const std::int64_t interval = store->QcIntervalOf(name);
    const std::optional<double> allowed = store->AllowableTotalError(name);
    Out << name << ": unit " << (current.Unit.empty() ? std::string("(none)") : current.Unit) << ", " << current.Decimals << " decimals, "
        << (interval ? "QC every " + QcIntervalText(interval) : std::string("no QC interval"))
        << (allowed ? ", TEa " + NumberText(*allowed) + " %" : std::string()) << "\n";
    return StoreOk;
}

// A supervisor's signature of a month: one line per analyte signed.
int Sign(const Parsed& Command, std::ostream& Out)
{
    QcMonthSigning signing;
    signing.Month = Command.Required("--month");
    const std::optional<QcSignatureMeaning> meaning = ParseSignatureMeaning(Command.Required("--meaning"));
    if (!meaning)
        throw EUsageError("--meaning is reviewed or approved, not '" + Escaped(Command.Optional("--meaning"), 40) + "'");
    signing.Meaning = *meaning;
    signing.Analyte = Command.Optional("--analyte");
    if (Command.Has("--analyte") && signing.Analyte.empty())
        throw EUsageError("--analyte needs a name");
    signing.Comment = Command.Optional("--comment");
    signing.Supersede = Command.Has("--supersede");
    std::string text;
    for (const QcMonthSignature& signature : OpenExisting(Command)->SignMonth(signing))
        text += Escaped(signature.Analyte) + " " + signature.Month + ": " + SignatureMeaningName(signature.Meaning) + " by " + Escaped(signature.SignedBy) +
                " at " + signature.SignedAt + (signature.Supersedes ? " (supersedes the signature before)" : "") + "\n";
    Out << text;
    return StoreOk;
}

int User(const Parsed& Command, std::ostream& Out)
{
    const std::optional<QcRole> role = ParseQcRole(Command.Required("--role"));
    if (!role)
        throw EUsageError("--role is bench, supervisor or admin, not '" + Escaped(Command.Optional("--role"), 40) + "'");
    const std::string& login = Command.Positionals[0];
    if (login.empty())
        throw EUsageError("user needs a LOGIN");
    OpenExisting(Command)->SetUserRole(login, *role);
    Out << login << ": " << QcRoleName(*role) << "\n";
    return StoreOk;
}

int Audit(const Parsed& Command, std::ostream& Out)
{
    std::string text = "at,user,action,what,analyte,instrument,lot,level,run,change,reason\n";
    for (const QcAuditEntry& entry : OpenExisting(Command)->Audit(Command.Optional("--since")))
        text += entry.At + "," + Csv(entry.User) + "," + entry.Done + "," + Csv(entry.What) + "," + Csv(entry.Analyte) + "," + Csv(entry.Instrument) +
                "," + Csv(entry.Lot) + "," + Csv(entry.Level) + "," + Csv(entry.Run) + "," + Csv(entry.Change) + "," + Csv(entry.Reason) + "\n";
    Out << text;
    return StoreOk;
}

// The engine's full check: each problem on a line of its own, then the verdict.
int Check(const Parsed& Command, std::ostream& Out)
{
    const QcStoreCheck check = QcStore::Check(Command.Store);
    for (const std::string& problem : check.Problems)
        Out << Escaped(problem) << "\n";
    const std::string store = WithoutPassword(Command.Store);
    if (check.Problems.empty())
        Out << store << ": no damage found by " << check.Method << "\n";
    else
        Out << store << ": damaged, " << check.Problems.size() << (check.Problems.size() == 1 ? " problem" : " problems") << " found by "
            << check.Method << "\n";
    return check.Problems.empty() ? StoreOk : StoreRejected;
}

// Every run whose stored judgement differs, every entry where the chain breaks, then the chain's head.
int Verify(const Parsed& Command, std::ostream& Out)
{
    const QcVerification found = OpenExisting(Command)->Verify();
    std::string text;
    for (const std::vector<std::string>* lines : {&found.Runs, &found.Breaks})
        for (const std::string& line : *lines)
            text += Escaped(line) + "\n";
    text += "audit chain head: " + found.Head + "\n";
    Out << text;
    return found.Holds() ? StoreOk : StoreRejected;
}

// A test code mapped to an analyte, or a control to a lot and level.
int Map(const Parsed& Command, std::ostream& Out)
{
    const bool test = Command.Has("--test") || Command.Has("--instrument") || Command.Has("--analyte");
    const bool control = Command.Has("--control") || Command.Has("--lot") || Command.Has("--level");
    if (test == control)
        throw EUsageError("map needs --instrument, --test and --analyte, or --control, --lot and --level");
    const auto given = [&](const char* Option) {
        const std::string& value = Command.Required(Option);
        if (value.empty())
            throw EUsageError(std::string(Option) + " needs a value");
        return value;
    };
    if (test) {
        const QcTestMapping mapping{given("--instrument"), given("--test"), given("--analyte")};
        OpenExisting(Command)->MapTest(mapping);
        Out << "test " << mapping.Code << " of " << (mapping.Instrument == "*" ? std::string("any instrument") : mapping.Instrument) << ": "
            << mapping.Analyte << "\n";
    } else {
        const QcControlMapping mapping{given("--control"), given("--lot"), given("--level")};
        OpenExisting(Command)->MapControl(mapping);
        Out << "control " << mapping.Control << ": lot " << mapping.Lot << " level " << mapping.Level << "\n";
    }
    return StoreOk;
}

// The inbox as CSV; with --retry, the held messages that map now taken first
// (each once), and then how many are still held, or with --held which.
int Inbox(const Parsed& Command, std::ostream& Out)
{
    const bool onlyHeld = Command.Has("--held");
    if (Command.Has("--retry")) {
        QcIntake intake(Command.Store, 30);
        std::string problem;
        if (!intake.Connect(problem))
            throw EDatabaseError(problem, DatabaseErrorKind::Connection);
        std::vector<std::string> lines = intake.RetryHeld();
        for (std::string& line : intake.PostAll())
            lines.push_back(std::move(line));
        for (const std::string& line : lines)
            Out << Escaped(line) << "\n";
        if (!onlyHeld) {
            const std::size_t held = OpenExisting(Command)->Inbox(QcInboxState::Held).size();
            Out << held << (held == 1 ? " message" : " messages") << " still held\n";
            return StoreOk;
        }
    }
    const std::optional<QcInboxState> state = onlyHeld ? std::optional(QcInboxState::Held) : std::nullopt;
    std::string text = "id,received,protocol,peer,sender,state,reason\n";
    for (const QcInboxMessage& message : OpenExisting(Command)->Inbox(state))
        text += std::to_string(message.Id) + "," + message.ReceivedAt + "," + message.Protocol + "," + Csv(message.Peer) + "," + Csv(message.Sender) +
                "," + QcInboxStateName(message.State) + "," + Csv(message.Reason) + "\n";
    Out << text;
    return StoreOk;
}

} // namespace

int RunStoreCommand(const std::vector<std::string>& Arguments, std::ostream& Out, std::ostream& Err)
{
    try {
        if (Arguments.size() == 1 && (Arguments[0] == "--help" || Arguments[0] == "-h")) {
            Out << Usage;
            return StoreOk;
        }
        const Parsed command = Parse(Arguments);
        if (command.Command == "init")
            return Init(command, Out);
        if (command.Command == "import")
            return Import(command, Out);
        if (command.Command == "targets")
            return Targets(command, Out);
        if (command.Command == "runs")
            return Runs(command, Out);
        if (command.Command == "decide")
            return Decide(command, Out);
        if (command.Command == "status")
            return Status(command, Out);
        if (command.Command == "analyte")
            return Analyte(command, Out);
        if (command.Command == "user")
            return User(command, Out);
        if (command.Command == "sign")
            return Sign(command, Out);
        if (command.Command == "rules")
            return Rules(command, Out);
        if (command.Command == "check")
            return Check(command, Out);
        if (command.Command == "verify")
            return Verify(command, Out);
        if (command.Command == "map")
            return Map(command, Out);
        if (command.Command == "inbox")
            return Inbox(command, Out);
        return Audit(command, Out);
    } catch (const EUsageError& error) {
        Err << "westgard-store: " << error.what() << " (see westgard-store --help)\n";
    } catch (const EDecisionConflict& conflict) {
        Err << "westgard-store: " << Escaped(conflict.what()) << "\n";
        return StoreDecided;
    } catch (const EDatabaseError& error) {
        Err << "westgard-store: " << Escaped(error.what()) << "\n";
        return error.Kind() == DatabaseErrorKind::Denied ? StoreDenied : StoreFailed;
    } catch (const std::exception& error) {
        Err << "westgard-store: " << Escaped(error.what()) << "\n";
    }
    return StoreFailed;
}
