// Change lines taken apart: which lines of two computers are the same change, and which lines of
// one report are a replacement.

#include "reports/change_line.h"

#include <gtest/gtest.h>

namespace corvinax {
namespace {

TEST(NormalisedChange, TheSameChangeOnTwoComputersReadsAlike)
{
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"06.12.2026 18:20:11=ADDED Printer : HP LaserJet 1020", "07.12.2026 09:00:00=ADDED Printer : HP LaserJet 1020",
         true},
        {"06.12.2026 18:20:11=ADDED Printer : HP LaserJet 1020",
         "06.12.2026 18:20:11=added printer :  hp laserjet 1020 ", true},
        {"x=ADDED Software : Chrome installed 06.12.2026 10:15", "y=ADDED Software : Chrome installed 2026-12-07 11:00",
         true},
        {"x=Программа : Касса обновлена", "y=ПРОГРАММА : касса обновлена", true},
        // What differs stays different.
        {"x=ADDED Printer : HP LaserJet 1020", "x=ADDED Printer : HP LaserJet 1022", false},
        {"x=Disk 0 SMART <5> : 12", "x=Disk 0 SMART <5> : 40", false},
        {"x=Disk 0 SMART <5> : 12", "x=Disk 1 SMART <5> : 12", false},
        {"x=ADDED Printer on LPT1", "x=ADDED Printer on LPT2", false},
        {"x=Remote_Access : 10.0.0.1:3389", "x=Remote_Access : 10.0.0.1:3390", false},
        {"x=Mapped C: -> \\\\srv\\a", "x=Mapped D: -> \\\\srv\\a", false},
        {"x=ADDED Modem", "x=REMOVED Modem", false},
    };
    // Only equality is checked, not the normalised text, so its form may change as long as these
    // pairs still agree or differ.
    for (const auto& c : cases)
        EXPECT_EQ(normalisedChange(c.a) == normalisedChange(c.b), c.same) << c.a << " / " << c.b;
}

// The texts come without the "date=" part. An action counts only as a whole word, so
// "ADDEDPrinter" is all kind. The first colon ends the kind and later ones stay in the detail:
// "Printer : HP : USB" gives "Printer" and "HP : USB". Without a colon the detail is empty, and
// outer blanks are dropped.
TEST(ChangeParts, TakeActionKindAndDetail)
{
    const struct {
        const char* text;
        const char* parts;  // action|kind|detail
    } cases[] = {
        {"ADDED Printer : HP LaserJet 1020", "ADDED|Printer|HP LaserJet 1020"},
        {"REMOVED Modem", "REMOVED|Modem|"},
        {"  ADDED Memory :  4096 MB ", "ADDED|Memory|4096 MB"},
        {"Disk 0 SMART <5> : 12", "|Disk 0 SMART <5>|12"},
        {"ADDEDPrinter : x", "|ADDEDPrinter|x"},
        {"ADDED Printer : HP : USB", "ADDED|Printer|HP : USB"},
    };
    for (const auto& c : cases) {
        // Joining the three parts with '|' shows in one comparison which part took a misplaced
        // word; none of the texts holds that sign itself.
        const ChangeParts parts = changeParts(c.text);
        EXPECT_EQ(std::string(parts.action) + "|" + std::string(parts.kind) + "|" + std::string(parts.detail), c.parts)
            << c.text;
    }
}

// A pair is (index of the removed line, index of the added one), whichever came first: "added
// first" gives {1, 0}. Within a kind the first removed goes with the first added, so two and two
// give {0, 2} and {1, 3}, and a surplus line stays alone. Kinds are compared without letter case.
// The same part removed and added is no replacement, even as "HP" and "hp".
TEST(ReplacementPairs, PairARemovedPartWithAnAddedOneOfItsKind)
{
    using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;
    const struct {
        const char* name;
        std::vector<std::string_view> texts;
        Pairs pairs;
    } cases[] = {
        {"one pair", {"REMOVED Modem : USR 56k", "ADDED Modem : Zyxel"}, {{0, 1}}},
        {"added first", {"ADDED Printer : Canon", "REMOVED Printer : HP"}, {{1, 0}}},
        {"two pairs of one kind",
         {"REMOVED Memory : 2048 MB", "REMOVED Memory : 2048 MB", "ADDED Memory : 4096 MB", "ADDED Memory : 4096 MB"},
         {{0, 2}, {1, 3}}},
        {"kinds that differ", {"REMOVED Modem : USR", "ADDED Printer : HP"}, {}},
        {"one left over", {"REMOVED Memory : A", "REMOVED Memory : B", "ADDED Memory : C"}, {{0, 2}}},
        {"letter case aside", {"REMOVED modem", "ADDED Modem : Zyxel"}, {{0, 1}}},
        {"other lines between", {"REMOVED Modem : A", "Disk 0 SMART <5> : 1", "ADDED Modem : B"}, {{0, 2}}},
        {"the same part removed and added again", {"REMOVED Printer : HP", "ADDED Printer : hp"}, {}},
        {"a part added, another, then the first removed",
         {"ADDED Printer : X", "ADDED Scanner", "REMOVED Printer : X"},
         {}},
        {"a new printer added before the old one goes",
         {"ADDED Printer : HP LaserJet 1020", "REMOVED Printer : LPT1 Epson LX-300"},
         {{1, 0}}},
        {"no action", {"Modem : A", "Modem : B"}, {}},
    };
    // Vectors are compared in order, so the pairs must also come in the order listed, not just be
    // the right ones.
    for (const auto& c : cases)
        EXPECT_EQ(replacementPairs(c.texts), c.pairs) << c.name;
}

}  // namespace
}  // namespace corvinax
