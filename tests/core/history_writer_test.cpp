// A run's history written while the run reads: whether the writer follows the run, lets the file's
// lock go after a while, or finds another run holding it, the file ends with the same rows as a run
// written whole at its end; a run never finished leaves nothing.

#include "history/history_store.h"
#include "history/history_writer.h"
#include "platform/error.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace corvinax {
namespace {

using test::TempDir;

constexpr int kComputers = 300;  // with their lines, several of the writer's batches

RunRecord sampleRun()
{
    RunRecord record;
    record.run = {"2026-12-07 09:00:00", "2026-12-07 09:00:05", "/etc/corvinax.ini", 2, kComputers, 7, "completed"};
    for (int c = 0; c < kComputers; ++c) {
        const std::string name = "PC-" + std::to_string(c);
        record.computers.push_back({"/data/cfg", name + ".ini", name, "00-0C-29-00-01-" + std::to_string(c), "petrov"});
        for (int l = 0; l < 4; ++l)
            record.changes.push_back({static_cast<std::size_t>(c), "07.12.2026 08:0" + std::to_string(l) + ":00",
                                      "ADDED Принтер " + std::to_string(c * 4 + l), "", 5, l == 3});
        record.changes.push_back({static_cast<std::size_t>(c), "07.12.2026 08:59:00",
                                  "Disk 0 SMART [5] Reallocated Sectors Count : " + std::to_string(c), "", 9, false});
        record.readings.push_back({record.changes.size() - 1, "Disk 0", 5, c});
    }
    return record;
}

// The file's rows as text, without the numbers SQLite gives them.
std::string rowsOf(const std::string& path)
{
    sqlite3* db = nullptr;
    ::sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::string rows;
    const char* queries[] = {
        "SELECT started, ended, settings_file, directories, reports, violators, outcome FROM runs ORDER BY id",
        "SELECT directory, listed_name, computer_name, mac, user, first_seen, last_seen FROM computers ORDER BY id",
        "SELECT c.listed_name, at, time_key, text, mark, picture, dropped FROM changes JOIN computers c "
        "ON c.id = computer_id ORDER BY changes.id",
        "SELECT c.listed_name, disk, attribute, value, at FROM smart_readings JOIN computers c ON c.id = computer_id "
        "ORDER BY smart_readings.id",
        "SELECT count(*) FROM changes_text WHERE changes_text MATCH 'added'"};
    for (const char* query : queries) {
        sqlite3_stmt* statement = nullptr;
        ::sqlite3_prepare_v2(db, query, -1, &statement, nullptr);
        while (::sqlite3_step(statement) == SQLITE_ROW) {
            for (int i = 0; i < ::sqlite3_column_count(statement); ++i) {
                const unsigned char* text = ::sqlite3_column_text(statement, i);
                rows += text ? reinterpret_cast<const char*>(text) : "NULL";
                rows += '|';
            }
            rows += '\n';
        }
        ::sqlite3_finalize(statement);
    }
    ::sqlite3_close(db);
    return rows;
}

// The first line where the two differ ("got ... / whole ..."), empty when none does.
std::string firstDifference(const std::string& got, const std::string& whole)
{
    std::size_t at = 0;
    while (at < got.size() && at < whole.size() && got[at] == whole[at])
        ++at;
    if (at == got.size() && at == whole.size())
        return {};
    const std::size_t line = got.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = line == std::string::npos || at == 0 ? 0 : line + 1;
    return "got " + got.substr(from, got.find('\n', from) - from) + " / whole " +
           whole.substr(from, whole.find('\n', from) - from);
}

// What the run adds, in the order a check run adds it: a computer, then its lines and readings;
// computers [from, to).
void feed(HistoryWriter& writer, const RunRecord& record, std::size_t from = 0, std::size_t to = kComputers)
{
    std::size_t nextChange = 0;
    while (record.changes[nextChange].computer < from)
        ++nextChange;
    std::size_t nextReading = 0;
    while (record.readings[nextReading].change < nextChange)
        ++nextReading;
    for (std::size_t c = from; c < to; ++c) {
        ASSERT_EQ(writer.addComputer(record.computers[c]), c);
        for (; nextChange < record.changes.size() && record.changes[nextChange].computer == c; ++nextChange) {
            ASSERT_EQ(writer.addChange(record.changes[nextChange]), nextChange);
            for (; nextReading < record.readings.size() && record.readings[nextReading].change == nextChange;
                 ++nextReading)
                writer.addReading(record.readings[nextReading]);
        }
    }
}

HistoryRun startOf(const RunRecord& record)
{
    HistoryRun run;
    run.started = record.run.started;
    run.settingsFile = record.run.settingsFile;
    return run;
}

TEST(HistoryWriter, EveryWayOfWritingLeavesTheRowsOfAWholeWrite)
{
    TempDir dir;
    const RunRecord record = sampleRun();
    const std::string whole = dir.file("whole.sqlite");
    HistoryStore(whole).record(record);
    const std::string expected = rowsOf(whole);
    ASSERT_NE(expected.find(" 1199|"), std::string::npos);
    ASSERT_NE(expected.find("\n1200|\n"), std::string::npos);  // every line in the text index

    enum class Lock { Free, HeldByAnotherRun };
    const struct {
        const char* name;
        std::chrono::milliseconds followFor;
        Lock lock;
        bool holdsLockMidway;  // the writer, after the first half of the run
    } cases[] = {
        {"follows the run", HistoryWriter::kFollowFor, Lock::Free, true},
        {"lets the lock go at once", std::chrono::milliseconds(0), Lock::Free, false},
        {"another run holds the lock", HistoryWriter::kFollowFor, Lock::HeldByAnotherRun, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".sqlite");
        HistoryStore other(path);
        RunRecord otherRun;
        otherRun.run = {"2026-12-06 09:00:00", "2026-12-06 09:00:01", "/other.ini", 0, 0, 0, "completed"};
        RunProgress otherProgress;
        if (c.lock == Lock::HeldByAnotherRun) {
            ASSERT_TRUE(other.beginRun(otherRun.run, HistoryStore::Wait::NotAtAll));
        }
        {
            HistoryWriter writer(path, startOf(record), c.followFor);
            ASSERT_NE(writer.known(), nullptr);
            feed(writer, record, 0, kComputers / 2);
            writer.waitUntilTaken();
            if (c.lock == Lock::HeldByAnotherRun)
                other.endRun(otherRun, otherProgress, {});
            HistoryStore probe(path);
            EXPECT_EQ(probe.beginRun(otherRun.run, HistoryStore::Wait::NotAtAll), !c.holdsLockMidway);
            probe.abandonRun();
            feed(writer, record, kComputers / 2, kComputers);
            writer.finish(record.run, {});
        }
        std::string rows = rowsOf(path);
        if (c.lock == Lock::HeldByAnotherRun) {
            const std::string otherRow = "2026-12-06 09:00:00|2026-12-06 09:00:01|/other.ini|0|0|0|completed|\n";
            ASSERT_EQ(rows.substr(0, otherRow.size()), otherRow);
            rows.erase(0, otherRow.size());
        }
        EXPECT_EQ(firstDifference(rows, expected), "");
    }
}

TEST(HistoryWriter, ARunNeverFinishedLeavesNothingAndTheNextOneLands)
{
    TempDir dir;
    const std::string path = dir.file("h.sqlite");
    const RunRecord record = sampleRun();
    {
        HistoryWriter writer(path, startOf(record));
        ASSERT_NE(writer.known(), nullptr);
        EXPECT_FALSE(writer.known()->anyRun);
        feed(writer, record);
    }
    EXPECT_EQ(rowsOf(path), "0|\n");  // no run, nothing in the text index
    {
        HistoryWriter writer(path, startOf(record));
        feed(writer, record);
        writer.finish(record.run, {});
    }
    HistoryStore store(path);
    EXPECT_EQ(store.count("runs"), 1);
    EXPECT_EQ(store.count("changes"), kComputers * 5);
}

// The run hands its end over and writes its other outputs meanwhile: a run handed over lands whole
// even when the run goes away (a stop, an error) before it heard how the write went.
TEST(HistoryWriter, ARunHandedOverLandsThoughNobodyAwaitsIt)
{
    TempDir dir;
    const std::string path = dir.file("h.sqlite");
    const RunRecord record = sampleRun();
    {
        HistoryWriter writer(path, startOf(record));
        feed(writer, record);
        writer.finishLater(record.run, {}, {});
    }
    EXPECT_EQ(HistoryStore(path).count("runs"), 1);
    {
        HistoryWriter writer(path, startOf(record));
        feed(writer, record);
        writer.finishLater(record.run, {}, {});
        writer.awaitFinish();
    }
    HistoryStore store(path);
    EXPECT_EQ(store.count("runs"), 2);
    EXPECT_EQ(store.count("changes"), kComputers * 5 * 2);
}

// The log a run leaves is not folded on its way out, where the run would wait for two flushes to
// disk, but by a later run once it has grown past its bound: nothing of it lost, and a file that
// does not grow a log without end.
TEST(HistoryWriter, ALogPastItsBoundIsFoldedByTheNextRun)
{
    TempDir dir;
    const std::string path = dir.file("h.sqlite");
    const auto logSize = [&path] {
        std::error_code error;
        const auto size = std::filesystem::file_size(path + "-wal", error);
        return error ? std::uintmax_t{0} : size;
    };
    RunRecord big;
    big.run = {"2026-12-07 09:00:00", "2026-12-07 09:10:00", "/etc/corvinax.ini", 1, 4000, 4000, "completed"};
    {
        HistoryWriter writer(path, startOf(big));
        for (std::size_t c = 0; c < 4000; ++c) {
            const std::string name = "PC-" + std::to_string(c);
            writer.addComputer({"/data/cfg", name + ".ini", name, "00-0C-29-00-" + std::to_string(c), "petrov"});
            for (int l = 0; l < 5; ++l)
                writer.addChange({c, "07.12.2026 08:0" + std::to_string(l) + ":00",
                                  "ADDED Принтер HP LaserJet " + std::to_string(c * 5 + l), "", 5, false});
        }
        writer.finish(big.run, {});
    }
    ASSERT_GT(logSize(), static_cast<std::uintmax_t>(HistoryStore::kFoldLogAbove));
    RunRecord next;
    next.run = {"2026-12-08 09:00:00", "2026-12-08 09:00:01", "/etc/corvinax.ini", 1, 0, 0, "completed"};
    {
        HistoryWriter writer(path, startOf(next));
        ASSERT_NE(writer.known(), nullptr);
        EXPECT_EQ(writer.known()->byReport.size(), 4000u);
        writer.finish(next.run, {});
    }
    EXPECT_LT(logSize(), static_cast<std::uintmax_t>(HistoryStore::kFoldLogAbove) / 4);
    HistoryStore store(path);
    EXPECT_EQ(store.count("runs"), 2);
    EXPECT_EQ(store.count("changes"), 20000);
}

TEST(HistoryWriter, AFileThatCannotBeOpenedIsSaidAtTheFirstQuestionAndAtTheEnd)
{
    TempDir dir;
    test::writeFile(dir.file("not-a-folder"), "x");
    HistoryWriter writer(dir.file("not-a-folder/h.sqlite"), HistoryRun{});
    EXPECT_EQ(writer.known(), nullptr);
    ASSERT_TRUE(writer.failure());
    EXPECT_NE(writer.failure()->find("not-a-folder/h.sqlite"), std::string::npos) << *writer.failure();
    EXPECT_THROW(writer.finish(HistoryRun{}, {}), Error);
}

}  // namespace
}  // namespace corvinax
