// Definitions of the fields and indexes a table is created with.
#pragma once

#include "data/DB.h"

#include <string>
#include <vector>

struct TFieldDef {
    std::string Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;          // characters for strings, 0 for types without a size
    bool Required = false; // posting a record with this field empty fails
};

class TFieldDefs {
public:
    void Clear() { FItems.clear(); }
    void Add(const std::string& Name, TFieldType DataType, int Size = 0, bool Required = false);
    int Count() const { return static_cast<int>(FItems.size()); }
    const TFieldDef& operator[](int Index) const { return FItems.at(static_cast<std::size_t>(Index)); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<TFieldDef> FItems;
};

enum TIndexOption : unsigned { ixPrimary = 1, ixUnique = 2, ixDescending = 4, ixCaseInsensitive = 8 };
using TIndexOptions = unsigned;

struct TIndexDef {
    std::string Name;         // may be empty for the primary index
    std::string Fields;       // field names separated by ';'
    TIndexOptions Options = 0;
};

class TIndexDefs {
public:
    void Clear() { FItems.clear(); }
    void Add(const std::string& Name, const std::string& Fields, TIndexOptions Options);
    int Count() const { return static_cast<int>(FItems.size()); }
    const TIndexDef& operator[](int Index) const { return FItems.at(static_cast<std::size_t>(Index)); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<TIndexDef> FItems;
};
