/*
 * Exports a hand-built result tree into a warehouse DBF table and checks the rows, the header
 * bytes, the log and the messages. A test creates the table, adds computers and their change lines
 * to the tree, runs the export and reads the table back with a separate reader. Rows marked
 * CORVINAX are read, cleaned by date, merged with the tree's lines, sorted and written after the
 * rows of other programs, which stay as they were. The last tests check the date filter and the
 * sort order directly, without a table.
 */
#include "check_run_fixture.h"
#include "output/warehouse_export.h"
#include "platform/error.h"
#include "support/dbf_files.h"


namespace corvinax {
namespace {

using test::DbfRow;
using test::readFile;
using test::TempDir;

constexpr const char* kMac = "00-0C-29-3A-5B-7C";

// The table must exist before an export, so each test creates it first, except the one about a
// missing table. The clock stands still unless a test moves it, which makes the times in the log
// exact.
class Export : public ::testing::Test {
protected:
    Export()
    {
        settings.warehouseMode = true;
        settings.warehouseTable = dir.file("other.dbf");
        settings.maxLines = 16;
        // With the clock at 7 December 2026, 100 days back gives 29 August 2026, the limit day
        // that the log and the date tests name.
        settings.maxDate = 100;
        settings.logFileName = dir.file("corvinax.log");
        clock.set({2026, 12, 7, 9, 0, 10});
    }

    // Adds a computer under one shared directory node, created at the first call, so the tree has
    // the shape a run gives it: directory, computer, line. An empty mac stands for a computer
    // whose address is unknown.
    ResultNode& computer(const std::string& mac, const std::string& text = "Компьютер :PC-07, Пользователь :ivanov")
    {
        if (!directory)
            directory = &tree.addTopLevel("/data/cfg");
        ResultNode& node = tree.addChild(*directory, text);
        setMacAddr(node, mac);
        return node;
    }

    // The text is "date time=change", as in a report. A mark such as ">>>" is kept apart from the
    // text, and the export puts it before the change with a space.
    void line(ResultNode& parent, const std::string& text, const std::string& mark = "")
    {
        ResultNode& node = tree.addChild(parent, text);
        if (!mark.empty())
            setMark(node, mark);
    }

    bool exportNow() { return exportResult() == ExportResult::Written; }
    ExportResult exportResult()
    {
        // A new exporter is made for each call, so a second export in one test knows the first
        // only through the table on disk. The null pointer means that no network share client is
        // given.
        return WarehouseExport(settings, tree, view, clock, nullptr, {"Caption", "/exe"}).exportToWarehouse();
    }

    // Gives the log's lines from the end of its header up to the next blank line or the end of the
    // log, without their line breaks. A last line with no line break would be left out.
    std::vector<std::string> progressLines() const
    {
        std::vector<std::string> lines;
        const std::string log = readFile(settings.logFileName);
        // The header ends with a blank line, so the text begins four bytes after the start of that
        // double line break.
        std::size_t start = log.find("\r\n\r\n") + 4;  // after the header
        for (std::size_t end; (end = log.find("\r\n", start)) != std::string::npos && end != start; start = end + 2)
            lines.push_back(log.substr(start, end - start));
        return lines;
    }

    TempDir dir;
    Settings settings;
    ResultTree tree;
    ResultNode* directory = nullptr;
    test::FakeRunEvents view;
    test::FakeClock clock;
};

TEST_F(Export, WorkedExample)
{
    // Two of the three rows are CORVINAX rows. The one of 15 June is older than the limit of 29
    // August and is dropped, the one of 5 December stays. The STOCK row is not counted, and its
    // "any" in place of a date does no harm.
    test::createWarehouseTable(settings.warehouseTable, {{kMac, "05.12.2026 09:10:00", "CORVINAX", "ADDED Modem"},
                                                         {"00-0C-29-11-22-33", "15.06.2026 12:00:00", "CORVINAX",
                                                          "REMOVED Printer"},
                                                         {"0001", "any", "STOCK", "any"}});
    ResultNode& pc = computer(kMac);
    line(pc, "06.12.2026 18:20:11=ADDED Printer", ">>>");
    line(pc, "06.12.2026 18:25:40=REMOVED Modem");
    // Moves the clock one second on while the export works, so the closing log line must show
    // 09:00:11. A time taken once at the start would fail here.
    view.onPump = [this] { clock.set({2026, 12, 7, 9, 0, 11}); };

    EXPECT_TRUE(exportNow());

    const test::DbfContents table = test::readWithDbfread(settings.warehouseTable);
    EXPECT_EQ(table.rows, (std::vector<std::string>{
                              "0001|any|STOCK|any",
                              std::string(kMac) + "|05.12.2026 09:10:00|CORVINAX|ADDED Modem",
                              std::string(kMac) + "|06.12.2026 18:20:11|CORVINAX|>>> ADDED Printer",
                              std::string(kMac) + "|06.12.2026 18:25:40|CORVINAX|REMOVED Modem",
                          }));
    EXPECT_TRUE(table.deleted.empty());  // the new table holds live rows only
    // The counts follow the CORVINAX rows: 2 read, 1 left after the cleaning, and 1 + 2 new lines
    // = 3 written. The table holds 4 rows with the STOCK one.
    EXPECT_EQ(progressLines(), (std::vector<std::string>{
                                   "07.12.2026 09:00:10 начало записи в базы Mervo.exe",
                                   "- Считано из " + settings.warehouseTable + " строк : 2",
                                   "- После чистки (от 2026.08.29) осталось строк : 1",
                                   "- Записано в " + settings.warehouseTable + " строк : 3",
                                   "07.12.2026 09:00:11 работа закончена",
                               }));
    EXPECT_EQ(view.stages, (std::vector<std::string>{"Read..", "Scan..", "Sort..", "Write.."}));
}

// Others read the table: a S.M.A.R.T. line goes in as the report gave it, without its trend.
TEST_F(Export, ASmartLineGoesInWithoutItsTrend)
{
    test::createWarehouseTable(settings.warehouseTable, {});
    ResultNode& pc = computer(kMac);
    const std::string trend = " (было 8 на 01.12.2026, +4)";
    const std::string reported = "06.12.2026 18:30:00=Disk 0 SMART [5] Reallocated Sectors Count : 12";
    ResultNode& reading = tree.addChild(pc, reported + trend);
    // Sets no visible mark but gives the node its data, which the next lines need in order to
    // attach the note.
    setMark(reading, "");
    reading.data->smart = std::make_unique<SmartNote>();
    // The export finds what to cut by this text, so it must match the end of the line exactly.
    reading.data->smart->trend = trend;

    EXPECT_TRUE(exportNow());
    EXPECT_EQ(test::readWithDbfread(settings.warehouseTable).rows,
              (std::vector<std::string>{std::string(kMac) + "|06.12.2026 18:30:00|CORVINAX|" +
                                        reported.substr(reported.find('=') + 1)}));
}

TEST_F(Export, KeepsEveryHeaderByteButTheCountAndTheDate)
{
    test::createWarehouseTable(settings.warehouseTable, {{kMac, "05.12.2026 09:10:00", "CORVINAX", "ADDED Modem"}});
    std::string before = readFile(settings.warehouseTable);
    before[29] = '\x65';  // a code page mark that no one but its writer knows
    test::writeFile(settings.warehouseTable, before);
    line(computer(kMac), "06.12.2026 18:20:11=ADDED Printer");

    ASSERT_TRUE(exportNow());

    const std::string after = readFile(settings.warehouseTable);
    // Bytes 8 and 9 of a DBF file hold the header's length, low byte first. The casts keep a byte
    // above 127 from turning negative before the two are joined.
    const std::size_t headerSize = static_cast<unsigned char>(before[8]) | static_cast<unsigned char>(before[9]) << 8;
    ASSERT_GE(after.size(), headerSize);
    EXPECT_EQ(after[0], before[0]);
    // The date is stored as three bytes: the year less 1900 (126 is 7E), the month (12 is 0C) and
    // the day.
    EXPECT_EQ(after.substr(1, 3), std::string("\x7E\x0C\x07"));  // 2026-12-07
    // The row count takes four bytes, low byte first: one row kept and one added make 2. The
    // length is given because the string contains zero bytes.
    EXPECT_EQ(after.substr(4, 4), std::string("\x02\x00\x00\x00", 4));
    // Compares the rest of the header, the field descriptions and the changed byte 29 included.
    EXPECT_EQ(after.substr(8, headerSize - 8), before.substr(8, headerSize - 8));
}

TEST_F(Export, RowsOfOtherWritersAreNeverTouched)
{
    // The program name is matched with its letter case, so "corvinax" is another writer. The STOCK
    // row is far older than the limit day, yet the cleaning passes it by.
    test::createWarehouseTable(settings.warehouseTable, {{"1", "01.12.2026 10:00:00", "corvinax", "lower case"},
                                                         {"2", "01.01.2000 10:00:00", "STOCK", "old"}});
    ASSERT_TRUE(exportNow());
    const auto table = test::readWithDbfread(settings.warehouseTable);
    EXPECT_EQ(table.rows, (std::vector<std::string>{"1|01.12.2026 10:00:00|corvinax|lower case",
                                                    "2|01.01.2000 10:00:00|STOCK|old"}));
    EXPECT_TRUE(table.deleted.empty());
    // Zero rows read confirms that neither row was taken for the export's own.
    EXPECT_EQ(progressLines()[1], "- Считано из " + settings.warehouseTable + " строк : 0");
}

// Takes the table and tree from Export and adds a parameter, the line limit, to each test.
class MaxLines : public Export, public ::testing::WithParamInterface<int> {};

TEST_P(MaxLines, LimitTheRowsOfOneComputer)
{
    settings.maxLines = GetParam();
    test::createWarehouseTable(settings.warehouseTable, {});
    ResultNode& pc = computer(kMac);
    // Twenty lines one second apart, from 08:00:00 to 08:00:19, so the last row's time tells which
    // lines were kept.
    for (int i = 0; i < 20; ++i)
        line(pc, "07.12.2026 08:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "=ADDED item");
    ASSERT_TRUE(exportNow());
    const auto table = test::readWithDbfread(settings.warehouseTable);
    // A limit of 16 keeps the first sixteen in sorted order, ending at second 15. A limit of 0
    // means no limit, and all twenty are there.
    ASSERT_EQ(table.rows.size(), GetParam() == 0 ? 20u : 16u);
    EXPECT_EQ(table.rows.back(), std::string(kMac) + "|07.12.2026 08:00:" + (GetParam() == 0 ? "19" : "15") +
                                     "|CORVINAX|ADDED item");
    // The log gives 20 under both limits: its count includes the lines that the limit keeps out of
    // the table.
    EXPECT_EQ(progressLines()[3], "- Записано в " + settings.warehouseTable + " строк : 20");
}

INSTANTIATE_TEST_SUITE_P(Limits, MaxLines, ::testing::Values(16, 0));

// Lines with no address cannot be told apart by computer, so a limit of 1 must not make them share
// one place. All three are written with an empty first field.
TEST_F(Export, ComputersWithoutAMacAddressAreNeverLimited)
{
    settings.maxLines = 1;
    test::createWarehouseTable(settings.warehouseTable, {});
    ResultNode& pc = computer("");
    for (const char* text : {"07.12.2026 08:00:00=a", "07.12.2026 08:00:01=b", "07.12.2026 08:00:02=c"})
        line(pc, text);
    ASSERT_TRUE(exportNow());
    EXPECT_EQ(test::readWithDbfread(settings.warehouseTable).rows,
              (std::vector<std::string>{"|07.12.2026 08:00:00|CORVINAX|a", "|07.12.2026 08:00:01|CORVINAX|b",
                                        "|07.12.2026 08:00:02|CORVINAX|c"}));
}

TEST_F(Export, ChangedMacAddressesGiveAlarmRows)
{
    test::createWarehouseTable(settings.warehouseTable, {});
    ResultNode& pc = computer(kMac, "Компьютер :PC-07");
    // This one line gives two rows: the usual one under the computer's address and an alarm row
    // with _CVX_ALARM_ in its place. The alarm row also ends with the computer's text, since it
    // has no address to tell whose change it is.
    line(pc, "06.12.2026 18:20:11=MAC_Addr has changed from 00-0C-29-00-00-01");
    ASSERT_TRUE(exportNow());
    // The alarm row sorts first although '_' has a higher byte value than '0', so the order is not
    // that of plain bytes. The escapes spell the computer's text in the table's one-byte encoding.
    EXPECT_EQ(test::readWithDbfread(settings.warehouseTable).rows,
              (std::vector<std::string>{
                  "_CVX_ALARM_|06.12.2026 18:20:11|CORVINAX|MAC_Addr has changed from 00-0C-29-00-00-01 "
                  "\xCA\xEE\xEC\xEF\xFC\xFE\xF2\xE5\xF0 :PC-07",
                  std::string(kMac) + "|06.12.2026 18:20:11|CORVINAX|MAC_Addr has changed from 00-0C-29-00-00-01",
              }));
    // This log line comes after the count of written rows.
    EXPECT_EQ(progressLines()[4], "- Записано критических предупреждений : 1");
}

TEST_F(Export, AnEntryBroughtAgainIsWrittenOnce)
{
    // The stored row and the new line are equal in address, time and text, so they become one
    // before the rows are counted: the log says 1, not 2.
    test::createWarehouseTable(settings.warehouseTable, {{kMac, "06.12.2026 18:20:11", "CORVINAX", "ADDED Printer"}});
    line(computer(kMac), "06.12.2026 18:20:11=ADDED Printer");
    ASSERT_TRUE(exportNow());
    EXPECT_EQ(test::readWithDbfread(settings.warehouseTable).rows,
              std::vector<std::string>{std::string(kMac) + "|06.12.2026 18:20:11|CORVINAX|ADDED Printer"});
    EXPECT_EQ(progressLines()[3], "- Записано в " + settings.warehouseTable + " строк : 1");
}

// The TEXT field cuts a marked line of 150 characters; a rerun the same day knows the row again.
TEST_F(Export, ARowCutByItsFieldIsWrittenOnceOnARerun)
{
    test::createWarehouseTable(settings.warehouseTable, {});
    // The mark and its space take 4 characters, so 164 are offered to a field of 150, and 146 of
    // the x's remain.
    line(computer(kMac), "06.12.2026 18:20:11=" + std::string(160, 'x'), ">>>");
    ASSERT_TRUE(exportNow());
    // The second export compares a stored row of 150 characters with a line of 164. They match
    // only if the new line is cut to the field's width before the comparison.
    ASSERT_TRUE(exportNow());
    const std::vector<std::string> rows = test::readWithDbfread(settings.warehouseTable).rows;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], std::string(kMac) + "|06.12.2026 18:20:11|CORVINAX|>>> " + std::string(146, 'x'));
}

TEST_F(Export, AMissingTableIsReportedAndLogged)
{
    // The folder "base" is not created, so the table cannot be opened. The export must return
    // without success, tell the user, and still write its opening and closing log lines.
    settings.warehouseTable = dir.file("base/other.dbf");
    EXPECT_FALSE(exportNow());
    EXPECT_EQ(view.messages, std::vector<std::string>{"- Файл не найден :" + settings.warehouseTable});
    EXPECT_EQ(progressLines(), (std::vector<std::string>{
                                   "07.12.2026 09:00:10 начало записи в базы Mervo.exe",
                                   "- Файл не найден :" + settings.warehouseTable,
                                   "07.12.2026 09:00:10 работа закончена",
                               }));
}


// An entry is the address, a space, the date and time, then '=' and the text; kept is the expected
// answer.
struct DateCase {
    const char* entry;
    bool kept;
};

class DateFilter : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateFilter, KeepsEntriesFromTheLimitDayOn)
{
    // The limit is given with a four-digit and a two-digit year, one for each way an entry may
    // write its date. Year-first order lets dates be compared as text: 29.08.26 becomes 26.08.29,
    // equal to the limit, and is kept.
    EXPECT_EQ(passesDateFilter(GetParam().entry, "2026.08.29", "26.08.29"), GetParam().kept) << GetParam().entry;
}

// The limit day itself is kept and the last second of the day before is not. Dates in another
// form, with a one-digit day or with no time after them, are refused. The last case has an empty
// address, and its date is still found after the space.
INSTANTIATE_TEST_SUITE_P(Entries, DateFilter,
                         ::testing::Values(DateCase{"MAC 29.08.2026 10:00:00=x", true},
                                           DateCase{"MAC 28.08.2026 23:59:59=x", false},
                                           DateCase{"MAC 05.12.2026 09:10:00=x", true},
                                           DateCase{"MAC 29.08.26 10:00:00=x", true},
                                           DateCase{"MAC 28.08.26 10:00:00=x", false},
                                           DateCase{"MAC 2026-12-05 10:00=x", false},
                                           DateCase{"MAC 5.12.2026 10:00=x", false},
                                           DateCase{"MAC 05.12.2026=x", false},
                                           DateCase{" 05.12.2026 10:00=x", true}),
                         [](const auto& param) { return "Case" + std::to_string(param.index); });

// This order decides how the exported rows are sorted.
TEST(Collation, IgnoresLetterCaseAndPutsCyrillicAfterLatin)
{
    EXPECT_TRUE(collatesBefore("abc", "ABD"));
    EXPECT_TRUE(collatesBefore("ABC", "abd"));
    // Any Latin letter comes before a Cyrillic one, even the last before the first.
    EXPECT_TRUE(collatesBefore("zzz", "ааа"));
    // The letter ё belongs between е and ж, though its code lies outside the run of the other
    // letters, so comparing codes would misplace it.
    EXPECT_TRUE(collatesBefore("еж", "ёж"));
    EXPECT_TRUE(collatesBefore("ёж", "жж"));
    // With case ignored, the first word is the beginning of the second, and the shorter one goes
    // first.
    EXPECT_TRUE(collatesBefore("Ябл", "яблоко"));
    EXPECT_FALSE(collatesBefore("b", "A"));
}

}  // namespace
}  // namespace corvinax
