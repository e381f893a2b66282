// The review window: a QC table in a grid beside its Levey-Jennings chart.
#pragma once

#include "ReviewSettings.h"

#include "core/Classes.h"

#include <QMainWindow>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

class QFileSystemWatcher;
class QLabel;
class QMenu;
class QSplitter;
class ReviewDocument;
class QTimer;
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
// Sharing: another program may write the open file. A timer asks the file's
// data version and a file watcher reports changes at once; the view then
// reads the records again, keeping the cursor on its record. An edit that
// the table refuses (the record changed meanwhile) is cancelled and the view
// reads the file again, so what shows is what is stored. When the file is
// deleted or replaced, the window says so and the table writes nothing more.
//
// Judging: the chart judges the series; after each judgement the "Rules"
// column and the status line show the verdicts. With a baseline the mean and
// SD are estimated again after every change of the data.
class ReviewWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit ReviewWindow(QWidget* Parent = nullptr);
    ~ReviewWindow() override;

    // Opens Path with the table and field named (empty: the defaults; a file of several
    // tables asks which one in a dialog), adds it to the recent files and returns true;
    // on failure shows an error box and returns false (also when the dialog is cancelled). The series is judged with Settings when given, else
    // with what was last chosen for this file, table and field, else with the
    // defaults: nothing chosen for one series carries over to another.
    bool OpenFile(const QString& Path, const std::string& Table = {}, const std::string& Field = {},
                  const std::optional<ReviewSettings>& Settings = {});
    // As OpenFile, but throws Exception instead of showing the error (ETableChoice for a
    // file of several tables and no table named).
    void Load(const QString& Path, const std::string& Table = {}, const std::string& Field = {},
              const std::optional<ReviewSettings>& Settings = {});

    // Writes the chart in the format Path's ending names, Size in all (ExportChartSize when
    // empty, whatever the window's size): with levels, every level's chart, as the headless
    // export writes them. Throws Exception on failure.
    void ExportChart(const QString& Path, QSize Size = {}) const;
    // Writes the results as CSV; throws Exception on failure.
    void ExportResults(const QString& Path) const;
    // Judges each level against its target in the targets file Path (CSV level,mean,sd, as
    // westgard-judge --targets reads it) from now on, until another mean, SD or baseline is
    // chosen in the panel; throws EInputError when the file cannot be used.
    void LoadTargets(const QString& Path);

    // Judges with Value from now on (what the panel's edits do), and keeps it for the open series.
    void SetSettings(const ReviewSettings& Value);
    const ReviewSettings& Settings() const { return FSettings; }
    const AppliedSettings& Applied() const { return FApplied; }

    ReviewDocument* Document() const { return FDocument.get(); }
    TDBGrid* Grid() const { return FGrid; }
    TDBLeveyJenningsChart* Chart() const { return FChart; }
    SettingsPanel* Panel() const { return FPanel; }
    QString StatusLine() const;
    // What decides the verdicts besides the mean and SD, as the status line shows it.
    QString JudgedWithText() const;
    // What the window says about the open file being shared: empty while all is well.
    QString FileNote() const;
    // Looks for changes to the open file now (what the timer and the file watcher do).
    void CheckFile();
    // The grid's column of failed rules.
    int RulesColumn() const;

private:
    void BuildMenus();
    // Asks which of Tables of the file Path to review; std::nullopt when the user cancels.
    std::optional<std::string> AskTable(const QString& Path, const std::vector<std::string>& Tables);
    void UpdateRecentMenu();
    void OpenChosen();
    void TargetsChosen();
    void ExportChartChosen();
    void ExportResultsChosen();
    void PanelEdited();
    // Stores the settings for the open file, table and field.
    void KeepSettings() const;
    void FieldChosen();
    // Works out the mean and SD for the open document and gives them to the chart.
    void Reapply();
    // The chart judged the series: the column, the status line and a baseline follow.
    void Judged();
    void ShowApplied();
    // Works out the widths the grid's columns want, the "Rules" column wide enough for a few names,
    // and widens the grid to show them, up to half the splitter, unless the user placed the divider.
    void FitGrid();
    // Shares the splitter between grid and chart, unless the user placed the divider.
    void FitSplitter();
    // Gives the columns the widths wanted, or what the grid's width allows.
    void FitColumns();
    // Shares the status line: the counts first, the settings in the width left.
    void FitStatusLine();
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    // Offers the open file's tables and float fields in the panel.
    void ShowChoices();
    void ShowError(const std::exception& E);
    // Watches the open file from now on.
    void WatchFile();
    // A write failed: the edit goes and the records are read again.
    void WriteRefused();
    // The open file was deleted or replaced: the watch ends, and the status line says so.
    void FileGone();
    // Reads the records again after another program's change; false when that failed.
    bool Reload();

    std::unique_ptr<ReviewDocument> FDocument; // declared first: the controls go before it
    TComponent FControls{nullptr};             // owns the grid and the chart
    TDBGrid* FGrid = nullptr;
    TDBLeveyJenningsChart* FChart = nullptr;
    QSplitter* FSplitter = nullptr;
    SettingsPanel* FPanel = nullptr;
    QLabel* FStatus = nullptr;
    QLabel* FFileNote = nullptr;
    QLabel* FJudgedWith = nullptr; // the settings that decide the verdicts besides the targets
    QString FJudgedWithText;       // its whole text, elided where the window is narrow
    QTimer* FWatchTimer = nullptr;
    QFileSystemWatcher* FWatcher = nullptr;
    bool FFileLost = false; // the open file was deleted or replaced
    bool FSplitterKept = false;     // the divider stands where the user put it (now or in an earlier session)
    std::vector<int> FColumnWidths; // wanted by each column, the "Rules" column last
    int FLabelColumn = -1;          // the date column, the first to give up width
    QMenu* FRecentMenu = nullptr;
    ReviewSettings FSettings;
    AppliedSettings FApplied;
    QString FBaselineError; // why the baseline could not be estimated, if it could not
    bool FApplying = false; // true while settings go into the chart
    RunTally FRunCounts;   // of the last judgement
    // The definitions, run field, severities and levels the chart's judge last judged by.
    std::tuple<Definitions, std::string, RuleSeverities, std::string, int, std::vector<LevelTarget>> FJudgedBy{
        Definitions::Published, {}, ReviewSettings{}.Severities, {}, -1, {}};
};
