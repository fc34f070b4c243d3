/*
 * Checks how splitCommandWords cuts a command into words, one table row for each rule of quoting.
 * Blanks separate words, quotes and backslashes group characters and then disappear, and shell
 * characters such as $, * and | stay plain text. The result is optional: a command of blanks gives
 * an empty list, while an unclosed quote or a trailing backslash gives no list at all.
 */
#include "platform/command_words.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace corvinax {
namespace {

using Words = std::vector<std::string>;

struct WordsCase {
    // Becomes part of the test's name, so it must be unique in the table and hold no blanks or
    // punctuation.
    const char* name;
    std::string command;
    std::optional<Words> words;  // nothing: not a command line
};

// GoogleTest prints a parameter through this operator; without it a failure would show the bytes
// of the struct.
std::ostream& operator<<(std::ostream& out, const WordsCase& c)
{
    return out << c.name;
}

class CommandWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(CommandWords, SplitsAsTheShellDoesWithoutExpanding)
{
    // Two optionals are equal when both are empty or both hold equal lists, so nullopt never
    // matches an empty list.
    EXPECT_EQ(splitCommandWords(GetParam().command), GetParam().words) << GetParam().command;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandWords,
    ::testing::Values(WordsCase{"PlainWords", "/usr/sbin/sendmail -t -i", Words{"/usr/sbin/sendmail", "-t", "-i"}},
                      WordsCase{"RunsOfBlanks", "  a \t\t b\n\nc  ", Words{"a", "b", "c"}},
                      WordsCase{"Blank", " \t\n ", Words{}}, WordsCase{"Empty", "", Words{}},
                      WordsCase{"SingleQuotesKeepEverything", R"('a  b' 'x\y' '"q"' '$HOME')",
                                Words{"a  b", R"(x\y)", "\"q\"", "$HOME"}},
                      WordsCase{"DoubleQuotesKeepBlanks", "\"a  b\" \"tab\there\"", Words{"a  b", "tab\there"}},
                      WordsCase{"EscapesWithinDoubleQuotes", R"("\$ \` \" \\ \a \n")", Words{R"($ ` " \ \a \n)"}},
                      WordsCase{"BackslashNewlineWithinDoubleQuotes", "\"one\\\ntwo\"", Words{"onetwo"}},
                      WordsCase{"SingleQuoteWithinDoubleQuotes", R"("it's")", Words{"it's"}},
                      WordsCase{"EscapesOutsideQuotes", R"(a\ b \'c\' \"d\" \\ \$HOME \x)",
                                Words{"a b", "'c'", "\"d\"", "\\", "$HOME", "x"}},
                      WordsCase{"BackslashNewlineJoinsLines", "ab\\\ncd \\\n ef", Words{"abcd", "ef"}},
                      WordsCase{"NoExpansion", "echo $HOME ${USER} * ~ ~/x `id` $(id) a?b [ab]",
                                Words{"echo", "$HOME", "${USER}", "*", "~", "~/x", "`id`", "$(id)", "a?b", "[ab]"}},
                      WordsCase{"OperatorsAreText", "a;b | c > d # e", Words{"a;b", "|", "c", ">", "d", "#", "e"}},
                      WordsCase{"EmptyQuotesMakeEmptyWords", "a '' \"\" b", Words{"a", "", "", "b"}},
                      WordsCase{"OnlyEmptyQuotes", "''", Words{""}},
                      WordsCase{"AdjacentPartsJoin", R"(pre'single'"double"\ post ''x)",
                                Words{"presingledouble post", "x"}},
                      WordsCase{"NonAsciiBytesKept", "\xD0\x9F\xD0\x9A-07 '\xD0\xBE\xD1\x82'",
                                Words{"\xD0\x9F\xD0\x9A-07", "\xD0\xBE\xD1\x82"}},
                      WordsCase{"UnbalancedSingleQuote", "a 'b c", std::nullopt},
                      WordsCase{"UnbalancedDoubleQuote", "a \"b c", std::nullopt},
                      WordsCase{"EscapedClosingDoubleQuote", R"("a\")", std::nullopt},
                      WordsCase{"TrailingBackslash", "a b\\", std::nullopt},
                      WordsCase{"TrailingBackslashAlone", "\\", std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace corvinax
