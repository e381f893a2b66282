#include "RecordStore.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace {
template <typename T>
void insertAt(std::vector<T>& values, std::size_t row, T value)
{
    values.insert(values.begin() + static_cast<std::ptrdiff_t>(row), std::move(value));
}
template <typename T>
void eraseAt(std::vector<T>& values, std::size_t row)
{
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(row));
}
} // namespace

int CompareValues(const TValue& A, const TValue& B) noexcept
{
    auto rank = [](const TValue& v) { return v.index() == 0 ? 0 : v.index() == 3 ? 2 : 1; };
    if (rank(A) != rank(B))
        return rank(A) < rank(B) ? -1 : 1;
    switch (rank(A)) {
    case 0:
        return 0;
    case 2: {
        const int c = std::get<std::string>(A).compare(std::get<std::string>(B));
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    default:
        break;
    }
    if (A.index() == 1 && B.index() == 1) {
        const auto a = std::get<std::int64_t>(A), b = std::get<std::int64_t>(B);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    const double a = A.index() == 1 ? static_cast<double>(std::get<std::int64_t>(A)) : std::get<double>(A);
    const double b = B.index() == 1 ? static_cast<double>(std::get<std::int64_t>(B)) : std::get<double>(B);
    return a < b ? -1 : a > b ? 1 : 0;
}

RecordStore::Column::Column(TFieldType Type) : FType(Type), FKind(KindOf(Type)) {}

RecordStore::Column::Kind RecordStore::Column::KindOf(TFieldType Type)
{
    switch (Type) {
    case ftInteger: return IntegerKind;
    case ftFloat:
    case ftCurrency:
    case ftDateTime: return RealKind;
    default: return TextKind;
    }
}

TValue RecordStore::Column::Get(std::size_t Row) const
{
    switch (FMarks[Row]) {
    case NullMark: return {};
    case UnreadableMark: return FUnreadable.at(Row);
    default: break;
    }
    switch (FKind) {
    case IntegerKind: return FIntegers[Row];
    case RealKind: return FReals[Row];
    case TextKind: break;
    }
    return FTexts[Row];
}

void RecordStore::Column::PushNull()
{
    FMarks.push_back(NullMark);
    switch (FKind) {
    case IntegerKind: FIntegers.push_back(0); break;
    case RealKind: FReals.push_back(0); break;
    case TextKind: FTexts.emplace_back(); break;
    }
}

void RecordStore::Column::PushInteger(std::int64_t Value)
{
    assert(FKind == IntegerKind);
    FMarks.push_back(ValueMark);
    FIntegers.push_back(Value);
}

void RecordStore::Column::PushReal(double Value)
{
    assert(FKind == RealKind);
    FMarks.push_back(ValueMark);
    FReals.push_back(Value);
}

void RecordStore::Column::PushText(std::string Value)
{
    assert(FKind == TextKind);
    FMarks.push_back(ValueMark);
    FTexts.push_back(std::move(Value));
}

void RecordStore::Column::PushUnreadable(std::string Stored)
{
    PushNull();
    Set(FMarks.size() - 1, std::move(Stored));
}

void RecordStore::Column::Push(const TValue& Value)
{
    PushNull();
    Set(FMarks.size() - 1, Value);
}

void RecordStore::Column::Set(std::size_t Row, const TValue& Value)
{
    if (FMarks[Row] == UnreadableMark)
        FUnreadable.erase(Row);
    FMarks[Row] = Value.index() == 0 ? NullMark : ValueMark;
    if (Value.index() == 0)
        return;
    if (Value.index() == 3 && FKind != TextKind) {
        FMarks[Row] = UnreadableMark;
        FUnreadable[Row] = std::get<std::string>(Value);
        return;
    }
    switch (FKind) {
    case IntegerKind:
        FIntegers[Row] = Value.index() == 1 ? std::get<std::int64_t>(Value)
                                            : static_cast<std::int64_t>(std::get<double>(Value));
        break;
    case RealKind:
        FReals[Row] = Value.index() == 2 ? std::get<double>(Value) : static_cast<double>(std::get<std::int64_t>(Value));
        break;
    case TextKind:
        FTexts[Row] = Value.index() == 3 ? std::get<std::string>(Value) : std::string();
        break;
    }
}

void RecordStore::Column::ShiftUnreadable(std::size_t Row, int Shift)
{
    if (FUnreadable.empty())
        return;
    std::map<std::size_t, std::string> shifted;
    for (auto& [row, text] : FUnreadable)
        shifted.emplace(row >= Row ? row + static_cast<std::size_t>(Shift) : row, std::move(text));
    FUnreadable = std::move(shifted);
}

void RecordStore::Column::InsertAt(std::size_t Row, const TValue& Value)
{
    ShiftUnreadable(Row, 1);
    insertAt(FMarks, Row, std::uint8_t{NullMark});
    switch (FKind) {
    case IntegerKind: insertAt(FIntegers, Row, std::int64_t{0}); break;
    case RealKind: insertAt(FReals, Row, 0.0); break;
    case TextKind: insertAt(FTexts, Row, std::string()); break;
    }
    Set(Row, Value);
}

void RecordStore::Column::Erase(std::size_t Row)
{
    FUnreadable.erase(Row);
    ShiftUnreadable(Row + 1, -1);
    eraseAt(FMarks, Row);
    switch (FKind) {
    case IntegerKind: eraseAt(FIntegers, Row); break;
    case RealKind: eraseAt(FReals, Row); break;
    case TextKind: eraseAt(FTexts, Row); break;
    }
}

void RecordStore::Column::Reserve(std::size_t Count)
{
    FMarks.reserve(Count);
    switch (FKind) {
    case IntegerKind: FIntegers.reserve(Count); break;
    case RealKind: FReals.reserve(Count); break;
    case TextKind: FTexts.reserve(Count); break;
    }
}

void RecordStore::Reset(const std::vector<TFieldType>& Types)
{
    FRowIds.clear();
    FRowIds.shrink_to_fit();
    FColumns.clear();
    for (TFieldType type : Types)
        FColumns.emplace_back(type);
}

std::vector<TValue> RecordStore::Row(std::size_t Row) const
{
    std::vector<TValue> values;
    values.reserve(FColumns.size());
    for (const Column& column : FColumns)
        values.push_back(column.Get(Row));
    return values;
}

void RecordStore::Reserve(std::size_t Count)
{
    FRowIds.reserve(Count);
    for (Column& column : FColumns)
        column.Reserve(Count);
}

void RecordStore::InsertAt(std::size_t Row, std::int64_t RowId, const std::vector<TValue>& Values)
{
    assert(Values.size() == FColumns.size());
    insertAt(FRowIds, Row, RowId);
    for (std::size_t c = 0; c < FColumns.size(); ++c)
        FColumns[c].InsertAt(Row, Values[c]);
}

void RecordStore::Erase(std::size_t Row)
{
    eraseAt(FRowIds, Row);
    for (Column& column : FColumns)
        column.Erase(Row);
}

std::size_t RecordStore::UpperBound(const std::vector<int>& KeyColumns, const std::vector<TValue>& Values,
                                    std::int64_t RowId) const
{
    auto lessThanRow = [&](std::size_t row) {
        for (int key : KeyColumns) {
            const auto k = static_cast<std::size_t>(key);
            const int c = CompareValues(Values[k], FColumns[k].Get(row));
            if (c != 0)
                return c < 0;
        }
        return KeyColumns.empty() && RowId < FRowIds[row];
    };
    std::size_t low = 0, high = Count();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (lessThanRow(mid))
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}
