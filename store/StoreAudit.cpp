// The audit trail in the lab's words: the one place that turns the trail's
// rows (a table, a key, the row's values as JSON with the store's ids) into
// what an inspector reads: what was done to what, the names of the analyte,
// instrument, lot, level and run it belongs to, and each changed field.
#include "StoreParts_p.h"

#include "core/NumberText.h"

#include <charconv>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace {

// The fields of a flat JSON object, as the audit triggers write them: names
// to scalar values (a null as empty text), in the order written.
using JsonFields = std::vector<std::pair<std::string, std::string>>;

// Reads the text from front to back, with FAt as the one position that all the helpers share and
// move forward. Text that breaks the expected form throws, and FieldsOf turns that into a database
// error. It keeps a view only, so the text given must outlive the reader.
class FlatJsonReader {
public:
    explicit FlatJsonReader(std::string_view Text) : FText(Text) {}

    JsonFields Read()
    {
        // Blank text gives no fields rather than an error: ReadAudit hands over a missing old or
        // new value as empty text.
        JsonFields fields;
        if (Blank())
            return fields;
        Expect('{');
        // An empty object ends here, since the loop below asks for at least one name.
        if (Peek() == '}')
            return fields;
        // A comma promises another field: after one, String demands an opening quote, so {"a":1,}
        // is refused. Names are not checked for duplicates; Find later takes the first.
        do {
            std::string name = String();
            Expect(':');
            fields.emplace_back(std::move(name), Value());
        } while (Take(','));
        Expect('}');
        return fields;
    }

private:
    bool Blank()
    {
        SkipSpace();
        return FAt == FText.size();
    }
    void SkipSpace()
    {
        while (FAt < FText.size() && (FText[FAt] == ' ' || FText[FAt] == '\n' || FText[FAt] == '\t' || FText[FAt] == '\r'))
            ++FAt;
    }
    // The next character after any white space, without consuming it. At the end it gives '\0',
    // which none of the callers looks for, so Take and Expect fail there instead of reading past
    // the text.
    char Peek()
    {
        SkipSpace();
        return FAt < FText.size() ? FText[FAt] : '\0';
    }
    bool Take(char C)
    {
        if (Peek() != C)
            return false;
        ++FAt;
        return true;
    }
    void Expect(char C)
    {
        if (!Take(C))
            throw std::invalid_argument(std::string("expected '") + C + "'");
    }
    // Quoted text is returned as it stands, even if it looks like a number; only bare words are
    // brought to a common form.
    std::string Value()
    {
        if (Peek() == '"')
            return String();
        // Peek has already skipped the spaces, so the word starts here. It runs up to a comma, a
        // brace, a space or the end.
        const std::size_t start = FAt;
        while (FAt < FText.size() && FText[FAt] != ',' && FText[FAt] != '}' && FText[FAt] != ' ')
            ++FAt;
        const std::string_view word = FText.substr(start, FAt - start);
        if (word == "null")
            return {};
        // A number as the shortest text that reads back the same: "100" from
        // SQLite's "100.0" and the server's "100" alike.
        double number = 0;
        // The whole word must be a number: from_chars stops at the first character it cannot use,
        // so the end is compared too. Words such as true or false fall through and are kept as
        // written.
        if (const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
            error == std::errc() && end == word.data() + word.size())
            return NumberText(number);
        return std::string(word);
    }
    std::string String()
    {
        Expect('"');
        std::string text;
        while (FAt < FText.size() && FText[FAt] != '"') {
            char c = FText[FAt++];
            if (c != '\\') {
                text += c;
                continue;
            }
            // A backslash as the last character has nothing to escape; the loop ends and the
            // missing closing quote is reported below.
            if (FAt == FText.size())
                break;
            c = FText[FAt++];
            switch (c) {
            case 'n': text += '\n'; break;
            case 't': text += '\t'; break;
            case 'r': text += '\r'; break;
            case 'b': text += '\b'; break;
            case 'f': text += '\f'; break;
            case 'u': AppendUtf8(text, CodePoint()); break;
            // A quote, a backslash and a slash stand for themselves once the backslash before them
            // is dropped.
            default: text += c;
            }
        }
        Expect('"');
        return text;
    }
    unsigned Hex4()
    {
        if (FAt + 4 > FText.size())
            throw std::invalid_argument("a short \\u escape");
        const unsigned value = static_cast<unsigned>(std::stoul(std::string(FText.substr(FAt, 4)), nullptr, 16));
        FAt += 4;
        return value;
    }
    unsigned CodePoint()
    {
        const unsigned first = Hex4();
        if (first >= 0xD800 && first < 0xDC00 && FText.substr(FAt, 2) == "\\u") {
            FAt += 2;
            const unsigned second = Hex4();
            return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
        }
        return first;
    }
    // The first byte tells how many follow, and each following byte carries six bits. U+2192 takes
    // the three-byte branch: 0xE0 | 2, 0x80 | 6 and 0x80 | 0x12, that is E2 86 92.
    static void AppendUtf8(std::string& Text, unsigned Code)
    {
        if (Code < 0x80) {
            Text += static_cast<char>(Code);
        } else if (Code < 0x800) {
            Text += static_cast<char>(0xC0 | (Code >> 6));
            Text += static_cast<char>(0x80 | (Code & 0x3F));
        } else if (Code < 0x10000) {
            Text += static_cast<char>(0xE0 | (Code >> 12));
            Text += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
            Text += static_cast<char>(0x80 | (Code & 0x3F));
        } else {
            Text += static_cast<char>(0xF0 | (Code >> 18));
            Text += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
            Text += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
            Text += static_cast<char>(0x80 | (Code & 0x3F));
        }
    }

    std::string_view FText;
    std::size_t FAt = 0;
};

// Names the entry in the error, so that a damaged one can be found in the trail. Every standard
// exception of the reader, those of std::stoul included, comes out as Corrupt.
JsonFields FieldsOf(const std::string& Json, std::int64_t Entry)
{
    try {
        return FlatJsonReader(Json).Read();
    } catch (const std::exception& error) {
        throw EDatabaseError("audit entry " + std::to_string(Entry) + " holds damaged values: " + error.what(), DatabaseErrorKind::Corrupt);
    }
}

// Null means the field is absent, which differs from a field that is present but empty. The
// pointer goes into Fields and is good only while Fields lives unchanged.
const std::string* Find(const JsonFields& Fields, std::string_view Name)
{
    for (const auto& [name, value] : Fields)
        if (name == Name)
            return &value;
    return nullptr;
}

// What a table's row is, in the lab's words.
std::string WhatOf(const std::string& Table)
{
    // A table without an entry here is shown under its own name, so a new table works before it
    // has a word.
    static const std::map<std::string, std::string, std::less<>> words{
        {"result", "result"},   {"target", "target"},   {"rule_set", "rule set"}, {"disposition", "decision"}, {"choice", "list entry"},
        {"comment", "comment"}, {"analyte", "analyte"}, {"store_user", "role"},   {"run", "run"}, {"lapse", "lapse"},
        {"participant", "participant"},
        {"qc_interval", "QC interval"},
        {"analyte_quality", "allowable total error"}, {"reference_value", "reference value"},
        {"test_map", "test mapping"}, {"control_map", "control mapping"}, {"inbox", "inbox message"},
        {"month_signature", "month's signature"},
    };
    const auto found = words.find(Table);
    return found == words.end() ? Table : found->second;
}

std::string DoneOf(const std::string& Action)
{
    if (Action == "insert")
        return "added";
    if (Action == "update")
        return "changed";
    if (Action == "delete")
        return "removed";
    if (Action == "drop")
        return "dropped";
    return Action;
}

// The fields that the entry's name columns show, or that are the store's own ids.
bool ShownAsName(const std::string& Table, const std::string& Field)
{
    // Describe leaves these out of the change text in both of its branches. A field missing from
    // this list appears there under its column name with its raw value.
    if (Field == "analyte_id" || Field == "instrument_id" || Field == "lot_id" || Field == "run_id" || Field == "target_id" ||
        Field == "level" || Field == "seq" || Field == "supersedes" || Field == "disposition_id" || Field == "result_run_id" ||
        Field == "result_seq" || Field == "import_id")
        return true;
    return (Table == "analyte" && Field == "name") || (Table == "run" && Field == "name");
}

// A value as a change shows it: an empty one as "(none)".
std::string ValueText(const std::string& Value) { return Value.empty() ? "(none)" : Value; }

// The names that the trail's ids stand for.
struct Names {
    struct Run {
        std::string Name;
        std::int64_t Analyte = 0, Instrument = 0, Lot = 0;
    };
    struct Target {
        std::int64_t Analyte = 0, Lot = 0;
        std::string Level;
    };
    std::unordered_map<std::int64_t, std::string> Analytes, Instruments, Lots;
    std::unordered_map<std::int64_t, Run> Runs;
    std::unordered_map<std::int64_t, Target> Targets;

    static std::string Of(const std::unordered_map<std::int64_t, std::string>& Map, std::int64_t Id)
    {
        // An id without a name, 0 included, gives empty text, so the entry's column stays blank.
        const auto found = Map.find(Id);
        return found == Map.end() ? std::string() : found->second;
    }
};

// An absent, empty, unreadable or overflowing id becomes 0, which Describe takes as "not given"
// and fills from the target or the run.
std::int64_t IdIn(const std::string* Text)
{
    if (!Text || Text->empty())
        return 0;
    try {
        return std::stoll(*Text);
    } catch (const std::exception&) {
        return 0;
    }
}

void ReadNames(StoreSession& Session, const std::unordered_set<std::int64_t>& RunIds, Names& Into)
{
    // One query serves three maps; the constant in the first column tells which one a row belongs
    // to. These are the names as they stand now, not as they were when an entry was written.
    Session.Query("SELECT 0, id, name FROM analyte UNION ALL SELECT 1, id, name FROM instrument UNION ALL SELECT 2, id, number FROM lot", {},
                  [&](const SqlRow& row) {
                      auto& map = row.Int(0) == 0 ? Into.Analytes : row.Int(0) == 1 ? Into.Instruments : Into.Lots;
                      map.emplace(row.Int(1), row.Text(2));
                  });
    Session.Query("SELECT id, analyte_id, lot_id, level FROM target", {},
                  [&](const SqlRow& row) { Into.Targets.emplace(row.Int(0), Names::Target{row.Int(1), row.Int(2), row.Text(3)}); });
    if (RunIds.empty())
        return;
    // The query goes through all runs, but only those the entries mention are kept in memory.
    Session.Query("SELECT id, name, analyte_id, instrument_id, lot_id FROM run", {}, [&](const SqlRow& row) {
        if (RunIds.count(row.Int(0)))
            Into.Runs.emplace(row.Int(0), Names::Run{row.Text(1), row.Int(2), row.Int(3), row.Int(4)});
    });
}

// Fills Entry's words from its row and the names.
void Describe(QcAuditEntry& Entry, const JsonFields& Old, const JsonFields& New, const Names& Known)
{
    Entry.What = WhatOf(Entry.Table);
    Entry.Done = DoneOf(Entry.Action);
    // An addition has only new values and a removal only old ones; where both exist the new ones
    // describe the row.
    const JsonFields& row = New.empty() ? Old : New;
    const auto field = [&](std::string_view Name) { return Find(row, Name); };

    std::int64_t analyte = IdIn(field("analyte_id")), instrument = IdIn(field("instrument_id")), lot = IdIn(field("lot_id"));
    std::int64_t run = IdIn(field("run_id"));
    // A run's own entry carries its id as the row key, not in a run_id field.
    if (Entry.Table == "run")
        run = IdIn(&Entry.Key);
    if (const std::string* level = field("level"))
        Entry.Level = *level;
    // Each id is taken from the first source that has it: the row itself, then its target, then
    // its run. Moving these blocks changes which one wins.
    if (const auto target = Known.Targets.find(IdIn(field("target_id"))); target != Known.Targets.end()) {
        analyte = analyte ? analyte : target->second.Analyte;
        lot = lot ? lot : target->second.Lot;
        if (Entry.Level.empty())
            Entry.Level = target->second.Level;
    }
    if (const auto found = Known.Runs.find(run); found != Known.Runs.end()) {
        Entry.Run = found->second.Name;
        analyte = analyte ? analyte : found->second.Analyte;
        instrument = instrument ? instrument : found->second.Instrument;
        lot = lot ? lot : found->second.Lot;
    } else if (const std::string* name = Entry.Table == "run" ? field("name") : nullptr) {
        // The run is no longer in the table, so the name recorded in the entry is used.
        Entry.Run = *name;
    }
    Entry.Analyte = Names::Of(Known.Analytes, analyte);
    // The recorded name of an analyte goes before the present one, and is there even after the
    // analyte was removed.
    if (Entry.Table == "analyte")
        if (const std::string* name = field("name"))
            Entry.Analyte = *name;
    Entry.Instrument = Names::Of(Known.Instruments, instrument);
    Entry.Lot = Names::Of(Known.Lots, lot);
    // The mappings name what they map to by name.
    if (Entry.Table == "test_map" || Entry.Table == "control_map") {
        // A field that is present replaces the name found by id, even when it is empty.
        const auto named = [&](std::string_view Name, std::string& Into) {
            if (const std::string* value = field(Name))
                Into = *value;
        };
        named("analyte", Entry.Analyte);
        named("instrument", Entry.Instrument);
        named("lot", Entry.Lot);
    }

    std::string change;
    const auto add = [&](const std::string& Text) { change += (change.empty() ? "" : "; ") + Text; };
    if (Entry.Table == "store_user" && Entry.Action == "update")
        add("login: " + Entry.Key);
    // With both sides there, only fields whose text differs are listed. Old
    // {"value":4.1,"unit":"g"} and new {"value":4.3,"unit":"g"} give "value: 4.1 → 4.3". A field
    // that Old lacks counts as changed from "(none)".
    if (!Old.empty() && !New.empty()) {
        for (const auto& [name, value] : New) {
            const std::string* before = Find(Old, name);
            if (!ShownAsName(Entry.Table, name) && (!before || *before != value))
                add(name + ": " + ValueText(before ? *before : std::string()) + " \u2192 " + ValueText(value));
        }
    } else {
        // With one side only there is nothing to compare, so its fields are listed as they are,
        // leaving out the empty ones.
        for (const auto& [name, value] : row)
            if (!ShownAsName(Entry.Table, name) && !value.empty())
                add(name + ": " + value);
    }
    Entry.Change = std::move(change);
}

} // namespace

// Entries are described only after all of them are read, because the run ids they hold decide
// which runs ReadNames keeps. Since is inclusive and is compared with the stored time in SQL; the
// result is in order of id.
std::vector<QcAuditEntry> ReadAudit(StoreSession& Session, const std::string& Since)
{
    // Stays open across the queries here and in ReadNames, so that entries and names are read
    // within one scope.
    ReadScope read(Session);
    std::vector<QcAuditEntry> entries;
    Session.Query("SELECT id, at, user_name, table_name, action, row_key, coalesce(old_value, ''), coalesce(new_value, ''), reason "
                  "FROM audit_trail WHERE at >= $1 ORDER BY id",
                  {Since}, [&](const SqlRow& row) {
                      QcAuditEntry& entry = entries.emplace_back();
                      entry.Id = row.Int(0);
                      entry.At = row.Text(1);
                      entry.User = row.Text(2);
                      entry.Table = row.Text(3);
                      entry.Action = row.Text(4);
                      entry.Key = row.Text(5);
                      entry.OldValue = row.Text(6);
                      entry.NewValue = row.Text(7);
                      entry.Reason = row.Text(8);
                  });
    std::vector<std::pair<JsonFields, JsonFields>> values;
    // values[i] belongs to entries[i]; the last loop relies on both having the same order and
    // length.
    values.reserve(entries.size());
    std::unordered_set<std::int64_t> runs;
    for (const QcAuditEntry& entry : entries) {
        // One damaged entry throws here and no list is returned.
        auto& [old, now] = values.emplace_back(FieldsOf(entry.OldValue, entry.Id), FieldsOf(entry.NewValue, entry.Id));
        // The same choice of side as in Describe; if the two differed, a run could be looked up
        // there that was not collected here.
        const JsonFields& row = now.empty() ? old : now;
        if (const std::int64_t run = IdIn(Find(row, "run_id")))
            runs.insert(run);
        if (entry.Table == "run")
            runs.insert(IdIn(&entry.Key));
    }
    Names known;
    ReadNames(Session, runs, known);
    for (std::size_t i = 0; i < entries.size(); ++i)
        Describe(entries[i], values[i].first, values[i].second, known);
    return entries;
}
