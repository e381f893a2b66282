#include "UWGardRu.h"

#include "data/DataSet.h"
#include "data/DataSource.h"

TDBWestGardRules::TDBWestGardRules(TComponent* AOwner)
    : TComponent(AOwner), FDataLink(std::make_unique<TFieldDataLink>())
{
    auto ignore = [](TObject*) {};
    FDataLink->OnDataChange = ignore;
    FDataLink->OnUpdateData = ignore;
    FDataLink->OnEditingChange = ignore;
    FDataLink->OnActiveChange = [this](TObject* Sender) { ActiveChange(Sender); };

    using Evaluator = bool (TDBWestGardRules::*)(Extended, Extended, Extended);
    const Evaluator evaluators[RuleCount] = {&TDBWestGardRules::Rule12s, &TDBWestGardRules::Rule13s,
                                             &TDBWestGardRules::Rule22s, &TDBWestGardRules::RuleR4s,
                                             &TDBWestGardRules::Rule41s, &TDBWestGardRules::Rule10x};
    for (int index = 1; index <= RuleCount; ++index) {
        const Evaluator evaluator = evaluators[index - 1];
        SetRule(index, true,
                [this, evaluator](Extended Value, Extended Mean, Extended SD) { return (this->*evaluator)(Value, Mean, SD); });
    }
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

TDataSet* TDBWestGardRules::LinkedDataSet() const
{
    return FDataLink->DataSet();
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
    if (FOnRuleFailed)
        FOnRuleFailed(Sender, RuleNo, RecordNo);
}

bool TDBWestGardRules::CheckRules()
{
    TDataSet* dataSet = LinkedDataSet();
    if (!dataSet || !dataSet->Active())
        return false;
    FCheckedValue = dataSet->FieldByName(DataField()).AsFloat();

    // The history reads move the cursor; linked controls must not follow them.
    dataSet->DisableControls();
    try {
        for (int n = 1; n <= RuleCount; ++n) {
            const TRuleEntry& entry = FRules[static_cast<std::size_t>(n)];
            if (!entry.Enabled)
                continue;
            if (entry.Proc(FCheckedValue, FMeanValue, FStandardDeviation) && FOnRuleFailed)
                FOnRuleFailed(this, n, 0);
        }
    } catch (...) {
        try {
            dataSet->EnableControls();
        } catch (...) {
            // The rule's own failure is the one worth reporting.
        }
        throw;
    }
    dataSet->EnableControls();
    return true;
}

bool TDBWestGardRules::GetPreviousValue(Extended& Value, int Distance)
{
    TDataSet& dataSet = *LinkedDataSet();
    bool missing = false;
    const int moved = dataSet.MoveBy(-Distance);
    try {
        if (dataSet.Bof())
            missing = true;
        else
            Value = dataSet.FieldByName(DataField()).AsFloat();
    } catch (...) {
        // A value that is no number ends the check on the record it judged.
        dataSet.MoveBy(-moved);
        throw;
    }
    dataSet.MoveBy(-moved);
    return missing;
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
    const Extended previous = Value;
    const Extended lower = Mean - 2 * SD;
    const Extended upper = Mean + 2 * SD;
    return (FCheckedValue > upper && previous > upper) || (FCheckedValue < lower && previous < lower);
}

bool TDBWestGardRules::RuleR4s(Extended Value, Extended Mean, Extended SD)
{
    const Extended lower = Mean - 2 * SD;
    const Extended upper = Mean + 2 * SD;
    const Extended current = FCheckedValue;
    if (current <= upper && current >= lower)
        return false;
    for (int n = 1; n < FRunSize; ++n) {
        if (GetPreviousValue(Value, n))
            return false;
        if ((current > upper && Value < lower) || (current < lower && Value > upper))
            return true;
    }
    return false;
}

bool TDBWestGardRules::Rule41s(Extended Value, Extended Mean, Extended SD)
{
    const Extended lower = Mean - SD;
    const Extended upper = Mean + SD;
    auto within = [&](Extended x) { return x >= lower && x <= upper; };
    if (within(FCheckedValue))
        return false;
    for (int n = 1; n <= 4; ++n)
        if (GetPreviousValue(Value, n) || within(Value))
            return false;
    return true;
}

bool TDBWestGardRules::Rule10x(Extended Value, Extended Mean, Extended)
{
    const int side = FCheckedValue > Mean ? 1 : FCheckedValue < Mean ? -1 : 0;
    if (GetPreviousValue(Value, 1))
        return false;
    if (side == 0)
        return false;
    for (int n = 1; n <= 10; ++n) {
        if (n > 1 && GetPreviousValue(Value, n))
            return false;
        if ((side > 0 && !(Value > Mean)) || (side < 0 && !(Value < Mean)))
            return false;
    }
    return true;
}
