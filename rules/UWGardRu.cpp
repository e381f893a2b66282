#include "UWGardRu.h"

#include "data/DataSet.h"
#include "data/DataSource.h"

#include <limits>

TDBWestGardRules::TDBWestGardRules(TComponent* AOwner)
    : TComponent(AOwner), FDataLink(std::make_unique<TFieldDataLink>())
{
    auto ignore = [](TObject*) {};
    FDataLink->OnDataChange = ignore;
    FDataLink->OnUpdateData = ignore;
    FDataLink->OnEditingChange = ignore;
    FDataLink->OnActiveChange = [this](TObject* Sender) { ActiveChange(Sender); };

    const TRuleProc evaluators[RuleCount] = {
        TRuleProc::Bind<&TDBWestGardRules::Rule12s>(this), TRuleProc::Bind<&TDBWestGardRules::Rule13s>(this),
        TRuleProc::Bind<&TDBWestGardRules::Rule22s>(this), TRuleProc::Bind<&TDBWestGardRules::RuleR4s>(this),
        TRuleProc::Bind<&TDBWestGardRules::Rule41s>(this), TRuleProc::Bind<&TDBWestGardRules::Rule10x>(this)};
    for (int index = 1; index <= RuleCount; ++index)
        SetRule(index, true, evaluators[index - 1]);
    FAutoCheck = false;
    FRunSize = 20;
}

TDBWestGardRules::~TDBWestGardRules()
{
    FDataLink.reset();
}

void TDBWestGardRules::Loaded()
{
    TComponent::Loaded();
}

const std::string& TDBWestGardRules::DataField() const
{
    return FDataLink->FieldName();
}

void TDBWestGardRules::SetDataField(const std::string& Value)
{
    FDataLink->SetFieldName(Value);
}

TDataSource* TDBWestGardRules::DataSource() const
{
    return FDataLink->DataSource();
}

void TDBWestGardRules::SetDataSource(TDataSource* Value)
{
    FDataLink->SetDataSource(Value);
}

void TDBWestGardRules::SetRule(int Index, bool Enabled, TRuleProc Proc)
{
    if (Index < 1 || Index > RuleCount)
        return;
    TRuleEntry& entry = FRules[static_cast<std::size_t>(Index)];
    entry.Number = Index;
    entry.Proc = std::move(Proc);
    entry.Enabled = Enabled;
}

void TDBWestGardRules::ActiveChange(TObject*)
{
    if (DataField().empty())
        return;
    TDataSet* dataSet = LinkedDataSet();
    if (!dataSet || !dataSet->Active())
        return;
    if (dataSet->FieldByName(DataField()).DataType() != ftFloat)
        throw EDatabaseError("Wrong field type");
}

void TDBWestGardRules::DoRuleFailed(TObject* Sender, int RuleNo, int RecordNo)
{
    CallEvent(FOnRuleFailed, Sender, RuleNo, RecordNo);
}

bool TDBWestGardRules::CheckRules()
{
    TDataSet* dataSet = LinkedDataSet();
    if (!dataSet || !dataSet->Active() || !dataSet->HasCurrentRecord())
        return false;
    FCheckedValue = dataSet->CurrentFloat(dataSet->FieldByName(DataField()));

    // The history reads move the cursor; linked controls must not follow them.
    TControlsSuspension suspension(*dataSet);
    for (int n = 1; n <= RuleCount; ++n) {
        const TRuleEntry& entry = FRules[static_cast<std::size_t>(n)];
        if (!entry.Enabled)
            continue;
        if (entry.Proc(FCheckedValue, FMeanValue, FStandardDeviation))
            CallEvent(FOnRuleFailed, this, n, 0);
    }
    suspension.Lift();
    return true;
}

TField& TDBWestGardRules::ValueField(TDataSet& DataSet) const
{
    if (TField* field = FDataLink->Field())
        return *field;
    return DataSet.FieldByName(DataField());
}

// The reads of earlier records that one evaluator call makes; each Read is a
// GetPreviousValue. The dataset and the field are found at the first read and
// kept while the reads take the dataset's quiet path, on which no other code
// can run between two reads; after a read that may have run other code (a
// move that posted an edit or told the controls), the next one finds them again.
class TDBWestGardRules::THistory {
public:
    explicit THistory(const TDBWestGardRules& Rules) : FRules(Rules) {}

    bool Read(int Distance, Extended& Value)
    {
        double value = 0;
        if (FQuiet && Distance > 0) {
            if (FReader.ReadQuietly(Distance, value))
                return true;
            Value = value;
            return false;
        }
        TDataSet* dataSet = FRules.LinkedDataSet();
        if (!dataSet || !dataSet->Active())
            return true;
        FReader = TDataSet::THistoryReader(*dataSet, FRules.ValueField(*dataSet));
        // Kept for the next reads only when this one runs no other code.
        FQuiet = dataSet->ReadsQuietly();
        if (FReader.ReadBefore(Distance, value))
            return true;
        Value = value;
        return false;
    }

private:
    const TDBWestGardRules& FRules;
    TDataSet::THistoryReader FReader;
    bool FQuiet = false; // FReader serves the next read
};

bool TDBWestGardRules::GetPreviousValue(Extended& Value, int Distance)
{
    return THistory(*this).Read(Distance, Value);
}

bool TDBWestGardRules::Rule12s(Extended Value, Extended Mean, Extended SD)
{
    const Extended lower = Mean - 2 * SD;
    const Extended upper = Mean + 2 * SD;
    return Value > upper || Value < lower;
}

bool TDBWestGardRules::Rule13s(Extended Value, Extended Mean, Extended SD)
{
    const Extended lower = Mean - 3 * SD;
    const Extended upper = Mean + 3 * SD;
    return Value > upper || Value < lower;
}

bool TDBWestGardRules::Rule22s(Extended Value, Extended Mean, Extended SD)
{
    if (GetPreviousValue(Value, 1))
        return false;
    const Extended lower = Mean - 2 * SD;
    const Extended upper = Mean + 2 * SD;
    return (FCheckedValue > upper && Value > upper) || (FCheckedValue < lower && Value < lower);
}

// Rules 4 to 6 read into a local rather than into Value, which lives in memory:
// the same numbers, without a round trip through memory for every read.
bool TDBWestGardRules::RuleR4s(Extended, Extended Mean, Extended SD)
{
    const Extended lower = Mean - 2 * SD;
    const Extended upper = Mean + 2 * SD;
    const Extended current = FCheckedValue;
    if (current <= upper && current >= lower)
        return false;
    // An earlier value fails the rule below L(2) when C is above U(2), and above
    // U(2) when C is below L(2); a negative SD exchanges the limits, and C may
    // then be both. An infinite bound stands for a side that cannot fail.
    constexpr Extended infinity = std::numeric_limits<Extended>::infinity();
    const Extended failsBelow = current > upper ? lower : -infinity;
    const Extended failsAbove = current < lower ? upper : infinity;
    THistory history(*this);
    Extended previous = 0;
    for (int n = 1; n < FRunSize; ++n) {
        if (history.Read(n, previous))
            return false;
        if (previous < failsBelow || previous > failsAbove)
            return true;
    }
    return false;
}

bool TDBWestGardRules::Rule41s(Extended, Extended Mean, Extended SD)
{
    const Extended lower = Mean - SD;
    const Extended upper = Mean + SD;
    auto within = [&](Extended x) { return x >= lower && x <= upper; };
    if (within(FCheckedValue))
        return false;
    THistory history(*this);
    Extended previous = 0;
    for (int n = 1; n <= 4; ++n)
        if (history.Read(n, previous) || within(previous))
            return false;
    return true;
}

bool TDBWestGardRules::Rule10x(Extended, Extended Mean, Extended)
{
    const int side = FCheckedValue > Mean ? 1 : FCheckedValue < Mean ? -1 : 0;
    THistory history(*this);
    Extended previous = 0;
    if (history.Read(1, previous))
        return false;
    if (side == 0)
        return false;
    for (int n = 1; n <= 10; ++n) {
        if (n > 1 && history.Read(n, previous))
            return false;
        if ((side > 0 && !(previous > Mean)) || (side < 0 && !(previous < Mean)))
            return false;
    }
    return true;
}
