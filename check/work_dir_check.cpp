#include "check/work_dir_check.h"

#include "check/work_copy_folder.h"
#include "output/run_events.h"
#include "platform/file_operations.h"
#include "platform/native_text.h"
#include "platform/paths.h"
#include "settings/settings.h"

#include <sys/stat.h>

namespace corvinax {

namespace {

// One level, as the person named it; the program's own default with its missing levels.
bool createWorkDir(const Settings& settings, const std::string& workDir)
{
    if (workDir.empty())
        return false;
    if (workDir == settings.defaultWorkDir)
        return createDirectories(workDir, 0700);
    return ::mkdir(nativePath(workDir).c_str(), 0700) == 0;
}

}  // namespace

// Working copies are local by design, and the run makes its own folder in the working directory:
// a share, a file, or a folder in which another user could swap entries is refused.
bool workDirReady(const Settings& settings, RunEvents& events)
{
    if (!settings.useWorkDir)
        return true;
    const std::string workDir = settings.workDir;
    struct stat info {};
    const bool missing = workDir.empty() || ::stat(nativePath(workDir).c_str(), &info) != 0;
    if (!isUncPath(workDir) && missing) {
        if (!events.askYesNo("Создать каталог\r\n" + workDir, true, Dialogs::Question::Warning))
            return false;
        if (createWorkDir(settings, workDir))
            return true;
    } else if (isSafeWorkDirectory(workDir)) {
        return true;
    }
    events.showMessage("Ошибочный каталог\r\n" + workDir);
    return false;
}

}  // namespace corvinax
