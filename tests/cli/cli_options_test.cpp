// The option parser of mediaconv-cli: the spellings getopt_long accepts, bundled short switches,
// attached values, "--", values that look like options, and the errors.
#include "CliOptions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace mc::cli;

// Drives the option parser through its public calls, without starting the program. The first test
// feeds argument lists to ParseArgs and compares the values, keyed by long option name, and the
// sources in order, or else part of the error text. The second walks OptionTable, checking each
// entry against HelpText and for clashing short letters.
TEST(CliOptions, GetoptSpellings) {
    using Values = std::map<std::string, std::string>;
    using List = std::vector<std::string>;
    // Whichever spelling is used, the key is the long name: "-qj2" must give --quiet with an empty
    // value and --jobs with "2". Rows that expect an error leave values and sources empty because
    // those are not compared.
    const struct {
        List args;
        Values values;
        List sources;
        std::string error; // part of the message; empty: parses
    } rows[] = {
        {{"-j2", "a"}, {{"--jobs", "2"}}, {"a"}, ""},
        {{"-j", "2", "a"}, {{"--jobs", "2"}}, {"a"}, ""},
        {{"--jobs=2", "a"}, {{"--jobs", "2"}}, {"a"}, ""},
        {{"--jobs", "2", "a"}, {{"--jobs", "2"}}, {"a"}, ""},
        {{"-qj2", "a"}, {{"--quiet", ""}, {"--jobs", "2"}}, {"a"}, ""},
        {{"-qj", "2", "a"}, {{"--quiet", ""}, {"--jobs", "2"}}, {"a"}, ""},
        {{"-qV"}, {{"--quiet", ""}, {"--version", ""}}, {}, ""},
        {{"-oout.mp4", "a"}, {{"--output", "out.mp4"}}, {"a"}, ""},
        {{"-o", "-x.mp4", "a"}, {{"--output", "-x.mp4"}}, {"a"}, ""}, // a value as it stands
        {{"-oq", "a"}, {{"--output", "q"}}, {"a"}, ""},               // not -o then -q
        {{"--output=", "a"}, {{"--output", ""}}, {"a"}, ""},
        {{"--input-options=-ss 5 -t 2", "a"}, {{"--input-options", "-ss 5 -t 2"}}, {"a"}, ""},
        {{"--output-options", "--quiet", "a"}, {{"--output-options", "--quiet"}}, {"a"}, ""},
        {{"--progress=json", "-d", "out", "a"},
         {{"--progress", "json"}, {"--output-dir", "out"}},
         {"a"},
         ""},
        {{"a", "--", "-q", "--jobs=2", "-"}, {}, {"a", "-q", "--jobs=2", "-"}, ""},
        {{"-", "b"}, {}, {"-", "b"}, ""},
        {{"--", "--"}, {}, {"--"}, ""},
        {{"-x"}, {}, {}, "unknown option \"-x\""},
        {{"-qx"}, {}, {}, "unknown option \"-x\" in \"-qx\""},
        {{"--jobz=2"}, {}, {}, "unknown option \"--jobz=2\""},
        {{"--quiet=1"}, {}, {}, "--quiet takes no value"},
        {{"a", "-j"}, {}, {}, "--jobs needs a value (N)"},
        {{"-qj"}, {}, {}, "--jobs needs a value (N)"},
        {{"--output"}, {}, {}, "--output needs a value (FILE)"},
    };
    for (const auto& r : rows) {
        std::string joined;
        // Brackets keep argument boundaries visible in failure messages: "-j2" prints as [-j2],
        // but "-j" "2" as [-j][2].
        for (const std::string& a : r.args)
            joined += "[" + a + "]";
        // Fresh for each row, so no value or source carries over from the previous one.
        CliArgs parsed;
        std::string error;
        const bool ok = ParseArgs(r.args, parsed, error);
        if (!r.error.empty()) {
            EXPECT_FALSE(ok) << joined;
            EXPECT_NE(error.find(r.error), std::string::npos) << joined << ": " << error;
            continue;
        }
        // A row that fails to parse here ends the whole test, whereas the EXPECT checks let later
        // rows run.
        ASSERT_TRUE(ok) << joined << ": " << error;
        EXPECT_EQ(parsed.values, r.values) << joined;
        EXPECT_EQ(parsed.sources, r.sources) << joined;
    }
}

TEST(CliOptions, EveryOptionHasOneShortLetterAtMostAndHelpListsIt) {
    const std::string help = HelpText();
    std::map<char, std::string> letters;
    for (const OptionDef& d : OptionTable()) {
        EXPECT_NE(help.find(d.name), std::string::npos) << d.name;
        if (!d.shortName)
            continue;
        // Must stop the test before shortName[1] is read, since an empty string has no character
        // there.
        ASSERT_EQ(std::string(d.shortName).size(), 2u) << d.name;
        const char letter = d.shortName[1];
        // emplace leaves an existing entry alone, so on a clash the message names the option that
        // took the letter first.
        EXPECT_TRUE(letters.emplace(letter, d.name).second)
            << d.shortName << " is taken by " << letters[letter];
    }
}
