/*
 * Exercises how ProfileFile reads ini text: a test writes exact bytes into a fresh temporary
 * directory, opens a ProfileFile on the path and compares the answers. Single lookups run from one
 * table of ReadCase rows; lists of names and values, and missing or replaced files, have tests of
 * their own. Two helpers are also called directly: fitNameBuffer, whose cutting shows again in the
 * WindowsBuffer form of the lists, and the byte marking, whose three variants must agree.
 */
#include "profile/name_list.h"
#include "profile/profile_file.h"
#include "profile/profile_lines.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace corvinax {
namespace {

using test::TempDir;
using test::writeFile;

// Stands for "not found" in the table: no row stores this text, so a row expecting it shows the
// key was not read, while an expected empty string shows a key found with an empty value.
constexpr const char* kDefault = "<default>";

struct ReadCase {
    const char* name;
    std::string file;
    std::string section;
    std::string key;
    std::string expected;
};

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, GivesTheValueWindowsGives)
{
    const ReadCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("a.ini"), c.file);
    ProfileFile profile(dir.file("a.ini"), nullptr);
    EXPECT_EQ(profile.readString(c.section, c.key, kDefault), c.expected);
}

// The two duplicate-section rows share a file: a gives 1 from [s], while b, present only in the
// later [S], gives the default, so the search ends at the first matching section. In OtherBlanks
// the bytes 0x0b, 0x1a and 0x0c are trimmed like spaces; a hex escape swallows the hex digits
// after it, so a letter from a to f there would change the byte.
INSTANTIATE_TEST_SUITE_P(
    Rules, ProfileRead,
    ::testing::Values(
        ReadCase{"CrLf", "[s]\r\na=1\r\nb=2\r\n", "s", "b", "2"},
        ReadCase{"LfAlone", "[s]\na=1\nb=2", "s", "b", "2"},
        ReadCase{"CrAlone", "[s]\ra=1\rb=2", "s", "b", "2"},
        ReadCase{"BlanksAroundKeyAndValue", "[s]\r\n  Key \t=\t  some value  \r\n", "s", "Key", "some value"},
        ReadCase{"OtherBlanks", "[s]\n\x0bk=\x1av\x0c\n", "s", "k", "v"},
        ReadCase{"SplitAtFirstEquals", "[s]\na=b=c\n", "s", "a", "b=c"},
        ReadCase{"LineWithoutEquals", "[s]\nlonely\n", "s", "lonely", kDefault},
        ReadCase{"CommentLine", "[s]\n ;a=1\n", "s", ";a", kDefault},
        ReadCase{"NoInlineComment", "[s]\npepsi=diet ;x\n", "s", "pepsi", "diet ;x"},
        ReadCase{"HashIsNoComment", "[s]\n#x=1\n", "s", "#x", "1"},
        ReadCase{"HeaderTrimmed", "[ section1 ]\nk=v\n", "section1", "k", "v"},
        ReadCase{"HeaderJunkAfterBracket", "[sec] junk\nk=v\n", "sec", "k", "v"},
        ReadCase{"HeaderUpToLastBracket", "[a]b]\nk=v\n", "a]b", "k", "v"},
        ReadCase{"UnclosedHeaderIsALine", "[s]\n[abc\nk=v\n", "s", "k", "v"},
        ReadCase{"PreambleNeverRead", "k=v\n[s]\n", "", "k", kDefault},
        ReadCase{"NamesIgnoreCase", "[SeC]\nKeY=v\n", "sec", "key", "v"},
        ReadCase{"CyrillicNamesIgnoreCase", "[Раздел Ё]\nКлюч=v\n", "раздел ё", "КЛЮЧ", "v"},
        ReadCase{"DoubleQuotesRemoved", "[s]\nk=\"val2\"\n", "s", "k", "val2"},
        ReadCase{"SingleQuotesRemoved", "[s]\nk='x'\n", "s", "k", "x"},
        ReadCase{"EmptyQuotes", "[s]\nk=\"\"\n", "s", "k", ""},
        ReadCase{"MismatchedQuotesKept", "[s]\nk=\"a'\n", "s", "k", "\"a'"},
        ReadCase{"LoneQuoteKept", "[s]\nk=\"\n", "s", "k", "\""},
        ReadCase{"QuotedBlanksKept", "[s]\nk=\" a \"\n", "s", "k", " a "},
        ReadCase{"EmptyValueIsNoDefault", "[s]\nk=\n", "s", "k", ""},
        ReadCase{"FirstDuplicateKeyWins", "[s]\na=1\nA=2\n", "s", "a", "1"},
        ReadCase{"FirstDuplicateSectionWins", "[s]\na=1\n[S]\na=2\nb=3\n", "s", "a", "1"},
        ReadCase{"LaterDuplicateSectionInvisible", "[s]\na=1\n[S]\na=2\nb=3\n", "s", "b", kDefault},
        ReadCase{"MissingSection", "[s]\na=1\n", "t", "a", kDefault},
        ReadCase{"LongValueCut", "[s]\nk=" + std::string(1500, 'x') + "\n", "s", "k", std::string(1023, 'x')},
        ReadCase{"EmptyFile", "", "s", "k", kDefault}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ProfileReadFile, MissingOrUnreadableFileReadsAsEmpty)
{
    TempDir dir;
    ProfileFile missing(dir.file("none.ini"), nullptr);
    EXPECT_EQ(missing.readString("s", "k", "d"), "d");
    EXPECT_TRUE(missing.readSectionNames().empty());

    // Opening a directory for reading can succeed on Linux and fail only at the read, so this may
    // take another failure path than the absent file; both must end in the default.
    ProfileFile directory(dir.path(), nullptr);
    EXPECT_EQ(directory.readString("s", "k", "d"), "d");
}

TEST(ProfileReadFile, DefaultIsCutLikeAValue)
{
    TempDir dir;
    ProfileFile profile(dir.file("none.ini"), nullptr);
    // With no file the answer can only be the default, so the limit of the LongValueCut row
    // applies to the fallback too.
    EXPECT_EQ(profile.readString("s", "k", std::string(2000, 'd')).size(), 1023u);
}

TEST(ProfileReadFile, SeesAFileReplacedBehindItsBack)
{
    TempDir dir;
    const std::string path = dir.file("a.ini");
    writeFile(path, "[s]\nk=old\n");
    ProfileFile profile(path, nullptr);
    ASSERT_EQ(profile.readString("s", "k", ""), "old");

    writeFile(dir.file("b.ini"), "[s]\nk=new value\n");
    // The rename puts a file of 16 bytes in the place of one of 10, so the two differ even if both
    // were written within one timestamp step.
    std::rename(dir.file("b.ini").c_str(), path.c_str());
    EXPECT_EQ(profile.readString("s", "k", ""), "new value");
}

TEST(ProfileNames, SectionNamesInFileOrderWithEmptyAndDuplicateSections)
{
    TempDir dir;
    writeFile(dir.file("a.ini"), "x=0\n[a]\n[b]\nk=1\n[A]\nk=2\n");
    ProfileFile profile(dir.file("a.ini"), nullptr);
    // x=0 stands before any header and adds no name. a and A are listed separately, although a
    // lookup by name reaches only the first of them.
    EXPECT_EQ(profile.readSectionNames(), (std::vector<std::string>{"a", "b", "A"}));
}

TEST(ProfileNames, KeyNamesOncePerOccurrenceSkippingCommentsAndPlainLines)
{
    TempDir dir;
    writeFile(dir.file("a.ini"), "[s]\n k1 =1\nplain\n;c=1\nk2=\nK1=3\n[t]\nk3=1\n");
    ProfileFile profile(dir.file("a.ini"), nullptr);
    // k2 counts although its value is empty; k3 belongs to [t].
    EXPECT_EQ(profile.readKeyNames("S"), (std::vector<std::string>{"k1", "k2", "K1"}));
    EXPECT_TRUE(profile.readKeyNames("missing").empty());
}

TEST(ProfileNames, BufferCutsTheLastNameThatDoesNotFit)
{
    auto fit = [](const std::vector<std::string_view>& names, std::size_t size) {
        std::vector<std::string_view> fitted;
        fitNameBuffer(names, size, fitted);
        return std::vector<std::string>(fitted.begin(), fitted.end());
    };
    const std::vector<std::string_view> names{"name1", "name2", "name4"};
    // Each name costs its length plus one zero, and one more zero closes the list. Two names take
    // 12, so 16 leaves 16 - 12 - 2 = 2 characters for the third; 19 is exactly 3 * 6 + 1. At 14
    // nothing is left, and the third name is dropped instead of listed as empty.
    EXPECT_EQ(fit(names, 16), (std::vector<std::string>{"name1", "name2", "na"}));
    EXPECT_EQ(fit(names, 19), (std::vector<std::string>{"name1", "name2", "name4"}));
    EXPECT_EQ(fit(names, 18), (std::vector<std::string>{"name1", "name2", "name"}));
    EXPECT_EQ(fit(names, 14), (std::vector<std::string>{"name1", "name2"}));
    // An empty name puts two zeros in a row, which reads as the end of the list, so b is lost
    // although 100 leaves plenty of room.
    EXPECT_EQ(fit({"a", "", "b"}, 100), (std::vector<std::string>{"a"}));
}

TEST(ProfileNames, WindowsFormStopsAt8192CharactersCompleteFormDoesNot)
{
    std::string text = "[Config_changes]\r\n";
    for (int i = 0; i < 500; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "01.01.2005 %08d", i);  // 19 characters, 20 with its zero
        text += std::string(key) + "=line\r\n";
    }
    TempDir dir;
    writeFile(dir.file("r.ini"), text);
    ProfileFile profile(dir.file("r.ini"), nullptr);

    EXPECT_EQ(profile.readKeyNames("Config_changes").size(), 500u);
    // 409 names fill 409 * 20 = 8180 of the 8192 characters; the 12 left, less two zeros, hold the
    // first 10 characters of the next name.
    const auto limited = profile.readKeyNames("Config_changes", NameList::WindowsBuffer);
    ASSERT_EQ(limited.size(), 410u);  // 409 whole names, then the cut one
    EXPECT_EQ(limited[408], "01.01.2005 00000408");
    EXPECT_EQ(limited[409], "01.01.2005");
}

TEST(ProfileLineMarks, TheFastMarksAreTheMarksOfTheBytesOneByOne)
{
    // Every length around the blocks of 64 and 32 bytes, with the marked bytes at every place.
    const std::string alphabet = "ab=\r\n \xFF";
    // The fixed seed gives the same texts in every run, so a size printed by a failure can be
    // reproduced.
    std::mt19937 random(5);
    profile_lines::ByteMarks fast;
    profile_lines::ByteMarks narrow;
    profile_lines::ByteMarks plain;
    for (std::size_t size = 0; size < 300; ++size) {
        std::string text;
        for (std::size_t i = 0; i < size; ++i)
            text += alphabet[random() % alphabet.size()];
        profile_lines::markBytes(text, fast);
        profile_lines::markBytesNarrow(text, narrow);
        profile_lines::markBytesPlain(text, plain);
        ASSERT_EQ(fast.lineEnds, plain.lineEnds) << size;
        ASSERT_EQ(fast.equals, plain.equals) << size;
        ASSERT_EQ(narrow.lineEnds, plain.lineEnds) << size;
        ASSERT_EQ(narrow.equals, plain.equals) << size;
    }
}

struct SectionValuesCase {
    const char* name;
    std::string file;
    NameList form;
    std::vector<std::string> values;
};

class ProfileSectionValues : public ::testing::TestWithParam<SectionValuesCase> {};

TEST_P(ProfileSectionValues, GivesOneEntryPerName)
{
    const SectionValuesCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("a.ini"), c.file);
    std::vector<std::string> values;
    ProfileFile(dir.file("a.ini"), nullptr).readSectionValues("s", values, c.form);
    EXPECT_EQ(values, c.values);
}

// In the first row B=3 finds the value 2 of the first b, so the entry becomes B=2 in b's place;
// empty= gives no entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileSectionValues,
    ::testing::Values(
        // The later spelling of a repeated name replaces the entry, the first value stays.
        SectionValuesCase{"RepeatedNameAtItsFirstPlaceWithItsFirstValue",
                          "[s]\nb = 2 \na=1\nempty=\nB=3\nplain\nq=\"x\"\n", NameList::Complete,
                          {"B=2", "a=1", "q=x"}},
        // The names after the empty one are as long as the ones before it: each keeps its own value.
        SectionValuesCase{"EmptyNameLeftOut", "[s]\nab=1\n=x\ncd=2\nef=3\n", NameList::Complete,
                          {"ab=1", "cd=2", "ef=3"}},
        SectionValuesCase{"EmptyNameEndsTheWindowsBuffer", "[s]\nab=1\n=x\ncd=2\nef=3\n", NameList::WindowsBuffer,
                          {"ab=1"}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ProfileSectionValuesList, ReplacesAndRemovesEntriesOfANonEmptyList)
{
    TempDir dir;
    writeFile(dir.file("a.ini"), "[s]\nA=new\ngone=\nc=3\n");
    ProfileFile profile(dir.file("a.ini"), nullptr);
    std::vector<std::string> values{"keep=1", "a=old", "GONE=x"};
    profile.readSectionValues("s", values);
    // keep is not in the file and stays; a=old is overwritten in place with the file's spelling;
    // the empty gone= removes GONE=x; c, new to the list, goes to the end.
    EXPECT_EQ(values, (std::vector<std::string>{"keep=1", "A=new", "c=3"}));
}

}  // namespace
}  // namespace corvinax
