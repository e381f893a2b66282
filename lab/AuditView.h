// The audit trail, read-only: what changed, from what to what, by whom and when.
#pragma once

#include "store/QcModel.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <vector>

class QTableView;

// The audit entries as a table, newest first: time, user, table, operation,
// old values, new values, reason.
class AuditModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetEntries(std::vector<QcAuditEntry> Entries);

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

private:
    std::vector<QcAuditEntry> FEntries; // newest first
};

// A window over the audit trail; nothing in it can be edited.
class AuditDialog : public QDialog {
    Q_OBJECT

public:
    explicit AuditDialog(QWidget* Parent = nullptr);

    void SetEntries(std::vector<QcAuditEntry> Entries);
    AuditModel* Model() const { return FModel; }
    QTableView* View() const { return FView; }

private:
    AuditModel* FModel;
    QTableView* FView;
};
