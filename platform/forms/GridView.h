// The table view of a data-aware grid: moves the dataset's cursor and follows it.
#pragma once

#include <QTableView>

class GridDataModel;
class TDataSet;
class TObject;

// Shows a GridDataModel with a title row and a record-indicator column. The
// current cell's row is the dataset's current record: mouse clicks and the
// navigation keys (arrows, Page Up/Down, Ctrl+Home, Ctrl+End) move the
// dataset's cursor, and a cursor moved elsewhere moves the current cell.
// Insert starts a new record, Ctrl+Delete deletes the current one after a
// confirmation, Escape cancels an edit. Errors go to Application->HandleException
// with Sender as the sender.
class GridView : public QTableView {
    Q_OBJECT

public:
    // Creates its model, owned by the view.
    explicit GridView(TObject* Sender);

    GridDataModel* Model() const { return FModel; }
    // True while an editor is open on a cell.
    bool Editing() const { return state() == QAbstractItemView::EditingState; }

    // Row height and indicator width for the current font.
    void UpdateMetrics();
    // Column widths for the current fields, by field kind and font: wide
    // enough for the title and for a value's text at its typical widest.
    void UpdateColumnWidths();

protected:
    void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;
    void closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) override;
    void keyPressEvent(QKeyEvent* Event) override;
    // Leaving the grid for another control of its window cancels a new record nothing was typed into.
    void focusOutEvent(QFocusEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void FollowCursor(int Row);
    void CommitEditor();
    TDataSet* ActiveDataSet() const;

    TObject* FSender;
    GridDataModel* FModel;
    bool FFollowing = false;    // true while the view moves to the dataset's cursor
    bool FScrollOnShow = false; // the current row is to be scrolled into view once shown
};
