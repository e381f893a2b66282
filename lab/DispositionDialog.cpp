#include "DispositionDialog.h"

#include "RunListModel.h"
#include "StoredRun.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QVBoxLayout>

DispositionDialog::DispositionDialog(const QcRunRecord& Run, const QStringList& Reasons, const QStringList& Actions, Recorder Record,
                                     QWidget* Parent)
    : QDialog(Parent), FRun(Run), FRecord(std::move(Record))
{
    setWindowTitle(tr("Decide on the run"));
    auto* layout = new QVBoxLayout(this);
    const QString when =
        QLocale().toString(RunListModel::AsWritten(RunTime(Run)), QLocale::ShortFormat);
    QString summary = tr("Run of %1 by %2: %3").arg(when, QString::fromStdString(Run.Operator), RunListModel::VerdictText(Run.Verdict));
    if (!Run.Failed.Empty())
        summary += QStringLiteral(" (") + QString::fromStdString(Run.Failed.ToString()) + QStringLiteral(")");
    layout->addWidget(new QLabel(summary, this));

    auto* form = new QFormLayout;
    FKind = new QComboBox(this);
    FKind->setObjectName(QStringLiteral("kind"));
    if (Run.Verdict == RunVerdict::Reject) {
        FKind->addItem(tr("Reject the run"), static_cast<int>(DispositionKind::Reject));
        FKind->addItem(tr("Override: release the run (a supervisor's call)"), static_cast<int>(DispositionKind::Override));
    } else {
        FKind->addItem(tr("Accept the run"), static_cast<int>(DispositionKind::Accept));
        FKind->addItem(tr("Reject the run"), static_cast<int>(DispositionKind::Reject));
    }
    form->addRow(tr("&Decision:"), FKind);
    const auto editableList = [this](const QStringList& Items, const QString& Name) {
        auto* box = new QComboBox(this);
        box->setObjectName(Name);
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->addItems(Items);
        box->setCurrentIndex(-1);
        box->lineEdit()->setPlaceholderText(tr("choose or type"));
        return box;
    };
    FReason = editableList(Reasons, QStringLiteral("reason"));
    form->addRow(tr("&Reason:"), FReason);
    FAction = editableList(Actions, QStringLiteral("action"));
    form->addRow(tr("Corrective &action:"), FAction);
    FComment = new QPlainTextEdit(this);
    FComment->setObjectName(QStringLiteral("comment"));
    FComment->setTabChangesFocus(true);
    FComment->setFixedHeight(70);
    form->addRow(tr("&Comment:"), FComment);
    FRestart = new QCheckBox(tr("QC re&starts after this run"), this);
    FRestart->setObjectName(QStringLiteral("restart"));
    FRestart->setToolTip(tr("After a recalibration, a new reagent lot or a repair: the runs after this one do not look back past it."));
    form->addRow(QString(), FRestart);
    layout->addLayout(form);

    FProblem = new QLabel(this);
    FProblem->setObjectName(QStringLiteral("problem"));
    FProblem->setStyleSheet(QStringLiteral("color: #b00000;"));
    FProblem->setWordWrap(true);
    layout->addWidget(FProblem);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &DispositionDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DispositionDialog::reject);
    layout->addWidget(buttons);
    const auto offerRestart = [this] {
        FRestart->setEnabled(Kind() == DispositionKind::Reject);
        if (!FRestart->isEnabled())
            FRestart->setChecked(false);
    };
    offerRestart();
    connect(FKind, &QComboBox::currentIndexChanged, this, [this, offerRestart] {
        FProblem->clear();
        offerRestart();
    });
}

DispositionKind DispositionDialog::Kind() const
{
    return static_cast<DispositionKind>(FKind->currentData().toInt());
}

QcDecision DispositionDialog::Chosen() const
{
    QcDecision decision;
    decision.Analyte = FRun.Analyte;
    decision.Run = FRun.Name;
    decision.ExpectedVersion = FRun.RowVersion;
    decision.Kind = Kind();
    decision.Reason = FReason->currentText().trimmed().toStdString();
    decision.Action = FAction->currentText().trimmed().toStdString();
    decision.Restart = decision.Kind == DispositionKind::Reject && FRestart->isChecked();
    return decision;
}

std::string DispositionDialog::Comment() const
{
    return FComment->toPlainText().trimmed().toStdString();
}

QString DispositionDialog::Problem() const
{
    return FProblem->text();
}

void DispositionDialog::accept()
{
    const QString problem = FRecord(Chosen(), Comment());
    FProblem->setText(problem);
    if (problem.isEmpty())
        QDialog::accept();
}
