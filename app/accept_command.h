#pragma once

// corvinax --accept: accepts, from a script or a terminal, the lines the newest run showed for a
// computer, as the window's «Принять изменение» does.

#include "platform/clock.h"

#include <iosfwd>
#include <string>

namespace corvinax {

struct AcceptRequest {
    std::string computer = {};   // its name or its report's name, letter case aside
    std::string directory = {};  // the check directory as the settings list it; empty: any
    std::string grep = {};       // words each line must hold, letter case aside; empty: every line
    std::string comment = {};
};

// history: the history file, or a PostgreSQL connection string. Text arrives in code page 1251; each accepted line leaves as "computer\tkey\ttext" in UTF-8.
// Exit status: 0 with lines accepted, 1 when none matched (or there is no history), 64 when the
// computer's name is in several check directories and none was given, 3 when the history cannot
// be read or written; what went wrong goes to err.
int acceptFromCommandLine(const std::string& history, const AcceptRequest& request, const Clock& clock,
                          std::ostream& out, std::ostream& err);

}  // namespace corvinax
