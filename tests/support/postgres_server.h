#pragma once

// A real PostgreSQL server of the tests' own: initdb into a scratch folder as an unprivileged user
// (nobody, when the tests run as root), pg_ctl start on a private socket folder, no TCP port;
// stopped and removed at the end of the process. Local connections are trusted: the tests connect
// as the server's superuser, or as the roles they make.

#include <string>
#include <vector>

namespace corvinax::test {

class PostgresServer {
public:
    // Started at the first call; stopped at the end of the process.
    static PostgresServer& instance();

    bool running() const { return m_running; }
    const std::string& why() const { return m_why; }
    // A connection string for that database as that role (the superuser by default).
    std::string connection(const std::string& database, const std::string& role = "corvinax_admin") const;
    // A fresh database, empty, owned by the superuser; its connection string.
    std::string freshDatabase(const std::string& name);
    // Runs SQL as the superuser in that database (through psql); false with its words in why().
    bool sql(const std::string& database, const std::string& statements);
    // Stops the server at once (as a crash or a pulled cable would), or starts it again.
    bool stop();
    bool start();
    // Starts it again listening on 127.0.0.1 as well (for a relay in front of it); its port.
    bool listenOnLoopback();
    static constexpr int kPort = 54329;
    // The scratch folder: data/, the socket, the server's log (server.log).
    const std::string& folder() const { return m_base; }

    ~PostgresServer();

private:
    PostgresServer();
    bool runTool(const std::string& tool, const std::vector<std::string>& arguments, std::string* output = nullptr);

    std::string m_base;  // the scratch folder: data/, the socket, the server's log
    std::string m_bin;
    bool m_running = false;
    bool m_loopback = false;
    std::string m_why;
};

}  // namespace corvinax::test
