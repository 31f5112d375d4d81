// hvdl's command line as the parser reads it: where options may stand, their values, and what
// it refuses before anything runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_table.h"
#include "cli/option_table.h"
#include "cli/options.h"
#include "cli/parser.h"

namespace {

using ::testing::HasSubstr;

// An argv as main() receives it, "hvdl" first.
struct command_line {
    std::vector<std::string> words;
    std::vector<char*> argv;
    explicit command_line(const std::vector<const char*>& args) : words{"hvdl"} {
        words.insert(words.end(), args.begin(), args.end());
        for (std::string& w : words) argv.push_back(&w[0]);
        argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words.size()); }
    cli_options parse() { return parse_command_line(argc(), argv.data()); }
};

cli_options parse(const std::vector<const char*>& args) { return command_line(args).parse(); }

// The arguments as a failed expectation shows them.
std::string shown(const std::vector<const char*>& args) {
    std::string text;
    for (const char* a : args) text += std::string(text.empty() ? "" : " ") + "'" + a + "'";
    return text;
}

// The usage_error's message for a line the parser refuses, or "" when it takes it.
std::string refusal(const std::vector<const char*>& args) {
    try {
        parse(args);
    } catch (const usage_error& e) {
        EXPECT_EQ(e.exit_code, exit_usage);
        return e.what();
    }
    return "";
}

TEST(CommandLine, OptionsStandAnywhereAndTakeTheirValueEitherWay) {
    cli_options o = parse({"--timeout", "0.5", "get", "3", "-o", "out", "--retry=0", "7"});
    EXPECT_EQ(o.command, "get");
    EXPECT_EQ(o.args, (std::vector<std::string>{"3", "7"}));
    EXPECT_EQ(o.transport.timeout_ms, 500);
    EXPECT_EQ(o.output, "out");
    EXPECT_EQ(o.transport.retries, 0);

    o = parse({"ls", "--json", "downloader", "--limit=100000"});
    EXPECT_TRUE(o.json);
    EXPECT_EQ(o.args, std::vector<std::string>{"downloader"});
    EXPECT_EQ(o.limit, max_listed_links);

    o = parse({"play", "--episode", "s01E02", "4"});
    EXPECT_TRUE(o.episode_given);
    EXPECT_EQ(o.episode, (episode_numbers{1, 2}));

    // A value is taken as it stands, even when it looks like an option.
    EXPECT_EQ(parse({"get", "1", "-o", "--force"}).output, "--force");
    EXPECT_FALSE(parse({"get", "1", "-o", "--force"}).force);
}

TEST(CommandLine, DoubleDashEndsTheOptions) {
    cli_options o = parse({"--json", "redact", "--", "--timeout", "-o"});
    EXPECT_EQ(o.command, "redact");
    EXPECT_EQ(o.args, (std::vector<std::string>{"--timeout", "-o"}));
    EXPECT_EQ(o.transport.timeout_ms, 30000) << "--timeout after -- is an argument";
    // "-" alone is an argument: standard input for add and --key-file.
    EXPECT_EQ(parse({"add", "-"}).args, std::vector<std::string>{"-"});
}

TEST(CommandLine, ARepeatedOptionKeepsItsLastValue) {
    cli_options o = parse({"--timeout", "1", "ls", "--timeout=2", "-o", "a", "--output", "b"});
    EXPECT_EQ(o.transport.timeout_ms, 2000);
    EXPECT_EQ(o.output, "b");
    EXPECT_TRUE(parse({"--json", "ls", "--json"}).json);
}

TEST(CommandLine, HelpVersionAndDocumentsNeedNoCommand) {
    EXPECT_TRUE(parse({"--help"}).help);
    EXPECT_TRUE(parse({"-V"}).version);
    EXPECT_EQ(parse({"--generate-doc=man"}).generate, generated_doc::man_page);
    // With a command, --help asks for that command's help, even a command hvdl does not know.
    cli_options o = parse({"nosuch", "-h"});
    EXPECT_TRUE(o.help);
    EXPECT_EQ(o.command, "nosuch");
}

TEST(CommandLine, RefusesWhatItCannotHonour) {
    struct Case {
        std::vector<const char*> args;
        const char* says;
    };
    const Case cases[] = {
        {{}, "no command given"},
        {{"lss"}, "unknown command 'lss'; did you mean 'ls'?"},
        {{"--jsn", "ls"}, "unknown option --jsn; did you mean --json?"},
        {{"-json", "ls"}, "did you mean --json?"},
        {{"-v"}, "did you mean -V?"},
        {{"--frobnicate", "ls"}, "unknown option --frobnicate (see"},
        {{"ls", "--json=yes"}, "--json takes no value"},
        {{"ls", "--timeout"}, "--timeout needs a value: --timeout SECONDS"},
        {{"get", "1", "-o"}, "-o needs a value"},
        {{"--episode", "1x", "play", "1"}, "--episode wants"},
        {{"--generate-doc=pdf"}, "--generate-doc wants"},
        // The key never comes from the command line, whatever form it takes.
        {{"--key", "ls"}, "never taken on the command line"},
        {{"--api-key=SECRET", "ls"}, "never taken on the command line"},
        {{"--apikey", "ls"}, "never taken on the command line"},
    };
    for (const Case& c : cases) {
        std::string what = refusal(c.args);
        EXPECT_THAT(what, HasSubstr(c.says)) << shown(c.args);
    }
}

TEST(CommandLine, NumbersOutOfRangeAreRefused) {
    struct Case {
        const char* option;
        std::vector<const char*> values;
    };
    const Case refused[] = {
        {"--timeout", {"0", "0.0004", "86400.5", "1e3", "-1", "inf", "", "1.2.3"}},
        {"--retry", {"11", "-1", "007", "x"}},
        {"--limit", {"0", "100001", "1000000000000"}},
        {"--max-body", {"0", "1073741825", "1k", "99999999999999999999999"}},
    };
    for (const Case& c : refused)
        for (const char* value : c.values)
            EXPECT_THAT(refusal({c.option, value, "ls"}),
                        HasSubstr(std::string(c.option) + " wants"))
                << c.option << " '" << value << "'";
    // The ends of each range are taken.
    EXPECT_EQ(parse({"--timeout", "0.001", "ls"}).transport.timeout_ms, 1);
    EXPECT_EQ(parse({"--timeout", "86400", "ls"}).transport.timeout_ms, 86400000);
    EXPECT_EQ(parse({"--retry", "10", "ls"}).transport.retries, 10);
    EXPECT_EQ(parse({"--limit", "1", "ls"}).limit, 1u);
    EXPECT_EQ(parse({"--max-body", "1073741824", "ls"}).transport.max_body, 1073741824u);
}

TEST(CommandLine, JsonIsSeenBeforeTheLineIsRead) {
    struct Case {
        std::vector<const char*> args;
        bool json;
    };
    const Case cases[] = {
        {{"--jsn", "--json"}, true},  // the line does not parse, yet the failure is JSON
        {{"ls", "--json"}, true},
        {{"redact", "--", "--json"}, false},
        {{"ls"}, false},
    };
    for (const Case& c : cases) {
        command_line line(c.args);
        EXPECT_EQ(json_requested(line.argc(), line.argv.data()), c.json) << shown(c.args);
    }
}

// Which options a command's help lists: its own, the ones of every account command, and the
// ones of every command.
TEST(CommandLine, EachCommandsHelpListsTheOptionsThatConcernIt) {
    auto listed = [](const char* command, const char* option) {
        for (const option_def& d : option_defs())
            if (std::string(d.name) == option) return option_applies(d, *find_command(command));
        ADD_FAILURE() << "no option " << option;
        return false;
    };
    EXPECT_TRUE(listed("get", "--output"));
    EXPECT_FALSE(listed("ls", "--output"));
    EXPECT_TRUE(listed("ls", "--limit"));
    EXPECT_TRUE(listed("validate", "--timeout")) << "an account command";
    EXPECT_FALSE(listed("redact", "--timeout")) << "a utility reaches no network";
    EXPECT_TRUE(listed("redact", "--json"));
    EXPECT_FALSE(listed("help", "--json"));
}

}  // namespace
