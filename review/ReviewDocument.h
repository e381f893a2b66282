// One QC table opened for review.
#pragma once

#include "QcDatabase.h"

#include "core/Classes.h"
#include "sources/ValueSource.h"

#include <functional>
#include <string>
#include <vector>

class TDataSet;
class TDataSource;
class TReviewTable;

// A QC database file with the chosen table open as a dataset behind a data
// source, or a CSV file read whole, and the fields a review shows beside the
// value: the key that names a record and the date that labels it.
class ReviewDocument {
public:
    // Opens Path: an SQLite database (by its first bytes, as westgard-judge
    // tells them), else a CSV file in any of its dialects; "-" reads CSV from
    // standard input. For a database, reads its layout, chooses the table and
    // float field (empty names: the defaults of ChooseQcField) and opens the
    // table. A CSV file is one table named as the file, whose float fields
    // are its columns of numbers (TCsvTable); the field is chosen as in a
    // table. Throws EDatabaseError with a message naming the file, table or
    // field; the file is left as it was.
    ReviewDocument(const std::string& Path, const std::string& Table = {}, const std::string& Field = {});
    ~ReviewDocument();
    ReviewDocument(const ReviewDocument&) = delete;
    ReviewDocument& operator=(const ReviewDocument&) = delete;

    const QcDatabase& Database() const { return FDatabase; }
    const std::string& FileName() const { return FDatabase.Path; }
    const std::string& TableName() const { return FChoice.Table; }
    const std::string& FieldName() const { return FChoice.Field; }
    // The single-column primary key, or empty (records are then named by number).
    const std::string& KeyField() const { return FKeyField; }
    // The first field declared as a date or time, else the first whose every cell is a date or
    // time by its form; empty when there is none.
    const std::string& LabelField() const { return FLabelField; }

    // The records under review.
    TDataSet& Table() const { return *FTable; }
    // The SQLite table that other programs may write meanwhile; null for a CSV file.
    TReviewTable* SharedTable() const { return FShared; }
    // Called (from inside Post or Delete) when a change to the records is refused: the record
    // being edited then differs from what is stored.
    void SetOnWriteRefused(std::function<void()> Handler);
    // The records came from standard input ("-"): there is no file to name again.
    bool FromStandardInput() const { return FDatabase.Path == "-"; }
    TDataSource& Source() const { return *FSource; }

    // The first Count numbers of the field in browse order, empty cells and
    // text passed over, and rows that Take (when given) refuses; Rows receives the row of each.
    std::vector<double> LeadingValues(int Count, std::vector<int>& Rows,
                                      const std::function<bool(int Row)>& Take = {}) const;

    // The fields that can name a record's run: every field but the value's, in the table's order.
    std::vector<std::string> RunFieldChoices() const;
    // Each record's value of Field as text (a run's or a level's name), in browse order, empty for
    // an empty cell; no names at all (an empty list) when Field is empty or no field of the table.
    std::vector<std::string> KeysOf(const std::string& Field) const;

private:
    // The two ways in: the table of a database, or the records of a CSV input.
    void OpenDatabase(const std::string& Path, const std::string& Table, const std::string& Field);
    void OpenCsv(const std::string& Path, OpenedInput Input, const std::string& Table, const std::string& Field);

    QcDatabase FDatabase;
    QcChoice FChoice;
    std::string FKeyField;
    std::string FLabelField;
    TComponent FOwner{nullptr}; // owns the table and the data source
    TDataSet* FTable = nullptr;
    TReviewTable* FShared = nullptr; // FTable, when it is a database's
    TDataSource* FSource = nullptr;
};
