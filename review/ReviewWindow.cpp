#include "ReviewWindow.h"

#include "ExportFile.h"
#include "FileSettings.h"
#include "LevelSheet.h"
#include "RecentFiles.h"
#include "ReviewDocument.h"
#include "ReviewResults.h"
#include "ReviewTable.h"
#include "SettingsPanel.h"

#include "charts/DBLeveyJenningsChart.h"
#include "data/DataSource.h"
#include "forms/DBGrids.h"
#include "forms/GridDataModel.h"
#include "forms/GridView.h"
#include "forms/QtDialogs.h"
#include "sources/TargetsFile.h"

#include <QAction>
#include <QColor>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QScreen>
#include <QHeaderView>
#include <QInputDialog>
#include <QScrollBar>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

const QString ProgramTitle = QStringLiteral("Westgard Review");
const QString SplitterKey = QStringLiteral("Window/Splitter");

// Where the window keeps its layout: the settings file of the recent files.
QSettings WindowState()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("westgard"),
                     QStringLiteral("westgard-review"));
}
// The chart's amber is too light for text on white; warnings in the grid are a darker orange.
constexpr QRgb WarnText = 0xFFC06800;

// Records as "7, 12" (1-based), shortened after a few.
QString RecordList(const std::vector<std::size_t>& Indices, const std::vector<int>& Rows)
{
    QStringList records;
    for (std::size_t i = 0; i < Indices.size() && i < 8; ++i)
        records << QString::number(Rows[Indices[i]] + 1);
    if (Indices.size() > 8)
        records << QStringLiteral("...");
    return records.join(QStringLiteral(", "));
}

} // namespace

ReviewWindow::ReviewWindow(QWidget* Parent) : QMainWindow(Parent)
{
    setWindowTitle(ProgramTitle);
    QSize size(1280, 720);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize());
    resize(size);

    // The chart first: the owner destroys the newest first, so the grid, whose
    // "Rules" column reads the chart, goes before it.
    FChart = new TDBLeveyJenningsChart(&FControls);
    FChart->SetName("DBLeveyJenningsChart1");
    FChart->OnJudged = [this](TObject*) { Judged(); };
    FGrid = new TDBGrid(&FControls);
    FGrid->SetName("DBGrid1");
    FGrid->Model()->AddComputedColumn({QStringLiteral("Rules"), [this](int Row, int Role) -> QVariant {
        if (!FChart || Row >= FChart->RecordCount())
            return {};
        // The tooltip gives the whole text of a cell too narrow for it.
        if (Role == Qt::DisplayRole || Role == Qt::ToolTipRole)
            return RulesCellText(FChart->Series(), Row);
        if (Role == Qt::ForegroundRole) {
            const TRuleSeverity severity = FChart->Series().Worst(Row);
            if (severity == rsReject)
                return QColor(ChartColors::Reject);
            if (severity == rsWarn)
                return QColor(WarnText);
        }
        return {};
    }});

    FSplitter = new QSplitter(Qt::Horizontal);
    FSplitter->setObjectName(QStringLiteral("splitter"));
    FSplitter->addWidget(FGrid->Widget());
    FSplitter->addWidget(FChart->Widget());
    // Both grow with the window, the chart faster; where the user put the divider is kept.
    FSplitter->setStretchFactor(0, 2);
    FSplitter->setStretchFactor(1, 3);
    FSplitter->setSizes({360, 600});
    FSplitter->setChildrenCollapsible(false);
    FGrid->Widget()->setMinimumWidth(200);
    FChart->Widget()->setMinimumSize(240, 200);
    if (const QByteArray state = WindowState().value(SplitterKey).toByteArray(); !state.isEmpty())
        FSplitterKept = FSplitter->restoreState(state);
    connect(FSplitter, &QSplitter::splitterMoved, this, [this] {
        FSplitterKept = true;
        WindowState().setValue(SplitterKey, FSplitter->saveState());
    });
    // The columns follow the grid's width: a narrow grid gives up date text before values and rules.
    FGrid->View()->viewport()->installEventFilter(this);
    FSplitter->installEventFilter(this);

    FPanel = new SettingsPanel;
    auto* panelArea = new QScrollArea;
    panelArea->setWidget(FPanel);
    panelArea->setWidgetResizable(true);
    panelArea->setFrameShape(QFrame::NoFrame);
    panelArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // As narrow as the panel can be without cutting it.
    panelArea->setFixedWidth(FPanel->minimumSizeHint().width() + panelArea->verticalScrollBar()->sizeHint().width());

    auto* central = new QWidget;
    auto* layout = new QHBoxLayout(central);
    layout->addWidget(FSplitter, 1);
    layout->addWidget(panelArea, 0);
    setCentralWidget(central);

    FStatus = new QLabel;
    FStatus->setObjectName(QStringLiteral("status"));
    statusBar()->addWidget(FStatus, 1);
    FJudgedWith = new QLabel;
    FJudgedWith->setObjectName(QStringLiteral("judgedWith"));
    // The settings give way to the counts in a narrow window: FitStatusLine sets their width, which the bar keeps.
    FJudgedWith->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    statusBar()->addPermanentWidget(FJudgedWith);
    FFileNote = new QLabel;
    FFileNote->setObjectName(QStringLiteral("fileNote"));
    statusBar()->addPermanentWidget(FFileNote);
    statusBar()->installEventFilter(this);
    FFileNote->installEventFilter(this);

    FWatchTimer = new QTimer(this);
    FWatchTimer->setInterval(500);
    connect(FWatchTimer, &QTimer::timeout, this, &ReviewWindow::CheckFile);
    FWatcher = new QFileSystemWatcher(this);
    connect(FWatcher, &QFileSystemWatcher::fileChanged, this, &ReviewWindow::CheckFile);
    connect(FWatcher, &QFileSystemWatcher::directoryChanged, this, &ReviewWindow::CheckFile);

    FSettings = FPanel->Settings();
    connect(FPanel, &SettingsPanel::SettingsEdited, this, &ReviewWindow::PanelEdited);
    connect(FPanel, &SettingsPanel::FieldChosen, this, &ReviewWindow::FieldChosen);
    BuildMenus();
    FChart->SetJudge([this](JudgedSeries& Series, const SeriesTargets& Targets, const JudgementSettings& Judgement) {
        JudgementSettings judgement = Judgement;
        judgement.Severities = FSettings.Severities;
        // The records may have changed since the levels were worked out: each one's level is read again.
        std::vector<bool> shown;
        if (FDocument && !FSettings.LevelField.empty()) {
            FApplied.LevelOf = LevelRanks(FDocument->KeysOf(FSettings.LevelField), FApplied.Levels);
            for (const int level : FApplied.LevelOf)
                shown.push_back(level == FApplied.ShownLevel);
        }
        FRunCounts = JudgeReviewSeries(Series, Targets, judgement, FSettings,
                                       FDocument ? FDocument->KeysOf(FSettings.RunField) : std::vector<std::string>(), FApplied);
        // The chart draws the shown level; the series keeps every level's points for the grid and the counts.
        FChart->SetShownPoints(std::move(shown));
    });
}

ReviewWindow::~ReviewWindow()
{
    FGrid->View()->viewport()->removeEventFilter(this);
    FSplitter->removeEventFilter(this);
    statusBar()->removeEventFilter(this);
    FFileNote->removeEventFilter(this);
    FChart->OnJudged = nullptr;
}

void ReviewWindow::BuildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* open = file->addAction(QStringLiteral("&Open..."), this, &ReviewWindow::OpenChosen);
    open->setShortcut(QKeySequence::Open);
    FRecentMenu = file->addMenu(QStringLiteral("Open &Recent"));
    file->addAction(QStringLiteral("Level &Targets..."), this, &ReviewWindow::TargetsChosen);
    file->addSeparator();
    file->addAction(QStringLiteral("Export &Chart..."), this, &ReviewWindow::ExportChartChosen);
    file->addAction(QStringLiteral("Export Re&sults as CSV..."), this, &ReviewWindow::ExportResultsChosen);
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);
    connect(FRecentMenu, &QMenu::aboutToShow, this, &ReviewWindow::UpdateRecentMenu);
    UpdateRecentMenu();
}

void ReviewWindow::UpdateRecentMenu()
{
    FRecentMenu->clear();
    const QStringList files = RecentFiles::Files();
    for (const QString& path : files)
        FRecentMenu->addAction(path, this, [this, path] {
            // A file that is gone leaves the list; one that failed otherwise may open another day.
            if (!OpenFile(path) && !QFileInfo::exists(path))
                RecentFiles::Remove(path);
        });
    FRecentMenu->setEnabled(!files.isEmpty());
}

bool ReviewWindow::OpenFile(const QString& Path, const std::string& Table, const std::string& Field,
                            const std::optional<ReviewSettings>& Settings)
{
    try {
        try {
            Load(Path, Table, Field, Settings);
        } catch (const ETableChoice& choice) {
            // A file of several tables: the user picks one, as westgard-judge asks for --table.
            const std::optional<std::string> table = AskTable(Path, choice.Tables());
            if (!table)
                return false;
            Load(Path, *table, Field, Settings);
        }
        return true;
    } catch (const std::exception& e) {
        ShowError(e);
        return false;
    }
}

std::optional<std::string> ReviewWindow::AskTable(const QString& Path, const std::vector<std::string>& Tables)
{
    QStringList names;
    for (const std::string& table : Tables)
        names << QString::fromStdString(table);
    bool chosen = false;
    const QString table = QInputDialog::getItem(this, QStringLiteral("Choose a table"),
                                                QStringLiteral("%1 holds several tables of QC results. Review:")
                                                    .arg(QFileInfo(Path).fileName()),
                                                names, 0, false, &chosen);
    if (!chosen || table.isEmpty())
        return std::nullopt;
    return table.toStdString();
}

void ReviewWindow::Load(const QString& Path, const std::string& Table, const std::string& Field,
                        const std::optional<ReviewSettings>& Settings)
{
    auto document = std::make_unique<ReviewDocument>(Path.toStdString(), Table, Field);
    const QScopedValueRollback applying(FApplying, true);
    FSettings = Settings ? *Settings
                         : FileSettings::Load(document->FileName(), document->TableName(), document->FieldName())
                               .value_or(ReviewSettings{});
    const std::vector<std::string> runFields = document->RunFieldChoices();
    if (std::find(runFields.begin(), runFields.end(), FSettings.RunField) == runFields.end())
        FSettings.RunField.clear();
    FPanel->SetRunChoices(runFields);
    if (std::find(runFields.begin(), runFields.end(), FSettings.LevelField) == runFields.end())
        FSettings.LevelField.clear();
    FPanel->SetSettings(FSettings);

    // The chart takes its fields and settings while unbound, so that binding judges the series once.
    FGrid->SetDataSource(nullptr);
    FChart->SetDataSource(nullptr);
    FDocument = std::move(document);
    FChart->SetDataField(FDocument->FieldName());
    FChart->SetKeyField(FDocument->KeyField());
    FChart->SetLabelField(FDocument->LabelField());
    // A CSV file is one table with no name of its own: its title block names the file alone.
    FChart->SetOrigin(FDocument->FromStandardInput() ? std::string("standard input") : FDocument->FileName(),
                      FDocument->SharedTable() ? FDocument->TableName() : std::string());
    Reapply();
    FGrid->SetDataSource(&FDocument->Source());
    FChart->SetDataSource(&FDocument->Source());
    FitGrid();

    ShowChoices();
    const QString file = QString::fromStdString(FDocument->FileName());
    const QString shown = FDocument->FromStandardInput() ? QStringLiteral("standard input") : QFileInfo(file).fileName();
    setWindowTitle(QStringLiteral("%1 - %2").arg(shown, ProgramTitle));
    setWindowFilePath(file);
    if (!FDocument->FromStandardInput())
        RecentFiles::Add(file);
    WatchFile();
    if (Settings)
        KeepSettings();
    ShowApplied();
}

void ReviewWindow::WatchFile()
{
    FFileLost = false;
    FFileNote->clear();
    if (!FWatcher->files().isEmpty())
        FWatcher->removePaths(FWatcher->files());
    if (!FWatcher->directories().isEmpty())
        FWatcher->removePaths(FWatcher->directories());
    FDocument->SetOnWriteRefused([this] {
        // Inside the refused Post: the edit can only be undone once it has returned.
        QTimer::singleShot(0, this, &ReviewWindow::WriteRefused);
    });
    if (!FDocument->SharedTable()) {
        // A CSV file is read once, whole, and nothing is written to it.
        FWatchTimer->stop();
        return;
    }
    const QString file = QString::fromStdString(FDocument->FileName());
    // The folder too: a write-ahead log beside the file changes, not the file, and a deletion shows there.
    FWatcher->addPaths({file, QFileInfo(file).absolutePath()});
    FWatchTimer->start();
}

void ReviewWindow::CheckFile()
{
    if (!FDocument || FFileLost || !FDocument->SharedTable())
        return;
    TReviewTable& table = *FDocument->SharedTable();
    if (!table.Active())
        return;
    if (const std::string lost = table.FileLost(); !lost.empty()) {
        FileGone();
        ShowError(Exception(lost + ". What shows stays as it was read; edits are no longer saved. "
                                   "Open the file again to review what is there now."));
        return;
    }
    // An edit under way is posted (or refused) first; the change is read after it.
    if (table.State() != dsBrowse || FGrid->View()->Editing())
        return;
    try {
        if (table.ChangedElsewhere())
            Reload();
    } catch (const std::exception& e) {
        FFileNote->setText(QStringLiteral("Cannot read the file's changes: %1").arg(QString::fromUtf8(e.what())));
    }
}

bool ReviewWindow::Reload()
{
    try {
        FDocument->SharedTable()->Reload();
        FFileNote->clear();
        return true;
    } catch (const std::exception& e) {
        // Another program's lock, most often: the next look tries again.
        FFileNote->setText(QStringLiteral("Cannot read the file's changes: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
}

void ReviewWindow::WriteRefused()
{
    if (!FDocument || !FDocument->Table().Active())
        return;
    FDocument->Table().Cancel();
    if (!FDocument->SharedTable())
        return; // a CSV file: what shows is what was read
    if (FDocument->SharedTable()->FileLost().empty())
        Reload();
    else
        FileGone(); // the refusal said why
}

void ReviewWindow::FileGone()
{
    FFileLost = true;
    FWatchTimer->stop();
    FFileNote->setText(QStringLiteral("File gone: edits are no longer saved"));
}

QString ReviewWindow::JudgedWithText() const
{
    return FJudgedWithText;
}

QString ReviewWindow::FileNote() const
{
    return FFileNote->text();
}

void ReviewWindow::SetSettings(const ReviewSettings& Value)
{
    FSettings = Value;
    FPanel->SetSettings(Value);
    KeepSettings();
    const QScopedValueRollback applying(FApplying, true);
    Reapply();
    ShowApplied();
}

void ReviewWindow::KeepSettings() const
{
    if (FDocument)
        FileSettings::Save(FDocument->FileName(), FDocument->TableName(), FDocument->FieldName(), FSettings);
}

void ReviewWindow::Reapply()
{
    FBaselineError.clear();
    if (FDocument) {
        try {
            FApplied = ResolveSettings(*FDocument, FSettings);
        } catch (const std::exception& e) {
            // The mean and SD in use stay; the panel says why they were not estimated.
            FBaselineError = QString::fromUtf8(e.what());
            FApplied.Baseline.reset();
            FApplied.BaselineRows.clear();
        }
    } else {
        FApplied = {};
    }
    // Severities left at the published defaults follow the number of levels (three levels have their own set).
    const int levels = std::max<int>(1, static_cast<int>(FApplied.Levels.size()));
    for (const int count : {1, 3})
        if (FSettings.Severities == RuleSeverities::PublishedDefaults(count)
            && FSettings.Severities != RuleSeverities::PublishedDefaults(levels)) {
            FSettings.Severities = RuleSeverities::PublishedDefaults(levels);
            FPanel->SetSettings(FSettings);
            break;
        }
    ApplySettings(*FChart, FSettings, FApplied);
    // The chart's judge reads the definitions and the runs from the settings: a change judges again.
    // (The chart itself holds the severities of the component's six rules only.)
    const auto judgedBy = std::tuple(FSettings.RuleDefinitions, FSettings.RunField, FSettings.Severities,
                                     FSettings.LevelField, FApplied.ShownLevel, FApplied.LevelTargets);
    if (judgedBy != FJudgedBy) {
        FJudgedBy = judgedBy;
        FChart->SetJudge(FChart->Judge());
    }
}

void ReviewWindow::Judged()
{
    if (!FApplying && FDocument && (FSettings.Source == TMeanSource::Baseline || !FSettings.LevelField.empty())) {
        // The data changed: the baseline may rest on other values now.
        const QScopedValueRollback applying(FApplying, true);
        Reapply();
        ShowApplied();
    }
    FGrid->Model()->ComputedColumnsChanged();
    // Records judged in runs are counted by run, as westgard-judge counts them.
    const bool inRuns = FSettings.RuleDefinitions == Definitions::Published && !FSettings.RunField.empty();
    const QString status = FDocument ? StatusText(FChart->Series(), inRuns ? &FRunCounts : nullptr) : QStringLiteral("No file open");
    // A narrow window cuts the status line; its whole text stays in the tooltips.
    FStatus->setText(status);
    FStatus->setToolTip(status);
    FJudgedWithText = QString::fromStdString(JudgedWith(FSettings));
    FJudgedWith->setToolTip(FJudgedWithText);
    FitStatusLine();
}

void ReviewWindow::ShowApplied()
{
    QString note;
    if (!FBaselineError.isEmpty())
        note = (FSettings.Targets.empty() ? QStringLiteral("No baseline: %1") : QStringLiteral("%1")).arg(FBaselineError);
    else if (!FSettings.Targets.empty())
        note = QStringLiteral("Targets from %1").arg(QFileInfo(QString::fromStdString(FSettings.TargetsFile)).fileName());
    else if (FApplied.Baseline) {
        const BaselineEstimate& estimate = *FApplied.Baseline;
        note = QStringLiteral("Estimated from %1 values").arg(estimate.Used.size());
        if (!estimate.LeftOut.empty())
            note += QStringLiteral("; left out: record %1").arg(RecordList(estimate.LeftOut, FApplied.BaselineRows));
    }
    if (FApplied.ShownLevel >= 0 && !note.isEmpty() && FBaselineError.isEmpty())
        note = QStringLiteral("Level %1: %2")
                   .arg(QString::fromStdString(FApplied.Levels[static_cast<std::size_t>(FApplied.ShownLevel)]), note);
    // The shown level's target, also from a targets file; the fixed mean and SD follow what the
    // boxes show then, so that an edit elsewhere in the panel keeps the file.
    const bool fromFile = !FSettings.Targets.empty() && FBaselineError.isEmpty();
    FPanel->ShowApplied(FApplied.Mean, FApplied.StandardDeviation, note, fromFile);
    if (fromFile) {
        const ReviewSettings shown = FPanel->Settings();
        FSettings.Mean = shown.Mean;
        FSettings.StandardDeviation = shown.StandardDeviation;
    }
    FPanel->ShowLevels(FApplied.Levels, FApplied.ShownLevel);
}

void ReviewWindow::PanelEdited()
{
    ReviewSettings edited = FPanel->Settings();
    // A targets file holds until another mean, SD or their source is chosen in the panel.
    if (edited.Source == FSettings.Source && edited.Mean == FSettings.Mean
        && edited.StandardDeviation == FSettings.StandardDeviation) {
        edited.Targets = FSettings.Targets;
        edited.TargetsFile = FSettings.TargetsFile;
    }
    FSettings = edited;
    KeepSettings();
    const QScopedValueRollback applying(FApplying, true);
    Reapply();
    ShowApplied();
}

void ReviewWindow::FieldChosen()
{
    if (!FDocument)
        return;
    const std::string table = FPanel->Table();
    const std::string field = FPanel->Field();
    if (table == FDocument->TableName() && field == FDocument->FieldName())
        return;
    if (!OpenFile(QString::fromStdString(FDocument->FileName()), table, field))
        ShowChoices();
}

void ReviewWindow::ShowChoices()
{
    std::vector<std::pair<std::string, std::vector<std::string>>> choices;
    if (FDocument)
        for (const QcTable& table : FDocument->Database().Tables)
            if (!table.FloatFields.empty())
                choices.emplace_back(table.Name, table.FloatFields);
    FPanel->SetChoices(choices, FDocument ? FDocument->TableName() : std::string(),
                       FDocument ? FDocument->FieldName() : std::string());
}

void ReviewWindow::FitGrid()
{
    GridView* view = FGrid->View();
    const int rules = RulesColumn();
    // A field's column is made wide enough for its first rows and its last, whose record numbers are the longest.
    const int last = view->model()->rowCount() - 1;
    const int gridLine = view->showGrid() ? 1 : 0; // a cell's size hint leaves it out
    FColumnWidths.clear();
    FLabelColumn = -1;
    for (int column = 0; column < rules; ++column) {
        const int typical = view->columnWidth(column);
        view->resizeColumnToContents(column);
        int width = std::max(typical, view->columnWidth(column));
        if (last >= 0)
            width = std::max(width, view->sizeHintForIndex(view->model()->index(last, column)).width() + gridLine);
        FColumnWidths.push_back(width);
        if (FDocument && view->model()->headerData(column, Qt::Horizontal).toString().toStdString() == FDocument->LabelField())
            FLabelColumn = column;
    }
    FColumnWidths.push_back(view->fontMetrics().horizontalAdvance(QStringLiteral("1-2s, 1-3s, 2-2s")) + 12);
    FitColumns();
    FitSplitter();
}

void ReviewWindow::FitSplitter()
{
    if (FSplitterKept || FColumnWidths.empty())
        return;
    // The grid as wide as its columns want, or less where the chart would go below its minimum,
    // or 2/5 of the splitter in a wide window: the chart takes most of what the window gains.
    GridView* view = FGrid->View();
    int wanted = view->verticalHeader()->width() + view->verticalScrollBar()->sizeHint().width() + 2 * view->frameWidth();
    for (const int column : FColumnWidths)
        wanted += column;
    const int total = FSplitter->width() - FSplitter->handleWidth();
    if (total <= 0)
        return;
    const int chartLeast = FChart->Widget()->minimumWidth();
    const int grid = std::max({std::min(wanted, total - chartLeast), total * 2 / 5, FGrid->Widget()->minimumWidth()});
    const QList<int> sizes{grid, total - grid};
    if (FSplitter->sizes() != sizes)
        FSplitter->setSizes(sizes);
}

void ReviewWindow::FitColumns()
{
    GridView* view = FGrid->View();
    const int rules = RulesColumn();
    if (static_cast<int>(FColumnWidths.size()) != rules + 1)
        return;
    // The widths wanted, except that the date column gives up what the grid lacks (down to a few
    // characters, elided), then the Rules column (down to two names; its tooltip has them all).
    const int available = view->viewport()->width();
    const int rulesLeast = view->fontMetrics().horizontalAdvance(QStringLiteral("1-2s, 1-3s")) + 12;
    std::vector<int> widths = FColumnWidths;
    int total = 0;
    for (const int width : widths)
        total += width;
    if (total > available && FLabelColumn >= 0) {
        int& label = widths[static_cast<std::size_t>(FLabelColumn)];
        const int least = std::min(label, view->fontMetrics().horizontalAdvance(QStringLiteral("2026-12-31")) + 12);
        const int given = std::min(total - available, label - least);
        label -= given;
        total -= given;
    }
    int& rulesWidth = widths.back();
    rulesWidth = std::max(rulesLeast, rulesWidth - std::max(0, total - available));
    // A wide grid gives the room left to the Rules column.
    rulesWidth += std::max(0, available - total);
    for (int column = 0; column <= rules; ++column)
        if (view->columnWidth(column) != widths[static_cast<std::size_t>(column)])
            view->setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
}

void ReviewWindow::FitStatusLine()
{
    // The counts keep the width their text needs; the settings have what is left, elided, and their
    // whole text in the tooltip.
    QStatusBar* bar = statusBar();
    const int spacing = bar->layout() ? std::max(0, bar->layout()->spacing()) : 0;
    const int note = FFileNote->text().isEmpty() ? 0 : FFileNote->sizeHint().width() + spacing;
    const int counts = FStatus->fontMetrics().horizontalAdvance(FStatus->text()) + 2 * FStatus->margin() + 8;
    const int margins = bar->contentsMargins().left() + bar->contentsMargins().right() + 4 * spacing + 24;
    const int room = std::max(0, bar->width() - margins - note - counts);
    const int wanted = FJudgedWith->fontMetrics().horizontalAdvance(FJudgedWithText) + 4;
    const int width = std::min(room, wanted);
    const QString shown = width < wanted
                              ? FJudgedWith->fontMetrics().elidedText(FJudgedWithText, Qt::ElideRight, width - 4)
                              : FJudgedWithText;
    FJudgedWith->setText(shown);
    FJudgedWith->setFixedWidth(shown.isEmpty() ? 0 : width);
}

bool ReviewWindow::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::Resize && Watched == FGrid->View()->viewport())
        FitColumns();
    else if (Event->type() == QEvent::Resize && Watched == FSplitter)
        FitSplitter();
    else if (Event->type() == QEvent::Resize && (Watched == statusBar() || Watched == FFileNote))
        FitStatusLine();
    return QMainWindow::eventFilter(Watched, Event);
}

QString ReviewWindow::StatusLine() const
{
    return FStatus->text();
}

int ReviewWindow::RulesColumn() const
{
    return FGrid->Model()->FieldColumnCount();
}

void ReviewWindow::ExportChart(const QString& Path, QSize Size) const
{
    const QSize size = Size.isEmpty() ? ExportChartSize : Size;
    const JudgedSeries& series = FChart->Series();
    const LeveyJenningsPicture picture = FChart->Picture();
    // With levels, every level: each on its own scale against its own target, as the headless export draws them.
    std::optional<LevelSheet> sheet;
    if (FDocument && FApplied.ShownLevel >= 0 && FApplied.LevelOf.size() == static_cast<std::size_t>(series.Count())) {
        const bool published = FSettings.RuleDefinitions == Definitions::Published;
        const bool inRuns = published && !FSettings.RunField.empty();
        AppliedSettings levels = FApplied;
        if (!published) {
            // The component's definitions judge the shown level alone: the others have no verdicts to show.
            const auto shown = static_cast<std::size_t>(FApplied.ShownLevel);
            levels.Levels = {FApplied.Levels[shown]};
            levels.LevelTargets = {FApplied.LevelTargets[shown]};
            levels.LevelSources = {shown < FApplied.LevelSources.size() ? FApplied.LevelSources[shown] : std::string()};
            for (int& level : levels.LevelOf)
                level = level == FApplied.ShownLevel ? 0 : -1;
        }
        sheet.emplace(series, levels, inRuns ? FDocument->KeysOf(FSettings.RunField) : std::vector<std::string>(),
                      picture.Labels(), inRuns ? QStringList{RunCountsText(FRunCounts)} : QStringList());
    }
    WriteWholeFile(Path.toStdString(), ChartExportGuard(FDocument ? FDocument->FileName() : std::string()), [&](QIODevice& Device) {
        const TChartFormat format = LeveyJenningsPicture::FormatOf(Path.toStdString());
        if (sheet)
            sheet->Write(Device, format, size);
        else
            picture.Write(Device, format, size);
    });
}

void ReviewWindow::ExportResults(const QString& Path) const
{
    if (!FDocument)
        throw Exception("No file is open");
    ExportResultsCsv(Path.toStdString(), ResultsExportGuard(FDocument->FileName()), FDocument->Table(), FDocument->KeyField(),
                     FDocument->FieldName(), FChart->Series());
}

void ReviewWindow::OpenChosen()
{
    // Starts where the open file, or else the latest one, lies.
    const QString latest = FDocument ? QString::fromStdString(FDocument->FileName()) : RecentFiles::Files().value(0);
    const QString folder = latest.isEmpty() ? QString() : QFileInfo(latest).absolutePath();
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open QC data"), folder,
                                                      QStringLiteral("QC data (*.db *.sqlite *.sqlite3 *.csv *.tsv *.txt);;"
                                                                     "SQLite databases (*.db *.sqlite *.sqlite3);;"
                                                                     "CSV files (*.csv *.tsv *.txt);;All files (*)"));
    if (!path.isEmpty())
        OpenFile(path);
}

void ReviewWindow::LoadTargets(const QString& Path)
{
    ReviewSettings settings = FSettings;
    settings.Targets = ReadTargetsFile(Path.toStdString());
    settings.TargetsFile = Path.toStdString();
    settings.Source = TMeanSource::Fixed;
    // The fixed mean and SD: the first level's target, until the panel shows the shown level's.
    settings.Mean = settings.Targets.front().Target.Mean;
    settings.StandardDeviation = settings.Targets.front().Target.Sd;
    SetSettings(settings);
}

void ReviewWindow::TargetsChosen()
{
    const QString latest = FDocument && !FDocument->FromStandardInput() ? QString::fromStdString(FDocument->FileName()) : QString();
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Level targets"),
                                                      latest.isEmpty() ? QString() : QFileInfo(latest).absolutePath(),
                                                      QStringLiteral("Targets (level,mean,sd) (*.csv *.tsv *.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    try {
        LoadTargets(path);
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void ReviewWindow::ExportChartChosen()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export the chart"), QStringLiteral("chart.png"),
                                                      QStringLiteral("PNG images (*.png);;JPEG images (*.jpg *.jpeg);;"
                                                                     "SVG drawings (*.svg);;PDF documents (*.pdf)"));
    if (path.isEmpty())
        return;
    try {
        ExportChart(path);
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void ReviewWindow::ExportResultsChosen()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export the results"),
                                                      QStringLiteral("results.csv"), QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    try {
        ExportResults(path);
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void ReviewWindow::ShowError(const std::exception& E)
{
    ShowErrorBox(ProgramTitle.toStdString(), E.what());
}
