#include "SignMonthDialog.h"

#include "MonthlyReport.h"

#include "core/SysUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SignMonthDialog::SignMonthDialog(LabStore& Store, const QString& Analyte, const QString& Month, QWidget* Parent)
    : QDialog(Parent), FStore(Store), FAnalyte(Analyte)
{
    setWindowTitle(tr("Sign a month"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    FMonth = new QLineEdit(Month, this);
    FMonth->setObjectName(QStringLiteral("month"));
    form->addRow(tr("&Month (YYYY-MM):"), FMonth);
    FScope = new QComboBox(this);
    FScope->setObjectName(QStringLiteral("scope"));
    FScope->addItem(Analyte);
    FScope->addItem(tr("Every analyte"));
    form->addRow(tr("&Analyte:"), FScope);
    FMeaning = new QComboBox(this);
    FMeaning->setObjectName(QStringLiteral("meaning"));
    for (const QcSignatureMeaning meaning : {QcSignatureMeaning::Reviewed, QcSignatureMeaning::Approved})
        FMeaning->addItem(QString::fromLatin1(SignatureMeaningName(meaning)), static_cast<int>(meaning));
    form->addRow(tr("M&eaning:"), FMeaning);
    FComment = new QLineEdit(this);
    FComment->setObjectName(QStringLiteral("comment"));
    form->addRow(tr("&Comment:"), FComment);
    layout->addLayout(form);
    FSupersede = new QCheckBox(tr("&Supersede the signature standing (both are kept)"), this);
    FSupersede->setObjectName(QStringLiteral("supersede"));
    FSupersede->setVisible(false);
    layout->addWidget(FSupersede);
    auto* signer = new QLabel(tr("Signed as %1, at the store's time.").arg(QString::fromStdString(Store.User())), this);
    layout->addWidget(signer);
    FProblem = new QLabel(this);
    FProblem->setWordWrap(true);
    FProblem->setStyleSheet(QStringLiteral("color: #b00000;"));
    layout->addWidget(FProblem);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Si&gn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &SignMonthDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SignMonthDialog::reject);
    layout->addWidget(buttons);
}

QString SignMonthDialog::Problem() const { return FProblem->text(); }

void SignMonthDialog::accept()
{
    QcMonthSigning signing;
    signing.Month = FMonth->text().trimmed().toStdString();
    try {
        MonthlyReport::ParseMonth(signing.Month);
    } catch (const Exception& e) {
        FProblem->setText(QString::fromStdString(e.what()));
        return;
    }
    signing.Analyte = FScope->currentIndex() == 0 ? FAnalyte.toStdString() : std::string();
    signing.Meaning = static_cast<QcSignatureMeaning>(FMeaning->currentData().toInt());
    signing.Comment = FComment->text().trimmed().toStdString();
    signing.Supersede = FSupersede->isVisible() && FSupersede->isChecked();
    try {
        FSigned = FStore.SignMonth(signing);
    } catch (const EDatabaseError& e) {
        FProblem->setText(QString::fromStdString(e.what()) +
                          (e.Kind() == DatabaseErrorKind::Conflict ? tr(". Tick \u201cSupersede\u201d to sign again.") : QString()));
        if (e.Kind() == DatabaseErrorKind::Conflict)
            FSupersede->setVisible(true);
        return;
    }
    QDialog::accept();
}
