/*
 * Moves values between the widgets of the settings page and the members of Settings. Each option
 * holds a pointer to a member; std::visit picks a branch by that member's type, and qobject_cast
 * then tells which widget was passed in. showOption copies the setting into the widget, while
 * bindOption connects the widget's change signal to a handler that writes the new value back. Once
 * a control is bound, a showOption that alters its value also triggers that handler.
 */
#include "window/option_controls.h"

#include "window/path_edit.h"
#include "window/text_codec.h"
#include "platform/overloaded.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include <stdexcept>

namespace corvinax {

namespace {

// Ends the visit when the widget's class does not suit the option's type; as it throws, no branch
// goes on with a null pointer.
[[noreturn]] void noSuchControl(const ConfigOption& option)
{
    throw std::logic_error("no control for the kind of option " + std::string(option.key));
}

}  // namespace

void showOption(QWidget& control, const Settings& settings, const ConfigOption& option)
{
    std::visit(Overloaded{
                   [&](bool Settings::*flag) {
                       auto* box = qobject_cast<QCheckBox*>(&control);
                       if (!box)
                           noSuchControl(option);
                       box->setChecked(settings.*flag);
                   },
                   [&](int Settings::*number) {
                       // For a combo box the stored number is the row itself: 0 selects the first
                       // entry, 2 the third and -1 none.
                       if (auto* spin = qobject_cast<QSpinBox*>(&control))
                           spin->setValue(settings.*number);
                       else if (auto* list = qobject_cast<QComboBox*>(&control))
                           list->setCurrentIndex(settings.*number);
                       else
                           noSuchControl(option);
                   },
                   [&](std::string Settings::*text) {
                       // PathEdit only contains a QLineEdit and does not derive from it, so it
                       // needs a cast of its own.
                       if (auto* path = qobject_cast<PathEdit*>(&control))
                           path->setText(fromCp1251(settings.*text));
                       else if (auto* line = qobject_cast<QLineEdit*>(&control))
                           line->setText(fromCp1251(settings.*text));
                       else
                           noSuchControl(option);
                   },
               },
               option.field);
}

void bindOption(QWidget& control, Settings& settings, const ConfigOption& option)
{
    // The handlers keep this pointer after the function has returned, so the Settings object must
    // outlive the bound control.
    Settings* target = &settings;
    std::visit(Overloaded{
                   [&](bool Settings::*flag) {
                       auto* box = qobject_cast<QCheckBox*>(&control);
                       if (!box)
                           noSuchControl(option);
                       // The box is also the context object, so the connection ends when the box
                       // is destroyed.
                       QObject::connect(box, &QCheckBox::toggled, box, [target, flag](bool on) { target->*flag = on; });
                   },
                   [&](int Settings::*number) {
                       const auto store = [target, number](int value) { target->*number = value; };
                       if (auto* spin = qobject_cast<QSpinBox*>(&control))
                           QObject::connect(spin, &QSpinBox::valueChanged, spin, store);
                       else if (auto* list = qobject_cast<QComboBox*>(&control))
                           QObject::connect(list, &QComboBox::currentIndexChanged, list, store);
                       else
                           noSuchControl(option);
                   },
                   [&](std::string Settings::*text) {
                       const auto store = [target, text](const QString& value) { target->*text = toCp1251(value); };
                       if (auto* path = qobject_cast<PathEdit*>(&control))
                           QObject::connect(path, &PathEdit::textChanged, path, store);
                       else if (auto* line = qobject_cast<QLineEdit*>(&control))
                           QObject::connect(line, &QLineEdit::textChanged, line, store);
                       else
                           noSuchControl(option);
                   },
               },
               option.field);
}

}  // namespace corvinax
