// The runtime's line editor on a graphics screen (keys from a scripted key
// source through hook_key_hit / hook_key_read, echo through the screen's
// own print and cursor hooks), its standard-input fallback, and the string
// assignment of the line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "gfx/screen.h"
#include "gfx/text/console_text.h"
#include "runtime/line_editor.h"
#include "runtime/runtime.h"
#include "tests/support/screen_fixture.h"

namespace {

using gfx::screen;

// Key texts as hook_key_read hands them out; key_hit answers 0 `idle_polls`
// times before the first one.
std::deque<std::string> g_keys;
// Set by a test before reading; SetUp puts it back to 0 so a count left by one test never delays
// the next.
int g_idle_polls = 0;
// Counts every key_hit poll, idle or not, so WaitsForKeys can check that the editor kept polling
// through the idle answers.
int g_hit_calls = 0;

// Idle polls are used up first, each answering 0; after that it answers 1 while a key is queued
// and 0 once the queue is empty. With g_idle_polls = 3 and one key queued, the answers run 0, 0,
// 0, 1.
int script_key_hit() {
    ++g_hit_calls;
    if (g_idle_polls > 0) {
        --g_idle_polls;
        return 0;
    }
    return g_keys.empty() ? 0 : 1;
}

// Hands out queued keys front first; an empty queue gives an empty string rather than failing.
std::string script_key_read() {
    if (g_keys.empty()) return std::string();
    std::string key = g_keys.front();
    g_keys.pop_front();
    return key;
}

// Single key texts the scripts mix with plain characters; only the two-byte texts that start with
// 255 stay one key when scripted.
const std::string BS = "\b";
const std::string ESC = "\x1B";
const std::string ENTER = "\r";
const std::string UP = "\xFFH";      // an extended key: 255 and its code
const std::string CLOSE = "\xFFk";   // the window's close request

class LineEditor : public test_support::ScreenTest {
protected:
    // Empties the script and the counters, and resets the text view with the same call TearDown
    // uses, so a view narrowed by one test does not carry into the next.
    void SetUp() override {
        ScreenTest::SetUp();
        g_keys.clear();
        g_idle_polls = 0;
        g_hit_calls = 0;
        rt::text_view_set(0, 0);
    }

    void TearDown() override {
        ScreenTest::TearDown();
        // Replacing rt::hooks with a default RuntimeHooks drops the script hooks, so a later test
        // that installs none reaches the standard-input path.
        rt::hooks = rt::RuntimeHooks{};
        rt::text_view_set(0, 0);
    }

    // A screen whose console hooks are installed, with keys from the script.
    void open_grid(int width, int height) {
        // The null driver at depth 32; 64 x 48 pixels give the 8 x 6 text grid the edit cases
        // expect.
        open_null(width, height, 32);
        rt::hooks.hook_key_hit = script_key_hit;
        rt::hooks.hook_key_read = script_key_read;
    }

    static void script(const std::vector<std::string>& keys) {
        for (const std::string& k : keys) {
            // A two-byte text starting with byte 255 is queued whole as one extended key; any
            // other text is queued one character per key, so "abc" becomes three keys and
            // "\xE9\xFF" two plain ones.
            if (k.size() == 2 && static_cast<unsigned char>(k[0]) == 255) {
                g_keys.push_back(k);
            } else {
                for (char c : k) g_keys.push_back(std::string(1, c));
            }
        }
    }

    // The line read, or "<none>".
    static std::string read_line() {
        int length = -1;
        // The editor reports the length through the pointer, and the text is built from that
        // length rather than by strlen, so every byte counts; the NUL after it is checked
        // separately and the line is the caller's to free.
        char* line = rt::line_editor_read(&length);
        if (line == nullptr) return "<none>";
        std::string text(line, static_cast<size_t>(length));
        EXPECT_EQ(line[length], '\0');
        std::free(line);
        return text;
    }

    static std::string row_text(int row) {
        std::string text;
        // Reads the work page's cells row-major, text_cols per row, then drops trailing spaces; an
        // all-space row makes find_last_not_of return npos, and npos + 1 wraps to 0, giving an
        // empty string.
        const gfx::TextCell* cells = screen->text_cells[screen->work_page];
        for (int c = 0; c < screen->text_cols; ++c) {
            text += static_cast<char>(cells[row * screen->text_cols + c].character);
        }
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    static std::vector<std::string> grid_text() {
        std::vector<std::string> rows;
        for (int r = 0; r < screen->text_rows; ++r) rows.push_back(row_text(r));
        return rows;
    }
};

// ---- Editing and echo on an 8 x 6 grid -----------------------------------------------

struct EditCase {
    const char* name;
    int row, col;  // where the input starts, 1-based
    std::vector<std::string> keys;
    std::string want;
    std::vector<std::string> rows;
    // The cursor expected afterwards, 1-based like row and col: "hello" typed from column 1 leaves
    // it at column 6.
    int cursor_col, cursor_row;
};
// Lets gtest name a failing case by its name instead of dumping its bytes.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

// The six expected rows when only the first one holds text.
std::vector<std::string> first_row_only(const std::string& first) { return {first, "", "", "", "", ""}; }

// Wrap traces on the 8-wide grid: starting at column 7, "ab" fills columns 7 and 8 and "cd" wraps
// to row 2, leaving the cursor at column 3. From row 6 the wrap scrolls the grid up, so "ab" ends
// on row 5; the backspaces then erase d, c and b across the wrap, and the cursor ends at column 8
// of row 5.
const EditCase kEditCases[] = {
    {"CharactersAreEchoed", 1, 1, {"hello", ENTER}, "hello", first_row_only("hello"), 6, 1},
    {"EnterAloneGivesAnEmptyLine", 1, 1, {ENTER}, "", first_row_only(""), 1, 1},
    {"BackspaceErasesTheLastCharacter", 1, 1, {"abc", BS, BS, "x", ENTER}, "ax", first_row_only("ax"), 3, 1},
    {"BackspaceOnAnEmptyLineDoesNothing", 1, 1, {BS, BS, "a", ENTER}, "a", first_row_only("a"), 2, 1},
    {"EscapeErasesTheWholeLine", 1, 1, {"abc", ESC, "z", ENTER}, "z", first_row_only("z"), 2, 1},
    {"ControlAndExtendedKeysAreIgnored", 1, 1, {"a", "\t", "\x01", "\n", UP, CLOSE, "b", ENTER}, "ab",
     first_row_only("ab"), 3, 1},
    {"CharactersAbove127AreKept", 1, 1, {"\xE9\xFF", ENTER}, "\xE9\xFF", first_row_only("\xE9\xFF"), 3, 1},
    {"LongLinesWrap", 1, 7, {"abcd", ENTER}, "abcd", {"      ab", "cd", "", "", "", ""}, 3, 2},
    {"BackspaceGoesBackOverTheWrap", 1, 7, {"abc", BS, BS, ENTER}, "a", first_row_only("      a"), 8, 1},
    {"ErasingFollowsTextThatScrolledUp", 6, 7, {"abcd", BS, BS, BS, ENTER}, "a",
     {"", "", "", "", "      a", ""}, 8, 5},
    {"EscapeAfterAScroll", 6, 7, {"abcd", ESC, "q", ENTER}, "q", {"", "", "", "", "      q", ""}, 8, 5},
};

class Editing : public LineEditor, public testing::WithParamInterface<EditCase> {};

TEST_P(Editing, BuildsTheLineAndTheScreen) {
    const EditCase& c = GetParam();
    open_grid(64, 48);
    // Places the input start at the case's row and column before any key is read.
    rt::console_locate(c.row, c.col, -1);
    script(c.keys);

    // The line is read first, because the grid and the cursor are only final once Enter has ended
    // the line.
    EXPECT_EQ(read_line(), c.want);
    EXPECT_EQ(grid_text(), c.rows);
    EXPECT_EQ(gfx::text_cursor_col(), c.cursor_col);
    EXPECT_EQ(gfx::text_cursor_row(), c.cursor_row);
    EXPECT_TRUE(g_keys.empty()) << "Enter ends the line";
}

INSTANTIATE_TEST_SUITE_P(LineEditor, Editing, testing::ValuesIn(kEditCases),
                         [](const testing::TestParamInfo<EditCase>& info) { return info.param.name; });

TEST_F(LineEditor, TextScrolledOutOfTheViewIsNotErasedOverOtherRows) {
    // Only the first row is printed outside the view; the view then covers rows 2 to 3, and the
    // test shows that scrolling leaves "KEEP" on row 1 as it is.
    open_grid(32, 24);  // 4 x 3 cells
    rt::console_locate(1, 1, -1);
    rt::console_print("KEEP", false);
    rt::text_view_set(2, 3);
    rt::console_locate(3, 1, -1);
    // Nine characters scroll the view twice: "abcd" leaves it at the top.
    script({"abcdefghi", BS, BS, BS, BS, BS, BS, "z", ENTER});

    EXPECT_EQ(read_line(), "abcz");
    EXPECT_EQ(grid_text(), (std::vector<std::string>{"KEEP", "z", ""}));
    EXPECT_EQ(gfx::text_cursor_col(), 2);
    EXPECT_EQ(gfx::text_cursor_row(), 2);
}

TEST_F(LineEditor, WaitsForKeys) {
    open_grid(64, 48);
    // The first three polls answer 0 while keys are already queued, so the editor must keep
    // polling rather than take 0 as the end of input.
    g_idle_polls = 3;
    script({"k", ENTER});
    EXPECT_EQ(read_line(), "k");
    EXPECT_GE(g_hit_calls, 5) << "three idle polls, then one per key";
}

TEST_F(LineEditor, ReadsStandardInputWithoutKeyHooks) {
    // No key hooks are installed here, so the editor reads standard input; the file holds a CRLF
    // line end, a bare LF line end and a last line with no end at all.
    const char* path = "line_editor_input.txt";
    std::FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("one\r\n\ntwo", f);
    std::fclose(f);
    // freopen rebinds stdin to the file for the rest of this test process.
    ASSERT_NE(std::freopen(path, "rb", stdin), nullptr);

    EXPECT_EQ(read_line(), "one");
    EXPECT_EQ(read_line(), "") << "an empty line is a line";
    EXPECT_EQ(read_line(), "two") << "the input may end without a line end";
    EXPECT_EQ(read_line(), "<none>") << "no line once the input has ended";
}

// ---- String assignment --------------------------------------------------------------

struct AssignCase {
    const char* name;
    std::string line;
    // A size of 0 or below means variable length; with a positive size the text is cut to it, and
    // a nonzero fill pads shorter text with spaces.
    int size, fill;
    std::string want;
};
void PrintTo(const AssignCase& c, std::ostream* os) { *os << c.name; }

// Trace: "hi" with size 5 and fill 1 becomes "hi" plus three spaces, while with fill 0 it stays
// "hi"; cutting happens whatever the fill.
const AssignCase kAssignCases[] = {
    {"VariableLengthTakesTheLine", "hello", 0, 0, "hello"},
    {"VariableLengthEmpty", "", 0, 1, ""},
    {"NegativeSizeIsVariableLength", "hello", -3, 1, "hello"},
    {"FixedLengthCuts", "hello", 3, 0, "hel"},
    {"FixedLengthCutsWithFill", "hello", 3, 1, "hel"},
    {"FixedLengthPadsWithFill", "hi", 5, 1, "hi   "},
    {"FixedLengthWithoutFillKeepsShortText", "hi", 5, 0, "hi"},
    {"FixedLengthExactFit", "hi", 2, 1, "hi"},
    {"BytesAbove127AndZeros", std::string("\xE9\0z", 3), 0, 0, std::string("\xE9\0z", 3)},
};

class Assign : public testing::TestWithParam<AssignCase> {};

TEST_P(Assign, NarrowStrings) {
    const AssignCase& c = GetParam();
    // Starts non-empty so each case proves the old contents are replaced, not appended to.
    std::string destination = "previous contents";
    rt::str_assign(&destination, c.line.data(), static_cast<int>(c.line.size()), c.size, c.fill);
    EXPECT_EQ(destination, c.want);
}

TEST_P(Assign, WideStringsCutButNeverPad) {
    const AssignCase& c = GetParam();
    // Each byte is widened by a plain char-to-char16_t conversion; the expected text goes through
    // the same conversion, so the comparison holds however char's signedness treats bytes above
    // 127.
    std::u16string line(c.line.begin(), c.line.end());
    std::u16string destination = u"previous contents";
    rt::str_assign_wide(&destination, line.data(), static_cast<int>(line.size()), c.size);
    // Wide assignment takes no fill, so the expected text is only cut, when size is positive and
    // the line is longer, and never padded: "hi" with size 5 stays "hi".
    std::string want = c.size > 0 && static_cast<int>(c.line.size()) > c.size ? c.line.substr(0, c.size) : c.line;
    EXPECT_EQ(destination, std::u16string(want.begin(), want.end()));
}

INSTANTIATE_TEST_SUITE_P(StrAssign, Assign, testing::ValuesIn(kAssignCases),
                         [](const testing::TestParamInfo<AssignCase>& info) { return info.param.name; });

TEST(StrAssignRefusals, NullDestinationOrBytesAreSafe) {
    rt::str_assign(nullptr, "abc", 3, 0, 0);
    rt::str_assign_wide(nullptr, u"abc", 3, 0);
    std::string destination = "x";
    rt::str_assign(&destination, nullptr, 5, 3, 1);
    EXPECT_EQ(destination, "   ") << "no bytes: an empty text, padded";
    // A negative length gives an empty text, left unpadded because size is 0.
    rt::str_assign(&destination, "abc", -1, 0, 0);
    EXPECT_EQ(destination, "");
}

}  // namespace
