#pragma once

#include <QUrl>

namespace corvinax {

// The web page of the program: its own documentation, shipped beside it.
QUrl productPage();

}  // namespace corvinax
