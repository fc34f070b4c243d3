// The window's side of the program, loaded by the entry only when a window is wanted.

#include "window/desktop_services.h"
#include "window/main_window.h"
#include "window/qt_dialogs.h"
#include "window/single_window.h"
#include "window/translation.h"
#include "app/version.h"
#include "app/window_entry.h"
#include "platform/clock.h"
#include "settings/settings.h"

#include <QApplication>

using namespace corvinax;

// C linkage and default visibility keep the name plain and findable for the entry that loads this
// side. The objects live on this stack until the event loop ends, and the window goes before the
// dialogs, desktop and clock it was given.
extern "C" __attribute__((visibility("default"))) int corvinaxWindowMain(int argc, char* argv[],
                                                                         const StartupOptions& options,
                                                                         const std::optional<std::string>& unreadableSettings)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    installRussianTranslation();

    SystemClock clock;
    QtDialogs dialogs;
    QtDesktopServices desktop;
    // Told before the main window exists, so this message has no parent.
    if (unreadableSettings)
        dialogs.showMessage(*unreadableSettings);
    MainWindow window(options, dialogs, desktop, clock);
    dialogs.setParent(&window);
    SingleWindow single(options.settingsPath);
    // The window is built but not yet shown, so a second start ends here without its window
    // appearing.
    if (single.anotherWindow()) {
        if (!single.bringFirstToFront())
            dialogs.showMessage(alreadyRunningText(options.settingsPath));
        return 0;
    }
    single.serve(window);
    window.show();
    return QApplication::exec();
}
