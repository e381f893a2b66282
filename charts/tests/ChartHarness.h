// A shown form with a grid and a Levey-Jennings chart side by side over one
// in-memory dataset, and the chart's layout restated from its documented
// contract, so tests can find a record's point without asking the chart.
#pragma once

#include "MemoryDataSet.h"
#include "charts/DBLeveyJenningsChart.h"
#include "data/DataSource.h"
#include "forms/Application.h"
#include "forms/DBGrids.h"
#include "forms/Form.h"

#include <QImage>
#include <QPoint>
#include <QSize>

#include <functional>
#include <map>

// Mean 140, SD 2: values that alternate 139.5 and 140.5 fail no rule, unless
// Overrides gives another value for a record.
struct ChartHarness {
    static constexpr double Mean = 140;
    static constexpr double SD = 2;

    explicit ChartHarness(int Count = 40, std::map<int, TValue> Overrides = {});

    // Where record Record with value Value sits in a chart of Size showing the whole
    // series of Records records: x at the record's slot centre, y on mean +- 4 SD.
    static QPointF Expected(QSize Size, int Records, int Record, double Value);
    static double Plain(int Record) { return Record % 2 ? 140.5 : 139.5; }

    QPoint PointOf(int Record, double Value) const;
    void Click(QPoint Position) const;
    int GridRow() const;

    TApplication App{nullptr};
    TForm* Form = nullptr;
    MemoryDataSet* Data = nullptr;
    TDataSource* Source = nullptr;
    TDBGrid* Grid = nullptr;
    TDBLeveyJenningsChart* Chart = nullptr;
    int Records;
};

// Close enough to Color: a marker's centre, an unblended line pixel.
bool Near(QRgb Actual, QRgb Color, int Tolerance = 8);
