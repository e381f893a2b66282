// The bench's QC window: pickers, the runs list, the entry of a new run,
// decisions, the audit trail, and news of other benches' work.
#pragma once

#include "ChartPeriod.h"
#include "LabStore.h"

#include <QDateTime>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class AuditDialog;
class LabCharts;
class LabOverview;
class DispositionDialog;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QSocketNotifier;
class QSplitter;
class QStackedWidget;
class QTableView;
class QTimer;
class RunEntry;
class RunListModel;

// The main window of westgard-lab over one store at a time.
//
// A store that holds more than one analyte opens on the overview (unless an
// analyte is asked for): where each analyte stands on each instrument, as
// the store judges it, live; a double click opens that analyte's runs, and
// View > Overview comes back.
//
// Pickers choose the analyte, instrument and lot (the lot's levels make the
// entry's boxes); the choice and the layout are kept per store. The runs list
// shows the analyte's runs on the instrument, newest on top. Posting a run
// (now, or at a time entered: a run dated earlier is judged in its place and
// the view reads the runs after it, judged again, anew) shows its verdict
// and rules at once; a rejected run opens the disposition dialog. Changes committed by another connection reload the view: through
// the store's notification socket when it has one, else on a timer.
//
// Store failures: a lost connection shows a banner and disables the entries,
// keeping what was typed, until a reconnect succeeds; a conflict is reported
// naming the run and the view reloads; anything else is reported in a box.
class LabWindow : public QMainWindow {
    Q_OBJECT

public:
    // Opens a store from the address a user gives (a path or a connection text).
    using StoreOpener = std::function<std::unique_ptr<LabStore>(const std::string& Address)>;

    explicit LabWindow(StoreOpener Opener, QWidget* Parent = nullptr);
    ~LabWindow() override;

    // Opens Address and shows Analyte (empty: the last one shown, else the
    // first); on failure shows an error box, keeps what was open and returns false.
    bool OpenStore(const QString& Address, const QString& Analyte = {});
    // Shows Store, named Address in the title and recent list.
    void SetStore(std::unique_ptr<LabStore> Store, const QString& Address, const QString& Analyte = {});
    LabStore* Store() const { return FStore.get(); }

    // Reads the runs of the scope again, keeping the selected run.
    void Reload();
    // Shows the overview of every analyte, read anew.
    void ShowOverview();
    // Shows the runs of Analyte on Instrument (empty: the one it was shown on last, else the first).
    void OpenAnalyte(const QString& Analyte, const QString& Instrument = {});
    bool OverviewShown() const;
    LabOverview* Overview() const { return FOverview; }
    // Selects the run with Id in the list (and in the charts); false when it is not shown.
    bool SelectRun(std::int64_t Id);
    // The id of the selected run, if any.
    std::optional<std::int64_t> SelectedRun() const;
    // Opens the disposition dialog on the selected run.
    void DecideSelected();
    void ShowAudit();
    // Writes the monthly report of the analyte for Month (YYYY-MM) as a PDF at Path; true when written,
    // else an error box says why and nothing is left at Path.
    bool WriteReport(const QString& Month, const QString& Path);
    // Supervisors: opens the editor of the chosen lot's targets, or of the analyte's rule set.
    void EditTargets();
    void EditRuleSet();
    // Supervisors: opens the signature of a month (SignMonthDialog) on the analyte shown.
    void SignMonth();

    // The charts' period on a store shown for the first time, until its runs are
    // read (FirstPeriodOf: the last 30 days when they reach into them, else the
    // lot in use or everything); after that, the one chosen last.
    static constexpr PeriodKind FirstPeriod = PeriodKind::Last30Days;
    // How often a store without notifications is asked for changes.
    static constexpr int PollMilliseconds = 250;
    // How often a lost connection is tried again.
    static constexpr int ReconnectMilliseconds = 1000;

    QComboBox* AnalytePicker() const { return FAnalyte; }
    QComboBox* InstrumentPicker() const { return FInstrument; }
    QComboBox* LotPicker() const { return FLot; }
    QCheckBox* UndecidedFilter() const { return FOnlyUndecided; }
    QTableView* RunsView() const { return FRunsView; }
    RunListModel* Runs() const { return FRuns; }
    RunEntry* Entry() const { return FEntry; }
    LabCharts* Charts() const { return FCharts; }
    QLabel* Banner() const { return FBanner; }
    DispositionDialog* OpenDisposition() const { return FDisposition; }
    AuditDialog* Audit() const { return FAudit; }
    // The targets or rule set editor while it is open, else null.
    QDialog* OpenSetup() const { return FSetup; }
    // The verdict line of the run posted last.
    QString LastVerdict() const;

private:
    void BuildMenus();
    // Asks for the month (this one by default); empty when the user cancels.
    QString AskMonth();
    void WriteReportChosen();
    void PrintReportChosen();
    void UpdateRecentMenu();
    void OpenChosen();
    // Gives the store the lists of reasons and actions an earlier version kept in the user's settings.
    void TakeOverLists();
    void FillPickers(const QString& Analyte);
    void AnalyteChosen();
    void LotChosen();
    void SaveChoice();
    void UpdateTitle();
    // Reads the status rows again, keeping the selected row.
    void ReloadOverview();
    std::optional<QcLot> CurrentLot() const;
    void Post(const std::vector<std::pair<QString, double>>& Values);
    // The name of a run entered for Time: its minute and instrument, with a number when the store has that name.
    std::string NewRunName(const std::string& Analyte, const std::string& Instrument, const QDateTime& Time);
    // The runs list changed: the status line (and the charts) follow.
    void RunsChanged();
    // Sizes the runs list's columns to their headers and the newest rows and,
    // until the user moves the split, gives the list the room they take.
    void FitRunColumns();
    void Decide(const QcRunRecord& Run);
    // After the dialog closed on a decision: Failure, when storing it failed otherwise than by the store's refusal, is handled.
    void DecisionRecorded(const QcDecision& Decision, const std::exception_ptr& Failure);
    // Watches the store for other connections' changes.
    void Watch();
    void Unwatch();
    void CheckForChanges();
    void TryReconnect();
    void ShowConnectionLost(const QString& Why);
    void ShowConnected();
    // Answers a store failure as the class comment says; true when it was a lost connection.
    bool Handle(const std::exception& E);
    QString VerdictLine(const QcRunRecord& Run) const;

    StoreOpener FOpener;
    std::unique_ptr<LabStore> FStore;
    QString FAddress;
    std::vector<QcAnalyte> FAnalytes;
    std::vector<QcLot> FLots;
    QComboBox* FAnalyte = nullptr;
    QComboBox* FInstrument = nullptr;
    QComboBox* FLot = nullptr;
    QCheckBox* FOnlyUndecided = nullptr;
    QLabel* FBanner = nullptr;
    QSplitter* FSplitter = nullptr;
    bool FSplitChosen = false; // the split is the user's: moved here, or kept from when the store was shown last
    bool FPeriodPending = false; // no period kept for the store: the first runs read choose one
    QStackedWidget* FPages = nullptr;
    QWidget* FBench = nullptr;
    LabOverview* FOverview = nullptr;
    QAction* FOverviewAction = nullptr;
    bool FBenchStale = false; // the store opened on the overview: the pickers are filled when an analyte is opened
    QTableView* FRunsView = nullptr;
    RunListModel* FRuns = nullptr;
    RunEntry* FEntry = nullptr;
    LabCharts* FCharts = nullptr;
    RuleSeverities FRules; // the analyte's today, the charts' settings (a run's points are drawn by the rules it was judged by)
    QMenu* FRecentMenu = nullptr;
    QAction* FDecideAction = nullptr;
    QMenu* FSupervisorMenu = nullptr;
    QDialog* FSetup = nullptr;
    DispositionDialog* FDisposition = nullptr;
    AuditDialog* FAudit = nullptr;
    QSocketNotifier* FNotifier = nullptr;
    QTimer* FPoll = nullptr;
    QTimer* FReconnect = nullptr;
    QString FLastVerdict;
    QcNewRun FEntered; // the run being posted, with the name it was given, until it is stored
    int FFilling = 0; // above zero while the pickers are filled: their signals are not choices
};
