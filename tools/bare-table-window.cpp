// The start-up baseline: a bare Qt 6 window holding a 100-row table view.
#include <QApplication>
#include <QStandardItemModel>
#include <QTableView>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStandardItemModel model(100, 3);
    model.setHorizontalHeaderLabels({"Item", "IntDateTime", "Value"});
    for (int row = 0; row < 100; ++row) {
        model.setItem(row, 0, new QStandardItem(QString::number(row + 1)));
        model.setItem(row, 1, new QStandardItem(QStringLiteral("18 Dec 2026 15:23:34")));
        model.setItem(row, 2, new QStandardItem(QString::number(132 + row % 16)));
    }
    QTableView view;
    view.setModel(&model);
    view.setWindowTitle("Bare Table");
    view.setGeometry(287, 93, 282, 414);
    view.show();
    return app.exec();
}
