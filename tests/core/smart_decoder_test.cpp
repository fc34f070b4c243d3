/*
 * Checks how a S.M.A.R.T. attribute number in a report line is replaced by its name from a
 * dictionary file. The table cases write one dictionary and decode a single line each, covering
 * which lines are changed and which are left as they are. The later tests follow the decoder's
 * state over several calls: the first decode loads the file, later ones use the loaded list, and
 * release() makes the next decode read the file again.
 */
#include "check/smart_decoder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace corvinax {
namespace {

using test::TempDir;
using test::writeFile;

// ParamName names the section the attribute names come from, here ENG. Its "unknown" entry is the
// text for a number without an entry of its own, as 7 in the cases below.
constexpr const char* kDictionary =
    "[Main]\r\nParamName=ENG\r\n[ENG]\r\nunknown=Unknown attribute\r\n5=Reallocated Sectors Count\r\n"
    "194=Temperature\r\n256=Last\r\n[RUS]\r\n5=Переназначенные сектора\r\n";

struct DecodeCase {
    const char* name;
    std::string line;
    std::string decoded;
};

class DecodeSmart : public ::testing::TestWithParam<DecodeCase> {
protected:
    // Every case gets its own fixture and folder, so the dictionary is written anew for each.
    void SetUp() override { writeFile(m_dir.file("Smart"), kDictionary); }
    TempDir m_dir;
};

TEST_P(DecodeSmart, ReplacesTheFirstBracketedNumber)
{
    SmartDecoder decoder([this] { return m_dir.file("Smart"); }, nullptr);
    EXPECT_EQ(decoder.decode(GetParam().line), GetParam().decoded);
}

// Longer than the 255 characters kept after the closing bracket: the last 45 are dropped.
const std::string kTail(300, 't');

// A line is decoded only if it holds "smart" in any case, before or after the number, and its
// first "<" comes before its first ">". The text between them must be the number exactly as the
// dictionary spells it, so "05" and " 5" stay, and 256 is the highest taken.
INSTANTIATE_TEST_SUITE_P(
    Rules, DecodeSmart,
    ::testing::Values(
        DecodeCase{"Example", "03.03.2005 09:10:03=Disk 0 SMART <5> : 12",
                   "03.03.2005 09:10:03=Disk 0 SMART [5] Reallocated Sectors Count : 12"},
        DecodeCase{"LowerCaseWord", "k=disk smart <5>", "k=disk smart [5] Reallocated Sectors Count"},
        DecodeCase{"MixedCaseWordAfterTheNumber", "k=<5> is sMaRt", "k=[5] Reallocated Sectors Count is sMaRt"},
        DecodeCase{"BrokenWord", "k=SMAR T <5>", "k=SMAR T <5>"},
        DecodeCase{"NoWordNoDecoding", "k=Disk <5>", "k=Disk <5>"},
        DecodeCase{"ClosingBracketFirst", "k=SMART > <5>", "k=SMART > <5>"},
        DecodeCase{"EmptyBrackets", "k=SMART <> x", "k=SMART <> x"},
        DecodeCase{"LeadingZero", "k=SMART <05>", "k=SMART <05>"},
        DecodeCase{"LeadingBlank", "k=SMART < 5>", "k=SMART < 5>"},
        DecodeCase{"UnknownName", "k=SMART <7>", "k=SMART [7] Unknown attribute"},
        DecodeCase{"Highest", "k=SMART <256>", "k=SMART [256] Last"},
        DecodeCase{"BeyondTheList", "k=SMART <257>", "k=SMART <257>"},
        DecodeCase{"FourDigits", "k=SMART <1005>", "k=SMART <1005>"},
        DecodeCase{"Negative", "k=SMART <-1>", "k=SMART <-1>"},
        DecodeCase{"LetterKey", "k=SMART <V>", "k=SMART <V>"},
        DecodeCase{"OnlyTheFirst", "k=SMART <5> <194>", "k=SMART [5] Reallocated Sectors Count <194>"},
        DecodeCase{"TailCutTo255", "k=SMART <194>" + kTail, "k=SMART [194] Temperature" + kTail.substr(0, 255)},
        DecodeCase{"FreeFromAReportIsALine", "Free=x SMART <5>", "Free=x SMART [5] Reallocated Sectors Count"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SmartDictionary, LoadsOncePerRunAndRemembersItsLanguage)
{
    TempDir dir;
    const std::string path = dir.file("Smart");
    writeFile(path, "[Main]\r\nParamName=RUS\r\n[RUS]\r\n5=Переназначенные сектора\r\n");
    SmartDecoder decoder([&] { return path; }, nullptr);
    EXPECT_EQ(decoder.decode("k=SMART <5>"), "k=SMART [5] Переназначенные сектора");

    // Changed on disk during a run: the loaded list stays until it is released.
    writeFile(path, "[RUS]\r\n5=Другое имя\r\n");
    EXPECT_EQ(decoder.decode("k=SMART <5>"), "k=SMART [5] Переназначенные сектора");
    decoder.release();
    EXPECT_FALSE(decoder.loaded());

    // The next load has no [Main]: the language of the previous load stays.
    EXPECT_EQ(decoder.decode("k=SMART <5>"), "k=SMART [5] Другое имя");
    EXPECT_EQ(decoder.languageName(), "RUS");
    // This dictionary has neither a 6 nor an "unknown" entry, so the decoder's own word is used.
    EXPECT_EQ(decoder.decode("k=SMART <6>"), "k=SMART [6] unknown");
}

TEST(SmartDictionary, MissingFileLeavesLinesAsTheyAreAndIsTriedAgain)
{
    TempDir dir;
    const std::string path = dir.file("Smart");
    SmartDecoder decoder([&] { return path; }, nullptr);
    EXPECT_EQ(decoder.decode("k=SMART <5>"), "k=SMART <5>");
    decoder.release();
    // With no [Main] and no earlier load to take a language from, the ENG section is used.
    writeFile(path, "[ENG]\r\n5=Reallocated\r\n");
    EXPECT_EQ(decoder.decode("k=SMART <5>"), "k=SMART [5] Reallocated");

    // A path that exists but is no readable file counts as a missing one.
    SmartDecoder onDirectory([&] { return dir.path(); }, nullptr);
    EXPECT_EQ(onDirectory.decode("k=SMART <5>"), "k=SMART <5>");
}

}  // namespace
}  // namespace corvinax
