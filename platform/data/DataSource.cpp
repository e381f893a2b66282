#include "DataSource.h"

#include "DataLink.h"
#include "DataSet.h"

#include <algorithm>
#include <utility>

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource()
{
    const auto links = std::move(FLinks);
    for (TDataLink* link : links) {
        link->FDataSource = nullptr;
        try {
            link->UpdateState();
        } catch (...) {
            // A link that objects to losing its data source cannot stop the destruction.
        }
    }
    if (FDataSet)
        FDataSet->RemoveDataSource(this);
}

void TDataSource::SetDataSet(TDataSet* Value)
{
    if (Value == FDataSet)
        return;
    // Links see the former dataset go before the new one comes, so none stays
    // active over a dataset it has not looked at.
    if (FDataSet) {
        std::exchange(FDataSet, nullptr)->RemoveDataSource(this);
        NotifyLinksOfState();
    }
    FDataSet = Value;
    if (FDataSet)
        FDataSet->AddDataSource(this);
    NotifyLinksOfState();
}

void TDataSource::SetEnabled(bool Value)
{
    if (Value == FEnabled)
        return;
    FEnabled = Value;
    NotifyLinksOfState();
}

TDataSetState TDataSource::State() const
{
    return FDataSet && FEnabled ? FDataSet->State() : dsInactive;
}

void TDataSource::DataEvent(TDataEvent Event, std::intptr_t Info)
{
    // A handler may attach or detach links: each is told only while attached.
    for (TDataLink* link : TPointerSnapshot<TDataLink>(FLinks))
        if (std::find(FLinks.begin(), FLinks.end(), link) != FLinks.end())
            link->DataEvent(Event, Info);
}

void TDataSource::NotifyLinksOfState()
{
    DataEvent(deUpdateState, 0);
}
