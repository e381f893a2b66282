// Data links: how a control or component follows the dataset behind a data source.
#pragma once

#include "core/Classes.h"
#include "data/DB.h"
#include "data/DataSource.h"

#include <string>

class TDataSet;
class TField;

// Follows one data source. The link is active exactly while it is attached to
// an enabled data source whose dataset is not closed; each change of that
// calls ActiveChanged. A move from one open dataset to another (a new data
// source, or a new dataset behind the same one) passes through inactive.
// Destroying a link detaches it without notification.
class TDataLink : public TObject {
public:
    TDataLink() = default;
    ~TDataLink() override;

    TDataSource* DataSource() const { return FDataSource; }
    // Detaches from the former data source, attaches to Value, then recomputes Active.
    void SetDataSource(TDataSource* Value);
    TDataSet* DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }
    bool Active() const { return FActive; }
    // True while the dataset is in edit or insert state.
    bool Editing() const { return FEditing; }

protected:
    virtual void ActiveChanged() {}
    virtual void EditingChanged() {}
    virtual void DataSetChanged() {}
    virtual void DataSetScrolled(int /*Distance*/) { DataSetChanged(); }
    virtual void RecordChanged(TField* /*Field*/) {}
    // Called before a record is posted, so a control can write its pending text.
    virtual void UpdateData() {}

private:
    friend class TDataSource;
    friend class TDataSet;
    void DataEvent(TDataEvent Event, std::intptr_t Info);
    void UpdateState();
    void DetachSilently();

    TDataSource* FDataSource = nullptr;
    bool FActive = false;
    bool FEditing = false;
};

// A data link bound to one field by name, with its notifications as events.
class TFieldDataLink : public TDataLink {
public:
    const std::string& FieldName() const { return FFieldName; }
    // Stores the name; on an active link a new non-empty name is looked up at
    // once (FieldByName, which throws when the dataset lacks it). No ActiveChanged follows.
    void SetFieldName(const std::string& Value);
    // The field named FieldName while the link is active; null otherwise.
    TField* Field() const { return FField; }

    TNotifyEvent OnActiveChange;
    TNotifyEvent OnDataChange;
    TNotifyEvent OnEditingChange;
    TNotifyEvent OnUpdateData;

protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void DataSetChanged() override;
    void RecordChanged(TField* Field) override;
    void UpdateData() override;

private:
    void UpdateField();

    std::string FFieldName;
    TField* FField = nullptr;
};
