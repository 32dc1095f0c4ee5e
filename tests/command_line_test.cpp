// The command-line kit: reading a table of options, --help's rows, seconds and scene names.
#include "host/command_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "main/intro.h"

namespace {

struct Opts {
    bool loud = true;
    bool help = false;
    std::string path;
    std::string file;
    int times = 0;
};

bool count(Opts& o, const std::string& value, std::string& reason) {
    if (value != "1") {
        reason = "only 1";
        return false;
    }
    ++o.times;
    return true;
}

const Option<Opts> kTable[] = {
    {nullptr, nullptr, "Things:"},
    {"--path", "DIR", "where\nand a second line", set_path<&Opts::path>},
    {"--file", "F", "once only", set_path<&Opts::file>, nullptr, true},
    {"--quiet", nullptr, "no sound", set_flag<&Opts::loud, false>},
    {"--count", "N", "counts", count},
    {"--count", "other", "a second form of --count"},
    {"--a-very-long-name", "VALUE", "pushed two spaces past the name", count},
    {"--help", nullptr, "", set_flag<&Opts::help>, "--help, --also"},
    {"-h", nullptr, nullptr, set_flag<&Opts::help>},
};

struct Parsed {
    bool ok;
    std::string error;
    Opts opts;
};

Parsed parse(std::vector<const char*> args) {
    args.insert(args.begin(), "prog");
    Parsed p;
    p.ok = parse_options<Opts>(kTable, static_cast<int>(args.size()), args.data(), p.opts, p.error);
    return p;
}

}  // namespace

TEST(CommandLine, ReadsRowsOfTheTable) {
    const Parsed good = parse({"--path", "a", "--quiet", "--count=1", "--count", "1", "--path=b", "--file", "f", "-h"});
    ASSERT_TRUE(good.ok) << good.error;
    EXPECT_EQ(good.opts.path, "b");
    EXPECT_EQ(good.opts.file, "f");
    EXPECT_FALSE(good.opts.loud);
    EXPECT_EQ(good.opts.times, 2);
    EXPECT_TRUE(good.opts.help);

    const struct {
        std::vector<const char*> args;
        const char* error;
    } bad[] = {
        {{"--nope"}, "unknown option --nope"},
        {{"--nope=1"}, "unknown option --nope"},
        {{"-h=1"}, "unknown option -h=1"},
        {{"path"}, "unknown option path"},
        {{"--path"}, "--path needs a value"},
        {{"--quiet=yes"}, "--quiet takes no value"},
        {{"--path="}, "bad --path '': an empty path"},
        {{"--count", "2"}, "bad --count '2': only 1"},
        {{"--file", "a", "--file=b"}, "--file is given twice"},
        {{"--file", "a", "--file="}, "bad --file '': an empty path"},
    };
    for (const auto& c : bad) {
        const Parsed p = parse(c.args);
        EXPECT_FALSE(p.ok) << c.error;
        EXPECT_EQ(p.error, c.error);
    }
}

TEST(CommandLine, HelpListsHeadingsAndRowsInTableOrder) {
    EXPECT_EQ(option_help<Opts>(kTable),
              "\n"
              "Things:\n"
              "  --path DIR        where\n"
              "                    and a second line\n"
              "  --file F          once only\n"
              "  --quiet           no sound\n"
              "  --count N         counts\n"
              "  --count other     a second form of --count\n"
              "  --a-very-long-name VALUE  pushed two spaces past the name\n"
              "  --help, --also\n");
}

// parse_seconds, and parse_time, which takes what parse_seconds takes and minutes and seconds too.
TEST(CommandLine, SecondsAndMinutesAndSeconds) {
    const struct {
        const char* text;
        bool seconds, time;  // what each of the two says
        uint64_t ns;
    } cases[] = {
        {"0", true, true, 0},
        {"12", true, true, 12'000'000'000},
        {"0.5", true, true, 500'000'000},
        {".5", true, true, 500'000'000},
        {"3.000000001", true, true, 3'000'000'001},
        {"999999999.999999999", true, true, 999'999'999'999'999'999},
        {"", false, false, 0},
        {".", false, false, 0},
        {"1.", false, false, 0},
        {"-1", false, false, 0},
        {"+1", false, false, 0},
        {"1e3", false, false, 0},
        {" 1", false, false, 0},
        {"1.0000000001", false, false, 0},
        {"1000000000", false, false, 0},
        {"1.2.3", false, false, 0},
        {"1:30", false, true, 90'000'000'000},
        {"0:05.25", false, true, 5'250'000'000},
        {"2:59.999999999", false, true, 179'999'999'999},
        {"120:00", false, true, 7'200'000'000'000},
        {"1:75", false, false, 0},
        {"1:60", false, false, 0},
        {"-0:10", false, false, 0},
        {"1:", false, false, 0},
        {":30", false, false, 0},
        {"1:5", false, false, 0},
        {"1:05.", false, false, 0},
        {"1:05:00", false, false, 0},
        {"1:0x", false, false, 0},
        {"+1:00", false, false, 0},
        {"12345678:00", false, false, 0},
    };
    for (const auto& c : cases) {
        uint64_t seconds = 77, time = 77;
        EXPECT_EQ(parse_seconds(c.text, seconds), c.seconds) << '"' << c.text << '"';
        EXPECT_EQ(seconds, c.seconds ? c.ns : 77) << '"' << c.text << '"';
        EXPECT_EQ(parse_time(c.text, time), c.time) << '"' << c.text << '"';
        EXPECT_EQ(time, c.time ? c.ns : 77) << '"' << c.text << '"';
    }
}

TEST(CommandLine, SceneNumbers) {
    for (int i = 0; i < kSceneCount; ++i) EXPECT_EQ(scene_number(kSceneNames[i]), i);
    EXPECT_EQ(scene_number(""), -1);
    EXPECT_EQ(scene_number("Plasma-Tiles"), -1);
    EXPECT_EQ(scene_number("plasma-tiles "), -1);
}
