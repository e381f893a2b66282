// The review window: a QC table in a grid beside its Levey-Jennings chart.
#pragma once

#include "ReviewSettings.h"

#include "core/Classes.h"

#include <QMainWindow>
#include <QSize>
#include <QString>

#include <memory>
#include <string>

class QLabel;
class QMenu;
class QSplitter;
class ReviewDocument;
class SettingsPanel;
class TDBGrid;
class TDBLeveyJenningsChart;

// The main window of westgard-review. The grid (with a computed "Rules"
// column) and the chart share the splitter that fills the window; the
// settings panel sits at the right and the status line below. The title
// names the open file. File > Open and the recent files open another file;
// a file that cannot be opened is reported in an error box and what was open
// stays open.
//
// Judging: the chart judges the series; after each judgement the "Rules"
// column and the status line show the verdicts. With a baseline the mean and
// SD are estimated again after every change of the data.
class ReviewWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit ReviewWindow(QWidget* Parent = nullptr);
    ~ReviewWindow() override;

    // Opens Path with the table and field named (empty: the defaults), adds
    // it to the recent files and returns true; on failure shows an error box
    // and returns false.
    bool OpenFile(const QString& Path, const std::string& Table = {}, const std::string& Field = {});
    // As OpenFile, but throws Exception instead of showing the error.
    void Load(const QString& Path, const std::string& Table = {}, const std::string& Field = {});

    // Writes the chart as it shows now as a PNG image of Size (the chart's own
    // size when empty); throws Exception on failure.
    void ExportChart(const QString& Path, QSize Size = {}) const;
    // Writes the results as CSV; throws Exception on failure.
    void ExportResults(const QString& Path) const;

    // Judges with Value from now on (what the panel's edits do).
    void SetSettings(const ReviewSettings& Value);
    const ReviewSettings& Settings() const { return FSettings; }
    const AppliedSettings& Applied() const { return FApplied; }

    ReviewDocument* Document() const { return FDocument.get(); }
    TDBGrid* Grid() const { return FGrid; }
    TDBLeveyJenningsChart* Chart() const { return FChart; }
    SettingsPanel* Panel() const { return FPanel; }
    QString StatusLine() const;
    // The grid's column of failed rules.
    int RulesColumn() const;

private:
    void BuildMenus();
    void UpdateRecentMenu();
    void OpenChosen();
    void ExportChartChosen();
    void ExportResultsChosen();
    void PanelEdited();
    void FieldChosen();
    // Works out the mean and SD for the open document and gives them to the chart.
    void Reapply();
    // The chart judged the series: the column, the status line and a baseline follow.
    void Judged();
    void ShowApplied();
    // Widens the grid to show its columns, the "Rules" column wide enough for a few names, up to half the splitter.
    void FitGrid();
    // Offers the open file's tables and float fields in the panel.
    void ShowChoices();
    void ShowError(const std::exception& E);

    std::unique_ptr<ReviewDocument> FDocument; // declared first: the controls go before it
    TComponent FControls{nullptr};             // owns the grid and the chart
    TDBGrid* FGrid = nullptr;
    TDBLeveyJenningsChart* FChart = nullptr;
    QSplitter* FSplitter = nullptr;
    SettingsPanel* FPanel = nullptr;
    QLabel* FStatus = nullptr;
    QMenu* FRecentMenu = nullptr;
    ReviewSettings FSettings;
    AppliedSettings FApplied;
    QString FBaselineError; // why the baseline could not be estimated, if it could not
    bool FApplying = false; // true while settings go into the chart
};
