#include "DataSet.h"

#include "DataSource.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace {

// As RecordStore::Column::Real: 0 for null, NaN for stored text.
double realOf(const TValue& value)
{
    switch (value.index()) {
    case 1: return static_cast<double>(std::get<std::int64_t>(value));
    case 2: return std::get<double>(value);
    case 3: return std::numeric_limits<double>::quiet_NaN();
    default: return 0;
    }
}

} // namespace

TDataSet::TDataSet(TComponent* AOwner) : TComponent(AOwner) {}

TDataSet::~TDataSet()
{
    // A concrete dataset closes itself in its own destructor; this only lets go of the data sources.
    const auto sources = FDataSources;
    for (TDataSource* source : sources) {
        try {
            source->SetDataSet(nullptr);
        } catch (...) {
            // Links told of the loss cannot stop the destruction.
        }
    }
}

// --- opening and closing

void TDataSet::SetActive(bool Value)
{
    if (Value)
        Open();
    else
        Close();
}

void TDataSet::Open()
{
    if (Active())
        return;
    std::vector<FieldLayout> layout;
    std::vector<int> keys;
    try {
        InternalOpen(layout, keys, FStore);
    } catch (...) {
        FStore.Reset({});
        InternalClose();
        throw;
    }
    FLastFound = nullptr;
    FFields.clear();
    for (std::size_t i = 0; i < layout.size(); ++i)
        FFields.push_back(std::make_unique<TField>(*this, layout[i].Name, layout[i].DataType, layout[i].Size,
                                                   layout[i].Required, static_cast<int>(i)));
    FKeyColumns = std::move(keys);
    FBuffer.assign(layout.size(), TValue{});
    FAssigned.assign(layout.size(), false);
    FModified = false;
    FCurrent = 0;
    FBof = true;
    FEof = FStore.Count() == 0;
    try {
        SetState(dsBrowse);
    } catch (...) {
        // A control that refuses the opened data fails the open: close again.
        try {
            Close();
        } catch (...) {
        }
        throw;
    }
}

void TDataSet::Close()
{
    if (!Active())
        return;
    FState = dsInactive;
    std::exception_ptr failure;
    try {
        DataEvent(deUpdateState, 0);
    } catch (...) {
        failure = std::current_exception();
    }
    FLastFound = nullptr;
    FFields.clear();
    FKeyColumns.clear();
    FBuffer.clear();
    FAssigned.clear();
    FModified = false;
    FStore.Reset({});
    FCurrent = 0;
    FBof = FEof = true;
    InternalClose();
    if (failure)
        std::rethrow_exception(failure);
}

void TDataSet::SetState(TDataSetState Value)
{
    if (FState == Value)
        return;
    FState = Value;
    DataEvent(deUpdateState, 0);
}

void TDataSet::CheckActive() const
{
    if (!Active())
        throw EDatabaseError(Name().empty() ? "Cannot perform this operation on a closed dataset"
                                            : Name() + ": Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckInactive(const char* Operation) const
{
    if (Active())
        throw EDatabaseError(std::string("Cannot ") + Operation + " an open dataset");
}

// --- navigation

int TDataSet::MoveByNotifying(int Distance)
{
    CheckActive();
    CheckBrowseMode();
    const int passed = MoveCursor(Distance);
    if (passed != 0)
        DataEvent(deDataSetScroll, passed);
    return passed;
}

bool TDataSet::ReadBeforeNotifying(int Distance, const TField& Field, double& Value)
{
    const int moved = MoveBy(-Distance);
    if (FBof) {
        MoveBy(-moved);
        return true;
    }
    try {
        Value = Field.AsFloat();
    } catch (...) {
        MoveBy(-moved);
        throw;
    }
    MoveBy(-moved);
    return false;
}

void TDataSet::First()
{
    CheckActive();
    CheckBrowseMode();
    const int passed = -FCurrent;
    FCurrent = 0;
    FBof = true;
    FEof = FStore.Count() == 0;
    if (passed != 0)
        DataEvent(deDataSetScroll, passed);
}

void TDataSet::Last()
{
    CheckActive();
    CheckBrowseMode();
    const int last = std::max(0, static_cast<int>(FStore.Count()) - 1);
    const int passed = last - FCurrent;
    FCurrent = last;
    FEof = true;
    FBof = FStore.Count() == 0;
    if (passed != 0)
        DataEvent(deDataSetScroll, passed);
}

int TDataSet::RecNo() const
{
    if (FState == dsInactive || FState == dsInsert || FStore.Count() == 0)
        return 0;
    return FCurrent + 1;
}

void TDataSet::SetRecNo(int Value)
{
    CheckActive();
    CheckBrowseMode();
    const int count = static_cast<int>(FStore.Count());
    if (count == 0)
        return;
    const int target = std::clamp(Value, 1, count) - 1;
    const int passed = target - FCurrent;
    FCurrent = target;
    FBof = FEof = false;
    if (passed != 0)
        DataEvent(deDataSetScroll, passed);
}

int TDataSet::RecordCount() const
{
    return static_cast<int>(FStore.Count());
}

// --- editing

void TDataSet::Insert()
{
    StartInsert(false);
}

void TDataSet::Append()
{
    StartInsert(true);
}

void TDataSet::StartInsert(bool AtEnd)
{
    CheckActive();
    CheckBrowseMode();
    FEditRow = FCurrent;
    if (AtEnd)
        FCurrent = static_cast<int>(FStore.Count());
    FBuffer.assign(FFields.size(), TValue{});
    FAssigned.assign(FFields.size(), true);
    FModified = false;
    SetState(dsInsert);
    DataEvent(deDataSetChange, 0);
}

void TDataSet::Edit()
{
    CheckActive();
    if (FState == dsEdit || FState == dsInsert)
        return;
    if (FStore.Count() == 0)
        return Insert();
    FEditRow = FCurrent;
    FBuffer = FStore.Row(static_cast<std::size_t>(FCurrent));
    FAssigned.assign(FFields.size(), false);
    FModified = false;
    SetState(dsEdit);
}

void TDataSet::CheckRequired() const
{
    for (const auto& field : FFields)
        if (field->Required() && FBuffer[static_cast<std::size_t>(field->Index())].index() == 0)
            throw EDatabaseError("Field '" + field->FieldName() + "' must have a value");
}

void TDataSet::Post()
{
    CheckActive();
    if (FState != dsEdit && FState != dsInsert)
        return;
    DataEvent(deUpdateRecord, 0);
    CheckRequired();
    std::size_t position = 0;
    if (FState == dsInsert) {
        const std::int64_t rowId = InternalInsert(FBuffer);
        position = FStore.UpperBound(FKeyColumns, FBuffer, rowId);
        FStore.InsertAt(position, rowId, FBuffer);
    } else if (std::find(FAssigned.begin(), FAssigned.end(), true) == FAssigned.end()) {
        position = static_cast<std::size_t>(FEditRow);
    } else {
        const auto row = static_cast<std::size_t>(FEditRow);
        const std::int64_t rowId = InternalUpdate(FStore.RowId(row), FBuffer, FAssigned);
        FStore.Erase(row);
        position = FStore.UpperBound(FKeyColumns, FBuffer, rowId);
        FStore.InsertAt(position, rowId, FBuffer);
    }
    FCurrent = static_cast<int>(position);
    FBof = FEof = false;
    FModified = false;
    SetState(dsBrowse);
    DataEvent(deDataSetChange, 0);
}

void TDataSet::Cancel()
{
    if (FState != dsEdit && FState != dsInsert)
        return;
    FCurrent = FEditRow;
    FModified = false;
    SetState(dsBrowse);
    DataEvent(deDataSetChange, 0);
}

void TDataSet::Delete()
{
    CheckActive();
    if (FState == dsInsert)
        return Cancel();
    Cancel();
    if (FStore.Count() == 0)
        throw EDatabaseError("Cannot perform this operation on an empty dataset");
    const auto row = static_cast<std::size_t>(FCurrent);
    InternalDelete(FStore.RowId(row));
    FStore.Erase(row);
    const int count = static_cast<int>(FStore.Count());
    FCurrent = std::min(FCurrent, std::max(0, count - 1));
    FBof = FEof = count == 0;
    DataEvent(deDataSetChange, 0);
}

void TDataSet::Refresh()
{
    CheckActive();
    CheckBrowseMode();
    try {
        InternalRefresh(FStore);
    } catch (...) {
        // The records are gone with the failed read: the dataset cannot stay open.
        try {
            Close();
        } catch (...) {
        }
        throw;
    }
    const int count = static_cast<int>(FStore.Count());
    FCurrent = std::min(FCurrent, std::max(0, count - 1));
    FBof = count == 0;
    FEof = count == 0;
    DataEvent(deDataSetChange, 0);
}

void TDataSet::InternalRefresh(RecordStore&) {}

void TDataSet::CheckBrowseMode()
{
    if (FState != dsEdit && FState != dsInsert)
        return;
    if (FModified)
        Post();
    else
        Cancel();
}

// --- fields

TField& TDataSet::Fields(int Index) const
{
    return *FFields.at(static_cast<std::size_t>(Index));
}

TField* TDataSet::FindField(std::string_view FieldName) const
{
    // The same name is looked up again and again, mostly spelled as declared:
    // try the last hit, then exact matches, then the case-blind comparison.
    if (FLastFound && FLastFound->FieldName() == FieldName)
        return FLastFound;
    for (const auto& field : FFields)
        if (field->FieldName() == FieldName)
            return FLastFound = field.get();
    for (const auto& field : FFields)
        if (SameText(field->FieldName(), FieldName))
            return FLastFound = field.get();
    return nullptr;
}

TField& TDataSet::FieldByName(std::string_view FieldName) const
{
    if (TField* field = FindField(FieldName))
        return *field;
    const std::string message = "Field '" + std::string(FieldName) + "' not found";
    throw EDatabaseError(Name().empty() ? message : Name() + ": " + message);
}

bool TDataSet::HasCurrentRecord() const
{
    return FState == dsEdit || FState == dsInsert || (FState == dsBrowse && FStore.Count() > 0);
}

double TDataSet::CurrentReal(int FieldIndex) const
{
    const auto column = static_cast<std::size_t>(FieldIndex);
    if (FState == dsBrowse)
        return FStore.Count() > 0 ? FStore.ColumnAt(column).Real(static_cast<std::size_t>(FCurrent)) : 0.0;
    if (FState == dsInactive)
        return 0;
    return realOf(FBuffer[column]);
}

TValue TDataSet::CurrentValue(int FieldIndex) const
{
    const auto column = static_cast<std::size_t>(FieldIndex);
    if (FState == dsBrowse)
        return FStore.Count() > 0 ? FStore.ColumnAt(column).Get(static_cast<std::size_t>(FCurrent)) : TValue{};
    if (FState == dsInactive)
        return {};
    return FBuffer[column];
}

TValue TDataSet::ValueAt(int Row, int FieldIndex) const
{
    const auto column = static_cast<std::size_t>(FieldIndex);
    if (FState == dsInactive || column >= FFields.size())
        return {};
    if (FState == dsInsert) {
        if (Row == FCurrent)
            return FBuffer[column];
        if (Row > FCurrent)
            --Row;
    } else if (FState == dsEdit && Row == FEditRow) {
        return FBuffer[column];
    }
    if (Row < 0 || static_cast<std::size_t>(Row) >= FStore.Count())
        return {};
    return FStore.ColumnAt(column).Get(static_cast<std::size_t>(Row));
}

void TDataSet::SetFieldValue(TField& Field, TValue Value)
{
    if (FState != dsEdit && FState != dsInsert)
        throw EDatabaseError("Dataset not in edit or insert mode");
    FBuffer[static_cast<std::size_t>(Field.Index())] = std::move(Value);
    FAssigned[static_cast<std::size_t>(Field.Index())] = true;
    FModified = true;
    DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(&Field));
}

// --- controls and notifications

void TDataSet::DisableControls()
{
    ++FDisableCount;
}

void TDataSet::EnableControls()
{
    if (FDisableCount == 0)
        return;
    if (--FDisableCount == 0)
        DataEvent(deDataSetChange, 0);
}

void TDataSet::AddDataSource(TDataSource* Source)
{
    FDataSources.push_back(Source);
}

void TDataSet::RemoveDataSource(TDataSource* Source)
{
    FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), Source), FDataSources.end());
}

void TDataSet::DispatchDataEvent(TDataEvent Event, std::intptr_t Info)
{
    // A handler may attach or detach data sources (or destroy one): each is told only while attached.
    for (TDataSource* source : TPointerSnapshot<TDataSource>(FDataSources))
        if (std::find(FDataSources.begin(), FDataSources.end(), source) != FDataSources.end())
            source->DataEvent(Event, Info);
}
