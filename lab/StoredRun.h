// What the window reads off the store's records that they hold only
// indirectly: a run's time as a time, the failed rules a result took part
// in, whether a run waits for a decision, a decision's free text, what an
// audit entry belongs to. Small functions over store/QcModel.h, no Qt.
#pragma once

#include "store/QcModel.h"

#include <chrono>
#include <string>

// "2026-12-18 08:31:02.417" or "2026-12-18T08:31:02" (UTC) as a time; throws Exception for other text.
std::chrono::sys_seconds ParseStoreTime(const std::string& Text);

// The run's time as the lab's clock wrote it (kept as written, no zone).
inline std::chrono::sys_seconds RunTime(const QcRunRecord& Run)
{
    return ParseStoreTime(Run.Time);
}

// The failed rules of Run whose participants include Result: the result is drawn by them.
QcRuleSet TookPartIn(const QcRunRecord& Run, const QcStoredResult& Result);
// The severities Run's failed rules had when the store judged it (by the rule set in force at
// its time); its other rules are off. Its results are drawn by these, not by today's rule set.
RuleSeverities JudgedBy(const QcRunRecord& Run);

// A run that is not accepted and on which nobody has decided yet.
inline bool Undecided(const QcRunRecord& Run)
{
    return Run.Verdict != RunVerdict::Accept && !Run.Disposition;
}

// The free text written with the run's decision: the last comment, when it
// was written with the decision or after it; empty for none.
std::string DecisionComment(const QcRunRecord& Run);

// What an audit entry belongs to in the lab's words: "Glucose, Cobas, lot L1, level 1, run A1", as far as the entry says.
std::string AuditSubject(const QcAuditEntry& Entry);
