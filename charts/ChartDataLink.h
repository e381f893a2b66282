// The data link through which a Levey-Jennings chart follows its dataset.
#pragma once

#include "data/DataLink.h"

class TDBLeveyJenningsChart;

// Passes the dataset's notifications on to its chart.
class ChartDataLink : public TDataLink {
public:
    explicit ChartDataLink(TDBLeveyJenningsChart& Chart) : FChart(Chart) {}

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int Distance) override;
    void RecordChanged(TField* Field) override;

private:
    TDBLeveyJenningsChart& FChart;
};
