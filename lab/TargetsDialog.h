// The supervisor's editor of a lot's targets, with the statistics they rest on.
#pragma once

#include "store/QcModel.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableWidget;

// Shows the targets of the lot's levels (those in force and those ended)
// beside the N, mean, SD and CV of the lot's results per level, and sets a
// new target for one level: fixed (mean and SD typed in the user's locale),
// the first N or the rolling N results, or a new lot's mean keeping the SD
// of an earlier lot. A reason is required. OK refuses what is incomplete in
// place, with a message, and leaves the dialog open.
class TargetsDialog : public QDialog {
    Q_OBJECT

public:
    TargetsDialog(const QcLot& Lot, const std::vector<QcLot>& Lots, const std::vector<QcTarget>& Targets,
                  const std::vector<QcRunRecord>& Runs, QWidget* Parent = nullptr);

    // The target to set (for the lot, without its analyte); valid once the dialog was accepted.
    const QcTargetRequest& Chosen() const { return FChosen; }

    QComboBox* LevelBox() const { return FLevel; }
    QComboBox* SourceBox() const { return FSource; }
    QLineEdit* MeanBox() const { return FMean; }
    QLineEdit* SDBox() const { return FSD; }
    QSpinBox* NBox() const { return FN; }
    QComboBox* PreviousLotBox() const { return FPreviousLot; }
    QLineEdit* ReasonBox() const { return FReason; }
    QTableWidget* Table() const { return FTable; }
    // How many of the lot's runs its figures leave out.
    QLabel* LeftOut() const { return FLeftOut; }
    QString Problem() const;

    void accept() override;

private:
    void SourceChosen();

    QcLot FLot;
    QcTargetRequest FChosen;
    QTableWidget* FTable = nullptr;
    QLabel* FLeftOut = nullptr;
    QComboBox* FLevel = nullptr;
    QComboBox* FSource = nullptr;
    QLineEdit* FMean = nullptr;
    QLineEdit* FSD = nullptr;
    QSpinBox* FN = nullptr;
    QComboBox* FPreviousLot = nullptr;
    QLineEdit* FReason = nullptr;
    QLabel* FProblem = nullptr;
};
