#include "TargetsDialog.h"

#include "MonthlyReport.h"
#include "MonthlyStatistics.h"

#include "core/SysUtils.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

TargetsDialog::TargetsDialog(const QcLot& Lot, const std::vector<QcLot>& Lots, const std::vector<QcTarget>& Targets,
                             const std::vector<QcRunRecord>& Runs, QWidget* Parent)
    : QDialog(Parent), FLot(Lot)
{
    setWindowTitle(tr("Targets of lot %1").arg(QString::fromStdString(Lot.Number)));
    resize(720, 480);
    auto* layout = new QVBoxLayout(this);

    FTable = new QTableWidget(this);
    FTable->setObjectName(QStringLiteral("targets"));
    FTable->setColumnCount(10);
    FTable->setHorizontalHeaderLabels({tr("Level"), tr("Mean"), tr("SD"), tr("Source"), tr("From"), tr("To"), tr("N"),
                                       tr("Lot mean"), tr("Lot SD"), tr("Lot CV %")});
    FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTable->verticalHeader()->hide();
    // The lot's released results per level, every month counted.
    std::vector<lab::CountedValue> values;
    int leftOut = 0;
    for (const QcRunRecord& run : Runs) {
        if (run.Lot != Lot.Number)
            continue;
        if (!IsReleased(run)) {
            ++leftOut;
            continue;
        }
        for (const QcStoredResult& result : run.Results)
            values.push_back({run.Lot, result.Level, std::chrono::year(1) / 1, result.Value});
    }
    const std::vector<lab::LevelStatistics> statistics = lab::MonthlyStatistics(values, std::chrono::year(1) / 1);
    for (const QcTarget& target : Targets) {
        if (target.Lot != Lot.Number)
            continue;
        const int row = FTable->rowCount();
        FTable->insertRow(row);
        const auto put = [&](int Column, const QString& Text) { FTable->setItem(row, Column, new QTableWidgetItem(Text)); };
        put(0, QString::fromStdString(target.Level));
        put(1, MonthlyReport::Number(target.Mean, 3));
        put(2, MonthlyReport::Number(target.Sd, 3));
        put(3, MonthlyReport::SourceText(target));
        put(4, MonthlyReport::DayText(target.ValidFrom));
        put(5, target.ValidTo.empty() ? tr("in force") : MonthlyReport::DayText(target.ValidTo));
        for (const lab::LevelStatistics& level : statistics) {
            if (level.Level != target.Level)
                continue;
            put(6, QString::number(level.Month.N));
            put(7, MonthlyReport::Number(level.Month.Mean, 3));
            put(8, MonthlyReport::Number(level.Month.SD, 3));
            put(9, MonthlyReport::Number(level.Month.CV, 1));
        }
    }
    FTable->resizeColumnsToContents();
    layout->addWidget(FTable, 1);
    FLeftOut = new QLabel(tr("Left out of the lot's figures: %1 runs (rejected by the rules and not decided, or decided reject).").arg(leftOut), this);
    FLeftOut->setObjectName(QStringLiteral("leftOut"));
    layout->addWidget(FLeftOut);

    auto* form = new QFormLayout;
    FLevel = new QComboBox(this);
    FLevel->setObjectName(QStringLiteral("level"));
    for (const std::string& level : Lot.Levels)
        FLevel->addItem(QString::fromStdString(level));
    form->addRow(tr("&Level:"), FLevel);
    FSource = new QComboBox(this);
    FSource->setObjectName(QStringLiteral("source"));
    FSource->addItem(tr("Fixed mean and SD"), static_cast<int>(TargetOrigin::Fixed));
    FSource->addItem(tr("Mean and SD of the first N results"), static_cast<int>(TargetOrigin::FirstN));
    FSource->addItem(tr("Mean and SD of the latest N results"), static_cast<int>(TargetOrigin::RollingN));
    FSource->addItem(tr("New lot: its mean, the SD of an earlier lot"), static_cast<int>(TargetOrigin::PreviousLotSd));
    form->addRow(tr("&Source:"), FSource);
    FMean = new QLineEdit(this);
    FMean->setObjectName(QStringLiteral("mean"));
    form->addRow(tr("&Mean:"), FMean);
    FSD = new QLineEdit(this);
    FSD->setObjectName(QStringLiteral("sd"));
    form->addRow(tr("S&D:"), FSD);
    FN = new QSpinBox(this);
    FN->setObjectName(QStringLiteral("n"));
    FN->setRange(2, 1000);
    FN->setValue(20);
    form->addRow(tr("&N:"), FN);
    FPreviousLot = new QComboBox(this);
    FPreviousLot->setObjectName(QStringLiteral("previousLot"));
    for (const QcLot& other : Lots)
        if (other.Number != Lot.Number)
            FPreviousLot->addItem(QString::fromStdString(other.Number));
    form->addRow(tr("SD of &lot:"), FPreviousLot);
    FReason = new QLineEdit(this);
    FReason->setObjectName(QStringLiteral("reason"));
    form->addRow(tr("&Reason:"), FReason);
    layout->addLayout(form);
    FProblem = new QLabel(this);
    FProblem->setObjectName(QStringLiteral("problem"));
    FProblem->setStyleSheet(QStringLiteral("color: #b00000;"));
    layout->addWidget(FProblem);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &TargetsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TargetsDialog::reject);
    layout->addWidget(buttons);
    connect(FSource, &QComboBox::currentIndexChanged, this, &TargetsDialog::SourceChosen);
    SourceChosen();
}

void TargetsDialog::SourceChosen()
{
    const auto source = static_cast<TargetOrigin>(FSource->currentData().toInt());
    FMean->setEnabled(source == TargetOrigin::Fixed || source == TargetOrigin::PreviousLotSd);
    FSD->setEnabled(source == TargetOrigin::Fixed);
    FN->setEnabled(source == TargetOrigin::FirstN || source == TargetOrigin::RollingN);
    FPreviousLot->setEnabled(source == TargetOrigin::PreviousLotSd);
    FProblem->clear();
}

QString TargetsDialog::Problem() const
{
    return FProblem->text();
}

void TargetsDialog::accept()
{
    const TFormatSettings format{QLocale().decimalPoint().toStdString()};
    QcTargetRequest request;
    request.Lot = FLot.Number;
    request.Level = FLevel->currentText().toStdString();
    request.Origin = static_cast<TargetOrigin>(FSource->currentData().toInt());
    request.Reason = FReason->text().trimmed().toStdString();
    QString problem;
    const auto number = [&](QLineEdit* Box, const QString& What) -> std::optional<double> {
        if (!Box->isEnabled() || Box->text().trimmed().isEmpty())
            return std::nullopt;
        try {
            return StrToFloat(Box->text().trimmed().toStdString(), format);
        } catch (const Exception& e) {
            if (problem.isEmpty())
                problem = What + QStringLiteral(": ") + QString::fromStdString(e.Message());
            return std::nullopt;
        }
    };
    request.Mean = number(FMean, tr("Mean"));
    request.Sd = number(FSD, tr("SD"));
    if (FN->isEnabled())
        request.N = FN->value();
    if (FPreviousLot->isEnabled())
        request.PreviousLot = FPreviousLot->currentText().toStdString();
    if (problem.isEmpty() && request.Origin == TargetOrigin::Fixed && (!request.Mean || !request.Sd))
        problem = tr("A fixed target needs a mean and an SD.");
    if (problem.isEmpty() && request.Sd && *request.Sd <= 0)
        problem = tr("The SD must be above 0.");
    if (problem.isEmpty() && request.Origin == TargetOrigin::PreviousLotSd && request.PreviousLot.empty())
        problem = tr("Choose the lot whose SD the new lot keeps.");
    if (problem.isEmpty() && request.Origin == TargetOrigin::PreviousLotSd && !request.Mean)
        problem = tr("A new lot keeping an SD needs its mean.");
    if (problem.isEmpty() && request.Reason.empty())
        problem = tr("A change of targets needs a reason.");
    FProblem->setText(problem);
    if (!problem.isEmpty())
        return;
    FChosen = request;
    QDialog::accept();
}
