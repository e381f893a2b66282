#include "model/JudgedSeries.h"

#include "model/PointSeverity.h"

#include "rules/SeriesJudge.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace {
constexpr double NotDrawn = std::numeric_limits<double>::quiet_NaN();
} // namespace

RuleSeverities JudgementSettings::ClassicRejects()
{
    RuleSeverities severities;
    for (int number = 1; number <= ClassicRuleCount; ++number)
        severities.Set(RequireClassicRule(number), Severity::Reject);
    return severities;
}

std::string JudgementSettings::ToString() const
{
    std::string text = std::string(DefinitionsName(Rules)) + " definitions";
    if (Rules == Definitions::Component)
        text += ", run size " + std::to_string(RunSize) + (SkipEmpty ? ", empty values skipped" : "");
    return text + "; " + Severities.ToString();
}

// --- the points

void JudgedSeries::Clear()
{
    FValues.clear();
    FX.clear();
    FKinds.clear();
    FTextPoints.clear();
    FTexts.clear();
    FKeys.clear();
    FMinimum = FMaximum = NotDrawn;
    ClearVerdicts();
}

void JudgedSeries::Reserve(std::size_t Points)
{
    FValues.reserve(Points);
    FKinds.reserve(Points);
    if (Axis == TXAxis::Time)
        FX.reserve(Points);
}

void JudgedSeries::Append(std::uint8_t Kind, double Value, double X)
{
    if (FJudged)
        ClearVerdicts();
    FValues.push_back(Value);
    FKinds.push_back(Kind);
    if (Axis == TXAxis::Time)
        FX.push_back(X);
    if (Kind == vkNumber && !std::isnan(Value)) {
        if (std::isnan(FMinimum) || Value < FMinimum)
            FMinimum = Value;
        if (std::isnan(FMaximum) || Value > FMaximum)
            FMaximum = Value;
    }
}

void JudgedSeries::AddNumber(double Value, double X)
{
    Append(vkNumber, Value, X);
}

void JudgedSeries::AddEmpty(double X)
{
    Append(vkEmpty, NotDrawn, X);
}

void JudgedSeries::AddText(std::string Text, double X)
{
    FTextPoints.push_back(Count());
    FTexts.push_back(std::move(Text));
    Append(vkText, NotDrawn, X);
}

bool JudgedSeries::Replace(int Point, std::uint8_t Kind, double Value, const std::string& Text)
{
    if (Point < 0 || Point >= Count())
        throw std::out_of_range("No point " + std::to_string(Point) + " in the series");
    const auto at = static_cast<std::size_t>(Point);
    const auto text = std::lower_bound(FTextPoints.begin(), FTextPoints.end(), Point);
    const auto textAt = text - FTextPoints.begin();
    const bool wasText = text != FTextPoints.end() && *text == Point;
    if (Kind == FKinds[at]) {
        if (Kind == vkEmpty || (Kind == vkNumber && Value == FValues[at])
            || (Kind == vkText && FTexts[static_cast<std::size_t>(textAt)] == Text))
            return false;
    }
    if (wasText) {
        FTextPoints.erase(text);
        FTexts.erase(FTexts.begin() + textAt);
    }
    if (Kind == vkText) {
        FTextPoints.insert(FTextPoints.begin() + textAt, Point);
        FTexts.insert(FTexts.begin() + textAt, Text);
    }
    FKinds[at] = Kind;
    FValues[at] = Value;
    UpdateRange();
    ClearVerdicts();
    return true;
}

bool JudgedSeries::SetNumber(int Point, double Value)
{
    return Replace(Point, vkNumber, Value, {});
}

bool JudgedSeries::SetEmpty(int Point)
{
    return Replace(Point, vkEmpty, NotDrawn, {});
}

bool JudgedSeries::SetText(int Point, const std::string& Text)
{
    return Replace(Point, vkText, NotDrawn, Text);
}

void JudgedSeries::SetTimes(std::vector<double> Seconds, bool WithTimeOfDay)
{
    if (Seconds.size() != FValues.size() || !std::is_sorted(Seconds.begin(), Seconds.end()))
        throw std::invalid_argument("A time axis needs one moment per point, in ascending order");
    FX = std::move(Seconds);
    Axis = TXAxis::Time;
    TimeOfDay = WithTimeOfDay;
}

void JudgedSeries::SetKeys(std::vector<std::string> Keys)
{
    FKeys = std::move(Keys);
}

void JudgedSeries::UpdateRange()
{
    FMinimum = FMaximum = NotDrawn;
    for (std::size_t at = 0; at < FValues.size(); ++at) {
        const double value = FValues[at];
        if (FKinds[at] != vkNumber || std::isnan(value))
            continue;
        if (std::isnan(FMinimum) || value < FMinimum)
            FMinimum = value;
        if (std::isnan(FMaximum) || value > FMaximum)
            FMaximum = value;
    }
}

const std::string& JudgedSeries::Text(int Point) const
{
    static const std::string none;
    const auto text = std::lower_bound(FTextPoints.begin(), FTextPoints.end(), Point);
    if (text == FTextPoints.end() || *text != Point)
        return none;
    return FTexts[static_cast<std::size_t>(text - FTextPoints.begin())];
}

std::string JudgedSeries::Key(int Point) const
{
    if (static_cast<std::size_t>(Point) < FKeys.size())
        return FKeys[static_cast<std::size_t>(Point)];
    return std::to_string(Point + 1);
}

double JudgedSeries::Spacing() const
{
    if (Axis == TXAxis::Record)
        return 1;
    const double first = FirstX(), last = LastX();
    if (Count() > 1 && last > first)
        return (last - first) / (Count() - 1);
    return TimeOfDay ? 3600 : 86400;
}

std::pair<double, double> JudgedSeries::Extent() const
{
    if (Count() == 0)
        return {-0.5, -0.5};
    const double half = Spacing() / 2;
    return {FirstX() - half, LastX() + half};
}

int JudgedSeries::PointAtOrAfter(double At) const
{
    if (FX.empty())
        return static_cast<int>(std::clamp(std::ceil(At), 0.0, static_cast<double>(Count())));
    return static_cast<int>(std::lower_bound(FX.begin(), FX.end(), At) - FX.begin());
}

int JudgedSeries::PointAfter(double At) const
{
    if (FX.empty())
        return static_cast<int>(std::clamp(std::floor(At) + 1, 0.0, static_cast<double>(Count())));
    return static_cast<int>(std::upper_bound(FX.begin(), FX.end(), At) - FX.begin());
}

// --- the verdicts

void JudgedSeries::ClearVerdicts()
{
    FJudged = false;
    FFailed.clear();
    FWorst.clear();
    FFlagged.clear();
    FFailureCounts.fill(0);
    FSeverityCounts.fill(0);
    FParticipantSpans.clear();
    FParticipantPoints.clear();
}

void JudgedSeries::BeginVerdicts(const SeriesTargets& Targets, const JudgementSettings& Settings)
{
    ClearVerdicts();
    FTargets = Targets;
    FSettings = Settings;
    FJudged = true;
}

void JudgedSeries::SetFailed(int Point, QcRuleSet Failed) { Flag(Point, Failed, PointSeverity(Failed, FSettings.Severities)); }

void JudgedSeries::SetFailed(int Point, QcRuleSet Failed, const RuleSeverities& JudgedBy)
{
    Flag(Point, Failed, PointSeverity(Failed, JudgedBy));
}

void JudgedSeries::Flag(int Point, QcRuleSet Failed, Severity Worst)
{
    if (!FJudged || Point < 0 || Point >= Count())
        throw std::out_of_range("No point " + std::to_string(Point) + " to judge");
    if (!FFlagged.empty() && FFlagged.back() >= Point)
        throw std::logic_error("Verdicts are set in ascending order of points");
    if (Failed.Empty())
        return;
    for (const QcRule rule : Failed)
        ++FFailureCounts[static_cast<std::size_t>(RuleIndex(rule))];
    FFailed.push_back(Failed.Bits());
    FWorst.push_back(static_cast<std::uint8_t>(Worst));
    ++FSeverityCounts[static_cast<std::size_t>(Worst)];
    FFlagged.push_back(Point);
}

QcRuleSet JudgedSeries::Failed(int Point) const
{
    const auto at = std::lower_bound(FFlagged.begin(), FFlagged.end(), Point);
    return at != FFlagged.end() && *at == Point ? QcRuleSet::FromBits(FFailed[static_cast<std::size_t>(at - FFlagged.begin())])
                                                : QcRuleSet();
}

TRuleSeverity JudgedSeries::Worst(int Point) const
{
    const auto at = std::lower_bound(FFlagged.begin(), FFlagged.end(), Point);
    return at != FFlagged.end() && *at == Point ? static_cast<TRuleSeverity>(FWorst[static_cast<std::size_t>(at - FFlagged.begin())])
                                                : rsOff;
}

void JudgedSeries::SetParticipants(int Point, QcRule Rule, std::vector<int> Points)
{
    const int RuleNo = RuleIndex(Rule);
    // No earlier points is what Participants answers without a span (under the published
    // definitions): most failures (1-2s, 1-3s) keep nothing.
    if (Points.empty() && FSettings.Rules != Definitions::Component) {
        const auto span = std::lower_bound(FParticipantSpans.begin(), FParticipantSpans.end(), std::pair(Point, RuleNo),
                                           [](const ParticipantSpan& Span, std::pair<int, int> Key) {
                                               return std::pair(Span.Point, Span.Rule) < Key;
                                           });
        if (span != FParticipantSpans.end() && span->Point == Point && span->Rule == RuleNo)
            FParticipantSpans.erase(span);
        return;
    }
    const auto before = [](const ParticipantSpan& Span, std::pair<int, int> Key) {
        return std::pair(Span.Point, Span.Rule) < Key;
    };
    const auto at = std::lower_bound(FParticipantSpans.begin(), FParticipantSpans.end(), std::pair(Point, RuleNo), before);
    const ParticipantSpan span{Point, RuleNo, static_cast<std::uint32_t>(FParticipantPoints.size()),
                               static_cast<std::uint32_t>(Points.size())};
    FParticipantPoints.insert(FParticipantPoints.end(), Points.begin(), Points.end());
    if (at != FParticipantSpans.end() && at->Point == Point && at->Rule == RuleNo)
        *at = span;
    else
        FParticipantSpans.insert(at, span);
}

std::vector<int> JudgedSeries::Participants(int Point, QcRule Rule) const
{
    if (Point < 0 || Point >= Count() || !RuleFailed(Point, Rule))
        return {};
    const std::pair key(Point, RuleIndex(Rule));
    const auto at = std::lower_bound(FParticipantSpans.begin(), FParticipantSpans.end(), key,
                                     [](const ParticipantSpan& Span, std::pair<int, int> Key) {
                                         return std::pair(Span.Point, Span.Rule) < Key;
                                     });
    if (at != FParticipantSpans.end() && at->Point == Point && at->Rule == key.second) {
        const auto first = FParticipantPoints.begin() + at->Begin;
        return {first, first + at->Size};
    }
    if (FSettings.Rules != Definitions::Component)
        return {};
    return ComponentParticipants(Point, Rule);
}

std::vector<int> JudgedSeries::ComponentParticipants(int Point, QcRule Rule) const
{
    const std::optional<int> RuleNo = ClassicNumber(Rule);
    if (!RuleNo)
        return {};
    SeriesJudgeSettings settings;
    settings.Mean = FTargets.Mean;
    settings.StandardDeviation = FTargets.StandardDeviation;
    settings.RunSize = FSettings.RunSize;
    settings.SkipEmpty = FSettings.SkipEmpty;
    settings.EnabledRules = RuleSet::FromQcRules(FSettings.Severities.Enabled());
    // A verdict depends only on the values of the last run before it (R-4s looks RunSize - 1
    // back, 10x ten), so the series is judged again over a window that ends at Point and
    // holds a few judged values more than that; the whole series when the window disagrees.
    const int wanted = std::max(settings.RunSize, 11) + 2;
    std::vector<int> window; // points, newest first
    int judged = 0;
    for (int point = Point; point >= 0 && judged < wanted; --point) {
        const auto kind = FKinds[static_cast<std::size_t>(point)];
        if (kind == vkText)
            continue;
        window.push_back(point);
        judged += kind == vkNumber || !settings.SkipEmpty;
    }
    std::reverse(window.begin(), window.end());
    auto judgeWindow = [&] {
        std::vector<std::optional<double>> values;
        values.reserve(window.size());
        for (const int point : window) {
            const auto at = static_cast<std::size_t>(point);
            values.push_back(FKinds[at] == vkNumber ? std::optional<double>(FValues[at]) : std::nullopt);
        }
        return JudgeSeries(values, settings);
    };
    SeriesJudgement judgement = judgeWindow();
    if (judgement.Verdicts().back().Failed.ToQcRules() != Failed(Point)) {
        window.clear();
        for (int point = 0; point <= Point; ++point)
            if (FKinds[static_cast<std::size_t>(point)] != vkText)
                window.push_back(point);
        judgement = judgeWindow();
    }
    std::vector<int> points;
    for (const std::size_t index : judgement.Participants(window.size() - 1, *RuleNo))
        points.push_back(window[index]);
    return points;
}

JudgedSeries JudgedSeries::EmptyLike() const
{
    JudgedSeries empty;
    empty.Name = Name;
    empty.File = File;
    empty.Table = Table;
    empty.Field = Field;
    empty.Unit = Unit;
    empty.XField = XField;
    empty.Axis = Axis;
    empty.TimeOfDay = TimeOfDay;
    return empty;
}

void JudgedSeries::AppendCellOf(const JudgedSeries& Source, int Point)
{
    switch (Source.Kind(Point)) {
    case vkNumber: AddNumber(Source.Plotted(Point), Source.X(Point)); break;
    case vkEmpty: AddEmpty(Source.X(Point)); break;
    case vkText: AddText(Source.Text(Point), Source.X(Point)); break;
    }
}

void JudgedSeries::CopyVerdicts(JudgedSeries& To, const std::vector<int>& From, const std::vector<int>& At,
                                const SeriesTargets& Targets) const
{
    if (!FJudged)
        return;
    To.BeginVerdicts(Targets, FSettings);
    for (std::size_t i = 0; i < From.size(); ++i) {
        const QcRuleSet failed = Failed(From[i]);
        if (failed.Empty())
            continue;
        To.Flag(At[i], failed, Worst(From[i]));
        for (const QcRule rule : failed) {
            std::vector<int> among;
            for (const int other : Participants(From[i], rule)) {
                const auto found = std::lower_bound(From.begin(), From.end(), other);
                if (found != From.end() && *found == other)
                    among.push_back(At[static_cast<std::size_t>(found - From.begin())]);
            }
            To.SetParticipants(At[i], rule, std::move(among));
        }
    }
}

JudgedSeries JudgedSeries::Subset(const std::vector<int>& Points, const SeriesTargets& Targets) const
{
    JudgedSeries part = EmptyLike();
    part.Reserve(Points.size());
    std::vector<std::string> keys;
    std::vector<int> at;
    at.reserve(Points.size());
    for (const int point : Points) {
        if (point < 0 || point >= Count())
            throw std::out_of_range("No point " + std::to_string(point) + " in the series");
        at.push_back(part.Count());
        part.AppendCellOf(*this, point);
        if (HasKeys())
            keys.push_back(Key(point));
    }
    part.SetKeys(std::move(keys));
    CopyVerdicts(part, Points, at, Targets);
    return part;
}

JudgedSeries JudgedSeries::Masked(const std::vector<bool>& Shown) const
{
    JudgedSeries drawn = EmptyLike();
    drawn.Reserve(static_cast<std::size_t>(Count()));
    std::vector<int> shown;
    for (int point = 0; point < Count(); ++point) {
        if (static_cast<std::size_t>(point) >= Shown.size() || Shown[static_cast<std::size_t>(point)]) {
            shown.push_back(point);
            drawn.AppendCellOf(*this, point);
        } else {
            drawn.AddEmpty(X(point));
        }
    }
    drawn.SetKeys(FKeys);
    CopyVerdicts(drawn, shown, shown, FTargets);
    return drawn;
}

std::string JudgedSeries::RuleNames(QcRuleSet Rules, const char* Separator)
{
    std::string names;
    for (const QcRule rule : Rules) {
        if (!names.empty())
            names += Separator;
        names += RuleName(rule);
    }
    return names;
}
