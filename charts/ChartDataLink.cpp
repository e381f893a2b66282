#include "charts/ChartDataLink.h"

#include "charts/DBLeveyJenningsChart.h"

void ChartDataLink::ActiveChanged()
{
    FChart.LinkActiveChanged();
}

void ChartDataLink::DataSetChanged()
{
    FChart.LinkDataChanged();
}

void ChartDataLink::DataSetScrolled(int)
{
    FChart.LinkScrolled();
}

void ChartDataLink::RecordChanged(TField* Field)
{
    FChart.LinkRecordChanged(Field);
}
