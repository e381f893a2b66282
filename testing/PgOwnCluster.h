// A PostgreSQL cluster of one test's own (tools/pg-cluster.sh in a temporary
// folder, reached only through its Unix socket), for a test that stops the
// server under a program and starts it again. The suite's shared cluster
// (PgTestDatabase) must never be stopped.
#pragma once

#include "ShellCommand.h"
#include "TempDir.h"

#include <stdexcept>
#include <string>
#include <sys/stat.h>

class PgOwnCluster {
public:
    // Starts the cluster; throws std::runtime_error with the server's words when it cannot.
    PgOwnCluster()
    {
        ::chmod(FDir.Path().c_str(), 0711); // the server's user must reach its folder
        const ShellResult started = RunShell(Script() + " start " + ShellQuoted(Folder()));
        if (started.Status != 0)
            throw std::runtime_error("cannot start a cluster: " + started.Err);
        FConnInfo = started.Out.substr(0, started.Out.find('\n'));
    }
    ~PgOwnCluster() { RunShell(Script() + " stop " + ShellQuoted(Folder()) + " >/dev/null 2>&1"); }
    PgOwnCluster(const PgOwnCluster&) = delete;
    PgOwnCluster& operator=(const PgOwnCluster&) = delete;

    // The connection string of its postgres database, as its superuser.
    const std::string& ConnInfo() const { return FConnInfo; }
    // Stops the server (open sessions are ended) and starts it again; 0 when done.
    int Stop() { return RunShell(Script() + " stop " + ShellQuoted(Folder())).Status; }
    int Resume() { return RunShell(Script() + " resume " + ShellQuoted(Folder())).Status; }

private:
    static std::string Script() { return ShellQuoted(WESTGARD_PG_CLUSTER); }
    std::string Folder() const { return FDir / "cluster"; }

    TempDir FDir;
    std::string FConnInfo;
};
