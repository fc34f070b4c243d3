/*
 * Runs a PostgreSQL server of the tests' own from a scratch folder under /tmp. The constructor
 * finds the installed programs, makes the folder, lets initdb fill it and starts the server; a
 * step that fails leaves its reason in m_why and the server not running, without an exception.
 * initdb, pg_ctl and psql all go through runTool, which waits for them and collects their output.
 * Tests get an empty database from freshDatabase, with the connection string for it, and the
 * destructor stops the server and removes the folder.
 */
#include "support/postgres_server.h"

#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvinax::test {

namespace {

// Debian keeps the server's programs by major version; the newest installed is taken.
std::string serverPrograms()
{
    std::string found;
    std::error_code error;
    // With the error code given, a folder that does not exist yields no entries instead of an
    // exception, and the empty result tells the constructor that there is no server.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
        const std::string bin = entry.path().string() + "/bin";
        if (::access((bin + "/initdb").c_str(), X_OK) == 0 && bin > found)
            found = bin;
    }
    return found;
}

}  // namespace

PostgresServer& PostgresServer::instance()
{
    // Made at the first call and destroyed when the program ends, so all tests of one program
    // share the server.
    static PostgresServer server;
    return server;
}

PostgresServer::PostgresServer()
{
    m_bin = serverPrograms();
    if (m_bin.empty()) {
        m_why = "no PostgreSQL server installed (Debian's package postgresql)";
        return;
    }
    // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the
    // X's.
    char folder[] = "/tmp/corvinax-pg-XXXXXX";
    if (!::mkdtemp(folder)) {
        m_why = "no scratch folder";
        return;
    }
    // Set only once the folder exists, so the destructor removes nothing that was not made here.
    m_base = folder;
    // The server refuses to run as root: its files are nobody's then.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody || ::chown(folder, nobody->pw_uid, nobody->pw_gid) != 0) {
            m_why = "cannot hand the scratch folder to nobody";
            return;
        }
    }
    // With trust, a role's name is enough to connect, which is why the connection strings carry no
    // password.
    if (!runTool("initdb", {"-D", m_base + "/data", "-U", "corvinax_admin", "--auth=trust", "--encoding=UTF8",
                            "--locale=C.UTF-8", "--no-sync"}))
        return;
    m_running = start();
}

PostgresServer::~PostgresServer()
{
    if (m_running)
        stop();
    if (!m_base.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_base, ignored);
    }
}

// The server's programs as the folder's owner; their output is kept for why().
bool PostgresServer::runTool(const std::string& tool, const std::vector<std::string>& arguments, std::string* output)
{
    const std::string log = m_base + "/tool.log";
    // The child leaves by execv or _exit; a plain exit would run the test program's own clean-up a
    // second time. Its codes 126 and 127 reach the parent as a failed tool.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0) {
            // The user is changed last, since after that the process may no longer change its
            // groups.
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::setgid(nobody->pw_gid) != 0 || ::setgroups(0, nullptr) != 0 ||
                ::setuid(nobody->pw_uid) != 0)
                ::_exit(126);
        }
        // Opened after the change of user, so the log belongs to the one who runs the tool. The
        // copies made by dup2 stay open across execv, while the descriptor itself closes.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 || ::chdir(m_base.c_str()) != 0)
            ::_exit(126);
        const std::string program = m_bin + "/" + tool;
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        m_why = tool + ": not started";
        return false;
    }
    std::string said;
    if (FILE* file = std::fopen(log.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            said.append(buffer, n);
        std::fclose(file);
    }
    if (output)
        *output = said;
    // A tool ended by a signal has no exit status and counts as failed too.
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok)
        m_why = tool + " failed: " + said;
    return ok;
}

bool PostgresServer::start()
{
    // pg_ctl -w returns once the server accepts connections.
    const std::string listen = m_loopback ? "127.0.0.1" : "";
    // The -k option puts the server's socket into the scratch folder, which connection() gives as
    // the host. An empty listen_addresses opens no TCP port, so the fixed port number does not
    // clash with other servers. fsync=off saves time at the price of data that a system crash may
    // ruin, which does not matter here.
    m_running = runTool("pg_ctl", {"start", "-w", "-t", "60", "-D", m_base + "/data", "-l", m_base + "/server.log",
                                   "-o", "-k " + m_base + " -p " + std::to_string(kPort) + " -c listen_addresses='" +
                                             listen + "' -c fsync=off"});
    return m_running;
}

bool PostgresServer::listenOnLoopback()
{
    m_loopback = true;
    // The server reads its listen address only when it starts, so a running one is stopped first
    // and its connections are lost. The flag stays set for later starts.
    return (!m_running || stop()) && start();
}

bool PostgresServer::stop()
{
    // An immediate stop does not wait for clients to leave; the next start recovers the data from
    // the server's log.
    const bool stopped = runTool("pg_ctl", {"stop", "-w", "-t", "60", "-m", "immediate", "-D", m_base + "/data"});
    // After a failed stop the server still counts as running, and the destructor tries again.
    m_running = !stopped;
    return stopped;
}

std::string PostgresServer::connection(const std::string& database, const std::string& role) const
{
    return "host=" + m_base + " port=" + std::to_string(kPort) + " dbname=" + database + " user=" + role;
}

bool PostgresServer::sql(const std::string& database, const std::string& statements)
{
    // A file spares the statements any quoting, and its mode lets nobody read it when the tests
    // run as root.
    const std::string file = m_base + "/statements.sql";
    if (FILE* out = std::fopen(file.c_str(), "w")) {
        std::fwrite(statements.data(), 1, statements.size(), out);
        std::fclose(out);
        ::chmod(file.c_str(), 0644);
    }
    // Without ON_ERROR_STOP, psql would go on after a failed statement and still report success.
    return runTool("psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", m_base, "-p", std::to_string(kPort), "-U",
                            "corvinax_admin", "-d", database,
                            "-f", file});
}

std::string PostgresServer::freshDatabase(const std::string& name)
{
    // FORCE ends sessions an earlier test left open, which would block the drop. From a file psql
    // sends the two statements one by one, as neither may run inside a transaction.
    sql("postgres", "DROP DATABASE IF EXISTS \"" + name + "\" WITH (FORCE); CREATE DATABASE \"" + name + "\"");
    return connection(name);
}

}  // namespace corvinax::test
