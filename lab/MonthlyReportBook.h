// The monthly review of every analyte of a store in one document.
#pragma once

#include "MonthlyReport.h"

#include <QString>

#include <chrono>
#include <string>
#include <vector>

class QPagedPaintDevice;

// A summary page first (per analyte, lot and level the month's N, mean, SD
// and CV, with each analyte's rejected runs, runs left out of the figures and
// signatures), then each analyte's report on pages of its own, and at the end
// the audit chain's head.
class MonthlyReportBook {
public:
    // Reads every analyte of Store for Month.
    static MonthlyReportBook Read(LabStore& Store, std::chrono::year_month Month, const std::string& Supervisor);

    QString Html() const;
    void Print(QPagedPaintDevice& Device) const;
    // Writes the book as a PDF file whole, as MonthlyReport::WritePdf does.
    void WritePdf(const QString& Path) const;

private:
    std::string FStore;
    std::chrono::year_month FMonth{};
    std::string FAuditHead;
    std::vector<MonthlyReport> FReports;
};
