// TDBWestGardRules: a non-visual, data-aware component that applies the
// Westgard multirule procedure to one float field of a dataset.
#pragma once

#include "core/Classes.h"
#include "core/SysUtils.h"
#include "data/DataLink.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

class TDataSource;
class TDataSet;
class TField;

// Raised once per failed rule: the component, the rule number (1..6) and a record number (always 0).
using TRuleFailedEvent = std::function<void(TObject* Sender, int RuleNo, int RecordNo)>;

// An evaluator: given the value, the mean and the standard deviation, true when
// its rule fails. Either a method bound to its object (Bind), called through a
// plain function pointer, or any other callable with that signature.
class TRuleProc {
public:
    using Function = std::function<bool(Extended Value, Extended Mean, Extended SD)>;

    TRuleProc() = default;
    TRuleProc(std::nullptr_t) {}
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TRuleProc>
                                                && std::is_invocable_r_v<bool, F&, Extended, Extended, Extended>>>
    TRuleProc(F Callable) : FFunction(std::move(Callable))
    {
    }

    // Method bound to Object.
    template <auto Method, class T>
    static TRuleProc Bind(T* Object)
    {
        TRuleProc proc;
        proc.FObject = Object;
        proc.FThunk = [](void* object, const Extended& Value, const Extended& Mean, const Extended& SD) {
            return (static_cast<T*>(object)->*Method)(Value, Mean, SD);
        };
        return proc;
    }

    // The arguments are passed on by value; taking them by reference here only
    // spares the caller a copy of each through memory.
    bool operator()(const Extended& Value, const Extended& Mean, const Extended& SD) const
    {
        return FThunk ? FThunk(FObject, Value, Mean, SD) : FFunction(Value, Mean, SD);
    }
    explicit operator bool() const { return FThunk || FFunction; }

private:
    void* FObject = nullptr;
    bool (*FThunk)(void*, const Extended&, const Extended&, const Extended&) = nullptr;
    Function FFunction;
};

// One entry of the rule table; Number always equals the entry's index.
struct TRuleEntry {
    TRuleProc Proc;
    bool Enabled = false;
    int Number = 0;
};

// Judges the value of DataField at the dataset's current record, with the
// records before it, against MeanValue and StandardDeviation:
//   1 1-2s  one value beyond 2 SD        4 R-4s  one beyond +2 SD and one beyond -2 SD in RunSize values
//   2 1-3s  one value beyond 3 SD        5 4-1s  five values beyond 1 SD (either side)
//   3 2-2s  two values beyond one 2 SD   6 10x   eleven values on one side of the mean
// CheckRules raises OnRuleFailed for each failed rule in ascending order and
// leaves the cursor where it was. Opening the bound dataset with a DataField
// that is not a float field raises EDatabaseError "Wrong field type".
class TDBWestGardRules : public TComponent {
public:
    static constexpr int RuleCount = 6;

    explicit TDBWestGardRules(TComponent* AOwner);
    ~TDBWestGardRules() override;

    void Loaded() override;

    // Judges the current record. False when not ready (no data source, no
    // dataset, a closed one, or one without a current record); true once the
    // check ran, whatever failed.
    bool CheckRules();
    // Calls OnRuleFailed when assigned. CheckRules calls the handler directly.
    virtual void DoRuleFailed(TObject* Sender, int RuleNo, int RecordNo);
    // Stores entry Index (1..6) of the rule table; other indices are ignored.
    void SetRule(int Index, bool Enabled, TRuleProc Proc);
    const TRuleEntry& Rule(int Index) const { return FRules.at(static_cast<std::size_t>(Index)); }

    // --- published properties
    const TRuleFailedEvent& OnRuleFailed() const { return FOnRuleFailed; }
    void SetOnRuleFailed(TRuleFailedEvent Value) { FOnRuleFailed = std::move(Value); }
    const std::string& DataField() const;
    void SetDataField(const std::string& Value);
    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* Value);
    Extended MeanValue() const { return FMeanValue; }
    void SetMeanValue(Extended Value) { FMeanValue = Value; }
    Extended StandardDeviation() const { return FStandardDeviation; }
    void SetStandardDeviation(Extended Value) { FStandardDeviation = Value; }
    // Stored only: no check runs by itself, whatever its value.
    bool AutoCheck() const { return FAutoCheck; }
    void SetAutoCheck(bool Value) { FAutoCheck = Value; }
    int RunSize() const { return FRunSize; }
    void SetRunSize(int Value) { FRunSize = Value; }

    // The value judged by the latest check; 0 before the first.
    Extended CheckedValue() const { return FCheckedValue; }

    // --- the evaluators (rules 3 to 6 judge CheckedValue and the earlier records;
    //     without an open dataset they find no earlier record)
    bool Rule12s(Extended Value, Extended Mean, Extended SD);
    bool Rule13s(Extended Value, Extended Mean, Extended SD);
    bool Rule22s(Extended Value, Extended Mean, Extended SD);
    bool RuleR4s(Extended Value, Extended Mean, Extended SD);
    bool Rule41s(Extended Value, Extended Mean, Extended SD);
    bool Rule10x(Extended Value, Extended Mean, Extended SD);

    // Reads DataField Distance records before the current one into Value and
    // moves back. True when there is no such record (Value then unchanged),
    // also when there is no open dataset.
    bool GetPreviousValue(Extended& Value, int Distance);

private:
    class THistory;
    TDataSet* LinkedDataSet() const { return FDataLink->DataSet(); }
    // The field DataField names: the one the link looked up when it has one, so
    // that a history read does not search the fields by name.
    TField& ValueField(TDataSet& DataSet) const;
    void ActiveChange(TObject* Sender);

    std::array<TRuleEntry, RuleCount + 1> FRules; // entry 0 unused; entry n is rule n
    Extended FCheckedValue = 0;
    Extended FMeanValue = 0;
    int FRunSize = 20;
    bool FAutoCheck = false;
    Extended FStandardDeviation = 0;
    TRuleFailedEvent FOnRuleFailed;
    std::unique_ptr<TFieldDataLink> FDataLink; // owned for the component's whole life
};
