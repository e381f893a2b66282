// westgard-judge with the published definitions: the records as QC runs
// across control levels, judged run by run with RunEngine.
#pragma once

#include "CommandLine.h"

#include "sources/ValueSource.h"

#include <cstdio>

// Judges the records Request names as Options say and writes the runs' verdicts
// to Out and a summary to stderr; returns the exit status (0 when no
// printed run is rejected, 1 when any is). EInputError for input it cannot
// judge: a level without a target, a target SD that is not above 0, a result
// without its run.
//
// A run is the records that share the run column's value, wherever they
// stand; runs are in time order with --order (its column read as dates and
// times or as numbers; every record of a run must have the same time), else
// in the order of their first records. A run without a result is listed as
// empty and not judged. Without --run each record is a run of its own (the
// series form). Levels are fixed before the first run is judged: those of
// --targets, those the baseline found, or with --mean/--sd those of the
// first run (a level first seen later follows them).
//
// The records are judged as they are read while each run's records come one
// after another and the runs in run order (by their names without --order),
// in memory that stays flat: one run is held at a time, and under
// --baseline the records until every level has its N results. The verdicts
// go to Out when it is a regular file or /dev/null, else they wait in a
// temporary file until the end. When a run turns out to be apart,
// or out of order, the input is read again, whole, and grouped first;
// standard input is read whole from the start.
int JudgePublishedRuns(const JudgeOptions& Options, const SourceRequest& Request, std::FILE* Out = stdout);
