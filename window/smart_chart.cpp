/*
 * Turns the history's disk readings into charts and shows them in a dialog with a tab per disk.
 * For each disk, smartCharts groups the readings by attribute, sorts them by time, ranks the
 * attributes by the verdict on their newest reading and has one chart built for each. The charts
 * of a disk share one time range, while each value axis is scaled to its own values and rule
 * limit. A chart is held by a unique_ptr until diskPage hands it to its view.
 */
#include "window/smart_chart.h"

#include "window/text_codec.h"
#include "window/window_placement.h"
#include "check/smart_decoder.h"

#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineSeries>
#include <QPen>
#include <QScatterSeries>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace corvinax {

namespace {

// One reading of an attribute: its moment (milliseconds since the epoch) and value.
struct Point {
    qint64 moment = 0;
    long long value = 0;
};

// The text carries no zone, so it is read as local time; text in another form gives an invalid
// QDateTime.
QDateTime momentOf(const std::string& at)
{
    return QDateTime::fromString(QString::fromLatin1(at.c_str()), u"yyyy-MM-dd hh:mm:ss"_s);
}

// Everything short of critical gets the amber of a warning, None included; attributeChart draws no
// limit for None.
QColor colourOf(SmartSeverity severity)
{
    return severity == SmartSeverity::Critical ? QColor(0xd0, 0x20, 0x20) : QColor(0xd0, 0xa0, 0x00);
}

// A limit of a rule over the whole time shown.
QLineSeries* limitLine(long long limit, SmartSeverity severity, const QString& name, qint64 from, qint64 to)
{
    auto* line = new QLineSeries;
    line->setName(name);
    line->append(static_cast<qreal>(from), static_cast<qreal>(limit));
    line->append(static_cast<qreal>(to), static_cast<qreal>(limit));
    QPen pen(colourOf(severity));
    pen.setStyle(Qt::DashLine);
    pen.setWidth(2);
    line->setPen(pen);
    return line;
}

// Division cuts toward zero, so a negative value with a remainder needs one step less: for -7 in
// steps of 5 the quotient -1 becomes -2 and the result is -10. The step must be positive.
long long floorTo(long long value, long long step)
{
    const long long quotient = value / step;
    return (value % step != 0 && value < 0 ? quotient - 1 : quotient) * step;
}

// The mirror of floorTo: 7 in steps of 5 has the quotient 1, which becomes 2 and gives 10, while
// -7 is already rounded up to -5 by the division.
long long ceilTo(long long value, long long step)
{
    const long long quotient = value / step;
    return (value % step != 0 && value > 0 ? quotient + 1 : quotient) * step;
}

// What the rules say of the newest reading next to the one before it.
SmartSeverity newestVerdict(const SmartRule* rule, const std::vector<Point>& points)
{
    // The points must be in time order and not empty, since the last one is taken as the newest. A
    // single reading is judged without a previous one.
    std::optional<SmartPrevious> previous;
    if (points.size() > 1)
        previous = SmartPrevious{points[points.size() - 2].value, {}};
    return judgeReading(rule, points.back().value, previous).severity;
}

// The smaller number sorts first, so critical attributes lead, then warnings, then the rest.
int rank(SmartSeverity severity)
{
    return severity == SmartSeverity::Critical ? 0 : severity == SmartSeverity::Warning ? 1 : 2;
}

// The points must be sorted by time and hold at least one reading: the first seeds the value range
// and the last is marked as the newest. The time range comes from the caller, so that the charts
// of one disk can be compared by position.
std::unique_ptr<QChart> attributeChart(const QString& name, const std::vector<Point>& points, const SmartRule* rule,
                                       qint64 from, qint64 to)
{
    auto chart = std::make_unique<QChart>();
    chart->setTitle(name);
    chart->legend()->hide();
    chart->setMargins(QMargins(2, 2, 2, 2));
    auto* line = new QLineSeries;
    line->setName(name);
    // Two years of daily readings would be a row of dots: the points show while they are few.
    line->setPointsVisible(points.size() <= 60);
    long long lowest = points.front().value;
    long long highest = lowest;
    for (const Point& point : points) {
        line->append(static_cast<qreal>(point.moment), static_cast<qreal>(point.value));
        lowest = std::min(lowest, point.value);
        highest = std::max(highest, point.value);
    }
    // Only the newest value is written: labels at every point overprint each other within weeks.
    auto* newest = new QScatterSeries;
    newest->setName(name + u": последнее значение"_s);
    newest->setMarkerSize(7);
    newest->append(static_cast<qreal>(points.back().moment), static_cast<qreal>(points.back().value));
    newest->setPointLabelsVisible(true);
    newest->setPointLabelsFormat(u"@yPoint"_s);
    newest->setPointLabelsClipping(false);
    std::vector<QXYSeries*> all{line, newest};
    // The limit is drawn only where the rule has one, carries a severity and is not ignored. It
    // also widens the value range: with readings from 0 to 3 and a limit of 10, the dashed line
    // would otherwise lie outside the axis.
    if (rule && rule->above && rule->severity != SmartSeverity::None && !rule->ignore) {
        const QString severity = rule->severity == SmartSeverity::Critical ? u"критично"_s : u"внимание"_s;
        all.push_back(limitLine(*rule->above, rule->severity, u"%1: %2 > %3"_s.arg(severity, name).arg(*rule->above),
                                from, to));
        lowest = std::min(lowest, *rule->above);
        highest = std::max(highest, *rule->above);
    }
    const SmartScale scale = smartScale(lowest, highest);
    auto* values = new QValueAxis;
    values->setRange(static_cast<qreal>(scale.low), static_cast<qreal>(scale.high));
    // Dynamic ticks start at the anchor and repeat at the interval, so the labels fall on the
    // whole numbers that smartScale chose.
    values->setTickType(QValueAxis::TicksDynamic);
    values->setTickAnchor(static_cast<qreal>(scale.low));
    values->setTickInterval(static_cast<qreal>(scale.step));
    values->setMinorTickCount(0);
    values->setLabelFormat(u"%.0f"_s);
    auto* time = new QDateTimeAxis;
    time->setFormat(u"dd.MM.yy"_s);
    time->setTickCount(4);
    time->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(values, Qt::AlignLeft);
    // A series can be attached only to an axis of the same chart, so the axes are added first, and
    // each series is added before it is attached.
    for (QXYSeries* series : all) {
        chart->addSeries(series);
        series->attachAxis(time);
        series->attachAxis(values);
    }
    // The chart's theme gives the line its colour when it is added; the newest point takes it.
    newest->setColor(line->color());
    newest->setBorderColor(line->color());
    // The line is also the context of the connection, so the captured pointer is not used after
    // the line is gone.
    QObject::connect(line, &QLineSeries::hovered, line, [line](const QPointF& at, bool entered) {
        if (entered)
            QToolTip::showText(QCursor::pos(), smartReadingAt(*line, at.x()));
        else
            QToolTip::hideText();
    });
    return chart;
}

}  // namespace

std::string smartAttributeName(SmartDecoder& decoder, int attribute)
{
    const std::string number = std::to_string(attribute);
    // Attribute 5 is asked for as "SMART <5>". An answer that starts with "SMART [" loses its
    // first six characters and keeps the bracket; any other answer gives way to the bare "[5]".
    const std::string decoded = decoder.decode("SMART <" + number + ">");
    return decoded.starts_with("SMART [") ? decoded.substr(6) : "[" + number + "]";
}

std::vector<std::string> disksOf(const std::vector<DiskReading>& readings)
{
    std::vector<std::string> disks;
    for (const DiskReading& reading : readings) {
        // The linear search keeps the order of first appearance, which becomes the order of the
        // tabs.
        if (std::find(disks.begin(), disks.end(), reading.disk) == disks.end())
            disks.push_back(reading.disk);
    }
    return disks;
}

// About four steps of 1, 2 or 5 times a power of ten over the span, never less than 1: whole numbers
// only, and an all-zero disk reads 0 and 1, not "0,0,0,0,0,1".
SmartScale smartScale(long long lowest, long long highest)
{
    if (highest < lowest)
        std::swap(lowest, highest);
    const long long span = highest - lowest;
    long long step = 1;
    // The step grows until four of them cover the span. For a span of 64 it goes through 1, 2, 5
    // and 10 (40 is too little) and stops at 20 (80 is enough). The break leaves only the inner
    // loop; the outer condition then fails as well.
    for (long long power = 1; step * 4 < span; power *= 10) {
        for (const long long factor : {1LL, 2LL, 5LL}) {
            step = factor * power;
            if (step * 4 >= span)
                break;
        }
    }
    // Rounding outward keeps both ends inside the axis: 0 to 64 in steps of 20 becomes 0 to 80.
    SmartScale scale{floorTo(lowest, step), ceilTo(highest, step), step};
    // This happens only when all values are equal: 40 alone would give an axis from 40 to 40 with
    // no height, so it becomes 40 to 41.
    if (scale.high == scale.low)
        scale.high = scale.low + step;
    return scale;
}

QString smartReadingAt(const QXYSeries& series, qreal x)
{
    const QList<QPointF> points = series.points();
    if (points.isEmpty())
        return {};
    // Only the distance in time counts, not the height of the pointer; of two points equally near,
    // the first in the series is taken.
    const auto nearest = std::min_element(points.begin(), points.end(), [x](const QPointF& a, const QPointF& b) {
        return std::abs(a.x() - x) < std::abs(b.x() - x);
    });
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(nearest->x()));
    return u"%1 — %2"_s.arg(moment.toString(u"dd.MM.yyyy hh:mm"_s)).arg(static_cast<long long>(nearest->y()));
}

std::vector<std::unique_ptr<QChart>> smartCharts(const std::vector<DiskReading>& readings, const std::string& disk,
                                                 const SmartRules& rules,
                                                 const std::function<std::string(int)>& attributeName)
{
    std::map<int, std::vector<Point>> byAttribute;
    qint64 from = 0;
    qint64 to = 0;
    for (const DiskReading& reading : readings) {
        if (reading.disk != disk)
            continue;
        const qint64 moment = momentOf(reading.at).toMSecsSinceEpoch();
        // Zero stands for "no reading yet"; without that case the minimum would stay at the epoch
        // and squeeze the readings to the right edge.
        from = from == 0 ? moment : std::min(from, moment);
        to = std::max(to, moment);
        byAttribute[reading.attribute].push_back({moment, reading.value});
    }
    // Half a day on either side, so that the first and the newest value stand clear of the edges.
    constexpr qint64 kMargin = 12LL * 3600 * 1000;
    // The margin also gives a disk with a single reading a range one day wide instead of an empty
    // one.
    from -= kMargin;
    to += kMargin;
    std::vector<std::pair<int, int>> order;  // rank, attribute
    for (auto& [attribute, points] : byAttribute) {
        // The sort must come before the verdict, which compares the last two points. Being stable,
        // it leaves readings of the same moment in the order of the history, so the later of them
        // counts as the newest.
        std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.moment < b.moment; });
        order.emplace_back(rank(newestVerdict(rules.find(attribute), points)), attribute);
    }
    // Pairs compare by rank first and by attribute number second: (0, 197) comes before (1, 5),
    // and that before (2, 1).
    std::sort(order.begin(), order.end());
    std::vector<std::unique_ptr<QChart>> charts;
    for (const auto& ranked : order) {
        const int attribute = ranked.second;
        charts.push_back(attributeChart(fromCp1251(attributeName(attribute)), byAttribute[attribute],
                                        rules.find(attribute), from, to));
    }
    return charts;
}

namespace {

// The charts of one disk, two to a row, scrolled when they do not fit.
QWidget* diskPage(std::vector<std::unique_ptr<QChart>> charts)
{
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    int index = 0;
    for (auto& chart : charts) {
        // The view takes ownership of the chart, so the unique_ptr must let go of it here.
        auto* view = new QChartView(chart.release());
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumSize(160, 150);
        // Filled row by row: index 3 lands in row 1, column 1.
        layout->addWidget(view, index / 2, index % 2);
        ++index;
    }
    // The area takes ownership of the grid, and the tab widget later takes the returned page.
    area->setWidget(grid);
    return area;
}

}  // namespace

SmartChartDialog::SmartChartDialog(const QString& computer, const std::vector<DiskReading>& readings,
                                   const std::string& disk, const SmartRules& rules,
                                   const std::function<std::string(int)>& attributeName, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(u"smartChartDialog"_s);
    setWindowTitle(u"График S.M.A.R.T. — %1"_s.arg(computer));
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(u"smartChartTabs"_s);
    tabs->setUsesScrollButtons(true);
    // All pages are built here, and the readings are not kept: later changes to the history do not
    // reach an open dialog.
    for (const std::string& shown : disksOf(readings)) {
        const int tab = tabs->addTab(diskPage(smartCharts(readings, shown, rules, attributeName)), fromCp1251(shown));
        if (shown == disk)
            tabs->setCurrentIndex(tab);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    fitIntoScreen(*this, QSize(900, 640));
}

}  // namespace corvinax
