#pragma once

// The history in a team's PostgreSQL database: the same questions and answers as the history file,
// asked of a server that every desk and the scheduled runs share. Text is code page 1251 here, as
// everywhere in the core; the database holds it in UTF-8. Who accepted is kept twice: the local
// user the program names, and the database role the server knows the connection by.

#include "history/acceptance_store.h"
#include "history/postgres_connection.h"

namespace corvinax {

class PostgresHistoryStore final : public AcceptanceStore {
public:
    // Connects and checks the schema; throws Error when the database cannot be reached, has no
    // history's tables (naming --init-history), or a newer schema (left as it is).
    explicit PostgresHistoryStore(const std::string& connectionString);

    std::vector<std::int64_t> computersNamed(const std::string& name, const std::string& mac) override;
    std::optional<HistoryComputerRow> computerById(std::int64_t id) override;
    std::vector<ShownLine> newestFindingLines(std::int64_t computerId) override;
    void acknowledge(const std::vector<Acknowledgement>& lines) override;
    std::size_t withdraw(const std::vector<Acknowledgement>& lines,
                         const std::vector<Acknowledgement>& stillAccepted = {}) override;
    std::vector<Acknowledgement> acknowledgements() override;

private:
    void insertAcknowledgements(const std::vector<Acknowledgement>& lines);

    PostgresConnection m_db;
};

}  // namespace corvinax
