// The connection between one dataset and the data links that present it.
#pragma once

#include "core/Classes.h"
#include "data/DB.h"

#include <vector>

class TDataSet;
class TDataLink;

// Presents a dataset to any number of data links. Destroying either side
// detaches it: a destroyed dataset leaves DataSet null, a destroyed data
// source leaves its links without one.
class TDataSource : public TComponent {
public:
    explicit TDataSource(TComponent* AOwner);
    ~TDataSource() override;

    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* Value);
    // A disabled data source makes its links inactive.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    TDataSetState State() const;

private:
    friend class TDataSet;
    friend class TDataLink;
    void DataEvent(TDataEvent Event, std::intptr_t Info);
    void NotifyLinksOfState();

    TDataSet* FDataSet = nullptr;
    bool FEnabled = true;
    std::vector<TDataLink*> FLinks;
};
