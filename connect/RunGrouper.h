// Runs made from single results as instruments send them: results of one
// analyte, instrument and lot whose times lie within a window of a run's
// first result form one run. Pure: the caller says which levels a lot has
// and what time it is.
#pragma once

#include "ControlMap.h"

#include "store/QcModel.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

struct GroupedRun {
    std::string Analyte;
    std::string Instrument;
    std::string Lot;
    std::string Time; // its first result's
    std::string Operator;
    std::vector<QcEnteredResult> Results;
    bool Complete = false; // every level of the lot has a result
    std::vector<std::uint64_t> Messages; // the grouper's numbers of the messages its results came in
};

// The run as the store takes it, at its first result's time and without a
// name: the store names it as the window names runs (QcRunName).
QcNewRun NewRunOf(const GroupedRun& Run);

class RunGrouper {
public:
    // The levels of an analyte's lot (empty when the store has none).
    using LevelsOf = std::function<std::vector<std::string>(const std::string& Analyte, const std::string& Lot)>;

    explicit RunGrouper(double WindowMinutes = 30);

    // Adds the results of one message: they go together first, then into an
    // open run whose window they lie in; a level already in the open run
    // starts a new run, unless it is the same result again (its level, value
    // and time), sent again by an instrument that missed the answer: that is
    // left out. Gives the runs that became complete and those closed
    // by a new run, in that order of events. Received ("YYYY-MM-DD hh:mm:ss",
    // this machine's clock) starts the window of a run the message opens.
    std::vector<GroupedRun> Add(const std::vector<MappedResult>& Message, const LevelsOf& Levels, const std::string& Received);
    // The open runs whose window has closed by Now (this machine's clock: an
    // instrument may send results of long ago), with the levels they have.
    std::vector<GroupedRun> Expire(const std::string& Now);
    // Every open run, closed as it is (at the end of the service).
    std::vector<GroupedRun> TakeAll();
    std::size_t OpenRuns() const { return FOpen.size(); }
    // The number Add gave the last message it took (from 1).
    std::uint64_t LastMessage() const { return FMessages; }
    // Whether an open run holds results of message Number.
    bool Holds(std::uint64_t Number) const;

private:
    using Key = std::tuple<std::string, std::string, std::string>; // analyte, instrument, lot
    struct OpenRun {
        GroupedRun Run;
        double Start = 0;         // the first result's time, in days
        double Opened = 0;        // when it was received, in days
        std::uint64_t Message = 0; // the message that opened it
        std::vector<std::string> Times; // of each result
    };
    static bool IsAgain(const OpenRun& Run, const MappedResult& Result);
    double FWindowDays;
    std::uint64_t FMessages = 0;
    std::map<Key, OpenRun> FOpen;
};
