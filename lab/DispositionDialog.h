// The dialog that records what was decided about a run.
#pragma once

#include "store/QcModel.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;

// Asks for a decision on one run: its kind, a reason and a corrective action
// (each chosen from the lab's list or typed anew) and free text. A rejected
// run may be rejected or overridden; any other run accepted or rejected. OK
// hands the choice to Record, which stores it: the store's policy decides
// what may be stored (a reject needs a corrective action, an override a
// supervisor). The dialog closes when Record stored it; otherwise it shows
// the store's refusal that Record returns and stays open.
// A reject may restart QC: the runs after it then look back no further.
class DispositionDialog : public QDialog {
    Q_OBJECT

public:
    // Stores a decision and its free text; returns the store's refusal, or nothing when it was stored.
    using Recorder = std::function<QString(const QcDecision& Decision, const std::string& Comment)>;

    DispositionDialog(const QcRunRecord& Run, const QStringList& Reasons, const QStringList& Actions, Recorder Record,
                      QWidget* Parent = nullptr);

    // What was chosen (the run's analyte, name and version filled in), and the free text typed.
    QcDecision Chosen() const;
    std::string Comment() const;
    // The kinds offered, in order.
    QComboBox* KindBox() const { return FKind; }
    QComboBox* ReasonBox() const { return FReason; }
    QComboBox* ActionBox() const { return FAction; }
    QPlainTextEdit* CommentBox() const { return FComment; }
    // "QC restarts after this run", for a reject only.
    QCheckBox* RestartBox() const { return FRestart; }
    QString Problem() const;

    void accept() override;

private:
    DispositionKind Kind() const;

    QcRunRecord FRun;
    Recorder FRecord;
    QComboBox* FKind = nullptr;
    QComboBox* FReason = nullptr;
    QComboBox* FAction = nullptr;
    QPlainTextEdit* FComment = nullptr;
    QCheckBox* FRestart = nullptr;
    QLabel* FProblem = nullptr;
};
