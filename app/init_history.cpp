/*
 * Creates the history's tables through a PostgreSQL connection when they are not there yet, then
 * prints the role rights for the database's owner to carry out.
 */
#include "app/init_history.h"

#include "app/exit_status.h"
#include "history/postgres_schema.h"
#include "platform/error.h"
#include "platform/native_text.h"

#include <ostream>

namespace corvinax {

int initHistoryDatabase(const std::string& connectionString, std::ostream& out, std::ostream& err)
{
    try {
        PostgresConnection db(cp1251ToUtf8(connectionString));
        // False when the tables existed already; the rights are printed either way, so a repeated
        // run shows them again.
        const bool made = createPostgresHistory(db);
        out << cp1251ToUtf8((made ? "Таблицы истории созданы в базе " : "Таблицы истории уже есть в базе ") +
                            db.database() + ". Права ролей (выполнить владельцем базы):")
            << "\n"
            << cp1251ToUtf8(postgresGrants(db.database()));
        out.flush();
        return exitCode(out ? ExitStatus::Success : ExitStatus::Failed);
    } catch (const Error& error) {
        err << cp1251ToUtf8(error.what()) << std::endl;
        return exitCode(ExitStatus::Failed);
    }
}

}  // namespace corvinax
