// The demonstration's table of control values: where it lives, how it is
// made, opened, filled with simulated measurements and removed.
#pragma once

#include "core/SysUtils.h"

class TTable;

// Names Table "C:\temp\Result", creates it when its file is missing, opens it.
// When it cannot be created or opened, shows an error dialog and ends the
// program with status 1. Returns true once the table is open.
bool OpenResultTable(TTable& Table);
// Defines the fields Item, IntDateTime, Value and the two indexes, and creates the table.
void CreateResultTable(TTable& Table);
// When the open table holds fewer than 100 records, inserts 100 numbered 1 to 100.
void FillResultTable(TTable& Table, Extended Mean, Extended SD);
// One simulated measurement: Mean - 4*SD plus a whole number drawn from 0 to trunc(8*SD) - 1.
Extended RandomValue(Extended Mean, Extended SD);
// Closes the table and deletes its file.
void DropResultTable(TTable& Table);
