#include "StoredRun.h"

#include "core/SysUtils.h"

#include <algorithm>
#include <utility>

namespace {

// The number of Digits digits at Text[At], or -1 when one of them is not a digit (or the text ends).
int DigitsAt(const std::string& Text, std::size_t At, int Digits)
{
    if (At + static_cast<std::size_t>(Digits) > Text.size())
        return -1;
    int value = 0;
    for (std::size_t i = At; i < At + static_cast<std::size_t>(Digits); ++i) {
        if (Text[i] < '0' || Text[i] > '9')
            return -1;
        value = value * 10 + (Text[i] - '0');
    }
    return value;
}

} // namespace

std::chrono::sys_seconds ParseStoreTime(const std::string& Text)
{
    using namespace std::chrono;
    const int year = DigitsAt(Text, 0, 4), month = DigitsAt(Text, 5, 2), day = DigitsAt(Text, 8, 2);
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    if (year < 0 || month < 0 || day < 0 || Text[4] != '-' || Text[7] != '-' || !date.ok())
        throw Exception("'" + Text + "' is not a time the store writes");
    // The time of day, when there is one: "HH:MM" or "HH:MM:SS" after one separator; anything after is left.
    const int hour = DigitsAt(Text, 11, 2), minute = DigitsAt(Text, 14, 2);
    if (Text.size() <= 10 || hour < 0 || minute < 0 || Text[13] != ':')
        return sys_days{date};
    const int second = Text.size() > 16 && Text[16] == ':' ? std::max(DigitsAt(Text, 17, 2), 0) : 0;
    return sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
}

QcRuleSet TookPartIn(const QcRunRecord& Run, const QcStoredResult& Result)
{
    QcRuleSet rules;
    for (const QcFailure& failure : Run.Failures)
        for (const QcParticipant& taking : failure.Participants)
            if (taking.Seq == Result.Seq && taking.Run == Run.Name)
                rules.Set(failure.Rule);
    return rules;
}

RuleSeverities JudgedBy(const QcRunRecord& Run)
{
    RuleSeverities severities;
    for (const QcFailure& failure : Run.Failures)
        severities.Set(failure.Rule, failure.RuleSeverity);
    return severities;
}

std::string DecisionComment(const QcRunRecord& Run)
{
    // A comment entered with the run is written before any decision.
    if (!Run.Disposition || Run.Comments.empty() || Run.Comments.back().WrittenAt < Run.Disposition->DecidedAt)
        return {};
    return Run.Comments.back().Text;
}

std::string AuditSubject(const QcAuditEntry& Entry)
{
    std::string of;
    for (const auto& [prefix, name] : {std::pair{"", &Entry.Analyte}, std::pair{"", &Entry.Instrument}, std::pair{"lot ", &Entry.Lot},
                                       std::pair{"level ", &Entry.Level}, std::pair{"run ", &Entry.Run}})
        if (!name->empty())
            of += (of.empty() ? "" : ", ") + std::string(prefix) + *name;
    return of;
}
