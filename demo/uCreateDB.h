// The demonstration's table of control values: where it lives, how it is
// made, opened, filled with simulated measurements and removed.
#pragma once

#include "core/SysUtils.h"

class TTable;

// Closes Table, names it "C:\temp\Result" (placed as LocalPath places drive
// names), creates it when its file Result.db is missing, and opens it. When it
// cannot be created or opened, shows an error dialog and ends the program at
// once with status 1, leaving any file in place. Returns true once the table
// is open. Anything but a directory at the file's place counts as present: a
// link, a FIFO or a device is never replaced or followed, and is refused.
// The table stays reserved (TTable::Reserve) until FillResultTable: another
// copy of the program starting meanwhile waits here until this one has filled it.
bool OpenResultTable(TTable& Table);
// Defines the fields Item, IntDateTime, Value and the two indexes, and creates the table.
void CreateResultTable(TTable& Table);
// When the open table holds fewer than 100 records, inserts 100 numbered 1 to
// 100, each with the current date-time and a RandomValue, and commits them
// together once at the end; a crash before that leaves the table as it was.
// Errors (a key violation, a locked file) pass to the caller: the records
// posted before are committed, the one that failed is cancelled, the rest are
// not tried. Ends the table's reservation, whatever happens.
void FillResultTable(TTable& Table, Extended Mean, Extended SD);
// One simulated measurement: Mean - 4*SD plus a whole number drawn from 0 to trunc(8*SD) - 1.
Extended RandomValue(Extended Mean, Extended SD);
// Closes the table and deletes its file, unless another copy of the program
// still has it open: the last of them to close deletes it. A file gone already
// counts as deleted. Other errors pass to the caller.
void DropResultTable(TTable& Table);
