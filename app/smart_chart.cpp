/*
 * Draws the S.M.A.R.T. readings of disks as charts, one tab for each disk. SmartChartDialog takes
 * the disks from disksOf and calls smartChart for each, which groups the readings by attribute,
 * adds the limits of the rules and fits both axes to what it found. Objects made with plain new
 * pass to Qt owners along the way: series and axes to the chart, the chart to its view, the view
 * to the tabs.
 */
#include "app/smart_chart.h"

#include "app/text_codec.h"
#include "check/smart_decoder.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDialogButtonBox>
#include <QLineSeries>
#include <QPen>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace corvinax {

namespace {

// Without a zone in the text, the moment is taken as local time.
QDateTime momentOf(const std::string& at)
{
    return QDateTime::fromString(QString::fromLatin1(at.c_str()), u"yyyy-MM-dd hh:mm:ss"_s);
}

// A limit of a rule over the whole time shown.
QLineSeries* limitLine(long long limit, SmartSeverity severity, const QString& name, qint64 from, qint64 to)
{
    // Two points at the same height make a level line from the first to the last reading. The
    // series has no owner until smartChart adds it to the chart.
    auto* line = new QLineSeries;
    line->setName(name);
    line->append(static_cast<qreal>(from), static_cast<qreal>(limit));
    line->append(static_cast<qreal>(to), static_cast<qreal>(limit));
    QPen pen(severity == SmartSeverity::Critical ? QColor(0xd0, 0x20, 0x20) : QColor(0xd0, 0xa0, 0x00));
    pen.setStyle(Qt::DashLine);
    pen.setWidth(2);
    line->setPen(pen);
    return line;
}

}  // namespace

// Asks the decoder about a made-up line such as "SMART <5>". An answer "SMART [5] Reallocated
// Sectors Count" loses its first 6 characters, "SMART "; an answer of another form means there is
// no name, and "[5]" is returned.
std::string smartAttributeName(SmartDecoder& decoder, int attribute)
{
    const std::string number = std::to_string(attribute);
    const std::string decoded = decoder.decode("SMART <" + number + ">");
    return decoded.starts_with("SMART [") ? decoded.substr(6) : "[" + number + "]";
}

std::vector<std::string> disksOf(const std::vector<DiskReading>& readings)
{
    std::vector<std::string> disks;
    for (const DiskReading& reading : readings) {
        if (std::find(disks.begin(), disks.end(), reading.disk) == disks.end())
            disks.push_back(reading.disk);
    }
    return disks;
}

// Works in two passes: the first gathers the points and the extent in time and value, the second
// adds the limits, which need the full time span. Points are joined in the order of the readings,
// as nothing is sorted here.
std::unique_ptr<QChart> smartChart(const std::vector<DiskReading>& readings, const std::string& disk,
                                   const SmartRules& rules, const std::function<std::string(int)>& attributeName)
{
    auto chart = std::make_unique<QChart>();
    chart->setTitle(fromCp1251(disk));
    std::map<int, QLineSeries*> byAttribute;
    qint64 from = 0;
    qint64 to = 0;
    long long highest = 0;
    for (const DiskReading& reading : readings) {
        if (reading.disk != disk)
            continue;
        // A reference into the map: a new attribute starts as a null pointer, and the series
        // created below is stored through it.
        QLineSeries*& series = byAttribute[reading.attribute];
        if (!series) {
            series = new QLineSeries;
            series->setName(fromCp1251(attributeName(reading.attribute)));
            // The values stand beside their points: nobody has to point at them.
            series->setPointsVisible(true);
            series->setPointLabelsVisible(true);
            series->setPointLabelsFormat(u"@yPoint"_s);
        }
        const qint64 moment = momentOf(reading.at).toMSecsSinceEpoch();
        // 0 stands for "no reading yet"; without this case the minimum would stay at 0.
        from = from == 0 ? moment : std::min(from, moment);
        to = std::max(to, moment);
        highest = std::max<long long>(highest, reading.value);
        series->append(static_cast<qreal>(moment), static_cast<qreal>(reading.value));
    }
    std::vector<QLineSeries*> all;
    for (const auto& [attribute, series] : byAttribute) {
        all.push_back(series);
        const SmartRule* rule = rules.find(attribute);
        if (rule && rule->above && rule->severity != SmartSeverity::None) {
            const QString severity = rule->severity == SmartSeverity::Critical ? u"критично"_s : u"внимание"_s;
            all.push_back(limitLine(*rule->above, rule->severity,
                                    u"%1: %2 > %3"_s.arg(severity, series->name()).arg(*rule->above), from, to));
            // The limit counts towards the height of the axis, so its dashed line is visible even
            // when all the values lie far below it.
            highest = std::max(highest, *rule->above);
        }
    }
    auto* time = new QDateTimeAxis;
    time->setFormat(u"dd.MM.yyyy"_s);
    time->setTitleText(u"Дата показания"_s);
    auto* values = new QValueAxis;
    // Leaves a tenth and one unit above the highest value: 50 gives 56 before the rounding to nice
    // numbers. The added 1 keeps the range from being empty when every value is 0.
    values->setRange(0, static_cast<qreal>(highest) * 1.1 + 1);
    values->applyNiceNumbers();
    values->setLabelFormat(u"%d"_s);
    values->setTitleText(u"Значение"_s);
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(values, Qt::AlignLeft);
    // The chart must hold both the axes and the series before a series can be attached to an axis.
    for (QLineSeries* series : all) {
        chart->addSeries(series);
        series->attachAxis(time);
        series->attachAxis(values);
    }
    // Half a day on either side, so that the first and the last value stand clear of the edges.
    constexpr qint64 kMargin = 12LL * 3600 * 1000;
    // With no reading for the disk there is no span to set. With a single reading the margins make
    // the range one day wide instead of zero.
    if (from != 0)
        time->setRange(QDateTime::fromMSecsSinceEpoch(from - kMargin), QDateTime::fromMSecsSinceEpoch(to + kMargin));
    return chart;
}

SmartChartDialog::SmartChartDialog(const QString& computer, const std::vector<DiskReading>& readings,
                                   const std::string& disk, const SmartRules& rules,
                                   const std::function<std::string(int)>& attributeName, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(u"smartChartDialog"_s);
    setWindowTitle(u"График S.M.A.R.T. — %1"_s.arg(computer));
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(u"smartChartTabs"_s);
    for (const std::string& shown : disksOf(readings)) {
        // The view takes ownership of the chart, hence release().
        auto* view = new QChartView(smartChart(readings, shown, rules, attributeName).release());
        view->setRenderHint(QPainter::Antialiasing);
        const int tab = tabs->addTab(view, fromCp1251(shown));
        // When disk is not among the readings, the first tab stays in front.
        if (shown == disk)
            tabs->setCurrentIndex(tab);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so pressing it emits rejected() and ends the dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    resize(900, 560);
}

}  // namespace corvinax
