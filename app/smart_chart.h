#pragma once

// The S.M.A.R.T. readings of a computer's disks over time, from the history: a chart per disk with a
// line per attribute, each point's value written beside it, and the limits of the rules drawn as
// dashed lines in the colour of their severity.

#include "check/smart_rules.h"
#include "history/history_store.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QChart;

namespace corvinax {

class SmartDecoder;

// "[5] Reallocated Sectors Count", as the dictionary names the attribute; "[5]" without a name.
std::string smartAttributeName(SmartDecoder& decoder, int attribute);

// attributeName gives the dictionary's name of an attribute ("[5] Reallocated Sectors Count").
std::unique_ptr<QChart> smartChart(const std::vector<DiskReading>& readings, const std::string& disk,
                                   const SmartRules& rules, const std::function<std::string(int)>& attributeName);

// The disks of the readings, in the order they first appear.
std::vector<std::string> disksOf(const std::vector<DiskReading>& readings);

// A tab per disk; the tab of `disk` first shown when it is one of them.
class SmartChartDialog : public QDialog {
    Q_OBJECT

public:
    SmartChartDialog(const QString& computer, const std::vector<DiskReading>& readings, const std::string& disk,
                     const SmartRules& rules, const std::function<std::string(int)>& attributeName,
                     QWidget* parent = nullptr);
};

}  // namespace corvinax
