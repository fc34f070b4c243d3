/*
 * Runs copyHistory and prints a tab-separated line for each table it returns, turning an Error
 * into a message and the Failed status.
 */
#include "app/history_copy_command.h"

#include "app/exit_status.h"
#include "history/history_copy.h"
#include "platform/error.h"
#include "platform/native_text.h"

#include <ostream>

namespace corvinax {

int copyHistoryCommand(const std::string& from, const std::string& to, std::ostream& out, std::ostream& err)
{
    try {
        for (const CopiedTable& table : copyHistory(from, to))
            out << table.table << "\t" << table.copied << "\t" << table.alreadyThere << "\n";
        // Buffered output may fail only when written, so the stream is judged after the flush.
        out.flush();
        return exitCode(out ? ExitStatus::Success : ExitStatus::Failed);
    } catch (const Error& error) {
        err << cp1251ToUtf8(error.what()) << std::endl;
        return exitCode(ExitStatus::Failed);
    }
}

}  // namespace corvinax
