#pragma once

// The controls of the settings page and the options they show: a check box shows a flag, a spin
// box a number, a combo box a number as its current index, a line or path edit a text.

#include "settings/config_options.h"

class QWidget;

namespace corvinax {

struct Settings;

// Shows the option's value in its control.
void showOption(QWidget& control, const Settings& settings, const ConfigOption& option);
// From now on every change of the control reaches the option, so that a run reads it as it stands.
void bindOption(QWidget& control, Settings& settings, const ConfigOption& option);

}  // namespace corvinax
