// The settings page: its controls, their binding to the settings object, the enabling rules and
// the directory list.

#include "window/day_spin_box.h"
#include "window/desktop_services.h"
#include "window/expected_page.h"
#include "window/filter_table_model.h"
#include "window/image_list.h"
#include "window/main_window.h"
#include "window/option_controls.h"
#include "window/path_edit.h"
#include "window/product_page.h"
#include "window/text_codec.h"
#include "findings/node_images.h"
#include "settings/config_options.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvinax {

using namespace Qt::StringLiterals;

namespace {

// Builds the settings page, ties its controls to the settings object and keeps related controls
// enabled or greyed together. The factory methods create the widgets and store them in members, so
// they have to run before the methods that load, bind or give hints to those members. One table of
// control and settings key drives both loading and binding, so the two directions cannot drift
// apart. The directory list is outside that table: its rows and the settings' checkDirs are kept
// in step by position, and edits to either are refused while a run is going on.
QCheckBox* checkBox(QWidget* parent, const QString& name, const QString& caption)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

// Returns the pointer with its own static type, so a widget can be created, named and assigned to
// a typed member in one expression without a cast.
template <typename Widget>
Widget* named(Widget* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

}  // namespace

// The page scrolls where the screen is too small for it (a 4K laptop at twice the scale), so that
// the window never needs more room than the screen has.
QWidget* MainWindow::createSettingsPage()
{
    auto* scroll = named(new QScrollArea(this), u"settingsPage"_s);
    // Lets the page grow with the viewport; otherwise it would keep its own size and leave the
    // rest of the scroll area empty. Scroll bars then appear only below the page's minimum size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    auto* layout = new QHBoxLayout(page);
    m_directoryList = named(new QListWidget(page), u"directoryList"_s);
    m_directoryList->setMinimumHeight(80);
    // The stretch factors are proportions, not pixels: of 819 pixels to share, the list gets 417
    // and the options 402, as far as the minimum sizes allow.
    layout->addWidget(m_directoryList, 417);
    layout->addWidget(createOptionsColumn(page), 402);
    scroll->setWidget(page);
    return scroll;
}

// Creates the option widgets from top to bottom, in the order in which they are added to the
// layout. No saved option is shown here: loadControls fills them in later, and the drive box stays
// empty until then.
QWidget* MainWindow::createOptionsColumn(QWidget* page)
{
    const QString home = fromCp1251(m_options.defaults.browseFolder);
    auto* column = new QWidget(page);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(createLinkBox(column));

    layout->addWidget(new QLabel(u"Проверять файлы в каталогах :"_s, column));
    m_directoryEdit = named(new PathEdit(PathEdit::Kind::Directory, m_desktop, QString(), column), u"directoryEdit"_s);
    // This field is only the input for addDirectory and has no entry in optionControls, so it
    // starts from the default browse folder and its text is not saved as an option.
    m_directoryEdit->setText(home);
    layout->addWidget(m_directoryEdit);
    auto* buttons = new QHBoxLayout;
    auto* button1 = named(new QPushButton(u"< &Добавить"_s, column), u"addDirectoryButton"_s);
    auto* button2 = named(new QPushButton(u"&Удалить >"_s, column), u"removeDirectoryButton"_s);
    m_addButton = button1;
    connect(button1, &QPushButton::clicked, this, &MainWindow::addDirectory);
    connect(button2, &QPushButton::clicked, this, &MainWindow::removeDirectory);
    // A blank field adds nothing: the button waits for a name, and Enter in the field adds it.
    const auto blank = [this] { return m_directoryEdit->text().trimmed().isEmpty(); };
    // The lambda reads the field each time it is called, so the button follows every change,
    // including one made by a program through setText.
    connect(m_directoryEdit, &PathEdit::textChanged, this, [button1, blank] { button1->setEnabled(!blank()); });
    // The text was set before the connection above existed, so the first state of the button has
    // to be worked out by hand.
    button1->setEnabled(!blank());
    // Enter reaches addDirectory even while the button is disabled, which is why that method tests
    // for a blank name itself.
    connect(m_directoryEdit->lineEdit(), &QLineEdit::returnPressed, this, &MainWindow::addDirectory);
    buttons->addWidget(button1);
    buttons->addWidget(button2);
    layout->addLayout(buttons);

    m_autoRunBox = checkBox(column, u"autoRunBox"_s, u"Автозапуск проверки при старте программы"_s);
    m_closeIfAllOkBox = checkBox(column, u"closeIfAllOkBox"_s, u"Завершать работу, если не было нарушений"_s);
    m_expandTreeBox = checkBox(column, u"expandTreeBox"_s, u"Разворачивать результаты проверки"_s);
    m_backgroundBox = checkBox(column, u"backgroundBox"_s, u"Работа в фоновом режиме"_s);
    m_noSignatureCheckBox = checkBox(column, u"noSignatureCheckBox"_s, u"Не проверять подпись файла"_s);
    m_deleteOldBox = checkBox(column, u"deleteOldBox"_s, u"Удалять файлы с последним изменением старше"_s);
    for (QCheckBox* box : {m_autoRunBox, m_closeIfAllOkBox, m_expandTreeBox, m_backgroundBox, m_noSignatureCheckBox, m_deleteOldBox})
        layout->addWidget(box);

    auto* age = new QHBoxLayout;
    m_deleteAgeBox = named(new DaySpinBox(column), u"deleteAgeBox"_s);
    m_daysLabel = named(new QLabel(u"дней"_s, column), u"daysLabel"_s);
    m_deleteSilentlyBox = checkBox(column, u"deleteSilentlyBox"_s, u"без предупреждения"_s);
    age->addWidget(m_deleteAgeBox);
    age->addWidget(m_daysLabel);
    age->addWidget(m_deleteSilentlyBox);
    age->addStretch();
    layout->addLayout(age);
    m_copyBeforeDeleteBox = checkBox(column, u"copyBeforeDeleteBox"_s, u"скопировав в :"_s);
    m_copyAsideEdit = named(new PathEdit(PathEdit::Kind::Directory, m_desktop, QString(), column), u"copyAsideEdit"_s);
    auto* copy = new QHBoxLayout;
    copy->addWidget(m_copyBeforeDeleteBox);
    copy->addWidget(m_copyAsideEdit, 1);
    layout->addLayout(copy);

    layout->addWidget(named(new QLabel(u"Записывать протокол проверки в:"_s, column), u"logFileLabel"_s));
    m_logFileEdit = named(new PathEdit(PathEdit::Kind::File, m_desktop, home, column), u"logFileEdit"_s);
    // The filter string alternates captions and patterns, separated by bars: here *.log files
    // first, then everything.
    m_logFileEdit->setFileDialog(u"Записывать протокол в..."_s, u"Протоколы работы|*.log|Все файлы (*)|*"_s,
                                 u"log"_s);
    layout->addWidget(m_logFileEdit);
    layout->addWidget(named(new QLabel(u"Расположение файла Smart :"_s, column), u"smartFileLabel"_s));
    m_smartFileEdit = named(new PathEdit(PathEdit::Kind::File, m_desktop, home, column), u"smartFileEdit"_s);
    m_smartFileEdit->setFileDialog(u"Расположение файла Smart :"_s, u"Файл Smart|Smart|Все файлы (*)|*"_s, QString());
    layout->addWidget(m_smartFileEdit);

    m_useWorkDirBox = checkBox(column, u"useWorkDirBox"_s, u"Перед обработкой копировать файлы в каталог :"_s);
    layout->addWidget(m_useWorkDirBox);
    m_workDirEdit = named(new PathEdit(PathEdit::Kind::Directory, m_desktop, home, column), u"workDirEdit"_s);
    // The hint for this field is set here, and addTooltips has no entry for it.
    m_workDirEdit->setToolTip(u"Для ускорения работы укажите ЛОКАЛЬНЫЙ каталог"_s);
    layout->addWidget(m_workDirEdit);

    auto* mapping = new QHBoxLayout;
    // Both the quotes and the backslashes are escaped: the four backslashes in the source appear
    // as two on screen.
    m_mapDriveBox = checkBox(column, u"mapDriveBox"_s, u"Пути с \"\\\\\" маппировать как диск"_s);
    m_driveBox = named(new QComboBox(column), u"driveBox"_s);
    mapping->addWidget(m_mapDriveBox);
    mapping->addWidget(m_driveBox);
    mapping->addStretch();
    layout->addLayout(mapping);

    // The account for check directories on Windows shares: here there are no drive mappings, so
    // these are what the SMB client connects with, whether or not the box above is ticked.
    m_loginLabel = named(new QLabel(u"Login"_s, column), u"loginLabel"_s);
    m_loginEdit = named(new QLineEdit(column), u"loginEdit"_s);
    m_passwordLabel = named(new QLabel(u"Password"_s, column), u"passwordLabel"_s);
    m_passwordEdit = named(new QLineEdit(column), u"passwordEdit"_s);
    // Masks a password that was loaded from the settings; passwordEdited lifts the mask at the
    // first edit by the user.
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    const QString accountHint = u"Учётная запись для каталогов \\\\СЕРВЕР\\ресурс (можно ДОМЕН\\имя);\n"
                                u"без неё - билет Kerberos, затем гостевой вход"_s;
    auto* account = new QHBoxLayout;
    // The element type is spelled out because labels and line edits are mixed, and no common type
    // could be deduced from a plain braced list.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_loginLabel, m_loginEdit, m_passwordLabel, m_passwordEdit}) {
        widget->setToolTip(accountHint);
        account->addWidget(widget);
    }
    layout->addLayout(account);
    // Takes up the spare height at the bottom, so the controls stay packed at the top of a tall
    // window.
    layout->addStretch();
    return column;
}

// Builds the framed box at the top of the options column: an image beside a text and a link to the
// product page.
QWidget* MainWindow::createLinkBox(QWidget* parent)
{
    auto* box = named(new QFrame(parent), u"linkBox"_s);
    box->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    box->setLineWidth(2);
    auto* image = named(new QLabel(box), u"linkImage"_s);
    image->setPixmap(nodeImage(kImageDirectory));
    image->setAlignment(Qt::AlignCenter);
    auto* text = named(new QLabel(u"Программа контроля за компьютерами\nв Вашей локальной сети. Подробнее -"_s, box),
                       u"linkText"_s);
    // Disabled only to draw the text greyed; the link below it is a separate label and stays
    // active.
    text->setEnabled(false);
    text->setAlignment(Qt::AlignCenter);
    m_productLink = named(new QLabel(box), u"productLink"_s);
    // The target "#" is a placeholder: the label only emits linkActivated, and openProductPage
    // asks productPage() for the address again instead of using the signal's argument.
    m_productLink->setText(u"<a href=\"#\">"_s + productPage().toString() + u"</a>"_s);
    m_productLink->setAlignment(Qt::AlignCenter);
    m_productLink->setCursor(Qt::PointingHandCursor);
    // Reached with Tab and opened with Enter, as a button would be.
    m_productLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Has to follow setTextInteractionFlags, which changes the focus policy itself.
    m_productLink->setFocusPolicy(Qt::StrongFocus);
    connect(m_productLink, &QLabel::linkActivated, this, &MainWindow::openProductPage);
    auto* texts = new QVBoxLayout;
    texts->addWidget(text);
    texts->addWidget(m_productLink);
    auto* layout = new QHBoxLayout(box);
    layout->addWidget(image);
    layout->addLayout(texts, 1);
    return box;
}

// Copies the settings into the controls. The list and the drive box are emptied first, so loading
// a second time does not double their entries.
void MainWindow::loadControls()
{
    const Settings& s = m_settings;
    m_directoryList->clear();
    // Row i of the list shows checkDirs[i]. addDirectory and removeDirectory rely on this match
    // and preserve it.
    for (const CheckDirectory& directory : s.checkDirs)
        m_directoryList->addItem(fromCp1251(directory.path));
    m_driveBox->clear();
    // Gives 26 entries, "A:" to "Z:". They have to be there before the loop below shows the
    // WorkDrive option, which needs an entry to select.
    for (char drive = 'A'; drive <= 'Z'; ++drive)
        m_driveBox->addItem(QString(QLatin1Char(drive)) + u':');
    for (const auto& [control, key] : optionControls())
        showOption(*control, s, configOption(key));
    m_filterModel->reload();
    m_expectedPage->reload();
}

// Every option of the settings page, by its key in the settings file.
std::vector<std::pair<QWidget*, std::string_view>> MainWindow::optionControls() const
{
    // The pointers are copied at the time of the call, so the controls must already exist. A new
    // option needs one line here to be both loaded and bound; its key must be one that
    // configOption knows.
    return {{m_closeIfAllOkBox, "CloseIfAllOk"},
            {m_expandTreeBox, "ExpandTree"},
            {m_backgroundBox, "LowPriority"},
            {m_useWorkDirBox, "UseWorkDir"},
            {m_mapDriveBox, "MapWorkDrive"},
            {m_noSignatureCheckBox, "NoSignatureCheck"},
            {m_driveBox, "WorkDrive"},
            {m_loginEdit, "Login"},
            {m_passwordEdit, "Password"},
            {m_autoRunBox, "AutoRun"},
            {m_workDirEdit, "WorkDir"},
            {m_logFileEdit, "LOG_FileName"},
            {m_smartFileEdit, "Smart_File"},
            {m_deleteOldBox, "DeleteOld"},
            {m_deleteAgeBox, "DeleteOldValue"},
            {m_deleteSilentlyBox, "DeleteOldSilence"},
            {m_copyBeforeDeleteBox, "DeleteOldCopy"},
            {m_copyAsideEdit, "DeleteOldCopyPath"}};
}

// The controls keep the settings object current, so that a run reads every option as it stands.
void MainWindow::bindControls()
{
    for (const auto& [control, key] : optionControls())
        bindOption(*control, m_settings, configOption(key));
    // textEdited is emitted for edits by the user but not for setText, so loading a stored
    // password leaves it masked.
    connect(m_passwordEdit, &QLineEdit::textEdited, this, &MainWindow::passwordEdited);

    // clicked is not emitted by setChecked, so ticking these boxes from code does not run the
    // slots. Code that does so has to call them itself for the enabled states to match.
    connect(m_deleteOldBox, &QCheckBox::clicked, this, &MainWindow::deleteOldToggled);
    connect(m_copyBeforeDeleteBox, &QCheckBox::clicked, this, &MainWindow::copyBeforeDeleteToggled);
    connect(m_mapDriveBox, &QCheckBox::clicked, this, &MainWindow::mapDriveToggled);
    connect(m_autoRunBox, &QCheckBox::clicked, this, &MainWindow::autoRunToggled);
}

// Greys the background as well as disabling the widget. The colour comes from the application's
// palette, not the widget's own: once disabled, the widget's Base holds the button colour, and the
// normal background could not be recovered from it.
void MainWindow::setEnabledAndColoured(QWidget* widget, bool enabled)
{
    widget->setEnabled(enabled);
    QPalette colours = widget->palette();
    colours.setColor(QPalette::Base, QApplication::palette().color(enabled ? QPalette::Base : QPalette::Button));
    widget->setPalette(colours);
}

// Switches everything that depends on the deletion box. The ticks of the dependent boxes are left
// alone, so they are back as they were when deletion is turned on again.
void MainWindow::deleteOldToggled()
{
    const bool on = m_deleteOldBox->isChecked();
    m_deleteSilentlyBox->setEnabled(on);
    m_copyBeforeDeleteBox->setEnabled(on);
    m_daysLabel->setEnabled(on);
    setEnabledAndColoured(m_deleteAgeBox, on);
    // The path field depends on both boxes, so its state is worked out again from here too.
    copyBeforeDeleteToggled();
}

// With deletion off and the copy box still ticked, the path field is disabled; it needs both
// ticks.
void MainWindow::copyBeforeDeleteToggled()
{
    setEnabledAndColoured(m_copyAsideEdit, m_deleteOldBox->isChecked() && m_copyBeforeDeleteBox->isChecked());
}

// The account edits stay usable either way: they serve every UNC check directory.
void MainWindow::mapDriveToggled()
{
    setEnabledAndColoured(m_driveBox, m_mapDriveBox->isChecked());
}

// The start button comes back at the left edge; a save button shown after a run makes room for it.
void MainWindow::autoRunToggled()
{
    m_startButton->setVisible(!m_autoRunBox->isChecked());
    placeSaveButton();
    layOutBottomPanel();
}

// From the first change on, the password is shown as typed.
void MainWindow::passwordEdited()
{
    // textEdited arrives with every keystroke, and the test leaves the later ones with nothing to
    // do.
    if (m_passwordEdit->echoMode() != QLineEdit::Normal)
        m_passwordEdit->setEchoMode(QLineEdit::Normal);
}

void MainWindow::openProductPage()
{
    m_desktop.openUrl(productPage());
}

// The directory list stays as it is while a run walks it. A blank name is no directory: an empty
// entry would end the list when the settings file is read again.
void MainWindow::addDirectory()
{
    if (m_runner.running() || m_directoryEdit->text().trimmed().isEmpty())
        return;
    // The settings and the list both grow at the end, which keeps row and index equal. Duplicates
    // are not refused: adding the same name twice gives two entries.
    m_settings.checkDirs.push_back(CheckDirectory{toCp1251(m_directoryEdit->text())});
    m_directoryList->addItem(m_directoryEdit->text());
}

// Sets the hints on controls of both columns, so it has to run after the page has been created.
void MainWindow::addTooltips()
{
    const std::pair<QWidget*, QString> hints[] = {
        {m_directoryList, u"Каталоги, в которые агенты пишут отчёты компьютеров; проверяются по порядку"_s},
        {m_directoryEdit, u"Каталог для добавления в перечень: локальный или \\\\СЕРВЕР\\ресурс\\папка"_s},
        {m_autoRunBox, u"Начинать проверку сразу после запуска программы"_s},
        {m_closeIfAllOkBox, u"Закрывать программу после проверки, которая не нашла изменений"_s},
        {m_expandTreeBox, u"Показывать узлы найденных компьютеров раскрытыми"_s},
        {m_backgroundBox, u"Проверять с пониженным приоритетом, свернув окно"_s},
        {m_noSignatureCheckBox, u"Не сообщать об отчётах без подписи или с неверной подписью"_s},
        {m_deleteOldBox, u"Удалять отчёты, которые агенты давно не обновляли"_s},
        {m_deleteAgeBox, u"Возраст отчёта в днях, после которого он удаляется"_s},
        {m_deleteSilentlyBox, u"Удалять без вопроса о каждом отчёте"_s},
        {m_copyBeforeDeleteBox, u"Перед удалением сохранять копию отчёта в этом каталоге"_s},
        {m_copyAsideEdit, u"Каталог для копий удаляемых отчётов"_s},
        {m_logFileEdit, u"Файл протокола: каждая проверка с находками дописывается в его конец"_s},
        {m_smartFileEdit, u"Словарь атрибутов S.M.A.R.T. для расшифровки сообщений о дисках"_s},
        {m_useWorkDirBox, u"Читать отчёты через копии в этом каталоге"_s},
        {m_mapDriveBox, u"Подключать каталоги \\\\СЕРВЕР\\ресурс как диск перед проверкой"_s},
        {m_driveBox, u"Буква диска для подключения"_s},
        {m_productLink, u"Описание программы"_s},
    };
    for (const auto& [widget, hint] : hints) {
        // A hint that a widget already carries takes precedence over the one in this table.
        if (widget->toolTip().isEmpty())
            widget->setToolTip(hint);
    }
}

// Removes the selected directory from the list and the settings together. It is refused during a
// run, because erasing would shift the entries the run is walking.
void MainWindow::removeDirectory()
{
    if (m_runner.running())
        return;
    const int row = m_directoryList->currentRow();
    // currentRow is -1 when there is no current item. A current item alone is not enough: a row
    // can be current without being selected, and the user would not see what is about to go.
    if (row < 0 || !m_directoryList->currentItem() || !m_directoryList->currentItem()->isSelected())
        return;
    // takeItem hands the item over to the caller, so it must be deleted here. It may also change
    // the current row, which is why the row saved above is used for the erase: removing row 1 of
    // three drops checkDirs[1], and the old row 2 becomes 1 in both.
    delete m_directoryList->takeItem(row);
    m_settings.checkDirs.erase(m_settings.checkDirs.begin() + row);
}

}  // namespace corvinax
