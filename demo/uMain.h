// The demonstration's main window: the control values in a grid, the mean and
// the deviation beside it, and "Execute", which checks the selected record and
// names the failed rules in the caption.
#pragma once

#include "forms/DBGrids.h"
#include "forms/Form.h"
#include "forms/StdCtrls.h"

#include <string>

class TDataSource;
class TDBWestGardRules;
class TTable;

// The main window. All components are created from the window's description
// (ReadDescription) and owned by the window.
class TFMain : public TForm {
public:
    explicit TFMain(TComponent* AOwner);

    TDBWestGardRules* DBWestGardRules1 = nullptr;
    TDataSource* DataSource1 = nullptr;
    TDBGrid* DBGrid1 = nullptr;
    TButton* Button1 = nullptr;
    TTable* Table1 = nullptr;
    TEdit* EMeanValue = nullptr;
    TLabel* LMeanValue = nullptr;
    TEdit* EDeviation = nullptr;
    TLabel* LDeviation = nullptr;

    // Appends RuleNo to the failed rules and shows them in the caption.
    void DBWestGardRules1RuleFailed(TObject* Sender, int RuleNo, int RecordNo);
    // Checks the current record; the caption then names the failed rules, or is empty.
    void Button1Click(TObject* Sender);
    // Opens and fills the result table, and shows the mean.
    void FormShow(TObject* Sender);
    // Closes and deletes the result table.
    void FormClose(TObject* Sender, TCloseAction& Action);

private:
    // The window's description "TFMAIN": every stored setting, in order.
    void ReadDescription();

    std::string FailedRules; // the rules failed in the current check, e.g. "1,3"
};

// The one main window, set by Application->CreateForm.
extern TFMain* FMain;
