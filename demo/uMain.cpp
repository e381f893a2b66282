#include "uMain.h"

#include "rules/UWGardRu.h"
#include "data/DataSource.h"
#include "data/Table.h"
#include "forms/FormReader.h"
#include "uCreateDB.h"

TFMain* FMain = nullptr;

TFMain::TFMain(TComponent* AOwner) : TForm(AOwner)
{
    ReadDescription();
}

void TFMain::ReadDescription()
{
    TFormReader reader(*this);
    const TFont font{.Name = "MS Sans Serif", .Height = -11, .Charset = DEFAULT_CHARSET, .Color = clWindowText,
                     .Style = 0, .PixelsPerInch = 96};

    SetName("FMain");
    SetBounds(287, 93, 282, 414);
    SetCaption("Westgard Demo");
    SetColor(clBtnFace);
    SetFont(font);
    OnClose = TFormReader::Method(this, &TFMain::FormClose);
    OnShow = TFormReader::Method(this, &TFMain::FormShow);

    TLabel& lMeanValue = reader.Create("LMeanValue", LMeanValue);
    lMeanValue.SetBounds(16, 8, 56, 13);
    lMeanValue.SetCaption("Mean value");

    TLabel& lDeviation = reader.Create("LDeviation", LDeviation);
    lDeviation.SetBounds(104, 8, 45, 13);
    lDeviation.SetCaption("Deviation");

    TDBGrid& dbGrid1 = reader.Create("DBGrid1", DBGrid1);
    dbGrid1.SetBounds(16, 48, 241, 329);
    reader.Refer(dbGrid1, &TDBGrid::SetDataSource, "DataSource1");
    dbGrid1.SetTabOrder(0);
    dbGrid1.SetTitleFont(font);

    TButton& button1 = reader.Create("Button1", Button1);
    button1.SetBounds(184, 16, 75, 25);
    button1.SetCaption("Execute");
    button1.SetTabOrder(1);
    button1.OnClick = TFormReader::Method(this, &TFMain::Button1Click);

    TEdit& eMeanValue = reader.Create("EMeanValue", EMeanValue);
    eMeanValue.SetBounds(16, 24, 73, 21);
    eMeanValue.SetReadOnly(true);
    eMeanValue.SetTabOrder(2);
    eMeanValue.SetText("140");

    TEdit& eDeviation = reader.Create("EDeviation", EDeviation);
    eDeviation.SetBounds(104, 24, 73, 21);
    eDeviation.SetReadOnly(true);
    eDeviation.SetTabOrder(3);
    eDeviation.SetText("2");

    TDBWestGardRules& rules = reader.Create("DBWestGardRules1", DBWestGardRules1);
    rules.SetOnRuleFailed(TFormReader::Method(this, &TFMain::DBWestGardRules1RuleFailed));
    rules.SetDataField("Value");
    reader.Refer(rules, &TDBWestGardRules::SetDataSource, "DataSource1");
    rules.SetMeanValue(140);
    rules.SetStandardDeviation(2);
    rules.SetAutoCheck(true);
    rules.SetRunSize(20);

    TDataSource& dataSource1 = reader.Create("DataSource1", DataSource1);
    reader.Refer(dataSource1, &TDataSource::SetDataSet, "Table1");

    reader.Create("Table1", Table1);

    reader.Finish();
}

void TFMain::FormShow(TObject*)
{
    OpenResultTable(*Table1);
    FillResultTable(*Table1, DBWestGardRules1->MeanValue(), DBWestGardRules1->StandardDeviation());
    EMeanValue->SetText(FloatToStr(DBWestGardRules1->MeanValue()));
}

void TFMain::FormClose(TObject*, TCloseAction&)
{
    DropResultTable(*Table1);
}

void TFMain::Button1Click(TObject*)
{
    SetCaption("");
    FailedRules.clear();
    DBWestGardRules1->CheckRules();
}

void TFMain::DBWestGardRules1RuleFailed(TObject*, int RuleNo, int)
{
    if (!FailedRules.empty())
        FailedRules += ',';
    FailedRules += IntToStr(RuleNo);
    SetCaption("Westgard rule <" + FailedRules + "> failed.");
}
