/*
 * Runs the main window of a QC bench program: a bench page with pickers, run list, entry box and
 * charts, and an overview page of where the analytes stand. Choices cascade: SetStore fills the
 * pickers, FillPickers leads to AnalyteChosen, then LotChosen, then Reload, which hands one
 * reading of the runs to the list and the charts. FFilling keeps the pickers' signals quiet while
 * code fills them, and FBenchStale marks a bench page not yet filled from the store just opened.
 * Store exceptions mostly end in Handle, which starts the reconnect timer when the connection is
 * lost. A notifier or a poll timer brings in changes made on other connections, and reloads the
 * page in view.
 */
#include "LabWindow.h"

#include "AuditView.h"
#include "DispositionDialog.h"
#include "LabCharts.h"
#include "LabOverview.h"
#include "LabSettings.h"
#include "MonthlyReport.h"
#include "SignMonthDialog.h"
#include "RunEntry.h"
#include "RuleSetDialog.h"
#include "RunListModel.h"
#include "ShownScope.h"
#include "StatusModel.h"
#include "StoredRun.h"
#include "TargetsDialog.h"

#include "core/ConnectionText.h"
#include "rules/QcRun.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace {

// Formats a z score with two decimals and an explicit plus from zero up, so both directions read
// alike: 2.5 gives +2.50 and -1.234 gives -1.23 where the locale's decimal sign is a point. The
// minus comes from the locale's own formatting.
QString Signed(double Z)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return (Z >= 0 ? QStringLiteral("+") : QString()) + locale.toString(Z, 'f', 2);
}

} // namespace

// Builds the widgets and connects them, but opens no store: FStore stays empty until SetStore,
// which is why the slots test it first. The timers are only prepared here; Watch starts the poll
// and ShowConnectionLost the reconnect.
LabWindow::LabWindow(StoreOpener Opener, QWidget* Parent) : QMainWindow(Parent), FOpener(std::move(Opener))
{
    setObjectName(QStringLiteral("labWindow"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    auto* pickers = new QHBoxLayout;
    // Adds a labelled combo box to the picker row. The buddy makes the label's mnemonic move the
    // focus to its box.
    const auto picker = [&](const QString& Label, const QString& Name) {
        auto* box = new QComboBox(central);
        box->setObjectName(Name);
        box->setMinimumContentsLength(12);
        auto* label = new QLabel(Label, central);
        label->setBuddy(box);
        pickers->addWidget(label);
        pickers->addWidget(box);
        return box;
    };
    FAnalyte = picker(tr("&Analyte:"), QStringLiteral("analyte"));
    FInstrument = picker(tr("&Instrument:"), QStringLiteral("instrument"));
    FLot = picker(tr("&Lot:"), QStringLiteral("lot"));
    FOnlyUndecided = new QCheckBox(tr("Only &undecided"), central);
    pickers->addWidget(FOnlyUndecided);
    pickers->addStretch(1);
    layout->addLayout(pickers);

    FSplitter = new QSplitter(Qt::Horizontal, central);
    auto* left = new QWidget(FSplitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    FRuns = new RunListModel(this);
    FRunsView = new QTableView(left);
    FRunsView->setObjectName(QStringLiteral("runs"));
    FRunsView->setModel(FRuns);
    FRunsView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FRunsView->setSelectionMode(QAbstractItemView::SingleSelection);
    FRunsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FRunsView->verticalHeader()->hide();
    // One fixed row height taken from the font; FitRunColumns divides by it to tell how many rows
    // are in view.
    FRunsView->verticalHeader()->setDefaultSectionSize(FRunsView->fontMetrics().height() + 6);
    // A double click on a column's edge fits it to the rows in view, not a thousand rows measured.
    FRunsView->horizontalHeader()->setResizeContentsPrecision(0);
    FRunsView->horizontalHeader()->setStretchLastSection(true);
    leftLayout->addWidget(FRunsView, 1);
    auto* entryBox = new QGroupBox(tr("New run"), left);
    auto* entryLayout = new QVBoxLayout(entryBox);
    FEntry = new RunEntry(entryBox);
    entryLayout->addWidget(FEntry);
    leftLayout->addWidget(entryBox);
    FCharts = new LabCharts(FSplitter);
    FSplitter->setStretchFactor(0, 4);
    FSplitter->setStretchFactor(1, 5);
    FSplitter->setSizes({620, 660}); // until the runs are read (FitRunColumns)
    // Once the handle has been dragged, FitRunColumns still fits the columns but no longer moves
    // the split.
    connect(FSplitter, &QSplitter::splitterMoved, this, [this] { FSplitChosen = true; });
    layout->addWidget(FSplitter, 1);

    // The banner above both pages: the overview and the bench.
    auto* outer = new QWidget(this);
    auto* outerLayout = new QVBoxLayout(outer);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    FBanner = new QLabel(outer);
    FBanner->setObjectName(QStringLiteral("connectionBanner"));
    FBanner->setWordWrap(true);
    FBanner->setStyleSheet(QStringLiteral("background: #b00000; color: white; padding: 6px; font-weight: bold;"));
    FBanner->hide();
    outerLayout->addWidget(FBanner);
    FPages = new QStackedWidget(outer);
    FOverview = new LabOverview(FPages);
    // The same margins as the bench page, so that the contents do not jump when the pages are
    // switched.
    FOverview->layout()->setContentsMargins(layout->contentsMargins());
    FPages->addWidget(FOverview);
    FBench = central;
    FPages->addWidget(FBench);
    FPages->setCurrentWidget(FBench);
    outerLayout->addWidget(FPages, 1);
    setCentralWidget(outer);
    connect(FOverview, &LabOverview::AnalyteOpened, this,
            [this](const QString& Analyte, const QString& Instrument) { OpenAnalyte(Analyte, Instrument); });

    FPoll = new QTimer(this);
    FPoll->setInterval(PollMilliseconds);
    connect(FPoll, &QTimer::timeout, this, &LabWindow::CheckForChanges);
    FReconnect = new QTimer(this);
    FReconnect->setInterval(ReconnectMilliseconds);
    connect(FReconnect, &QTimer::timeout, this, &LabWindow::TryReconnect);

    // The three pickers react only while FFilling is zero. Without the test, clearing and
    // refilling a box would start the cascade for each passing index, with half-filled lists.
    connect(FAnalyte, &QComboBox::currentIndexChanged, this, [this] {
        if (FFilling == 0)
            AnalyteChosen();
    });
    connect(FInstrument, &QComboBox::currentIndexChanged, this, [this] {
        if (FFilling == 0) {
            Reload();
            SaveChoice();
        }
    });
    connect(FLot, &QComboBox::currentIndexChanged, this, [this] {
        if (FFilling == 0)
            LotChosen();
    });
    connect(FOnlyUndecided, &QCheckBox::toggled, FRuns, &RunListModel::SetOnlyUndecided);
    connect(FEntry, &RunEntry::PostRequested, this, &LabWindow::Post);
    connect(FRunsView, &QTableView::doubleClicked, this, [this] { DecideSelected(); });
    // The selection model exists only since setModel above, and another setModel call would
    // replace it and lose this connection. Run 0 tells the charts that nothing is selected.
    connect(FRunsView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { FCharts->SelectRun(SelectedRun().value_or(0)); });
    connect(FCharts, &LabCharts::PeriodChanged, this, &LabWindow::SaveChoice);
    connect(FCharts, &LabCharts::RunClicked, this, [this](std::int64_t Run) {
        // A run the filter hides is shown again, so that the list can select it.
        if (FRuns->RowOf(Run) < 0)
            FOnlyUndecided->setChecked(false);
        SelectRun(Run);
    });

    BuildMenus();
    statusBar();
    // Room for two levels' runs up to their verdicts beside the charts, inside a smaller screen too.
    const QSize roomy(1280, 800);
    // At most nine tenths of the free screen area: where 1366 by 768 is free, the window opens at
    // 1229 by 691 instead of 1280 by 800.
    resize(screen() ? roomy.boundedTo(screen()->availableGeometry().size() * 0.9) : roomy);
    UpdateTitle();
}

// The pickers, splitter and charts still live here, as Qt deletes child widgets only after this
// body, so the last choice can still be read from them.
LabWindow::~LabWindow()
{
    SaveChoice();
}

// Builds the menu bar. The supervisor menu and the overview entry start disabled, since the role
// and the data are known only once SetStore has a store.
void LabWindow::BuildMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("&Open..."), QKeySequence::Open, this, &LabWindow::OpenChosen);
    FRecentMenu = file->addMenu(tr("Open &Recent"));
    connect(FRecentMenu, &QMenu::aboutToShow, this, &LabWindow::UpdateRecentMenu);
    file->addSeparator();
    file->addAction(tr("Monthly &report (PDF)..."), this, &LabWindow::WriteReportChosen);
    file->addAction(tr("&Print monthly report..."), QKeySequence::Print, this, &LabWindow::PrintReportChosen);
    file->addSeparator();
    file->addAction(tr("&Quit"), QKeySequence::Quit, this, &QWidget::close);
    QMenu* run = menuBar()->addMenu(tr("&Run"));
    FDecideAction = run->addAction(tr("&Decide..."), QKeySequence(Qt::CTRL | Qt::Key_D), this, &LabWindow::DecideSelected);
    FSupervisorMenu = menuBar()->addMenu(tr("&Supervisor"));
    FSupervisorMenu->addAction(tr("&Targets of the lot..."), this, &LabWindow::EditTargets);
    FSupervisorMenu->addAction(tr("&Rule set of the analyte..."), this, &LabWindow::EditRuleSet);
    FSupervisorMenu->addAction(tr("Sign &month..."), this, &LabWindow::SignMonth);
    FSupervisorMenu->setEnabled(false);
    QMenu* view = menuBar()->addMenu(tr("&View"));
    FOverviewAction = view->addAction(tr("&Overview"), QKeySequence(Qt::CTRL | Qt::Key_L), this, &LabWindow::ShowOverview);
    FOverviewAction->setEnabled(false);
    view->addAction(tr("Audit &trail..."), QKeySequence(Qt::CTRL | Qt::Key_T), this, &LabWindow::ShowAudit);
    view->addAction(tr("Re&load"), QKeySequence::Refresh, this, [this] {
        if (OverviewShown())
            ReloadOverview();
        else
            Reload();
    });
    UpdateRecentMenu();
}

// Builds the entries anew from the settings. Each action captures its own copy of the address,
// because the list it came from is gone by the time the action is triggered.
void LabWindow::UpdateRecentMenu()
{
    FRecentMenu->clear();
    const QStringList stores = LabSettings::RecentStores();
    for (const QString& store : stores)
        FRecentMenu->addAction(store, this, [this, store] { OpenStore(store); });
    FRecentMenu->setEnabled(!stores.isEmpty());
}

// Asks for an address, starting from the name of the store now open. Cancelling or leaving the
// field blank changes nothing, and surrounding spaces are cut.
void LabWindow::OpenChosen()
{
    bool ok = false;
    const QString address = QInputDialog::getText(
        this, tr("Open store"), tr("A store file, or a PostgreSQL connection (postgresql://... or host=... dbname=...):"),
        QLineEdit::Normal, FAddress, &ok);
    if (ok && !address.trimmed().isEmpty())
        OpenStore(address.trimmed());
}

// Opens the new store completely before the old one is touched, so a failed attempt leaves the
// window on the store it had. The address goes through WithoutPassword before it is put into the
// message.
bool LabWindow::OpenStore(const QString& Address, const QString& Analyte)
{
    std::unique_ptr<LabStore> store;
    try {
        store = FOpener(Address.toStdString());
    } catch (const std::exception& e) {
        QMessageBox::critical(this, tr("Open store"), tr("Cannot open %1: %2").arg(QString::fromStdString(WithoutPassword(Address.toStdString())), QString::fromUtf8(e.what())));
        return false;
    }
    SetStore(std::move(store), Address, Analyte);
    return true;
}

// Swaps the store and rebuilds the window around it. The order matters: the choice is saved while
// FStore and FAddress still belong to the old store, and the watching stops before that store and
// its socket go away. On the first call there is no old store, and SaveChoice returns at once.
void LabWindow::SetStore(std::unique_ptr<LabStore> Store, const QString& Address, const QString& Analyte)
{
    SaveChoice();
    Unwatch();
    FReconnect->stop();
    FBanner->hide();
    FStore = std::move(Store);
    FAddress = QString::fromStdString(FStore->Name());
    LabSettings::AddRecentStore(Address);
    const LabSettings::Choice last = LabSettings::LastChoice(FAddress);
    if (!last.Geometry.isEmpty())
        restoreGeometry(last.Geometry);
    // A saved splitter state counts as the user's own split, so FitRunColumns will not replace it.
    FSplitChosen = !last.Splitter.isEmpty();
    if (FSplitChosen)
        FSplitter->restoreState(last.Splitter);
    // Without a saved period the charts get FirstPeriod for the moment, and Reload chooses a
    // fitting one when the runs have been read.
    FPeriodPending = !last.Period;
    FCharts->SetPeriod(last.Period.value_or(PeriodChoice{FirstPeriod}));
    bool overview = false;
    // A caller that names an analyte goes straight to the bench. Otherwise the number of analytes
    // decides, and if they cannot be read the bench is shown.
    if (Analyte.isEmpty()) {
        try {
            overview = ShownScope::OpensOnOverview(Analyte, FStore->Analytes().size());
        } catch (const std::exception& e) {
            Handle(e);
        }
    }
    FOverviewAction->setEnabled(true);
    if (overview) {
        // The pickers still hold the previous store's entries, or none. Set before the overview is
        // shown, the flag keeps SaveChoice from writing them under the new store's address.
        FBenchStale = true;
        ShowOverview();
    } else {
        FBenchStale = false;
        FPages->setCurrentWidget(FBench);
        FillPickers(Analyte.isEmpty() ? last.Analyte : Analyte);
    }
    FSupervisorMenu->setEnabled(FStore->Supervises());
    FEntry->SetOperator(QString::fromStdString(FStore->User()));
    TakeOverLists();
    Watch();
    ShowConnected();
}

// Moves reasons and actions kept in the local settings into the store. The local lists are
// forgotten only after every entry has been added; a failure halfway keeps them whole, and the
// next opening sends all of them again.
void LabWindow::TakeOverLists()
{
    const LabSettings::OldLists lists = LabSettings::LeftLists(FAddress);
    if (lists.Reasons.isEmpty() && lists.Actions.isEmpty())
        return;
    try {
        for (const QString& reason : lists.Reasons)
            FStore->AddChoice(QcChoiceList::Reasons, reason.toStdString());
        for (const QString& action : lists.Actions)
            FStore->AddChoice(QcChoiceList::Actions, action.toStdString());
    } catch (const std::exception& e) {
        Handle(e); // kept here for the next time
        return;
    }
    LabSettings::ForgetLists(FAddress);
}

// Fills the analyte picker, preselects through ShownScope::AnalyteOf, and runs the rest of the
// cascade by a direct call, since the picker's own signal is held back.
void LabWindow::FillPickers(const QString& Analyte)
{
    {
        // The inner block ends the filling before AnalyteChosen is called. If the count were still
        // above zero there, SaveChoice at the end of the cascade would return without saving. A
        // count rather than a flag lets fillings nest.
        QScopedValueRollback<int> filling(FFilling, FFilling + 1);
        FAnalyte->clear();
        try {
            FAnalytes = FStore->Analytes();
        } catch (const std::exception& e) {
            FAnalytes.clear();
            Handle(e);
        }
        for (const QcAnalyte& analyte : FAnalytes)
            FAnalyte->addItem(QString::fromStdString(analyte.Name));
        FAnalyte->setCurrentIndex(ShownScope::AnalyteOf(FAnalytes, Analyte));
    }
    AnalyteChosen();
}

// Refills what depends on the analyte: instruments, lots and the rules in force. The last choice
// is read first, because LotChosen at the end overwrites it in the settings.
void LabWindow::AnalyteChosen()
{
    const LabSettings::Choice last = LabSettings::LastChoice(FAddress);
    {
        QScopedValueRollback<int> filling(FFilling, FFilling + 1);
        FInstrument->clear();
        FLot->clear();
        // FLots and the lot picker are emptied and filled together, in the same order, as
        // CurrentLot uses the picker's index to look into FLots.
        FLots.clear();
        if (FStore && FAnalyte->currentIndex() >= 0) {
            const std::string analyte = FAnalyte->currentText().toStdString();
            std::vector<std::string> instruments;
            try {
                // If only the lots fail to be read, the instruments already read are still
                // offered.
                instruments = FStore->Instruments();
                FLots = FStore->Lots(analyte);
            } catch (const std::exception& e) {
                Handle(e);
            }
            for (const std::string& instrument : instruments)
                FInstrument->addItem(QString::fromStdString(instrument));
            for (const QcLot& lot : FLots)
                FLot->addItem(QString::fromStdString(lot.Number));
            try {
                const std::optional<RuleSeverities> own = FStore->RuleSetOf(analyte);
                // An analyte without rules of its own is judged by the published defaults for the
                // number of levels in its newest lot: three levels give the defaults for three.
                // Without lots two levels are assumed, and a lot that lists none counts as one.
                const std::size_t levels = FLots.empty() ? 2 : FLots.back().Levels.size();
                FRules = own ? *own : RuleSeverities::PublishedDefaults(static_cast<int>(std::max<std::size_t>(levels, 1)));
            } catch (const std::exception& e) {
                Handle(e);
            }
            FInstrument->setCurrentIndex(ShownScope::InstrumentOf(instruments, FAnalyte->currentText(), last));
            // The newest lot is the one in use unless another was chosen last.
            const int lot = last.Analyte == FAnalyte->currentText() ? FLot->findText(last.Lot) : -1;
            // The lots come oldest first, so the last index is the newest. A remembered lot that
            // no longer exists gives -1 and falls back to it too; with no lots, count minus one is
            // -1 and nothing is selected.
            FLot->setCurrentIndex(lot >= 0 ? lot : FLot->count() - 1);
        }
    }
    LotChosen();
}

// The end of the cascade, also reached when the user picks a lot. The entry box gets one field per
// level of that lot, or none without a lot, before the runs are read.
void LabWindow::LotChosen()
{
    const std::optional<QcLot> lot = CurrentLot();
    QStringList levels;
    if (lot)
        for (const std::string& level : lot->Levels)
            levels.append(QString::fromStdString(level));
    FEntry->SetLevels(levels);
    if (!levels.isEmpty())
        FEntry->Box(0)->setFocus();
    Reload();
    SaveChoice();
    UpdateTitle();
}

void LabWindow::ShowOverview()
{
    if (!FStore)
        return;
    FPages->setCurrentWidget(FOverview);
    ReloadOverview();
    UpdateTitle();
}

// Goes from a row of the overview to the bench. FillPickers loads the analyte with the instrument
// remembered or preselected, and the one asked for is then set if it differs.
void LabWindow::OpenAnalyte(const QString& Analyte, const QString& Instrument)
{
    if (!FStore)
        return;
    // Cleared before the pickers are filled, since SaveChoice at the end of the cascade does
    // nothing while the bench counts as stale.
    FBenchStale = false;
    FPages->setCurrentWidget(FBench);
    FillPickers(Analyte);
    const int instrument = Instrument.isEmpty() ? -1 : FInstrument->findText(Instrument);
    // FFilling is zero again here, so setting the index itself reloads the runs and saves the
    // choice. The comparison avoids looking up an instrument that is shown already.
    if (instrument >= 0 && instrument != FInstrument->currentIndex())
        FInstrument->setCurrentIndex(instrument);
    UpdateTitle();
}

bool LabWindow::OverviewShown() const { return FPages->currentWidget() == FOverview; }

// Reads the status rows anew and keeps the selection. When the read fails, the old rows stay on
// screen.
void LabWindow::ReloadOverview()
{
    if (!FStore)
        return;
    // The selected row is remembered by analyte and instrument, not by its number, because the new
    // rows may come in another order. The names are copied before SetRows replaces the rows they
    // come from.
    QString analyte, instrument;
    if (const QModelIndexList rows = FOverview->View()->selectionModel()->selectedRows(); !rows.isEmpty()) {
        const QcStatusRow& row = FOverview->Model()->RowAt(rows.front().row());
        analyte = QString::fromStdString(row.Analyte);
        instrument = QString::fromStdString(row.Instrument);
    }
    std::vector<QcStatusRow> rows;
    try {
        rows = FStore->Status();
    } catch (const std::exception& e) {
        Handle(e);
        return;
    }
    FOverview->Model()->SetRows(std::move(rows));
    FOverview->View()->resizeColumnsToContents();
    if (const int row = FOverview->Model()->RowOf(analyte, instrument); row >= 0)
        FOverview->View()->selectRow(row);
    // Counts the rows that StatusModel::NeedsSomeone picks out, for the second half of the status
    // message, which is left out at zero.
    int holds = 0;
    for (const QcStatusRow& row : FOverview->Model()->AllRows())
        holds += StatusModel::NeedsSomeone(row) ? 1 : 0;
    statusBar()->showMessage(tr("%n row(s)", nullptr, static_cast<int>(FOverview->Model()->AllRows().size())) +
                             (holds ? tr(", %n need(s) someone", nullptr, holds) : QString()));
}

// Saves the pickers, window geometry, splitter and period as one record under the store's name. It
// does nothing without a store, during filling, when the boxes are half filled, or while the bench
// is stale; geometry and splitter then go unsaved as well.
void LabWindow::SaveChoice()
{
    if (!FStore || FFilling > 0 || FBenchStale)
        return;
    LabSettings::SetLastChoice(FAddress, {FAnalyte->currentText(), FInstrument->currentText(), FLot->currentText(),
                                          saveGeometry(), FSplitter->saveState(), FCharts->Period()});
}

// Puts the most specific part first: analyte Glucose in the file /data/qc.db gives "Glucose -
// qc.db - Westgard Lab". A name that does not begin with a slash, such as a connection text, is
// shown whole.
void LabWindow::UpdateTitle()
{
    QString title = QStringLiteral("Westgard Lab");
    if (FStore) {
        const QString name = FAddress.startsWith(QLatin1Char('/')) ? QFileInfo(FAddress).fileName() : FAddress;
        title = name + QStringLiteral(" - ") + title;
        if (OverviewShown())
            title = tr("Overview") + QStringLiteral(" - ") + title;
        else if (!FAnalyte->currentText().isEmpty())
            title = FAnalyte->currentText() + QStringLiteral(" - ") + title;
    }
    setWindowTitle(title);
}

// Returns a copy, so a dialog or a post can go on using the lot after the pickers are refilled.
// Empty when nothing is picked.
std::optional<QcLot> LabWindow::CurrentLot() const
{
    const int index = FLot->currentIndex();
    if (index < 0 || index >= static_cast<int>(FLots.size()))
        return std::nullopt;
    return FLots[static_cast<std::size_t>(index)];
}

// Reads the runs of the chosen analyte and instrument and gives them to the list and the charts. A
// failed read returns before anything changes, so the runs on screen stay; without an analyte both
// are emptied.
void LabWindow::Reload()
{
    if (!FStore)
        return;
    // Taken before SetRuns, and as a run id, because new runs shift the row numbers.
    const std::optional<std::int64_t> selected = SelectedRun();
    std::vector<QcRunRecord> runs;
    if (FAnalyte->currentIndex() >= 0) {
        try {
            runs = FStore->Runs(FAnalyte->currentText().toStdString(), FInstrument->currentText().toStdString());
        } catch (const std::exception& e) {
            Handle(e);
            return;
        }
    }
    // One value and z column per level any lot of the analyte has, in the lots' order.
    QStringList levels;
    // A first lot with levels 1 and 2 and a later one with 1 and 3 give the columns 1, 2, 3.
    for (const QcLot& lot : FLots)
        for (const std::string& level : lot.Levels)
            if (!levels.contains(QString::fromStdString(level)))
                levels.append(QString::fromStdString(level));
    const auto analyte = std::find_if(FAnalytes.begin(), FAnalytes.end(), [&](const QcAnalyte& a) {
        return QString::fromStdString(a.Name) == FAnalyte->currentText();
    });
    // The runs move into the model here, so everything below reads them through FRuns->AllRuns().
    // An analyte not found in FAnalytes is shown with two decimals.
    FRuns->SetRuns(std::move(runs), levels, analyte == FAnalytes.end() ? 2 : analyte->Decimals);
    std::vector<std::string> levelNames;
    for (const QString& level : levels)
        levelNames.push_back(level.toStdString());
    const std::optional<QcLot> lot = CurrentLot();
    FCharts->SetLotInUse(lot ? lot->Number : std::string());
    // Happens once per opened store without a saved period, at the first read that succeeds: an
    // earlier failure returned above and left the flag set. Later reloads leave the period as it
    // is.
    if (FPeriodPending && FAnalyte->currentIndex() >= 0) {
        FPeriodPending = false;
        FCharts->SetPeriod(FirstPeriodOf(FRuns->AllRuns(), FCharts->Now(), lot ? lot->Number : std::string()));
    }
    FCharts->SetRuns(FRuns->AllRuns(), levelNames, analyte == FAnalytes.end() ? QcAnalyte{} : *analyte, FRules);
    FitRunColumns();
    // If the run is gone or the filter hides it, SelectRun finds no row and nothing is selected.
    if (selected)
        SelectRun(*selected);
    RunsChanged();
}

// Sizes the columns by a sample of rows, then shares the width between list and charts unless the
// user has set the split.
void LabWindow::FitRunColumns()
{
    // The rows run newest first, so these are the ones in view on opening:
    // no more than the window's height holds, and 64 at most. Measured here,
    // as Qt measures every row of a view not shown yet
    // (resizeColumnsToContents): thousands of runs in a lab's history.
    constexpr int measuredRows = 64;
    // A window 800 high with rows of 22 gives 36 full rows and one more for a partial one, 37. The
    // maximum guards against dividing by zero.
    const int inView = height() / std::max(FRunsView->verticalHeader()->defaultSectionSize(), 1) + 1;
    const int rows = std::min({FRuns->rowCount(), measuredRows, inView});
    // The disposition's free text (the reason, the action) takes two dozen
    // characters at most, the rest elided and whole in its tooltip, so that
    // one long reason does not push the list wider than the window.
    const int freeText = FRunsView->fontMetrics().averageCharWidth() * 24;
    QHeaderView* header = FRunsView->horizontalHeader();
    int columns = 0;
    for (int column = 0; column < FRuns->columnCount(); ++column) {
        int width = 0;
        for (int row = 0; row < rows; ++row)
            width = std::max(width, FRunsView->sizeHintForIndex(FRuns->index(row, column)).width());
        // The grid line takes one pixel of the column's width, which the size hint of the cell
        // does not include.
        if (FRunsView->showGrid())
            ++width;
        width = std::max(width, header->sectionSizeHint(column));
        // The limit never goes below what the header needs: with characters 7 wide the text gets
        // 168 pixels, or more if the column's title is wider.
        if (column == FRuns->DispositionColumn())
            width = std::min(width, std::max(freeText, header->sectionSizeHint(column)));
        header->resizeSection(column, width);
        columns += width;
    }
    if (FSplitChosen)
        return;
    // The list as wide as its columns, the charts keeping a third of the
    // window at least. The splitter shares out its width in the proportion of
    // these sizes, so they are taken from the window's width as it stands.
    const QMargins margins = FBench->layout()->contentsMargins();
    const int whole = width() - margins.left() - margins.right() - FSplitter->handleWidth();
    // Room for the vertical scroll bar is counted whether or not it shows now, so that its
    // appearance does not cover part of the last column.
    const int list = columns + 2 * FRunsView->frameWidth() + FRunsView->verticalScrollBar()->sizeHint().width();
    // With 1230 to share, a list needing 700 gets it and the charts take 530. A list needing 1000
    // is cut to 820, because the charts keep their third, 410.
    const int charts = std::max(whole - list, whole / 3);
    FSplitter->setSizes({whole - charts, charts});
}

// Counts the rows the filter lets through, not all the runs read, so the message agrees with the
// list.
void LabWindow::RunsChanged()
{
    int undecided = 0;
    for (int row = 0; row < FRuns->rowCount(); ++row)
        undecided += Undecided(FRuns->RunAt(row)) ? 1 : 0;
    statusBar()->showMessage(tr("%n run(s) shown", nullptr, FRuns->rowCount()) +
                             (undecided ? tr(", %n not decided", nullptr, undecided) : QString()));
}

// Selects a run by its id and scrolls to it; false means that the list has no row for it, for
// instance because of the filter. The selection signal then passes the run on to the charts.
bool LabWindow::SelectRun(std::int64_t Id)
{
    const int row = FRuns->RowOf(Id);
    if (row < 0)
        return false;
    FRunsView->selectRow(row);
    FRunsView->scrollTo(FRuns->index(row, 0));
    return true;
}

std::optional<std::int64_t> LabWindow::SelectedRun() const
{
    const QModelIndexList rows = FRunsView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    return FRuns->data(rows.front(), RunListModel::RunIdRole).toLongLong();
}

QString LabWindow::LastVerdict() const
{
    return FLastVerdict;
}

// Joins the verdict, the failed rules if there are some, and the z score of each level. A result
// for which TookPartIn names a rule stands in square brackets: "[level 1 z +3.20], level 2 z
// +0.10".
QString LabWindow::VerdictLine(const QcRunRecord& Run) const
{
    QString line = RunListModel::VerdictText(Run.Verdict);
    if (!Run.Failed.Empty())
        line += QStringLiteral(": ") + QString::fromStdString(Run.Failed.ToString());
    QStringList results;
    for (const QcStoredResult& result : Run.Results) {
        QString text = tr("level %1 z %2").arg(QString::fromStdString(result.Level), Signed(result.Z()));
        results.append(!TookPartIn(Run, result).Empty() ? QStringLiteral("[") + text + QStringLiteral("]") : text);
    }
    if (!results.isEmpty())
        line += QStringLiteral(" \u2014 ") + results.join(QStringLiteral(", "));
    return line;
}

// Stores the typed values as a run, shows the verdict and opens the decision dialog on a reject.
// Without a lot or an instrument nothing is sent. FEntered carries the run from an attempt that
// lost its connection to the next one.
void LabWindow::Post(const std::vector<std::pair<QString, double>>& Values)
{
    const std::optional<QcLot> lot = CurrentLot();
    if (!FStore || !lot || FInstrument->currentIndex() < 0)
        return;
    QcNewRun run;
    run.Analyte = FAnalyte->currentText().toStdString();
    run.Instrument = FInstrument->currentText().toStdString();
    run.Lot = lot->Number;
    for (const auto& [level, value] : Values)
        run.Results.push_back({level.toStdString(), value});
    // No time: the store stamps the run with its own clock (the server's, or the file's in UTC).
    run.Time = FEntry->TypedTime().value_or(QString()).toStdString();
    LevelComments comments;
    for (const auto& [level, text] : FEntry->Comments())
        comments.emplace_back(level.toStdString(), text.toStdString());
    // A run is named once, when it is entered; posted again after a lost
    // connection (a commit whose outcome was lost), the store finds it by that name.
    const bool same = FEntered.Analyte == run.Analyte && FEntered.Instrument == run.Instrument && FEntered.Lot == run.Lot &&
                      FEntered.Time == run.Time &&
                      std::equal(FEntered.Results.begin(), FEntered.Results.end(), run.Results.begin(), run.Results.end(),
                                 [](const QcEnteredResult& A, const QcEnteredResult& B) { return A.Level == B.Level && A.Value == B.Value; });
    QcRunRecord posted;
    try {
        // The same values at the same typed time take the earlier name again; anything else gets a
        // new one. Comments are not compared, so editing one does not turn a repeated post into
        // another run. Naming asks the store and can throw, hence its place inside the try.
        run.Name = same && !FEntered.Name.empty() ? FEntered.Name : NewRunName(run.Analyte, run.Instrument, FEntry->RunTime());
        // Remembered before the call, since afterwards an exception would leave no trace of the
        // name that was sent. Success empties it again, so equal values entered later make a run
        // of their own.
        FEntered = run;
        posted = FStore->Post(run, comments);
        FEntered = {};
    } catch (const std::exception& e) {
        // Whatever went wrong, the typed values stay in their boxes; a run the store
        // refused was not stored, and the next try names it anew.
        const auto* error = dynamic_cast<const EDatabaseError*>(&e);
        if (!error || !LostConnection(error->Kind()))
            FEntered = {};
        // A lost connection is already told by the banner; for other failures the text also stays
        // beside the typed values after the message box is closed.
        if (!Handle(e))
            FEntry->SetMessage(QString::fromUtf8(e.what()), true);
        return;
    }
    FEntry->Clear();
    FLastVerdict = VerdictLine(posted);
    FEntry->SetMessage(FLastVerdict, posted.Verdict == RunVerdict::Reject);
    const std::vector<QcRunRecord>& shown = FRuns->AllRuns();
    if (!run.Time.empty()) {
        // A run dated before others made the store judge those again: they are read anew.
        Reload();
    } else if (std::none_of(shown.begin(), shown.end(), [&](const QcRunRecord& Run) { return Run.Id == posted.Id; })) {
        // Only this run is new (it was posted at the store's clock, after every other): the rest is not read again.
        // A run posted again that the store had stored already may be shown since the reload.
        FRuns->AddRun(posted);
        // The charts get the model's list with the new run already in it, so AddRun has to come
        // first.
        FCharts->AppendRun(posted, FRuns->AllRuns());
        RunsChanged();
    }
    SelectRun(posted.Id);
    // A rejected run asks for its decision at once; others wait until the user opens the dialog
    // from the list or the menu.
    if (posted.Verdict == RunVerdict::Reject)
        Decide(posted);
}

// Builds the name from the time and instrument and lets QcRunName ask, through the callback,
// whether a candidate is already taken for this analyte. That question goes to the store, so this
// can throw.
std::string LabWindow::NewRunName(const std::string& Analyte, const std::string& Instrument, const QDateTime& Time)
{
    return QcRunName(Time.toString(RunEntry::TimeFormat()).toStdString(), Instrument,
                     [&](const std::string& Name) { return FStore->HasRun(Analyte, Name); });
}

void LabWindow::DecideSelected()
{
    const std::optional<std::int64_t> id = SelectedRun();
    if (!id || !FStore)
        return;
    Decide(FRuns->RunAt(FRuns->RowOf(*id)));
}

// Opens the decision dialog and returns without waiting for it. The dialog records through the
// callback while still open, and the rest happens when it finishes. FDisposition allows one such
// dialog at a time, so a second double click or a reject posted meanwhile opens no other.
void LabWindow::Decide(const QcRunRecord& Run)
{
    if (FDisposition)
        return;
    // The lab's lists, which every bench extends.
    const auto listOf = [this](QcChoiceList List) {
        QStringList entries;
        for (const std::string& entry : FStore->Choices(List))
            entries.append(QString::fromStdString(entry));
        return entries;
    };
    QStringList reasons, actions;
    try {
        reasons = listOf(QcChoiceList::Reasons);
        actions = listOf(QcChoiceList::Actions);
    } catch (const std::exception& e) {
        Handle(e);
        return;
    }
    // The store's refusal (a reject without a corrective action, an override
    // by a bench) keeps the dialog open with the store's words; any other
    // failure closes it and is handled as every store failure is.
    auto failure = std::make_shared<std::exception_ptr>();
    // Fixed now and captured by value, so that the decision goes to this run's analyte wherever
    // the picker stands when the dialog is accepted.
    const std::string analyte = FAnalyte->currentText().toStdString();
    // The returned text is the dialog's answer: a refusal's words keep it open, an empty text lets
    // it close. Other exceptions also return empty and are parked in failure, shared with the
    // finished handler below.
    const auto record = [this, failure, analyte](const QcDecision& Chosen, const std::string& Comment) -> QString {
        QcDecision decision = Chosen;
        decision.Analyte = analyte;
        try {
            FStore->Decide(decision, Comment);
        } catch (const EDatabaseError& e) {
            if (Refusal(e.Kind()))
                return QString::fromUtf8(e.what());
            *failure = std::current_exception();
        } catch (const std::exception&) {
            *failure = std::current_exception();
        }
        return {};
    };
    FDisposition = new DispositionDialog(Run, reasons, actions, record, this);
    FDisposition->setAttribute(Qt::WA_DeleteOnClose);
    connect(FDisposition, &QDialog::finished, this, [this, dialog = FDisposition, failure](int Result) {
        // Released first, so that a new decision can be opened even while DecisionRecorded shows a
        // message. The dialog can still be read here, because deletion on close is deferred to the
        // event loop.
        FDisposition = nullptr;
        if (Result == QDialog::Accepted)
            DecisionRecorded(dialog->Chosen(), *failure);
    });
    FDisposition->open();
}

// Ends an accepted decision. A parked failure is thrown again here so that it takes the same path
// through Handle as one from AddChoice, and the two lists are then not extended.
void LabWindow::DecisionRecorded(const QcDecision& Decision, const std::exception_ptr& Failure)
{
    try {
        if (Failure)
            std::rethrow_exception(Failure);
        // A reason or action typed anew joins the lab's list.
        FStore->AddChoice(QcChoiceList::Reasons, Decision.Reason);
        FStore->AddChoice(QcChoiceList::Actions, Decision.Action);
    } catch (const std::exception& e) {
        Handle(e);
    }
    // Read again after a failure too: the decision may be stored although extending the lists
    // failed.
    Reload();
    if (FAudit)
        ShowAudit();
}

// Creates the audit dialog at the first call and reuses it afterwards with fresh entries. When
// they cannot be read, the dialog is neither shown nor raised.
void LabWindow::ShowAudit()
{
    if (!FStore)
        return;
    if (!FAudit)
        FAudit = new AuditDialog(this);
    try {
        FAudit->SetEntries(FStore->Audit());
    } catch (const std::exception& e) {
        Handle(e);
        return;
    }
    FAudit->show();
    FAudit->raise();
}

// Opens the targets dialog for the chosen lot, with the analyte's other lots, targets and runs at
// hand. FSetup is shared with the rule set and signing dialogs, so only one of the three is open
// at a time.
void LabWindow::EditTargets()
{
    const std::optional<QcLot> lot = CurrentLot();
    if (!FStore || !lot || FSetup)
        return;
    const std::string analyte = FAnalyte->currentText().toStdString();
    std::vector<QcTarget> targets;
    try {
        targets = FStore->Targets(analyte);
    } catch (const std::exception& e) {
        Handle(e);
        return;
    }
    auto* dialog = new TargetsDialog(*lot, FLots, targets, FRuns->AllRuns(), this);
    FSetup = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this, dialog, analyte](int Result) {
        FSetup = nullptr;
        if (Result != QDialog::Accepted)
            return;
        try {
            QcTargetRequest request = dialog->Chosen();
            // The analyte is the one from when the dialog was opened, not whatever the picker
            // shows now.
            request.Analyte = analyte;
            FStore->SetTarget(request);
        } catch (const std::exception& e) {
            Handle(e);
        }
        Reload();
    });
    dialog->open();
}

// Gathers all that the rule set dialog plans with before opening it; one failed read means no
// dialog. The runs come straight from the store, independent of the list's filter.
void LabWindow::EditRuleSet()
{
    if (!FStore || FSetup || FAnalyte->currentIndex() < 0)
        return;
    const std::string analyte = FAnalyte->currentText().toStdString();
    std::optional<RuleSeverities> current;
    RuleSetPlanning planning;
    try {
        current = FStore->RuleSetOf(analyte);
        // The plan rests on the released runs of the instrument shown over the 90 days up to its latest run.
        planning.Tea = FStore->AllowableTotalError(analyte);
        const std::vector<QcLot> lots = FStore->Lots(analyte);
        std::vector<QcRunRecord> runs = FStore->Runs(analyte, FInstrument->currentText().toStdString());
        if (!runs.empty()) {
            const std::chrono::sys_seconds last = RunTime(runs.back());
            // The runs are oldest first, so the last one sets the end: if it was on day 100, runs
            // from the same hour of day 10 on stay. It is never removed itself, so front and back
            // below remain valid.
            std::erase_if(runs, [&](const QcRunRecord& Run) { return RunTime(Run) < last - std::chrono::days{90}; });
            planning.Period = tr("the released runs of %1 from %2 to %3")
                                  .arg(FInstrument->currentText(), RunListModel::AsWritten(RunTime(runs.front())).date().toString(Qt::ISODate),
                                       RunListModel::AsWritten(last).date().toString(Qt::ISODate));
        } else {
            planning.Period = tr("no runs of %1").arg(FInstrument->currentText());
        }
        planning.Levels = lab::ReleasedLevelResults(runs, lots, FStore->References(analyte));
        // The same fallback as in AnalyteChosen: the newest lot's number of levels, two without
        // lots, and at least one. The two places have to agree, or the plan would start from other
        // rules than the charts use.
        planning.InForce = current ? *current
                                   : RuleSeverities::PublishedDefaults(lots.empty() ? 2 : static_cast<int>(std::max<std::size_t>(lots.back().Levels.size(), 1)));
    } catch (const std::exception& e) {
        Handle(e);
        return;
    }
    // The dialog gets current as it is, empty when the analyte has no rules of its own, while
    // planning.InForce always holds a set.
    auto* dialog = new RuleSetDialog(FAnalyte->currentText(), current, this, std::move(planning));
    FSetup = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this, dialog, analyte](int Result) {
        FSetup = nullptr;
        if (Result != QDialog::Accepted)
            return;
        try {
            FStore->SetRuleSet(analyte, dialog->Chosen(), dialog->Reason().toStdString());
        } catch (const std::exception& e) {
            Handle(e);
        }
    });
    dialog->open();
}

// The dialog is given the store itself and does the signing, so nothing is left to do here when it
// finishes but to free FSetup. The store must stay in place while the dialog is open.
void LabWindow::SignMonth()
{
    if (!FStore || FSetup || FAnalyte->currentIndex() < 0)
        return;
    auto* dialog = new SignMonthDialog(*FStore, FAnalyte->currentText(), QDate::currentDate().toString(QStringLiteral("yyyy-MM")), this);
    FSetup = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this] { FSetup = nullptr; });
    dialog->open();
}

// Returns an empty text both for a cancelled and for a blank entry. The format is not checked
// here; MonthlyReport::ParseMonth gets the text as typed.
QString LabWindow::AskMonth()
{
    bool ok = false;
    const QString month = QInputDialog::getText(this, tr("Monthly report"), tr("Month (YYYY-MM):"), QLineEdit::Normal,
                                                QDate::currentDate().toString(QStringLiteral("yyyy-MM")), &ok);
    return ok ? month.trimmed() : QString();
}

// Reads the month's data from the store, not from the runs on screen, and writes the PDF only once
// it is complete. Exceptions from parsing, reading or writing all end in Handle, and the result
// tells whether the file was written.
bool LabWindow::WriteReport(const QString& Month, const QString& Path)
{
    if (!FStore || FAnalyte->currentIndex() < 0)
        return false;
    try {
        const MonthlyReport report(MonthlyReportData::Read(*FStore, FAnalyte->currentText().toStdString(),
                                                           MonthlyReport::ParseMonth(Month.toStdString()), FStore->User()));
        report.WritePdf(Path);
    } catch (const std::exception& e) {
        Handle(e);
        return false;
    }
    statusBar()->showMessage(tr("Wrote %1").arg(Path));
    return true;
}

void LabWindow::WriteReportChosen()
{
    const QString month = AskMonth();
    if (month.isEmpty())
        return;
    const QString path = QFileDialog::getSaveFileName(this, tr("Monthly report"),
                                                      FAnalyte->currentText() + QLatin1Char('-') + month + QStringLiteral(".pdf"),
                                                      tr("PDF files (*.pdf)"));
    if (!path.isEmpty())
        WriteReport(month, path);
}

// The report is put together before the print dialog opens, so a wrong month or a failed read is
// told before the user chooses a printer.
void LabWindow::PrintReportChosen()
{
    const QString month = AskMonth();
    if (month.isEmpty() || !FStore || FAnalyte->currentIndex() < 0)
        return;
    try {
        const MonthlyReport report(MonthlyReportData::Read(*FStore, FAnalyte->currentText().toStdString(),
                                                           MonthlyReport::ParseMonth(month.toStdString()), FStore->User()));
        QPrinter printer;
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() == QDialog::Accepted)
            report.Print(printer);
    } catch (const std::exception& e) {
        Handle(e);
    }
}

// Uses the store's notification socket when there is one and the poll timer otherwise. Unwatch has
// to come before a second call, or the earlier notifier would stay alive beside the new one.
void LabWindow::Watch()
{
    const int socket = FStore->NotificationSocket();
    if (socket >= 0) {
        FNotifier = new QSocketNotifier(socket, QSocketNotifier::Read, this);
        connect(FNotifier, &QSocketNotifier::activated, this, &LabWindow::CheckForChanges);
    } else {
        FPoll->start();
    }
}

// Stops both ways of watching, whichever is in use; deleting a null notifier does nothing. It must
// run before the watched socket is closed or replaced.
void LabWindow::Unwatch()
{
    delete FNotifier;
    FNotifier = nullptr;
    FPoll->stop();
}

// Called by the notifier or the timer. Only a reported change leads to reading the page in view
// again.
void LabWindow::CheckForChanges()
{
    if (!FStore)
        return;
    try {
        if (FStore->ChangedElsewhere()) {
            if (OverviewShown())
                ReloadOverview();
            else
                Reload();
        }
    } catch (const std::exception& e) {
        Handle(e);
    }
}

// The watching stops first, since a socket closed by the other side counts as readable and would
// wake the notifier again and again. The running reconnect timer also serves as the sign that the
// loss has been announced.
void LabWindow::ShowConnectionLost(const QString& Why)
{
    Unwatch();
    FBanner->setText(tr("The connection to the store is lost (%1). Entries are disabled until it is back; "
                        "what you typed is kept.")
                         .arg(Why));
    FBanner->show();
    FEntry->setEnabled(false);
    FDecideAction->setEnabled(false);
    FReconnect->start();
}

// Only sets the widgets back; stopping the reconnect timer and watching again are left to the
// callers.
void LabWindow::ShowConnected()
{
    FBanner->hide();
    FEntry->setEnabled(true);
    FDecideAction->setEnabled(true);
}

// One attempt per tick. A failed one stays silent, as the banner is already up and the timer goes
// on.
void LabWindow::TryReconnect()
{
    if (!FStore)
        return;
    try {
        FStore->Reconnect();
    } catch (const std::exception&) {
        return;
    }
    // Stopped before the reload: Handle announces a loss only while this timer is idle, so a
    // connection that breaks again during the reload brings the banner back.
    FReconnect->stop();
    ShowConnected();
    // Asks the store for its socket again, as a new connection may have another one. The reload
    // after it fetches what changed while nobody was watching.
    Watch();
    if (OverviewShown())
        ReloadOverview();
    else
        Reload();
}

// The common end of a failed store call. Returns true only for a lost connection, which the banner
// reports; otherwise a message box has been shown, and the caller may add the text where the user
// acted.
bool LabWindow::Handle(const std::exception& E)
{
    const auto* error = dynamic_cast<const EDatabaseError*>(&E);
    const QString message = QString::fromUtf8(E.what());
    if (error && LostConnection(error->Kind())) {
        // Several calls can fail on the same broken connection; only the first one shows the
        // banner and starts the timer.
        if (!FReconnect->isActive())
            ShowConnectionLost(message);
        return true;
    }
    if (error && error->Kind() == DatabaseErrorKind::Conflict) {
        QMessageBox::warning(this, tr("Changed on another bench"), message);
        // Deferred to the event loop, so that the caller finishes with the runs it holds before
        // the list is replaced.
        QTimer::singleShot(0, this, &LabWindow::Reload);
        return false;
    }
    QMessageBox::critical(this, tr("Westgard Lab"), message);
    return false;
}
