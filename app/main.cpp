// The program's entry. Everything a scheduler or a script asks for (/S, --baseline, --silent,
// --help, --version) is decided and done here, without the window toolkit: the window lives in a
// module that is loaded only when a window is wanted.

#include "app/exit_status.h"
#include "app/baseline.h"
#include "app/command_line.h"
#include "app/digest.h"
#include "app/history_copy_command.h"
#include "app/history_listing.h"
#include "app/init_history.h"
#include "app/silent_reports.h"
#include "app/startup_options.h"
#include "app/unattended_run.h"
#include "app/version.h"
#include "app/window_entry.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/file_operations.h"
#include "platform/native_text.h"
#include "platform/paths.h"
#include "platform/smb_files.h"
#include "profile/profile_file.h"

#include <dlfcn.h>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace {

using namespace corvinax;

// --baseline and --silent work on the settings file and the check directories alone, shares
// included.
int runWithoutWindow(const CommandLine& line, const std::string& settingsPath, Settings& settings)
{
    SmbFiles network([&settings] { return SmbCredentials{settings.login, settings.password}; });
    if (line.silentDays) {
        std::cout << cp1251ToUtf8(
            silentReportLines(findSilentReports(settings, *line.silentDays, SystemClock(), &network)));
        return exitCode(ExitStatus::Success);
    }
    try {
        const BaselineSummary summary = writeBaseline(settings, settingsPath, &network, SystemClock());
        std::cout << summaryLine(summary) << std::endl;
        if (summary.historyFailure) {
            std::cerr << cp1251ToUtf8(*summary.historyFailure) << std::endl;
            return exitCode(ExitStatus::Failed);
        }
    } catch (const Error& error) {
        std::cerr << cp1251ToUtf8(error.what()) << std::endl;
        return exitCode(ExitStatus::SettingsNotSaved);
    }
    return exitCode(ExitStatus::Success);
}

// The command line's words in the core's code page, as the history holds its text.
HistoryRequest inCoreText(HistoryRequest request)
{
    for (std::string* text : {&request.computer, &request.mac, &request.grep})
        *text = utf8ToCp1251(*text);
    return request;
}

AcceptRequest inCoreText(AcceptRequest request)
{
    for (std::string* text : {&request.computer, &request.directory, &request.grep, &request.comment})
        *text = utf8ToCp1251(*text);
    return request;
}

// Beside the program (as in the build folder), or where the install puts it.
std::string windowModule(const std::string& programDirectory)
{
    for (const std::string place : {"/", "/../libexec/corvinax/"}) {
        const std::string candidate = nativePath(programDirectory) + place + kWindowModule;
        if (::access(candidate.c_str(), R_OK) == 0)
            return candidate;
    }
    return {};
}

int openWindow(int argc, char* argv[], const StartupOptions& options, const std::optional<std::string>& unreadable)
{
    const std::string module = windowModule(executableDirectory());
    void* handle = module.empty() ? nullptr : ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto windowMain = handle ? reinterpret_cast<WindowMain>(::dlsym(handle, kWindowMainSymbol)) : nullptr;
    if (!windowMain) {
        std::cerr << "corvinax: built without the window";
        if (!module.empty())
            std::cerr << " (" << (handle ? "no entry in " + module : std::string(::dlerror())) << ")";
        std::cerr << "; the options for scripts work without it (corvinax --help)" << std::endl;
        return exitCode(ExitStatus::Nothing);
    }
    return windowMain(argc, argv, options, unreadable);
}

}  // namespace

int main(int argc, char* argv[])
{
    using namespace corvinax;
    // The first argument is judged as the process received it, before the toolkit takes its own
    // options (-reverse, say) out of the list: what follows them must not become the first.
    const CommandLine line = parseCommandLine(argc, argv);
    if (line.help) {
        std::cout << usageText();
        return exitCode(ExitStatus::Success);
    }
    if (line.version) {
        std::cout << kApplicationTitle << " " << kVersionTag << "\n";
        return exitCode(ExitStatus::Success);
    }
    if (line.error) {
        std::cerr << *line.error << "\n\n" << usageText();
        return exitCode(ExitStatus::Usage);
    }

    if (line.historyCopy)
        return copyHistoryCommand(utf8ToCp1251(line.historyCopy->first), utf8ToCp1251(line.historyCopy->second),
                                  std::cout, std::cerr);
    if (line.initHistory)
        return initHistoryDatabase(utf8ToCp1251(*line.historyDatabase), std::cout, std::cerr);

    const std::string programDirectory = executableDirectory();
    StartupOptions options;
    options.executablePath = executablePath();
    options.defaults =
        DefaultPaths::forThisMachine(programDirectory, homeDirectory(), runtimeDirectory(), serviceStateDirectory());
    options.settingsPath = settingsFilePath(programDirectory, homeDirectory());
    if (line.settingsFile)
        options.settingsPath = fromNativeName(std::filesystem::absolute(*line.settingsFile).string());
    else
        createDirectories(options.settingsPath.substr(0, options.settingsPath.rfind('/')));
    options.jsonFile = line.jsonFile ? fromNativeName(std::filesystem::absolute(*line.jsonFile).string()) : "";
    options.failOnFindings = line.failOnFindings;
    options.notifyCommand = line.notifyCommand.value_or("");
    options.historyDatabase = utf8ToCp1251(line.historyDatabase.value_or(""));
    removeInterruptedReplacements(options.settingsPath);

    // A settings file that is there but cannot be read would run with every default: no directory,
    // or the wrong ones, and a scheduled run would seem to have had nothing to do.
    const std::optional<std::string> unreadable = settingsFileUnreadable(options.settingsPath);
    if (unreadable && (line.baseline || line.silentDays || line.warehouse || line.history || line.digestDays ||
                        line.accept)) {
        std::cerr << cp1251ToUtf8(*unreadable) << std::endl;
        return exitCode(ExitStatus::SettingsNotSaved);
    }
    Settings settings;
    settings.warehouseMode = line.warehouse;
    readSettingsFile(options.settingsPath, nullptr, settings, options.defaults);
    if (line.baseline || line.silentDays)
        return runWithoutWindow(line, options.settingsPath, settings);
    if (line.digestDays)
        return printDigest(settings.historyFile, *line.digestDays, line.digestJson, SystemClock(), std::cout, std::cerr,
                           settings.moveDays);
    if (line.accept)
        return acceptFromCommandLine(line.historyDatabase ? utf8ToCp1251(*line.historyDatabase) : settings.historyFile,
                                     inCoreText(*line.accept), SystemClock(), std::cout, std::cerr);
    if (line.history)
        return listHistory(settings.historyFile, inCoreText(*line.history), std::cout, std::cerr);
    // /S, MERVOMODE, or CloseIfAllOk=2 in the settings file.
    if (settings.warehouseMode)
        return runUnattended(options, settings, SystemClock());
    return openWindow(argc, argv, options, unreadable);
}
