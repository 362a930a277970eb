// Process, command line, strings and exit handlers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/platform.h"
#include "runtime/runtime.h"

namespace {

// Keeps the words alive and builds a null-terminated argv of pointers into them, the shape main
// receives; the pointers hold as long as the Args object lives and its words are not changed.
struct Args {
    std::vector<std::string> words;
    std::vector<char*> argv;
    explicit Args(std::vector<std::string> w) : words(std::move(w)) {
        for (auto& s : words) argv.push_back(&s[0]);
        argv.push_back(nullptr);
    }
    // argc counts the words without the closing null pointer.
    void install() { rt::runtime_init(static_cast<int>(words.size()), argv.data()); }
};

TEST(CommandLine, JoinsArgumentsWithSingleSpaces) {
    struct Case {
        std::vector<std::string> argv;
        std::string joined;
    } cases[] = {
        {{"prog"}, ""},
        {{"prog", "a", "b c", "d"}, "a b c d"},  // "b c" was one quoted argument
        {{"prog", "C:\\pics\\photo.bmp"}, "C:\\pics\\photo.bmp"},
        {{"prog", "", "x"}, " x"},
    };
    for (const auto& c : cases) {
        Args args(c.argv);
        args.install();
        // Index -1 asks for the joined line; an empty argument still adds its separator, which is
        // why {"", "x"} joins to " x".
        EXPECT_EQ(rt::command_line(-1), c.joined);
    }
}

TEST(CommandLine, SingleArgumentsByIndex) {
    Args args({"prog", "one", "two words"});
    args.install();
    // Index 0 is the program name itself; any index past the last argument gives an empty text
    // rather than failing.
    EXPECT_EQ(rt::command_line(0), "prog");
    EXPECT_EQ(rt::command_line(1), "one");
    EXPECT_EQ(rt::command_line(2), "two words");
    EXPECT_EQ(rt::command_line(3), "");
    EXPECT_EQ(rt::command_line(100), "");
}

TEST(ExecutableLocation, DirectoryAndNameSplitTheModulePath) {
    std::string path = platform::module_path();
    ASSERT_FALSE(path.empty());
    std::string dir = rt::exe_dir();
    std::string name = rt::exe_name();
    ASSERT_FALSE(dir.empty());
    // The directory has no trailing separator, so joining it and the name with one separator
    // rebuilds the module path exactly.
    EXPECT_NE(dir.back(), platform::path_separator());
    EXPECT_EQ(dir + platform::path_separator() + name, path);
    EXPECT_EQ(name.find(platform::path_separator()), std::string::npos);
    // rfind starting at position 0 checks that the name begins with test_runtime.
    EXPECT_EQ(name.rfind("test_runtime", 0), 0u) << name;
}

TEST(Strings, Left) {
    struct Case {
        std::string s;
        int n;
        std::string expected;
    } cases[] = {
        {"abc", -1, ""},  // str_length - 4 of a 3-character text
        {"abc", 0, ""},   {"abc", 2, "ab"}, {"abc", 3, "abc"}, {"abc", 9, "abc"}, {"", 5, ""},
        {"C:\\pics\\photo.bmp", 13, "C:\\pics\\photo"},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::str_left(c.s, c.n), c.expected) << c.s << " " << c.n;
}

TEST(Strings, TrimOnlySpacesAndTrailingNuls) {
    struct Case {
        std::string s;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"    ", ""},
        {"  a b  ", "a b"},
        {"\tx\t", "\tx\t"},  // tabs are kept
        {std::string("ab \0\0 ", 6), "ab"},
        {std::string("\0ab", 3), std::string("\0ab", 3)},  // a leading NUL is not a space
    };
    // Trailing NULs and spaces are removed together even when they interleave, as in "ab \0\0 ".
    for (const auto& c : cases) EXPECT_EQ(rt::str_trim(c.s), c.expected);
}

TEST(Strings, CompareByUnsignedBytesThenLength) {
    EXPECT_EQ(rt::str_compare("abc", "abc"), 0);
    EXPECT_LT(rt::str_compare("abc", "abd"), 0);
    EXPECT_GT(rt::str_compare("\xFF", "a"), 0);  // 255 above 97, unsigned
    EXPECT_LT(rt::str_compare("ab", "abc"), 0);
    EXPECT_GT(rt::str_compare("abc", "ab"), 0);
    EXPECT_NE(rt::str_compare(std::string(1, 27), "1"), 0);
}

TEST(Strings, NumbersAndConcatenation) {
    struct Case {
        std::string s;
        double value;
    } cases[] = {{"", 0}, {"   ", 0}, {"7", 7}, {"  3", 3}, {"-2.5", -2.5}, {"12abc", 12}, {"1e2", 100}, {"x1", 0}};
    // The number is read after leading spaces and stops at the first character that cannot
    // continue it; text that begins with a non-number gives 0.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(rt::str_to_number(c.s), c.value) << c.s;
    EXPECT_EQ(rt::str_from_int(5), "5");
    EXPECT_EQ(rt::str_from_int(-42), "-42");
    // INT32_MIN is the one int value whose negation overflows, so it needs its own check.
    EXPECT_EQ(rt::str_from_int(INT32_MIN), "-2147483648");
    EXPECT_EQ(rt::str_concat("ab", "cd"), "abcd");
    EXPECT_EQ(rt::str_length(std::string("a\0b", 3)), 3);
}

TEST(Runtime, InitSetsRoundToNearestWith64BitPrecision) {
    Args args({"prog"});
    args.install();
    uint16_t word = platform::fpu_control_word();
    EXPECT_EQ(word & 0x0300, 0x0300) << std::hex << word;  // precision: 64-bit mantissa
    EXPECT_EQ(word & 0x0C00, 0x0000) << std::hex << word;  // rounding: to nearest
    // Long double arithmetic then keeps 64 bits: 1 + 2^-63 is not 1.
    volatile long double one = 1.0L, tiny = 1.0L / 9223372036854775808.0L;
    EXPECT_NE(one + tiny, one);
}

void handler_a() { std::fputs("a", stderr); }
void handler_b() { std::fputs("b", stderr); }
void handler_c() { std::fputs("c", stderr); }

TEST(ProgramEnd, RunsExitHandlersInReverseOrderThenExitsWithTheCode) {
    // EXPECT_EXIT runs the block in a child process and matches its stderr: handlers added a, b, c
    // run in the order c, b, a.
    EXPECT_EXIT(
        {
            rt::exit_handler_add(handler_a);
            rt::exit_handler_add(handler_b);
            rt::exit_handler_add(handler_c);
            rt::program_end(3);
        },
        testing::ExitedWithCode(3), "cba");
}

// The output "apending trouble" shows handler_a runs before the pending message is written, so the
// message comes last.
TEST(ProgramEnd, RuntimeHandlerReportsPendingMessageLast) {
    EXPECT_EXIT(
        {
            Args args({"prog"});
            args.install();
            rt::exit_handler_add(handler_a);
            rt::error_message_set("pending trouble");
            rt::program_end(0);
        },
        testing::ExitedWithCode(0), "apending trouble");
}

}  // namespace
