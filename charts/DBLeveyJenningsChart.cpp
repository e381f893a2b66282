#include "charts/DBLeveyJenningsChart.h"

#include <QScopedValueRollback>

#include "charts/ChartDataLink.h"
#include "charts/ChartGeometry.h"
#include "charts/ChartPainter.h"
#include "charts/DataSetSeries.h"
#include "charts/ChartViewport.h"
#include "charts/LeveyJenningsView.h"
#include "data/DataSet.h"
#include "data/DataSource.h"
#include "data/Field.h"
#include "forms/Application.h"
#include "forms/FieldText.h"
#include "model/ComponentVerdicts.h"

#include <QPainter>
#include <QScopedValueRollback>
#include <QStringList>

#include <cmath>
#include <stdexcept>

namespace {
bool HoldsNumbers(TFieldType Type)
{
    return Type == ftFloat || Type == ftInteger || Type == ftCurrency;
}
} // namespace

TDBLeveyJenningsChart::TDBLeveyJenningsChart(TComponent* AOwner)
    : TControl(AOwner, new LeveyJenningsView(this), true), FLink(std::make_unique<ChartDataLink>(*this)),
      FViewport(std::make_unique<ChartViewport>()),
      FText(std::make_unique<FieldText>())
{
    TControl::SetBounds(Left(), Top(), 480, 300);
}

TDBLeveyJenningsChart::~TDBLeveyJenningsChart()
{
    View()->Detach();
    FLink.reset();
}

LeveyJenningsView* TDBLeveyJenningsChart::View() const
{
    return static_cast<LeveyJenningsView*>(Widget());
}

// --- binding

TDataSource* TDBLeveyJenningsChart::DataSource() const
{
    return FLink->DataSource();
}

void TDBLeveyJenningsChart::SetDataSource(TDataSource* Value)
{
    if (Value == FLink->DataSource())
        return;
    const bool wasActive = FLink->Active();
    FLink->SetDataSource(Value);
    // A change between two open datasets leaves the link active, with no notification.
    if (wasActive && FLink->Active())
        Reload();
}

void TDBLeveyJenningsChart::SetDataField(const std::string& Value)
{
    FDataField = Value;
    FSeries.Field = Value;
    FSeries.Name = Value;
    Reload();
}

void TDBLeveyJenningsChart::SetLabelField(const std::string& Value)
{
    FLabelField = Value;
    Reload();
}

void TDBLeveyJenningsChart::SetKeyField(const std::string& Value)
{
    FKeyField = Value;
    Reload();
}

// --- judging

void TDBLeveyJenningsChart::SetMeanValue(Extended Value)
{
    FMeanValue = Value;
    Rejudge();
}

void TDBLeveyJenningsChart::SetStandardDeviation(Extended Value)
{
    FStandardDeviation = Value;
    Rejudge();
}

void TDBLeveyJenningsChart::SetJudge(TSeriesJudge Value)
{
    FJudge = std::move(Value);
    Rejudge();
}

void TDBLeveyJenningsChart::SetRunSize(int Value)
{
    FSettings.RunSize = Value;
    Rejudge();
}

TRuleSeverity TDBLeveyJenningsChart::Severity(int RuleNo) const
{
    if (RuleNo < 1 || RuleNo > RuleSet::RuleCount)
        throw std::out_of_range("No rule " + std::to_string(RuleNo));
    return FSettings.Severities[RequireClassicRule(RuleNo)];
}

void TDBLeveyJenningsChart::SetSeverity(int RuleNo, TRuleSeverity Value)
{
    Severity(RuleNo);
    FSettings.Severities.Set(RequireClassicRule(RuleNo), Value);
    Rejudge();
}

void TDBLeveyJenningsChart::SetTargetSource(const std::string& Value)
{
    FTargetSource = Value;
    Rejudge();
}

void TDBLeveyJenningsChart::SetOrigin(const std::string& File, const std::string& Table, const std::string& Unit)
{
    FSeries.File = File;
    FSeries.Table = Table;
    FSeries.Unit = Unit;
    Repaint();
}

void TDBLeveyJenningsChart::SetSkipEmpty(bool Value)
{
    FSettings.SkipEmpty = Value;
    Rejudge();
}

// --- following the dataset

void TDBLeveyJenningsChart::LinkActiveChanged()
{
    Reload();
}

void TDBLeveyJenningsChart::LinkDataChanged()
{
    Reload();
}

void TDBLeveyJenningsChart::LinkRecordChanged(TField* Field)
{
    if (FReloadPending || FValueIndex < 0 || (Field && Field->Index() != FValueIndex))
        return;
    if (ReloadPoint(FSeries, *FLink->DataSet(), FValueIndex, FLink->DataSet()->CurrentRow()))
        Rejudge();
}

void TDBLeveyJenningsChart::LinkScrolled()
{
    FollowCursor();
}

void TDBLeveyJenningsChart::BeginUpdate()
{
    ++FUpdateCount;
}

void TDBLeveyJenningsChart::EndUpdate()
{
    if (FUpdateCount == 0 || --FUpdateCount > 0)
        return;
    if (FReloadPending)
        Reload();
    else if (FJudgePending)
        Rejudge();
}

void TDBLeveyJenningsChart::Reload()
{
    if (FUpdateCount > 0) {
        FReloadPending = true;
        // A closed dataset's records are gone at once: nothing may read them until EndUpdate.
        if (!FLink->Active()) {
            FSeries.Clear();
            FViewport->SetCount(0);
            FollowCursor();
        }
        return;
    }
    FReloadPending = false;
    FNote.clear();
    FValueIndex = FLabelIndex = FKeyIndex = -1;
    FSeries.Clear();
    if (FLink->Active()) {
        const TDataSet& dataSet = *FLink->DataSet();
        auto indexOf = [&](const std::string& Name) {
            const TField* field = Name.empty() ? nullptr : dataSet.FindField(Name);
            return field ? field->Index() : -1;
        };
        FLabelIndex = indexOf(FLabelField);
        FKeyIndex = indexOf(FKeyField);
        const TField* field = FDataField.empty() ? nullptr : dataSet.FindField(FDataField);
        if (FDataField.empty())
            FNote = QStringLiteral("No data field");
        else if (!field)
            FNote = QStringLiteral("No field \"%1\"").arg(QString::fromStdString(FDataField));
        else if (!HoldsNumbers(field->DataType()))
            FNote = QStringLiteral("The field \"%1\" holds no numbers").arg(QString::fromStdString(FDataField));
        else {
            FValueIndex = field->Index();
            LoadSeries(FSeries, dataSet, FValueIndex, FLabelIndex);
        }
    }
    SetExtent();
    FollowCursor();
    Rejudge();
}

void TDBLeveyJenningsChart::SetExtent()
{
    if (FSeries.Axis == TXAxis::Record) {
        FViewport->SetCount(FSeries.Count());
        return;
    }
    // At least five average spacings in view, as on a record axis.
    const auto [low, high] = FSeries.Extent();
    FViewport->SetExtent(low, high, ChartViewport::MinimumSpan * FSeries.Spacing());
}

void TDBLeveyJenningsChart::SetShownPoints(std::vector<bool> Shown)
{
    if (Shown == FShown)
        return;
    FShown = std::move(Shown);
    if (FShown.empty())
        FDrawn = JudgedSeries();
    if (FJudging)
        return;
    if (!FShown.empty())
        FDrawn = FSeries.Masked(FShown);
    Repaint();
}

void TDBLeveyJenningsChart::Rejudge()
{
    if (FUpdateCount > 0) {
        FJudgePending = true;
        return;
    }
    FJudgePending = false;
    SeriesTargets targets;
    targets.Mean = FMeanValue;
    targets.StandardDeviation = FStandardDeviation;
    targets.Source = FTargetSource;
    {
        const QScopedValueRollback judging(FJudging, true);
        if (FJudge)
            FJudge(FSeries, targets, FSettings);
        else
            JudgeAsComponent(FSeries, targets, FSettings);
    }
    if (!FShown.empty())
        FDrawn = FSeries.Masked(FShown);
    if (View()->Hover() >= FSeries.Count())
        View()->ClearHover();
    Repaint();
    // Raised inside the dataset's notifications: an error goes to the application's
    // handler, so that the dataset and its other controls still hear of the change.
    if (TNotifyEvent handler = OnJudged) {
        if (Application)
            HandleEvent(this, [&] { handler(this); });
        else
            handler(this);
    }
}

void TDBLeveyJenningsChart::FollowCursor()
{
    const int count = FSeries.Count();
    FCurrent = (FLink->Active() && count > 0) ? std::clamp(FLink->DataSet()->CurrentRow(), 0, count - 1) : -1;
    if (FCurrent >= 0)
        FViewport->Reveal(FSeries.X(FCurrent));
    Repaint();
}

void TDBLeveyJenningsChart::MoveTo(int Record)
{
    if (!FLink->Active() || Record < 0 || Record >= FSeries.Count())
        return;
    TDataSet* dataSet = FLink->DataSet();
    if (dataSet->CurrentRow() != Record || dataSet->State() != dsBrowse)
        HandleEvent(this, [&] { dataSet->SetRecNo(Record + 1); });
}

void TDBLeveyJenningsChart::Repaint()
{
    View()->update();
}

// --- the series as judged

void TDBLeveyJenningsChart::CheckRecord(int Record) const
{
    if (Record < 0 || Record >= FSeries.Count())
        throw std::out_of_range("No record " + std::to_string(Record) + " on the chart");
}

int TDBLeveyJenningsChart::RecordCount() const
{
    return FSeries.Count();
}

TValueKind TDBLeveyJenningsChart::KindOf(int Record) const
{
    CheckRecord(Record);
    return FSeries.Kind(Record);
}

double TDBLeveyJenningsChart::ValueOf(int Record) const
{
    CheckRecord(Record);
    return FSeries.Kind(Record) == vkNumber ? FSeries.Plotted(Record) : 0.0;
}

QString TDBLeveyJenningsChart::TextOf(int Record) const
{
    CheckRecord(Record);
    return QString::fromStdString(FSeries.Text(Record));
}

bool TDBLeveyJenningsChart::RuleFailed(int Record, int RuleNo) const
{
    const std::optional<QcRule> rule = ClassicRule(RuleNo);
    return rule && FailedRules(Record).Contains(*rule);
}

QcRuleSet TDBLeveyJenningsChart::FailedRules(int Record) const
{
    CheckRecord(Record);
    return FSeries.Failed(Record);
}

TRuleSeverity TDBLeveyJenningsChart::SeverityOf(int Record) const
{
    CheckRecord(Record);
    return FSeries.Worst(Record);
}

std::vector<int> TDBLeveyJenningsChart::Participants(int Record, int RuleNo) const
{
    CheckRecord(Record);
    const std::optional<QcRule> rule = ClassicRule(RuleNo);
    return rule ? FSeries.Participants(Record, *rule) : std::vector<int>();
}

int TDBLeveyJenningsChart::FailureCount(int RuleNo) const
{
    return FSeries.FailureCount(RequireClassicRule(RuleNo));
}

int TDBLeveyJenningsChart::RejectCount() const
{
    return FSeries.SeverityCount(rsReject);
}

int TDBLeveyJenningsChart::WarningCount() const
{
    return FSeries.SeverityCount(rsWarn);
}

int TDBLeveyJenningsChart::TextCount() const
{
    return static_cast<int>(FSeries.TextPoints().size());
}

// --- the view

int TDBLeveyJenningsChart::CurrentRecord() const
{
    return FCurrent;
}

std::pair<double, double> TDBLeveyJenningsChart::VisibleRange() const
{
    return {FViewport->First(), FViewport->Last()};
}

void TDBLeveyJenningsChart::SetVisibleRange(double First, double Last)
{
    FViewport->Show(First, Last);
    Repaint();
}

void TDBLeveyJenningsChart::ResetView()
{
    FViewport->Reset();
    Repaint();
}

QRect TDBLeveyJenningsChart::PlotArea(QSize Size)
{
    return ChartGeometry::PlotArea(Size);
}

QPoint TDBLeveyJenningsChart::PointPosition(int Record) const
{
    CheckRecord(Record);
    const ChartGeometry geometry = Geometry(Widget()->size());
    const double value = Drawn().Plotted(Record);
    const double y = std::isnan(value) ? geometry.TextY() : geometry.Y(value);
    return {static_cast<int>(std::lround(geometry.PointX(Record))), static_cast<int>(std::lround(y))};
}

ChartGeometry TDBLeveyJenningsChart::Geometry(QSize Size) const
{
    return {Size, VisibleRange(),
            ChartGeometry::ValueRange(Drawn(), static_cast<double>(FMeanValue), static_cast<double>(FStandardDeviation)),
            Drawn()};
}

int TDBLeveyJenningsChart::HoverRecord() const
{
    return View()->Hover();
}

QString TDBLeveyJenningsChart::ToolTipText(int Record) const
{
    CheckRecord(Record);
    const TDataSet* dataSet = FLink->Active() ? FLink->DataSet() : nullptr;
    QStringList lines;
    auto fieldLine = [&](int Index) {
        if (!dataSet || Index < 0)
            return;
        const TField& field = dataSet->Fields(Index);
        lines << QStringLiteral("%1: %2").arg(QString::fromStdString(field.FieldName()),
                                              FText->Display(field.DataType(), dataSet->ValueAt(Record, Index)));
    };
    fieldLine(FKeyIndex);
    fieldLine(FLabelIndex);
    const QString name = QString::fromStdString(FDataField);
    switch (FSeries.Kind(Record)) {
    case vkText:
        lines << QStringLiteral("%1: \"%2\" is not a number").arg(name, TextOf(Record)) << QStringLiteral("Not judged");
        return lines.join('\n');
    case vkEmpty: lines << QStringLiteral("%1: empty").arg(name); break;
    case vkNumber: {
        const double value = FSeries.Plotted(Record);
        lines << QStringLiteral("%1: %2").arg(name, FText->Display(ftFloat, value));
        if (FStandardDeviation > 0)
            lines << QStringLiteral("z-score: %1")
                         .arg(static_cast<double>((value - FMeanValue) / FStandardDeviation), 0, 'f', 2);
        break;
    }
    }
    const QcRuleSet failed = FSeries.Failed(Record);
    if (failed.Empty()) {
        lines << QStringLiteral("No rule failed");
    } else {
        QStringList rules;
        for (const QcRule rule : failed)
            rules << QStringLiteral("%1 (%2)").arg(QString::fromLatin1(RuleName(rule)),
                                                   QString::fromLatin1(SeverityName(FSettings.Severities[rule])));
        lines << QStringLiteral("Failed: %1").arg(rules.join(QStringLiteral(", ")));
    }
    return lines.join('\n');
}

ChartScene TDBLeveyJenningsChart::Scene() const
{
    ChartScene scene;
    scene.Series = &Drawn();
    scene.Records = VisibleRange();
    scene.Mean = static_cast<double>(FMeanValue);
    scene.SD = static_cast<double>(FStandardDeviation);
    scene.Current = FCurrent;
    scene.Note = FNote;
    const int hover = View()->Hover();
    if (hover >= 0 && hover < Drawn().Count()) {
        for (const QcRule rule : Drawn().Failed(hover))
            for (const int record : Drawn().Participants(hover, rule))
                scene.Marked.push_back(record);
    }
    const TDataSet* dataSet = FLink->Active() ? FLink->DataSet() : nullptr;
    // Moments that make no time axis (most of them the same) label no record apart: numbers do.
    if (dataSet && FLabelIndex >= 0 && dataSet->Fields(FLabelIndex).DataType() != ftDateTime) {
        const TFieldType type = dataSet->Fields(FLabelIndex).DataType();
        scene.Label = [this, dataSet, type](int Record) {
            return FText->Display(type, dataSet->ValueAt(Record, FLabelIndex));
        };
    }
    return scene;
}

QImage TDBLeveyJenningsChart::Render(QSize Size) const
{
    QImage image(Size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    ChartPainter::Paint(painter, Size, Scene());
    return image;
}

LeveyJenningsPicture TDBLeveyJenningsChart::Picture() const
{
    LeveyJenningsPicture picture(Drawn());
    picture.SetLabels(Scene().Label);
    return picture;
}
