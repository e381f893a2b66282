// A tiny program around the result-table routines, started by the tests
// wherever a real process is needed: exit status, termination after a
// dialog, a second copy on the same file, and kill -9 during a fill.
//
//   open                  OpenResultTable only
//   fill                  OpenResultTable, FillResultTable(140, 2); prints
//                         "records <n>" and "fill-us <microseconds of the fill>"
//   fill-report <ms>      as fill, printing "posted" after every post and
//                         pausing <ms> there, so a test can pick its moment
//   values                prints the first ten RandomValue(140, 2)
//   session               prints "ready", then runs one command per line of
//                         standard input, answering each with one line:
//                           open       OpenResultTable: "opened <records>"
//                           fill       FillResultTable(140, 2): "filled <records>"
//                           post <i>   inserts Item i, Value 150: "posted"
//                           drop       DropResultTable: "dropped"
//                         a failure answers "failed: <message>"; the end of
//                         input ends the driver with status 0
//
// Exit status: 0 done, 1 after an error dialog, 2 wrong use, 3 the fill failed
// (its message on standard error).
#include "uCreateDB.h"

#include "core/Classes.h"
#include "data/DataLink.h"
#include "data/DataSource.h"
#include "data/Table.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr Extended Mean = 140;
constexpr Extended SD = 2;

// Follows the table as a grid would and reports each finished insertion.
class PostReporter : public TDataLink {
public:
    explicit PostReporter(int PauseMs) : FPauseMs(PauseMs) {}

protected:
    void EditingChanged() override
    {
        if (Editing())
            return;
        static const char Line[] = "posted\n";
        if (::write(STDOUT_FILENO, Line, sizeof Line - 1) < 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(FPauseMs));
    }

private:
    int FPauseMs;
};

int usage()
{
    std::fprintf(stderr, "usage: result_table_driver open | fill | fill-report <ms> | values | session\n");
    return 2;
}

int fill(TTable& Table)
{
    try {
        const auto start = std::chrono::steady_clock::now();
        FillResultTable(Table, Mean, SD);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        std::printf("records %d\nfill-us %lld\n", Table.RecordCount(),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fill failed: %s\n", error.what());
        return 3;
    }
}

int printValues()
{
    for (int i = 0; i < 10; ++i)
        std::printf("%s%s", i ? " " : "", FloatToStr(RandomValue(Mean, SD)).c_str());
    std::printf("\n");
    return 0;
}

// Runs one command of a session and returns its answer.
std::string sessionStep(TTable& Table, const std::string& Command)
{
    if (Command == "open") {
        OpenResultTable(Table);
        return "opened " + std::to_string(Table.RecordCount());
    }
    if (Command == "fill") {
        FillResultTable(Table, Mean, SD);
        return "filled " + std::to_string(Table.RecordCount());
    }
    if (Command.rfind("post ", 0) == 0) {
        Table.Append();
        Table.FieldByName("Item").SetAsInteger(std::stoi(Command.substr(5)));
        Table.FieldByName("IntDateTime").SetAsDateTime(Now());
        Table.FieldByName("Value").SetAsFloat(150);
        Table.Post();
        return "posted";
    }
    if (Command == "drop") {
        DropResultTable(Table);
        return "dropped";
    }
    return "failed: unknown command " + Command;
}

int session(TTable& Table)
{
    std::cout << "ready" << std::endl;
    std::string command;
    while (std::getline(std::cin, command)) {
        std::string answer;
        try {
            answer = sessionStep(Table, command);
        } catch (const std::exception& error) {
            if (Table.State() != dsBrowse && Table.Active())
                Table.Cancel();
            answer = std::string("failed: ") + error.what();
        }
        std::cout << answer << std::endl;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    if (command == "values")
        return printValues();

    TComponent owner(nullptr);
    auto* table = new TTable(&owner);
    auto* source = new TDataSource(&owner);
    source->SetDataSet(table);
    if (command == "open") {
        OpenResultTable(*table);
        return 0;
    }
    if (command == "session")
        return session(*table);
    if (command == "fill") {
        OpenResultTable(*table);
        return fill(*table);
    }
    if (command == "fill-report" && argc == 3) {
        PostReporter reporter(std::atoi(argv[2]));
        reporter.SetDataSource(source);
        OpenResultTable(*table);
        return fill(*table);
    }
    return usage();
}
