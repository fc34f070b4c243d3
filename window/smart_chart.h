#pragma once

// The S.M.A.R.T. readings of a computer's disks over time, from the history: a tab per disk, and in
// it one small chart per attribute, each scaled to its own values and the limit of its rule, so that
// 0 -> 64 reallocated sectors fills its chart beside 21,000 power-on hours. The attributes whose
// newest reading a rule judges come first. Only the newest value is written beside its point; the
// others are told on hover.

#include "check/smart_rules.h"
#include "history/history_store.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QChart;
class QXYSeries;

namespace corvinax {

class SmartDecoder;

// "[5] Reallocated Sectors Count", as the dictionary names the attribute; "[5]" without a name.
std::string smartAttributeName(SmartDecoder& decoder, int attribute);

// The value axis of one attribute: whole numbers from `low` to `high` in steps of `step`, the span
// holding every value and the limit.
struct SmartScale {
    long long low = 0;
    long long high = 1;
    long long step = 1;
};
SmartScale smartScale(long long lowest, long long highest);

// One chart per attribute of the disk (attributeName gives the dictionary's name, "[5] Reallocated
// Sectors Count"), those whose newest reading the rules judge first, then by attribute.
std::vector<std::unique_ptr<QChart>> smartCharts(const std::vector<DiskReading>& readings, const std::string& disk,
                                                 const SmartRules& rules,
                                                 const std::function<std::string(int)>& attributeName);

// What hovering at x tells: the reading nearest to it ("03.12.2026 09:00 — 40").
QString smartReadingAt(const QXYSeries& series, qreal x);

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
