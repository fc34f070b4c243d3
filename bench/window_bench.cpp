// corvinax-window-bench [--rollouts R] [N ...]: the window with a first run of N changed computers (30000 when none
// is given), on the offscreen platform, with «Разворачивать результаты проверки» ticked and not:
// how long the run takes until its tree is shown (expanded and laid out), and the longest time the
// window went without handling its events meanwhile.
// corvinax-window-bench --search [N]: after a run of N computers known from the run before, in 1,000
// rollouts, the time each key typed into the search field takes until the tree is shown again.

#include "window/desktop_services.h"
#include "window/main_window.h"
#include "platform/clock.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace corvinax;
using namespace Qt::StringLiterals;

namespace {

class NoDesktop final : public DesktopServices {
public:
    QString chooseDirectory(QWidget*, const QString&, const QString&) override { return {}; }
    QString chooseOpenFile(QWidget*, const QString&, const QString&, const QString&, const QString&) override { return {}; }
    QString chooseSaveFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    void openUrl(const QUrl&) override {}
};

// rollouts > 0: the printer differs by computer, one of that many models, so that the fleet view
// groups that many rollouts.
std::string network(const test::TempDir& dir, int computers, bool expand, int rollouts)
{
    const std::string cfg = dir.file(rollouts > 0 ? "cfg-rollouts" : "cfg");
    std::filesystem::create_directories(cfg);
    for (int i = 0; i < computers; ++i) {
        const std::string path = cfg + "/PC-" + std::to_string(i) + ".ini";
        if (std::filesystem::exists(path))
            continue;
        const std::string printer = rollouts > 0 ? " : Model " + std::to_string(i % rollouts) : std::string();
        test::writeFile(path, "[Info]\r\nComputer_Name=PC-" + std::to_string(i) +
                                  "\r\n[Config_changes]\r\n07.12.2026 08:00:00=ADDED Modem\r\n"
                                  "07.12.2026 08:00:00=ADDED Printer" + printer + "\r\n");
    }
    const std::string settings =
        dir.file(std::string(expand ? "expand" : "plain") + (rollouts > 0 ? "-rollouts.ini" : ".ini"));
    test::writeFile(settings, std::string("[Config]\r\nAutoRun=0\r\nExpandTree=") + (expand ? "1" : "0") +
                                  "\r\nLOG_FileName=\r\n[CheckDirs]\r\nPath_0=" + cfg + "\r\n");
    return settings;
}

// print false: a run that only reads the files once, unmeasured.
void measure(const test::TempDir& dir, int computers, bool expand, int rollouts = 0, bool print = true)
{
    const std::string settings = network(dir, computers, expand, rollouts);
    test::ScriptedDialogs dialogs;
    NoDesktop desktop;
    SystemClock clock;
    StartupOptions options{settings, "/opt/corvinax/corvinax", DefaultPaths::forThisMachine("/opt/corvinax", dir.path()),
                           {}, FailOnFindings::Never, {}};
    MainWindow window(options, dialogs, desktop, clock);
    window.show();
    QApplication::processEvents();

    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    ticks.start(5);
    sinceTick.start();
    QElapsedTimer run;
    run.start();
    window.startCheck();
    window.findChild<QTreeView*>()->viewport()->repaint();  // laid out and drawn
    QApplication::processEvents();
    const qint64 shown = run.elapsed();
    ticks.stop();
    if (!print)
        return;
    std::printf("  %6d computers, %4d rollouts, %-9s run until shown %6.3f s, longest time without events %5.3f s\n",
                computers, rollouts, expand ? "expanded" : "collapsed", static_cast<double>(shown) / 1000.0,
                static_cast<double>(longestGap) / 1000.0);
}

// The keys an administrator types: narrowing a name, taking a key back, clearing, a word of the
// lines, a whole name.
void measureSearch(int computers, bool expand)
{
    test::TempDir dir;
    const std::string cfg = dir.file("cfg");
    std::filesystem::create_directories(cfg);
    const auto writeReports = [&](bool printers) {
        for (int i = 0; i < computers; ++i) {
            const std::string name = "PC-" + std::to_string(i);
            std::string text = "[Info]\r\nComputer_Name=" + name + "\r\nParam_1=user" + std::to_string(i) +
                               "\r\nMAC_Addr=00-1A-2B-" + std::to_string(10 + i % 90) + "-" +
                               std::to_string(10 + i / 90 % 90) + "-" + std::to_string(10 + i / 8100) +
                               "\r\n[Config_changes]\r\n06.12.2026 08:00:00=ADDED Modem\r\n";
            if (printers) {
                text += "07.12.2026 08:00:00=ADDED Printer : Model " + std::to_string(i % 1000) + "\r\n";
                if (i % 100 == 0)
                    text += "07.12.2026 08:00:00=Disk 0 SMART <194> : " + std::to_string(30 + i % 20) + "\r\n";
            }
            test::writeFile(cfg + "/" + name + ".ini", text);
        }
    };
    writeReports(false);
    const std::string settings = dir.file("corvinax.ini");
    test::writeFile(settings, std::string("[Config]\r\nAutoRun=0\r\nExpandTree=") + (expand ? "1" : "0") +
                                  "\r\nLOG_FileName=\r\nHistoryFile=\r\n[CheckDirs]\r\nPath_0=" + cfg + "\r\n");
    test::ScriptedDialogs dialogs;
    NoDesktop desktop;
    SystemClock clock;
    StartupOptions options{settings, "/opt/corvinax/corvinax", DefaultPaths::forThisMachine("/opt/corvinax", dir.path()),
                           {}, FailOnFindings::Never, {}};
    {
        MainWindow seen(options, dialogs, desktop, clock);
        seen.startCheck();
        seen.saveAndExit();
    }
    writeReports(true);
    MainWindow window(options, dialogs, desktop, clock);
    window.show();
    window.startCheck();
    auto* view = window.findChild<QTreeView*>(u"resultView"_s);
    auto* field = window.findChild<QLineEdit*>(u"searchField"_s);
    view->viewport()->repaint();
    QApplication::processEvents();
    // Nobody types within a second of the tree appearing: the search prepares itself meanwhile.
    QEventLoop pause;
    QTimer::singleShot(1000, &pause, &QEventLoop::quit);
    pause.exec();
    const char* keys[] = {"P", "PC", "PC-", "PC-2", "PC-29", "PC-2", "PC-", "", "S", "SM", "SMA", "SMAR", "SMART",
                          "", "user1234", "", "001a2b", "", "Model 7", ""};
    qint64 longest = 0;
    std::printf("  %6d computers, %s:", computers, expand ? "expanded " : "collapsed");
    for (const char* key : keys) {
        QElapsedTimer timer;
        timer.start();
        field->setText(QString::fromLatin1(key));
        view->viewport()->repaint();
        QApplication::processEvents();
        const qint64 took = timer.elapsed();
        longest = std::max(longest, took);
        std::printf(" «%s» %lld", key, static_cast<long long>(took));
    }
    std::printf(" ms; longest %lld ms\n", static_cast<long long>(longest));
}

}  // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // corvinax-window-bench --rollouts R N ...: beside, the same computers in R rollouts.
    if (argc >= 2 && std::string(argv[1]) == "--search") {
        const int computers = argc >= 3 ? std::stoi(argv[2]) : 30000;
        measureSearch(computers, false);
        measureSearch(computers, true);
        return 0;
    }
    int rollouts = 0;
    int first = 1;
    if (argc >= 3 && std::string(argv[1]) == "--rollouts") {
        rollouts = std::stoi(argv[2]);
        first = 3;
    }
    std::vector<int> sizes;
    for (int i = first; i < argc; ++i)
        sizes.push_back(std::stoi(argv[i]));
    if (sizes.empty())
        sizes.push_back(30000);
    // The first read of a file just written costs the file system its access time and more (some
    // 0.3 to 1 s over 30,000 files here), whichever view the run ends in: each network is read once
    // before the runs that are measured.
    for (const int computers : sizes) {
        test::TempDir dir;
        measure(dir, computers, false, 0, false);
        measure(dir, computers, false);
        measure(dir, computers, true);
        if (rollouts > 0) {
            measure(dir, computers, false, rollouts, false);
            measure(dir, computers, false, rollouts);
            measure(dir, computers, true, rollouts);
        }
    }
    return 0;
}
