#include "DataLink.h"

#include "DataSet.h"
#include "DataSource.h"

#include <algorithm>

TDataLink::~TDataLink()
{
    DetachSilently();
}

void TDataLink::DetachSilently()
{
    FActive = false;
    FEditing = false;
    if (FDataSource) {
        auto& links = FDataSource->FLinks;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
        FDataSource = nullptr;
    }
}

void TDataLink::SetDataSource(TDataSource* Value)
{
    if (Value == FDataSource)
        return;
    // Leaving one data source for another passes through inactive, so that the
    // link never stays active over a dataset it has not looked at.
    if (FDataSource) {
        auto& links = FDataSource->FLinks;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
        FDataSource = nullptr;
        UpdateState();
    }
    FDataSource = Value;
    if (FDataSource)
        FDataSource->FLinks.push_back(this);
    UpdateState();
}

void TDataLink::UpdateState()
{
    const TDataSetState state = FDataSource ? FDataSource->State() : dsInactive;
    const bool active = state != dsInactive;
    if (active != FActive) {
        FActive = active;
        ActiveChanged();
    }
    const bool editing = active && (state == dsEdit || state == dsInsert);
    if (editing != FEditing) {
        FEditing = editing;
        EditingChanged();
    }
}

void TDataLink::DataEvent(TDataEvent Event, std::intptr_t Info)
{
    if (Event == deUpdateState) {
        UpdateState();
        return;
    }
    if (!FActive)
        return;
    switch (Event) {
    case deDataSetChange: DataSetChanged(); break;
    case deDataSetScroll: DataSetScrolled(static_cast<int>(Info)); break;
    case deRecordChange: RecordChanged(nullptr); break;
    case deFieldChange: RecordChanged(reinterpret_cast<TField*>(Info)); break;
    case deUpdateRecord: UpdateData(); break;
    case deUpdateState: break;
    }
}

void TFieldDataLink::SetFieldName(const std::string& Value)
{
    if (Value == FFieldName)
        return;
    FFieldName = Value;
    FField = nullptr;
    if (!FFieldName.empty() && Active())
        FField = &DataSet()->FieldByName(FFieldName);
}

void TFieldDataLink::UpdateField()
{
    FField = nullptr;
    if (Active() && !FFieldName.empty())
        FField = &DataSet()->FieldByName(FFieldName);
}

void TFieldDataLink::ActiveChanged()
{
    UpdateField();
    CallEvent(OnActiveChange, this);
}

void TFieldDataLink::EditingChanged()
{
    CallEvent(OnEditingChange, this);
}

void TFieldDataLink::DataSetChanged()
{
    CallEvent(OnDataChange, this);
}

void TFieldDataLink::RecordChanged(TField* Field)
{
    if (Field == nullptr || Field == FField)
        CallEvent(OnDataChange, this);
}

void TFieldDataLink::UpdateData()
{
    CallEvent(OnUpdateData, this);
}
