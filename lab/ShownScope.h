// Which analyte and instrument the window shows when it opens a store: one
// choice for the window's pickers and for the runs read ahead while it is built.
#pragma once

#include "LabSettings.h"
#include "LabStore.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

struct ShownScope {
    std::string Analyte;
    std::string Instrument;

    // Whether a store opens on the overview: no analyte asked for, and more than one analyte in it.
    static bool OpensOnOverview(const QString& Asked, std::size_t Analytes);
    // The place in Analytes of the one shown for Wanted (the one asked for,
    // else the one shown last): that one when the store has it, else the first; -1 when there is none.
    static int AnalyteOf(const std::vector<QcAnalyte>& Analytes, const QString& Wanted);
    // The place in Instruments of the one Analyte is shown on: the one it was shown on last, else the first; -1 when there is none.
    static int InstrumentOf(const std::vector<std::string>& Instruments, const QString& Analyte, const LabSettings::Choice& Last);
    // The runs the window shows first when it opens Store with Asked (empty:
    // as it was shown last); none when it opens on the overview or the store has no analyte.
    static std::optional<ShownScope> OnOpening(LabStore& Store, const QString& Asked);
};

// Reads the runs the window shows first on Store ahead of its asking for
// them (LabStore::ReadAhead); a failure is left for the window's own reading to meet.
void ReadShownRunsAhead(LabStore& Store, const QString& Asked);
