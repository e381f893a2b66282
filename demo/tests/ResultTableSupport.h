// Helpers for the result-table tests: a private state directory per test,
// a direct SQLite look at the table's file, and running the driver program.
#pragma once

#include "TempDir.h"

#include <sqlite3.h>

#include <string>
#include <vector>

// A fresh directory standing as XDG_STATE_HOME while it lives, removed afterwards.
class StateHome {
public:
    std::string Path() const { return FDirectory.Path().string(); }
    // Where "C:\temp" lands, for every program alike.
    std::string TempFolder() const;

private:
    TempDir FDirectory;
    ScopedStateHome FStateHome{FDirectory.Path().string()};
};

// The user and group id of "nobody", an ordinary user with no rights of its own.
constexpr unsigned NobodyId = 65534;

// For a process of root: gives Directory and everything in it to the user Id
// (keeping their modes), then drops to that user and its group for good. The
// process stays dumpable, so that the sanitizers can still inspect it. Ends
// the process with status 2 when a step fails.
void BecomeOwnerOf(const std::string& Directory, unsigned Id);

// An SQLite connection of the test's own on an existing file.
class SqliteConnection {
public:
    explicit SqliteConnection(const std::string& FileName);
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    ~SqliteConnection();

    // Runs Sql; returns SQLite's result code.
    int Exec(const std::string& Sql);
    // The rows of a query, each row's columns joined with '|', rows with ','.
    std::string Rows(const std::string& Sql);

private:
    sqlite3* FDb = nullptr;
};

// "ok" for a sound database file, SQLite's findings or its error otherwise.
std::string IntegrityOf(const std::string& FileName);

std::string ReadWholeFile(const std::string& FileName);
void WriteWholeFile(const std::string& FileName, const std::string& Content);
bool PathExists(const std::string& FileName);

// The driver program: its path and the name it runs under.
std::string DriverPath();
std::string DriverName();

// A started driver process; its standard output can be read line by line,
// and lines can be written to its standard input.
class DriverProcess {
public:
    // Starts the driver with Arguments; standard error goes to ErrorFile. The
    // program started is Program (by default the driver), named by its file name.
    DriverProcess(const std::vector<std::string>& Arguments, const std::string& ErrorFile,
                  const std::string& Program = DriverPath());
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;
    // Kills a driver still running and reaps it.
    ~DriverProcess();

    // Reads one line of the driver's output; false at its end.
    bool ReadLine(std::string& Line);
    // The next line of output, or "<end>" when there is none.
    std::string NextLine();
    // Writes Line and a line break to the driver's input.
    void WriteLine(const std::string& Line);
    // Closes the driver's input, so that a session ends.
    void CloseInput();
    void Kill();
    // Waits for the end; the exit status, or 128 + signal number when killed.
    int Wait();

private:
    int FPid = -1;
    int FOutput = -1;
    int FInput = -1;
    std::string FPending;
};

struct DriverRun {
    int Status = -1;     // exit status, 128 + signal when killed
    std::string Output;  // standard output
    std::string Errors;  // standard error
};

// Runs the driver to its end.
DriverRun RunDriver(const std::vector<std::string>& Arguments, const std::string& WorkDir);
