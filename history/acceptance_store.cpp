/*
 * Chooses the store by the form of the location: PostgreSQL for a connection string, otherwise a
 * history file.
 */
#include "history/acceptance_store.h"

#include "history/history_store.h"
#include "history/postgres_history_store.h"

namespace corvinax {

std::unique_ptr<AcceptanceStore> openAcceptanceStore(const std::string& location)
{
    if (isConnectionString(location))
        return std::make_unique<PostgresHistoryStore>(location);
    // ExistingOnly, so that a mistyped path creates no new history.
    return std::make_unique<HistoryStore>(location, HistoryStore::Open::ExistingOnly);
}

}  // namespace corvinax
