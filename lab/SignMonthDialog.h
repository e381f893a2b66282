// The supervisor's signature of a month's QC review, stored in the store.
#pragma once

#include "LabStore.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// Signs a month of the analyte shown, or of every analyte, for what the
// signature means (reviewed, approved), with a comment. The signer is the
// store's user and the time the store's clock. A signature of that meaning
// standing is named in the dialog (who, when), which then offers to
// supersede it; the dialog closes once the store took the signature.
class SignMonthDialog : public QDialog {
    Q_OBJECT

public:
    SignMonthDialog(LabStore& Store, const QString& Analyte, const QString& Month, QWidget* Parent = nullptr);

    QLineEdit* MonthBox() const { return FMonth; }
    // Its first entry is the analyte shown, its second every analyte.
    QComboBox* ScopeBox() const { return FScope; }
    QComboBox* MeaningBox() const { return FMeaning; }
    QLineEdit* CommentBox() const { return FComment; }
    // Shown once a signature of that meaning was found standing.
    QCheckBox* SupersedeBox() const { return FSupersede; }
    QString Problem() const;
    // What the store took, once the dialog was accepted.
    const std::vector<QcMonthSignature>& Signed() const { return FSigned; }

    void accept() override;

private:
    LabStore& FStore;
    QString FAnalyte;
    QLineEdit* FMonth = nullptr;
    QComboBox* FScope = nullptr;
    QComboBox* FMeaning = nullptr;
    QLineEdit* FComment = nullptr;
    QCheckBox* FSupersede = nullptr;
    QLabel* FProblem = nullptr;
    std::vector<QcMonthSignature> FSigned;
};
