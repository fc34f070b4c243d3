// Which store a place names: a PostgreSQL connection string, or a history file.

#include "history/history_store.h"
#include "history/postgres_connection.h"
#include "history/postgres_history_store.h"

namespace corvinax {

std::unique_ptr<RunHistoryStore> openRunHistoryStore(const std::string& location, RunHistoryStore::Open open)
{
    if (isConnectionString(location))
        return std::make_unique<PostgresHistoryStore>(location);
    return std::make_unique<HistoryStore>(location, open);
}

std::unique_ptr<AcceptanceStore> openAcceptanceStore(const std::string& location)
{
    return openRunHistoryStore(location, RunHistoryStore::Open::ExistingOnly);
}

}  // namespace corvinax
