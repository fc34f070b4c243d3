#pragma once

// The history's tables in a PostgreSQL database shared by a team: the same tables and schema
// version as the history file, with the ids the server gives, a text index of the change lines,
// and who (the database role) beside every acceptance.

#include "history/postgres_connection.h"

#include <string>

namespace corvinax {

// Creates the tables in a database that has none, all in one transaction (two at once: one
// creates, the other finds them). A database with the tables of this schema is left as it is.
// Throws Error, changing nothing, when the database holds a newer schema or tables that are no
// history. true when the tables were made now.
bool createPostgresHistory(PostgresConnection& db);

// Refuses a database without the history's tables (naming --init-history), with a newer schema or
// a version this program never wrote; changes nothing.
void checkPostgresHistory(PostgresConnection& db);

// The GRANT statements that give the two roles of a team their rights: the runs' role
// (corvinax_run: writes runs, computers and lines, reads acceptances) and the desks' role
// (corvinax_desk: reads everything, accepts and takes back, keeps planned work's state). Roles are
// the server's, not the database's: a role made for another database before is kept.
std::string postgresGrants(const std::string& database);

}  // namespace corvinax
