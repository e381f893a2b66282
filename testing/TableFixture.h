// A table file in a temporary directory, with helpers to fill and reopen it.
#pragma once

#include "data/DataSource.h"
#include "data/Table.h"

#include "TempDir.h"

#include <optional>
#include <string>
#include <vector>

class TableFixture {
public:
    TableFixture() { table.SetTableName(dir / "Control"); }

    // Creates the file with an integer key "Item" and a float "Value".
    void CreateItemValueTable()
    {
        table.FieldDefs().Clear();
        table.FieldDefs().Add("Item", ftInteger, 0, true);
        table.FieldDefs().Add("Value", ftFloat, 0, false);
        table.IndexDefs().Clear();
        table.IndexDefs().Add("", "Item", ixPrimary | ixUnique);
        table.CreateTable();
    }

    // Creates, opens and fills the table; an empty optional is a null Value.
    void OpenWithValues(const std::vector<std::optional<double>>& values)
    {
        CreateItemValueTable();
        table.Open();
        int item = 0;
        for (const auto& value : values) {
            table.Append();
            table.FieldByName("Item").SetAsInteger(++item);
            if (value)
                table.FieldByName("Value").SetAsFloat(*value);
            table.Post();
        }
        table.Close();
        table.Open();
    }

    TempDir dir;
    TTable table{nullptr};
};
