/*
 * Gives tests a direct look at a database file and control over a child program. SqliteConnection
 * turns query results and SQLite errors into plain strings, and IntegrityOf builds on it for a
 * check in one call. DriverProcess puts a program's standard input and output on pipes: ReadLine
 * and WriteLine move text through them, Wait reaps the child, and the destructor kills a child
 * that was not waited for. RunDriver joins these steps and drains the output before it waits.
 */
#include "ResultTableSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <grp.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Reads errno itself, so it has to be called before anything else can overwrite the value.
[[noreturn]] void failWithErrno(const std::string& What)
{
    throw std::runtime_error(What + ": " + std::strerror(errno));
}

// The pointers lead into the strings of Arguments, which must stay alive and unchanged until the
// program has been started.
std::vector<char*> argvOf(std::vector<std::string>& Arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : Arguments)
        argv.push_back(argument.data());
    // The exec family finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    return argv;
}

// Follows the shell's convention: a child ended by SIGKILL (9) gives 137.
int statusOf(int WaitStatus)
{
    if (WIFEXITED(WaitStatus))
        return WEXITSTATUS(WaitStatus);
    if (WIFSIGNALED(WaitStatus))
        return 128 + WTERMSIG(WaitStatus);
    return -1;
}

} // namespace

std::string StateHome::TempFolder() const
{
    return Path() + "/westgard-demo/drive_c/temp";
}

SqliteConnection::SqliteConnection(const std::string& FileName)
{
    // Without SQLITE_OPEN_CREATE a missing file is an error, so a look at the table never creates
    // it.
    if (sqlite3_open_v2(FileName.c_str(), &FDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails. The message belongs to
        // that connection, so it is copied before the close; the close is needed here because the
        // destructor does not run after a throwing constructor.
        const std::string message = FDb ? sqlite3_errmsg(FDb) : "out of memory";
        sqlite3_close(FDb);
        throw std::runtime_error("Cannot open " + FileName + ": " + message);
    }
}

SqliteConnection::~SqliteConnection()
{
    sqlite3_close(FDb);
}

int SqliteConnection::Exec(const std::string& Sql)
{
    return sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, nullptr);
}

std::string SqliteConnection::Rows(const std::string& Sql)
{
    sqlite3_stmt* statement = nullptr;
    // A statement that cannot be prepared stays null, so this early return leaves nothing to
    // finalize.
    if (sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        return std::string("error: ") + sqlite3_errmsg(FDb);
    std::string rows;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (!rows.empty())
            rows += ',';
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            if (column > 0)
                rows += '|';
            const auto* text = sqlite3_column_text(statement, column);
            // SQL NULL comes back as a null pointer and is spelled out, which keeps it apart from
            // an empty text.
            rows += text ? reinterpret_cast<const char*>(text) : "NULL";
        }
    }
    // Any end other than SQLITE_DONE replaces the rows gathered so far, so a partial result never
    // looks complete.
    if (rc != SQLITE_DONE)
        rows = std::string("error: ") + sqlite3_errmsg(FDb);
    sqlite3_finalize(statement);
    return rows;
}

// SQLite reads the file's content only when it is first needed, so a file that is no database
// usually passes the opening and shows up as an "error: " text from the query.
std::string IntegrityOf(const std::string& FileName)
{
    try {
        SqliteConnection connection(FileName);
        return connection.Rows("PRAGMA integrity_check");
    } catch (const std::exception& error) {
        return error.what();
    }
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadWholeFile(const std::string& FileName)
{
    std::ifstream in(FileName, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteWholeFile(const std::string& FileName, const std::string& Content)
{
    std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
    out << Content;
    if (!out)
        throw std::runtime_error("Cannot write " + FileName);
}

bool PathExists(const std::string& FileName)
{
    std::error_code ignored;
    // Looks at the entry itself and follows no link, so a dangling link exists. Only a definite
    // not_found counts as absent; a path that cannot be examined counts as present.
    return fs::symlink_status(FileName, ignored).type() != fs::file_type::not_found;
}

std::string DriverPath()
{
    return RESULT_TABLE_DRIVER;
}

std::string DriverName()
{
    return fs::path(DriverPath()).filename().string();
}

DriverProcess::DriverProcess(const std::vector<std::string>& Arguments, const std::string& ErrorFile,
                             const std::string& Program)
{
    // Close-on-exec keeps the original pipe ends out of the started program. If it inherited
    // input[1], it would never see the end of its own input. The copies made by dup2 below do not
    // carry the flag and so survive the exec.
    int output[2];
    int input[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        failWithErrno("Cannot make a pipe");
    if (::pipe2(input, O_CLOEXEC) != 0) {
        ::close(output[0]);
        ::close(output[1]);
        failWithErrno("Cannot make a pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, ErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> arguments{fs::path(Program).filename().string()};
    arguments.insert(arguments.end(), Arguments.begin(), Arguments.end());
    std::vector<char*> argv = argvOf(arguments);
    // A driver that ended early must fail a write to it, not end the test: the
    // test ignores SIGPIPE, and the driver gets it back at its default.
    std::signal(SIGPIPE, SIG_IGN);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // The signal set above takes effect only with this flag.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int rc = posix_spawn(&FPid, Program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(input[0]);
    // The child's ends are closed by now. While this process held output[1], a read from FOutput
    // could never report the end of the output.
    FOutput = output[0];
    FInput = input[1];
    // The destructor does not run when the constructor throws, so the remaining pipe ends are
    // closed by hand.
    if (rc != 0) {
        ::close(FOutput);
        ::close(FInput);
        FOutput = FInput = -1;
        FPid = -1;
        // posix_spawn returns its error number, while failWithErrno reads errno.
        errno = rc;
        failWithErrno("Cannot start " + Program);
    }
}

// After an explicit Wait, FPid is -1 and no signal is sent. Otherwise Kill comes before Wait, so
// that the wait cannot hang on a driver that keeps running.
DriverProcess::~DriverProcess()
{
    CloseInput();
    if (FPid > 0) {
        Kill();
        Wait();
    }
    if (FOutput >= 0)
        ::close(FOutput);
}

std::string DriverProcess::NextLine()
{
    std::string line;
    return ReadLine(line) ? line : "<end>";
}

// A pipe may take only part of the text, so the loop goes on from the first byte not yet written.
// A driver that has closed its input makes write fail with EPIPE, which ends in an exception.
void DriverProcess::WriteLine(const std::string& Line)
{
    const std::string text = Line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(FInput, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            failWithErrno("Cannot write to the driver");
        done += static_cast<std::size_t>(wrote);
    }
}

void DriverProcess::CloseInput()
{
    if (FInput >= 0)
        ::close(FInput);
    // Makes a second call harmless: the old number may by then belong to another descriptor.
    FInput = -1;
}

// A read may bring several lines or part of one, so FPending keeps the surplus between calls.
// After "a\nb\nc" two calls return "a" and "b" without a second read, and "c" waits for its line
// break.
bool DriverProcess::ReadLine(std::string& Line)
{
    for (;;) {
        if (const auto end = FPending.find('\n'); end != std::string::npos) {
            Line = FPending.substr(0, end);
            FPending.erase(0, end + 1);
            return true;
        }
        char buffer[256];
        const ssize_t got = ::read(FOutput, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        FPending.append(buffer, static_cast<std::size_t>(got));
    }
}

void DriverProcess::Kill()
{
    // The check matters, because kill with -1 would signal every process the caller may reach.
    if (FPid > 0)
        ::kill(FPid, SIGKILL);
}

int DriverProcess::Wait()
{
    int waitStatus = 0;
    while (::waitpid(FPid, &waitStatus, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // Once reaped, the process number can be given to another process, so Kill and the destructor
    // must not use it again.
    FPid = -1;
    CloseInput();
    return statusOf(waitStatus);
}

DriverRun RunDriver(const std::vector<std::string>& Arguments, const std::string& WorkDir)
{
    const std::string errorFile = WorkDir + "/driver-stderr.txt";
    DriverRun run;
    {
        DriverProcess process(Arguments, errorFile);
        std::string line;
        // Reading to the end comes first: a driver that fills the pipe would block, and waiting
        // for it then would never return.
        while (process.ReadLine(line))
            run.Output += line + "\n";
        run.Status = process.Wait();
    }
    run.Errors = ReadWholeFile(errorFile);
    return run;
}

// The order of the last steps is fixed. Supplementary groups and the group id can be changed only
// with root's rights, and a change of user id clears the dumpable flag, so prctl comes last.
void BecomeOwnerOf(const std::string& Directory, unsigned Id)
{
    const auto id = static_cast<uid_t>(Id);
    const auto group = static_cast<gid_t>(Id);
    // lchown changes a link itself and not its target. The directory is handled here because the
    // iterator yields only its contents.
    bool given = ::lchown(Directory.c_str(), id, group) == 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(Directory, error);
         given && !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        given = ::lchown(it->path().c_str(), id, group) == 0;
    // The group first: once the user id is dropped, the group can no longer be changed.
    if (!given || error || ::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(id) != 0
        || ::prctl(PR_SET_DUMPABLE, 1) != 0)
        std::_Exit(2);
}
