#include "AuditView.h"

#include "StoredRun.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLocale>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

void AuditModel::SetEntries(std::vector<QcAuditEntry> Entries)
{
    beginResetModel();
    // The store gives the trail oldest first; its times are of one form ("2026-12-18 08:31:02.417") and sort as text.
    FEntries = std::move(Entries);
    std::reverse(FEntries.begin(), FEntries.end());
    std::stable_sort(FEntries.begin(), FEntries.end(), [](const QcAuditEntry& A, const QcAuditEntry& B) { return A.At > B.At; });
    endResetModel();
}

int AuditModel::rowCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : static_cast<int>(FEntries.size());
}

int AuditModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : 7;
}

QVariant AuditModel::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid() || (Role != Qt::DisplayRole && Role != Qt::ToolTipRole))
        return {};
    const QcAuditEntry& entry = FEntries.at(static_cast<std::size_t>(Index.row()));
    switch (Index.column()) {
    case 0:
        return QLocale().toString(QDateTime::fromSecsSinceEpoch(ParseStoreTime(entry.At).time_since_epoch().count()).toLocalTime(),
                                  QLocale::ShortFormat);
    case 1:
        return QString::fromStdString(entry.User);
    case 2:
        return QString::fromStdString(entry.Done);
    case 3:
        return QString::fromStdString(entry.What);
    case 4:
        return QString::fromStdString(AuditSubject(entry));
    case 5:
        return QString::fromStdString(entry.Change);
    default:
        return QString::fromStdString(entry.Reason);
    }
}

QVariant AuditModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return {};
    const char* const titles[] = {"Time", "User", "Action", "What", "Of", "Change", "Reason"};
    return tr(titles[Section]);
}

AuditDialog::AuditDialog(QWidget* Parent) : QDialog(Parent), FModel(new AuditModel(this)), FView(new QTableView(this))
{
    setWindowTitle(tr("Audit trail"));
    resize(900, 400);
    auto* layout = new QVBoxLayout(this);
    FView->setModel(FModel);
    FView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FView->horizontalHeader()->setStretchLastSection(true);
    FView->verticalHeader()->hide();
    layout->addWidget(FView);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void AuditDialog::SetEntries(std::vector<QcAuditEntry> Entries)
{
    FModel->SetEntries(std::move(Entries));
    FView->resizeColumnsToContents();
}
