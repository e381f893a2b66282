// The records of an open dataset, held column by column in memory so that the
// cursor can move and read in constant time. Each record keeps the engine's
// row id so that changes can be written back.
//
// A cell of a number or date-time column may hold what its type cannot read
// (text or a blob that another program stored): it is kept as its stored
// text, reads back as that text (a TValue holding a string) and as NaN from
// Real, and is never taken for a number.
#pragma once

#include "data/DB.h"

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

class RecordStore {
public:
    // One typed column; a field type picks which of the vectors holds the values.
    class Column {
    public:
        explicit Column(TFieldType Type);
        TFieldType Type() const { return FType; }
        bool IsNull(std::size_t Row) const { return FMarks[Row] == NullMark; }
        // True when the cell holds stored text that the column's type cannot read.
        bool IsUnreadable(std::size_t Row) const { return FMarks[Row] == UnreadableMark; }
        // The value as a double: 0 when null, NaN when unreadable. Inline: the
        // cursor's history reads call it in a loop.
        double Real(std::size_t Row) const
        {
            switch (FMarks[Row]) {
            case NullMark: return 0;
            case UnreadableMark: return std::numeric_limits<double>::quiet_NaN();
            default: break;
            }
            switch (FKind) {
            case RealKind: return FReals[Row];
            case IntegerKind: return static_cast<double>(FIntegers[Row]);
            case TextKind: break;
            }
            return 0;
        }
        TValue Get(std::size_t Row) const;

        void Push(const TValue& Value);
        void PushNull();
        void PushInteger(std::int64_t Value);
        void PushReal(double Value);
        void PushText(std::string Value);
        // Keeps Stored, the text form of a value the type cannot read, in a number or date-time column.
        void PushUnreadable(std::string Stored);
        void Set(std::size_t Row, const TValue& Value);
        void InsertAt(std::size_t Row, const TValue& Value);
        void Erase(std::size_t Row);
        void Reserve(std::size_t Count);

    private:
        enum Kind { IntegerKind, RealKind, TextKind };
        enum Mark : std::uint8_t { ValueMark, NullMark, UnreadableMark };
        static Kind KindOf(TFieldType Type);
        // Moves the unreadable cells at or after Row by Shift rows (+1 on an insertion, -1 on a removal).
        void ShiftUnreadable(std::size_t Row, int Shift);

        TFieldType FType;
        Kind FKind;
        std::vector<std::uint8_t> FMarks;      // a Mark per row
        std::vector<std::int64_t> FIntegers;   // IntegerKind values
        std::vector<double> FReals;            // RealKind values (floats, currency, date-times)
        std::vector<std::string> FTexts;       // TextKind values
        std::map<std::size_t, std::string> FUnreadable; // stored text of the UnreadableMark rows
    };

    void Reset(const std::vector<TFieldType>& Types);
    std::size_t Count() const { return FRowIds.size(); }
    std::size_t ColumnCount() const { return FColumns.size(); }
    const Column& ColumnAt(std::size_t Index) const { return FColumns[Index]; }
    Column& ColumnAt(std::size_t Index) { return FColumns[Index]; }

    std::int64_t RowId(std::size_t Row) const { return FRowIds[Row]; }
    std::vector<TValue> Row(std::size_t Row) const;

    // For bulk loading: push the row id, then one value into every column.
    void PushRowId(std::int64_t RowId) { FRowIds.push_back(RowId); }
    void Reserve(std::size_t Count);

    void InsertAt(std::size_t Row, std::int64_t RowId, const std::vector<TValue>& Values);
    void Erase(std::size_t Row);

    // The position at which Values belong when records are kept ordered by the
    // given key columns (by row id when there are none): after every equal key.
    std::size_t UpperBound(const std::vector<int>& KeyColumns, const std::vector<TValue>& Values,
                           std::int64_t RowId) const;

private:
    std::vector<std::int64_t> FRowIds;
    std::vector<Column> FColumns;
};

// Orders values of one column: null first, then numbers, then text.
int CompareValues(const TValue& A, const TValue& B) noexcept;
