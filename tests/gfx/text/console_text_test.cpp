// The graphics text console, checked by reading back the pixels of the page
// and the recorded text cells: the tool's 150 x 50 screen with its 18 x 6
// grid, control codes, wrapping, the deferred scroll of a full last row,
// the text view band, colours per mode, dirty lines and the screen lock.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "gfx/image.h"
#include "gfx/modes.h"
#include "gfx/pages.h"
#include "gfx/pixel_access.h"
#include "gfx/screen.h"
#include "gfx/text/builtin_data.h"
#include "gfx/text/console_text.h"
#include "runtime/runtime.h"
#include "tests/support/screen_fixture.h"

namespace {

using gfx::screen;
using gfx::ScreenState;
using gfx::TextCell;
using test_support::fake_state;
using test_support::clear_dirty;
using test_support::dirty_lines;
using test_support::int_range;
using test_support::ScreenTest;

constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t BLUE = 0x0245D0;  // the tool's prompt background

int g_beeps = 0;
void count_beep() { ++g_beeps; }

class ConsoleText : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();  // closes any screen, which clears the hooks
        // The hooks are assigned only after the base SetUp, because that call clears them; in the
        // other order the rt::console_* calls in these tests would have no graphics console behind
        // them.
        rt::RuntimeHooks& h = rt::hooks;
        h.hook_print = gfx::text_print;
        h.hook_print_wide = gfx::text_print_wide;
        h.hook_locate = gfx::text_locate;
        h.hook_colour = gfx::text_colour;
        h.hook_cursor_x = gfx::text_cursor_col;
        h.hook_cursor_y = gfx::text_cursor_row;
        h.hook_get_cursor = gfx::text_cursor_get;
        h.hook_get_size = gfx::text_size_get;
        // The real beep is kept so TearDown can restore it, and count_beep replaces it so the bell
        // tests can count calls exactly from a zero start.
        saved_beep_ = rt::beep;
        rt::beep = count_beep;
        g_beeps = 0;
    }

    void TearDown() override {
        ScreenTest::TearDown();
        rt::beep = saved_beep_;
        // The hooks go back to a default-constructed set and the text view back to (0, 0), so a
        // view band set by one test does not carry into the next.
        rt::hooks = rt::RuntimeHooks{};
        rt::text_view_set(0, 0);
    }

    // The tool's screen: 150 x 50 at 32 bits, on the lock-counting driver.
    void open_app() { open_fake(150, 50, 32); }

    // The string's size is passed as an int length, so embedded bytes such as "\0" or "\x0b" are
    // printed too; flags is forwarded unchanged, and the scroll cases show 0x08 makes an empty
    // print still act.
    static void print(const std::string& text, int flags = 0) {
        gfx::text_print(text.data(), static_cast<int>(text.size()), flags);
    }

    // Row first, then column, both 1-based; CursorQueriesAndLocate shows that 0 in either place
    // keeps that coordinate.
    static void locate(int row, int column) { gfx::text_locate(row, column, -1); }

    static uint32_t pixel(int x, int y, int page = -1) { return test_support::page_pixel(x, y, page); }

    // Cells are stored row-major per page, with 0-based col and row; on the 18-column grid
    // cell(17, 5) is index 5 * 18 + 17 = 107, the last cell of row 6. A negative page means the
    // work page.
    static const TextCell& cell(int col, int row, int page = -1) {
        if (page < 0) page = screen->work_page;
        return screen->text_cells[page][row * screen->text_cols + col];
    }

    // The characters of a row of cells, without trailing spaces.
    static std::string row_text(int row, int page = -1) {
        std::string text;
        // Each stored character is narrowed to char, which is enough for the single-byte codes
        // these tests compare.
        for (int c = 0; c < screen->text_cols; ++c) text += static_cast<char>(cell(c, row, page).character);
        // On an all-space row find_last_not_of gives npos, and npos + 1 wraps to 0, so substr(0,
        // 0) yields "" and blank rows compare equal to "".
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    // This flag is set when a print fills the last row: the scroll waits for the next output
    // rather than happening at once.
    static bool pending() { return (screen->flags & ScreenState::text_scroll_pending) != 0; }

    // Whether glyph row j, pixel k of character c is set: bit 0 of each
    // glyph byte is the leftmost pixel.
    static bool glyph_bit(const gfx::FontInfo& font, uint32_t c, int j, int k) {
        // row_size is bytes per glyph row: width 8 gives (8 + 7) / 8 = 1 byte. Glyphs are packed
        // back to back, so 'F' (70) in an 8 x 14 font starts at byte 70 * 14 = 980.
        int row_size = (font.width + 7) / 8;
        const uint8_t* glyph = font.glyphs + c * static_cast<uint32_t>(font.height * row_size);
        return (glyph[j * row_size + k / 8] >> (k % 8)) & 1;
    }

    // The pixels of a cell show its recorded character in its recorded
    // colours, every pixel of the cell written.
    static testing::AssertionResult cell_drawn(int col, int row) {
        // Every pixel of the cell is compared, not only the set ones, so a glyph drawn without its
        // background, or in a neighbouring cell, is caught. The first mismatch is reported in hex.
        const gfx::FontInfo& font = *screen->font;
        const TextCell& c = cell(col, row);
        for (int j = 0; j < font.height; ++j) {
            for (int k = 0; k < font.width; ++k) {
                uint32_t want = glyph_bit(font, c.character, j, k) ? c.foreground : c.background;
                uint32_t got = pixel(col * font.width + k, row * font.height + j);
                if (got != want) {
                    return testing::AssertionFailure()
                           << "cell (" << col << ", " << row << ") char " << c.character << " pixel (" << k
                           << ", " << j << ") is 0x" << std::hex << got << ", want 0x" << want;
                }
            }
        }
        return testing::AssertionSuccess();
    }

    // All cells are walked row by row and the walk stops at the first cell that fails, returning
    // that cell's message.
    static testing::AssertionResult grid_drawn() {
        for (int r = 0; r < screen->text_rows; ++r) {
            for (int c = 0; c < screen->text_cols; ++c) {
                testing::AssertionResult result = cell_drawn(c, r);
                if (!result) return result;
            }
        }
        return testing::AssertionSuccess();
    }




    // Marks each row of the grid with a letter in column 0: "A" on row 1,
    // "B" on row 2 and so on.
    static void mark_rows() {
        // Each mark is a single character, so no row fills and nothing scrolls; the cursor is left
        // at column 2 of the last row.
        for (int r = 0; r < screen->text_rows; ++r) {
            locate(r + 1, 1);
            print(std::string(1, static_cast<char>('A' + r)));
        }
    }

    void (*saved_beep_)() = nullptr;
};

// ---- The tool's prompt ------------------------------------------------------

TEST_F(ConsoleText, ToolPromptThroughTheRuntimeConsole) {
    open_app();
    // 150 / 8 gives 18 columns covering 144 pixels, and 50 / 8 gives 6 rows covering 48, so the
    // grid leaves a 6-pixel margin on the right and a 2-pixel margin at the bottom.
    ASSERT_EQ(screen->text_cols, 18);
    ASSERT_EQ(screen->text_rows, 6);
    // The previous colours come back packed as fg | bg << 16, as SetsFieldsOrPaletteByMode also
    // checks: 0xFFFFFFFF | 0 << 16 = 0xFFFFFFFF.
    EXPECT_EQ(rt::console_colour(WHITE, BLUE), 0xFFFFFFFFu) << "fg was the colour mask, bg 0";
    rt::console_locate(1, 1, -1);
    rt::console_print(" ", false);

    // A space draws only background, so all 64 pixels of the 8 x 8 cell at (0, 0) must be the
    // prompt blue.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) ASSERT_EQ(pixel(x, y), BLUE) << x << ", " << y;
    }
    // Pixel x = 8 is the first pixel of cell 1, which the print never reached, so it keeps the
    // page's initial 0.
    EXPECT_EQ(pixel(8, 0), 0u) << "the next cell is untouched";
    EXPECT_EQ(cell(0, 0).character, 32u);
    EXPECT_EQ(cell(0, 0).foreground, WHITE);
    EXPECT_EQ(cell(0, 0).background, BLUE);
    EXPECT_EQ(gfx::text_cursor_col(), 2);
    EXPECT_EQ(gfx::text_cursor_row(), 1);

    // A line end on row 1 moves the cursor to row 2, column 1 without scrolling; only the last row
    // scrolls.
    rt::console_print("", true);  // the line end of the prompt
    EXPECT_EQ(gfx::text_cursor_col(), 1);
    EXPECT_EQ(gfx::text_cursor_row(), 2);
    EXPECT_EQ(cell(0, 0).background, BLUE) << "nothing scrolled";
    EXPECT_EQ(pixel(0, 0), BLUE);
    EXPECT_FALSE(pending());

    // The typed key, printed at the same place.
    rt::console_locate(1, 1, -1);
    rt::console_print("7", false);
    EXPECT_EQ(cell(0, 0).character, uint32_t{'7'});
    EXPECT_TRUE(cell_drawn(0, 0));
}

TEST_F(ConsoleText, MarginsBesideTheGridAreNeverTouched) {
    open_app();
    // The whole of page 0, margins included, is filled with a sentinel that no print writes, so
    // any write outside the 144 x 48 grid shows up.
    const uint32_t sentinel = 0x00123456;
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 150; ++x) std::memcpy(screen->pages[0] + y * screen->pitch + x * 4, &sentinel, 4);
    }
    gfx::text_colour(WHITE, BLUE);
    locate(1, 1);
    // Each line is 25 letters, which wrap after 18, then a tab, a bar and a line end, so the
    // output scrolls many times. The 18 '#' then fill the last row and "\n" moves past it.
    for (int i = 0; i < 12; ++i) print(std::string(25, static_cast<char>('a' + i)) + "\t|\r\n");
    print(std::string(18, '#'));
    print("\n");

    int lit = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 144; ++x) lit += pixel(x, y) == WHITE;
    }
    EXPECT_GT(lit, 0) << "text was drawn";
    // Pixel (143, 47) is the bottom-right pixel of the last cell. After the final scroll it holds
    // the background colour of the cleared row.
    EXPECT_EQ(pixel(143, 47), BLUE) << "the last cell was cleared by scrolling";
    for (int y = 0; y < 50; ++y) {
        for (int x = 144; x < 150; ++x) ASSERT_EQ(pixel(x, y), sentinel) << x << ", " << y;
    }
    for (int y = 48; y < 50; ++y) {
        for (int x = 0; x < 150; ++x) ASSERT_EQ(pixel(x, y), sentinel) << x << ", " << y;
    }
}

// ---- Line ends and the deferred scroll of a full last row ------------------

struct PrintStep {
    std::string text;
    int flags;
};

// One table row per scenario. Every scenario starts from rows marked "A" to "F" with the cursor at
// row 6, column 1.
struct ScrollCase {
    const char* name;
    std::vector<PrintStep> steps;  // printed from row 6, column 1
    std::vector<std::string> rows;  // the six rows afterwards
    int col, row;                   // cursor afterwards, 1-based
    bool pending;
    bool last_row_cleared;  // row 6 was cleared in the current colours
};

// Exactly one row's worth of characters on the 18-column grid.
const std::string X18(18, 'x');

// Tracing TextPastTheLastRowWraps: 18 x's fill row 6 and set the pending flag, the 19th character
// first scrolls (row "A" is lost), then "xx" lands on the new row 6, leaving the cursor at column
// 3. FullRowThenLineEndLaterScrollsTwice loses both "A" and "B": one scroll for the pending row
// and one for the line end.
const ScrollCase kScrollCases[] = {
    {"FullLastRowWaits", {{X18, 0}}, {"A", "B", "C", "D", "E", X18}, 18, 6, true, false},
    {"NextPrintScrollsFirst", {{X18, 0}, {"Z", 0}}, {"B", "C", "D", "E", X18, "Z"}, 2, 6, false, true},
    {"LineEndOnLastRowScrollsAtOnce", {{"Q\r\n", 0}}, {"B", "C", "D", "E", "Q", ""}, 1, 6, false, true},
    {"FullRowThenLineEndLaterScrollsTwice", {{X18, 0}, {"\r\n", 0}}, {"C", "D", "E", X18, "", ""}, 1, 6, false, true},
    {"FullRowAndLineEndTogetherScrollsTwice", {{X18 + "\r\n", 0}}, {"C", "D", "E", X18, "", ""}, 1, 6, false, true},
    {"TextPastTheLastRowWraps", {{X18 + "xx", 0}}, {"B", "C", "D", "E", X18, "xx"}, 3, 6, false, true},
    {"EmptyPrintWithFlagScrolls", {{X18, 0}, {"", 0x08}}, {"B", "C", "D", "E", X18, ""}, 1, 6, false, true},
    {"EmptyPrintWithoutFlagDoesNothing", {{X18, 0}, {"", 0}}, {"A", "B", "C", "D", "E", X18}, 18, 6, true, false},
    {"CarriageReturnAfterFullRow", {{X18, 0}, {"\rk", 0}}, {"B", "C", "D", "E", X18, "k"}, 2, 6, false, true},
};

// gtest uses this to print the case name in failure messages in place of the raw struct bytes.
void PrintTo(const ScrollCase& k, std::ostream* os) { *os << k.name; }

class ConsoleScroll : public ConsoleText, public testing::WithParamInterface<ScrollCase> {};

TEST_P(ConsoleScroll, RowsCursorAndPendingFlag) {
    const ScrollCase& k = GetParam();
    open_app();
    // The colours are set before marking so that rows cleared by scrolling can be checked for
    // white on blue.
    gfx::text_colour(WHITE, BLUE);
    mark_rows();
    locate(6, 1);
    for (const PrintStep& step : k.steps) print(step.text, step.flags);

    for (int r = 0; r < 6; ++r) EXPECT_EQ(row_text(r), k.rows[r]) << "row " << r + 1;
    EXPECT_EQ(gfx::text_cursor_col(), k.col);
    EXPECT_EQ(gfx::text_cursor_row(), k.row);
    EXPECT_EQ(pending(), k.pending);
    EXPECT_TRUE(grid_drawn()) << "pixels moved along with the cells";
    // In each case flagged here row 6 ends up shorter than 18 characters, so its cell 17 is a
    // blank left by the clear and must carry the current colours.
    if (k.last_row_cleared) {
        EXPECT_EQ(cell(17, 5).character, 32u);
        EXPECT_EQ(cell(17, 5).foreground, WHITE);
        EXPECT_EQ(cell(17, 5).background, BLUE);
    }
}

// The name generator turns each case's name into its test name, which gtest requires to be unique
// and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Cases, ConsoleScroll, testing::ValuesIn(kScrollCases),
                         [](const testing::TestParamInfo<ScrollCase>& info) { return std::string(info.param.name); });

TEST_F(ConsoleText, LocateClearsThePendingScroll) {
    open_app();
    mark_rows();
    locate(6, 1);
    print(X18);
    ASSERT_TRUE(pending());
    // locate returns column + 256 * row: 5 + 256 * 3 = 773.
    EXPECT_EQ(gfx::text_locate(3, 5, -1), 5 + 256 * 3);
    EXPECT_FALSE(pending());
    print("K");
    EXPECT_EQ(row_text(0), "A") << "nothing scrolled";
    // "K" lands at column index 4 of row 3, after "C" and three spaces, and the cursor moves on to
    // column 6.
    EXPECT_EQ(row_text(2), "C   K");
    EXPECT_EQ(gfx::text_cursor_col(), 6);
    EXPECT_EQ(gfx::text_cursor_row(), 3);
}

TEST_F(ConsoleText, ScrollStaysInsideTheTextView) {
    open_app();
    gfx::text_colour(WHITE, BLUE);
    mark_rows();
    // The view is set to rows 2 to 4, and the cursor is put on row 4, the view's last row.
    rt::text_view_set(2, 4);
    locate(4, 1);
    clear_dirty();
    print("Q\r\n");

    // Only rows 2 to 4 move: "B" leaves the band, "C" rises to row 2, "Q" to row 3, and row 4 is
    // cleared. Rows 1, 5 and 6 stay as they were.
    const std::vector<std::string> rows = {"A", "C", "Q", "", "E", "F"};
    for (int r = 0; r < 6; ++r) EXPECT_EQ(row_text(r), rows[r]) << "row " << r + 1;
    EXPECT_EQ(gfx::text_cursor_row(), 4);
    EXPECT_EQ(gfx::text_cursor_col(), 1);
    EXPECT_TRUE(grid_drawn());
    EXPECT_EQ(dirty_lines(), int_range(8, 32)) << "the band of rows 2 to 4";
}

// ---- Control codes ----------------------------------------------------------

struct TabCase {
    int from;    // 0-based column of the tab
    int spaces;  // spaces it draws
};

void PrintTo(const TabCase& k, std::ostream* os) { *os << "tab at column " << k.from; }

class ConsoleTab : public ConsoleText, public testing::WithParamInterface<TabCase> {};

// Row 2 is first filled with '#', so the cells the tab turns into spaces are exactly the ones that
// change.
TEST_P(ConsoleTab, DrawsSpacesToTheNextMultipleOfEight) {
    const TabCase k = GetParam();
    open_app();
    locate(2, 1);
    print(std::string(18, '#'));
    locate(2, k.from + 1);
    print("\t");
    for (int c = 0; c < 18; ++c) {
        char want = c >= k.from && c < k.from + k.spaces ? ' ' : '#';
        EXPECT_EQ(cell(c, 1).character, static_cast<uint32_t>(want)) << "column " << c;
    }
    // The end column, taken 0-based, gives the cursor. For TabCase{16, 8}, end = 24, so the cursor
    // is at column 24 % 18 + 1 = 7 on row 2 + 24 / 18 = 3.
    int end = k.from + k.spaces;
    EXPECT_EQ(gfx::text_cursor_col(), end % 18 + 1);
    EXPECT_EQ(gfx::text_cursor_row(), 2 + end / 18);
    EXPECT_TRUE(grid_drawn());
}

// Tracing TabCase{7, 1}: the next multiple of 8 after column 7 is 8, so one space is drawn and the
// cursor ends at column 9.
INSTANTIATE_TEST_SUITE_P(Columns, ConsoleTab,
                         testing::Values(TabCase{0, 8}, TabCase{7, 1}, TabCase{3, 5}, TabCase{8, 8},
                                         TabCase{15, 1},
                                         // The stop after column 16 lies past the 18th
                                         // column: the spaces wrap onto the next row.
                                         TabCase{16, 8}));

TEST_F(ConsoleText, TabCountsFromWherePendingTextEnds) {
    open_app();
    locate(1, 1);
    print("ab\tc\td");
    // "ab" ends at column 2, so the tab adds 6 spaces up to 8; "c" sits at 8, the next tab adds 7
    // spaces up to 16, and "d" sits at 16, leaving the cursor at column 17 (1-based 18).
    EXPECT_EQ(row_text(0), "ab      c       d");
    EXPECT_EQ(gfx::text_cursor_col(), 18);
    // After wrapping, the count starts again at the left column.
    locate(3, 1);
    // The 19th 'w' wraps onto row 4 at column 0. The tab then runs from column 1 to 8, giving 7
    // spaces before "z".
    print(std::string(19, 'w') + "\tz");
    EXPECT_EQ(row_text(3), "w       z");
}

TEST_F(ConsoleText, BackspaceMovesWithoutErasing) {
    open_app();
    locate(2, 1);
    print("\b");
    EXPECT_EQ(gfx::text_cursor_col(), 1) << "no move at the left column";
    EXPECT_EQ(gfx::text_cursor_row(), 2) << "no wrap to the row above";

    // After "AB" the cursor is at column 3 and "\b" steps back to 2 without clearing "B".
    print("AB\b");
    EXPECT_EQ(row_text(1), "AB") << "nothing erased";
    EXPECT_EQ(gfx::text_cursor_col(), 2);
    // The first "\b" reaches column 1, the second stays there, and "C" overwrites "A".
    print("\b\bC");
    EXPECT_EQ(row_text(1), "CB");
    EXPECT_EQ(gfx::text_cursor_col(), 2);
    EXPECT_TRUE(grid_drawn());
}

TEST_F(ConsoleText, BellBeepsAndDrawsNothing) {
    open_app();
    locate(1, 1);
    // A byte copy of the whole page, pitch * height, taken so any pixel change from the bell is
    // caught.
    std::vector<uint8_t> before(screen->pages[0], screen->pages[0] + screen->pitch * screen->height);
    print("\a");
    EXPECT_EQ(g_beeps, 1);
    EXPECT_EQ(std::vector<uint8_t>(screen->pages[0], screen->pages[0] + screen->pitch * screen->height), before);
    EXPECT_EQ(cell(0, 0).character, 32u);
    EXPECT_EQ(gfx::text_cursor_col(), 1);

    // The bell in the middle takes no cell, so "B" follows "A" directly and the cursor ends at
    // column 3.
    print("A\aB");
    EXPECT_EQ(g_beeps, 2);
    EXPECT_EQ(row_text(0), "AB");
    EXPECT_EQ(gfx::text_cursor_col(), 3);
}

TEST_F(ConsoleText, Bytes11And12DrawTheirGlyphs) {
    open_app();
    gfx::text_colour(WHITE, BLUE);
    locate(1, 1);
    // Bytes 11 and 12 are not treated as control codes: each takes a cell and advances the cursor.
    print("\x0b\x0c");
    EXPECT_EQ(cell(0, 0).character, 11u);
    EXPECT_EQ(cell(1, 0).character, 12u);
    EXPECT_EQ(gfx::text_cursor_col(), 3);
    EXPECT_EQ(gfx::text_cursor_row(), 1);
    EXPECT_TRUE(cell_drawn(0, 0));
    EXPECT_TRUE(cell_drawn(1, 0));
    // The two cells together span pixels 0 to 15 across the first 8 lines.
    int lit = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) lit += pixel(x, y) == WHITE;
    }
    EXPECT_GT(lit, 0) << "the glyphs are not blank";
}

// ---- Characters, wrapping, long text ----------------------------------------

TEST_F(ConsoleText, HighCodesAreRecordedAndDrawnAsThemselves) {
    // 320 / 8 gives 40 columns and 200 / 8 gives 25 rows, enough to hold 128 characters without
    // scrolling.
    open_null(320, 200, 32);  // 40 x 25 cells
    gfx::text_colour(0xC0FFEE, 0x102030);
    std::string text;
    // Codes 128 to 255 pass through a signed char here but must be recorded as 128 + i, so they
    // are not sign-extended.
    for (int c = 128; c < 256; ++c) text += static_cast<char>(c);
    locate(1, 1);
    print(text);
    for (int i = 0; i < 128; ++i) {
        ASSERT_EQ(cell(i % 40, i / 40).character, static_cast<uint32_t>(128 + i));
        ASSERT_TRUE(cell_drawn(i % 40, i / 40));
    }
    // 128 characters fill three rows of 40 (120) and 8 more on row 4, leaving the cursor at column
    // 9 of row 4.
    EXPECT_EQ(gfx::text_cursor_col(), 9);
    EXPECT_EQ(gfx::text_cursor_row(), 4);
}

TEST_F(ConsoleText, TextWrapsPastTheRightEdge) {
    open_app();
    locate(1, 11);
    print("0123456789");
    // Column 11 is index 10, so 8 digits fit in indices 10 to 17; "89" wraps to row 2 and the
    // cursor ends at column 3.
    EXPECT_EQ(row_text(0), "          01234567");
    EXPECT_EQ(row_text(1), "89");
    EXPECT_EQ(gfx::text_cursor_col(), 3);
    EXPECT_EQ(gfx::text_cursor_row(), 2);
    EXPECT_TRUE(grid_drawn());
}

TEST_F(ConsoleText, TextLongerThanThePendingBuffer) {
    open_null(320, 200, 32);  // 40 x 25 cells
    std::string text;
    for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
    // 255 % 40 = 15, and the next multiple of 8 is 16, so the tab draws one space and every later
    // character keeps its index i.
    text[255] = '\t';  // a tab right at the buffer's end: 1 space at column 15
    locate(1, 1);
    print(text);
    for (int i = 0; i < 300; ++i) {
        uint32_t want = i == 255 ? 32u : static_cast<uint32_t>('a' + i % 26);
        ASSERT_EQ(cell(i % 40, i / 40).character, want) << i;
    }
    // 300 characters fill 7 rows of 40 (280), with 20 more on row 8, so the cursor is at column
    // 21.
    EXPECT_EQ(gfx::text_cursor_col(), 21);
    EXPECT_EQ(gfx::text_cursor_row(), 8);
    EXPECT_TRUE(grid_drawn());
}

// ---- Glyph bitmaps ------------------------------------------------------------

struct GlyphCase {
    const char* name;
    int mode;   // 0: a free-size 64 x 32 screen of `depth`
    int depth;
    // A captureless lambda converts to this function pointer; the font is compared by address with
    // screen->font.
    const gfx::FontInfo* (*font)();
};

const GlyphCase kGlyphCases[] = {
    {"FreeSize8x8", 0, 32, [] { return &gfx::font_8x8(); }},
    {"FreeSize8x8At16Bits", 0, 16, [] { return &gfx::font_8x8(); }},
    {"Mode9Font8x14", 9, 0, [] { return &gfx::font_8x14(); }},
    {"Mode18Font8x16", 18, 0, [] { return &gfx::font_8x16(); }},
};

void PrintTo(const GlyphCase& k, std::ostream* os) { *os << k.name; }

class ConsoleGlyph : public ConsoleText, public testing::WithParamInterface<GlyphCase> {};

TEST_P(ConsoleGlyph, MatchesTheFontBitForBit) {
    const GlyphCase& k = GetParam();
    if (k.mode == 0) {
        open_null(64, 32, k.depth);
    } else {
        // A return of 0 means the mode was set; the null check guards the dereferences that
        // follow.
        ASSERT_EQ(gfx::screen_mode(k.mode, 0, 1, -1, 0), 0);
        ASSERT_NE(screen, nullptr);
    }
    const gfx::FontInfo& font = *k.font();
    ASSERT_EQ(screen->font, &font);

    // 'F' is lopsided in every row that has pixels, so a mirrored bit order
    // would not match.
    bool asymmetric = false;
    // Comparing bit b with bit 7 - b in each row shows 'F' is not left-right symmetric, which is
    // needed for cell_drawn to tell bit order apart.
    for (int j = 0; j < font.height; ++j) {
        for (int b = 0; b < 8; ++b) asymmetric |= glyph_bit(font, 'F', j, b) != glyph_bit(font, 'F', j, 7 - b);
    }
    ASSERT_TRUE(asymmetric);

    locate(1, 1);
    // "\xdb" is the third character, so it sits at column 2 and covers pixels x = 16 to 23.
    print("F7\xdb\x01");
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(cell_drawn(c, 0));
    // The solid block covers its whole cell in the foreground.
    for (int j = 0; j < font.height; ++j) {
        for (int x = 16; x < 24; ++x) ASSERT_EQ(pixel(x, j), screen->fg_colour) << x << ", " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, ConsoleGlyph, testing::ValuesIn(kGlyphCases),
                         [](const testing::TestParamInfo<GlyphCase>& info) { return std::string(info.param.name); });

// ---- Colours ------------------------------------------------------------------

struct ColourCase {
    const char* name;
    int mode;   // 0: a free-size 64 x 32 screen of `depth`
    int depth;
    int32_t fg, bg;
    uint32_t want_fg, want_bg;  // fg_colour, bg_colour afterwards
    int palette_index;          // -1: no palette entry to check
    uint32_t palette_entry;     // 0x00BBGGRR
};

// Depth16PacksRgb packs 0xFF8040 as (0xFF >> 3) << 11 | (0x80 >> 2) << 5 | 0x40 >> 3 = 0xF800 |
// 0x400 | 0x8 = 0xFC08. Depth8Masks keeps 0x1234 & 0xFF = 0x34, and Mode13Masks keeps 300 & 0xFF =
// 44. A -1 leaves that colour as it was, as in Depth32OnlyBackground.
const ColourCase kColourCases[] = {
    {"Depth32StoresValues", 0, 32, 0x123456, 0xABCDEF, 0x123456, 0xABCDEF, -1, 0},
    {"Depth16PacksRgb", 0, 16, 0xFF8040, 0x0000FF, 0xFC08, 0x001F, -1, 0},
    {"Depth8Masks", 0, 8, 0x1234, 0x1FF, 0x34, 0xFF, -1, 0},
    {"Depth32OnlyBackground", 0, 32, -1, 0x0245D0, 0xFFFFFFFF, 0x0245D0, -1, 0},
    {"Mode13Masks", 13, 0, 300, 7, 44, 7, -1, 0},
    // Modes 7, 8, 9: foreground AND 15, background into palette entry 0.
    {"Mode7", 7, 0, 0x1E, 3, 14, 0, 0, 0xAAAA00},
    {"Mode8", 8, 0, 0x13, 4, 3, 0, 0, 0x0000AA},
    {"Mode9", 9, 0, 0x25, 2, 5, 0, 0, 0x00AA00},
    // Mode 1: the background picks a CGA set (entry 1 shows its first
    // colour), the foreground is entry 0; the colour fields stay.
    {"Mode1BackgroundPicksCgaSet", 1, 0, -1, 1, 3, 0, 1, 0xAAAA00},
    {"Mode1OtherCgaSet", 1, 0, -1, 0, 3, 0, 1, 0x00AA00},
    {"Mode1ForegroundIsEntry0", 1, 0, 4, -1, 3, 0, 0, 0x0000AA},
};

void PrintTo(const ColourCase& k, std::ostream* os) { *os << k.name; }

class ConsoleColour : public ConsoleText, public testing::WithParamInterface<ColourCase> {};

TEST_P(ConsoleColour, SetsFieldsOrPaletteByMode) {
    const ColourCase& k = GetParam();
    if (k.mode == 0) {
        open_null(64, 32, k.depth);
    } else {
        ASSERT_EQ(gfx::screen_mode(k.mode, 0, 1, -1, 0), 0);
        ASSERT_NE(screen, nullptr);
    }
    const uint32_t fg = screen->fg_colour, bg = screen->bg_colour;
    // The -1, -1 call changes nothing and returns the colours packed as fg | bg << 16, the same
    // value the next call returns before it changes them.
    EXPECT_EQ(gfx::text_colour(-1, -1), fg | bg << 16) << "-1, -1 only reads";
    EXPECT_EQ(screen->fg_colour, fg);
    EXPECT_EQ(screen->bg_colour, bg);

    // All 256 palette entries are copied so that cases without a palette index can check the whole
    // palette is unchanged.
    std::vector<uint32_t> palette(screen->palette, screen->palette + 256);
    EXPECT_EQ(gfx::text_colour(k.fg, k.bg), fg | bg << 16);
    EXPECT_EQ(screen->fg_colour, k.want_fg);
    EXPECT_EQ(screen->bg_colour, k.want_bg);
    if (k.palette_index >= 0) {
        EXPECT_EQ(screen->palette[k.palette_index], k.palette_entry);
        // The entry must have differed beforehand, so the check shows the call wrote it rather
        // than finding it already set.
        EXPECT_NE(palette[k.palette_index], k.palette_entry) << "the entry changed";
    } else {
        EXPECT_EQ(std::vector<uint32_t>(screen->palette, screen->palette + 256), palette);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ConsoleColour, testing::ValuesIn(kColourCases),
                         [](const testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

TEST_F(ConsoleText, CellsRecordTheColoursOfTheirPrint) {
    open_null(64, 32, 16);
    // At 16 bits 0xFF0000 packs to 0xF800 and 0x00FF00 to 0x07E0 (63 << 5). The second call
    // changes only the foreground, to 0x0000FF, which packs to 0x001F.
    gfx::text_colour(0xFF0000, 0x00FF00);
    locate(1, 1);
    print("a");
    gfx::text_colour(0x0000FF, -1);
    print("b");
    EXPECT_EQ(cell(0, 0).foreground, 0xF800u);
    EXPECT_EQ(cell(0, 0).background, 0x07E0u);
    EXPECT_EQ(cell(1, 0).foreground, 0x001Fu);
    EXPECT_EQ(cell(1, 0).background, 0x07E0u);
    EXPECT_TRUE(cell_drawn(0, 0));
    EXPECT_TRUE(cell_drawn(1, 0));
}

// ---- Wide text ------------------------------------------------------------------

TEST_F(ConsoleText, WideTextBecomesBytes) {
    open_app();
    locate(1, 1);
    // The surrogate pair gives one '?', 0x263A (above 0xFF) gives '?', 0xE9 and 0xFF are kept as
    // bytes, and the lone low surrogate 0xDC00 gives '?'. Nine units make 8 cells, so the cursor
    // ends at column 9.
    const uint16_t units[] = {'A', 0xD83D, 0xDE00, 'B', 0x263A, 0xE9, 0xFF, 0xDC00, 'C'};
    gfx::text_print_wide(units, 9, 0);
    const uint32_t want[] = {'A', '?', 'B', '?', 0xE9, 0xFF, '?', 'C'};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(cell(i, 0).character, want[i]) << i;
    EXPECT_EQ(gfx::text_cursor_col(), 9);

    // A high surrogate as the last unit gives one "?" and reads nothing past
    // the length.
    locate(2, 1);
    const uint16_t lone[] = {'x', 0xDBFF};
    gfx::text_print_wide(lone, 2, 0);
    EXPECT_EQ(row_text(1), "x?");
    EXPECT_EQ(gfx::text_cursor_col(), 3);
}

TEST_F(ConsoleText, WideEmptyTextActsOnlyWithTheFlag) {
    open_app();
    locate(6, 1);
    print(X18);
    ASSERT_TRUE(pending());
    // A null pointer with length 0 and no flag leaves the pending scroll alone.
    gfx::text_print_wide(nullptr, 0, 0);
    EXPECT_TRUE(pending());
    // With flag 0x08 the pending scroll is carried out, moving the full row from row 6 to row 5
    // (index 4).
    gfx::text_print_wide(nullptr, 0, 0x08);
    EXPECT_FALSE(pending());
    EXPECT_EQ(row_text(4), X18) << "the pending scroll happened";
}

// ---- Cursor, size and locate --------------------------------------------------

TEST_F(ConsoleText, CursorQueriesAndLocate) {
    open_app();
    int cols = 0, rows = 0;
    gfx::text_size_get(&cols, &rows);
    EXPECT_EQ(cols, 18);
    EXPECT_EQ(rows, 6);
    // Null outputs are accepted, so callers may ask for only one dimension.
    gfx::text_size_get(nullptr, nullptr);

    EXPECT_EQ(gfx::text_locate(3, 5, -1), 5 + 256 * 3);
    // console_column gives 4 for column 5, so the runtime's column is 0-based.
    EXPECT_EQ(rt::console_column(), 4) << "the runtime's text column follows";
    EXPECT_EQ(gfx::text_locate(0, 7, 0), 7 + 256 * 3) << "row 0 keeps the row";
    EXPECT_EQ(gfx::text_locate(2, 0, 1), 7 + 256 * 2) << "column 0 keeps the column";
    int col = 0, row = 0;
    // text_cursor_get reports 1-based values (7, 2), while screen->cursor_x and cursor_y hold the
    // same position 0-based (6, 1).
    gfx::text_cursor_get(&col, &row);
    EXPECT_EQ(col, 7);
    EXPECT_EQ(row, 2);
    gfx::text_cursor_get(nullptr, &row);
    EXPECT_EQ(screen->cursor_x, 6);
    EXPECT_EQ(screen->cursor_y, 1);

    // text_cursor_set takes row then column, both 0-based, with -1 keeping a value, and returns x
    // | y << 8. Here it returns 6 | 4 << 8 = 1030, then 0 | 4 << 8 = 1024.
    EXPECT_EQ(gfx::text_cursor_set(4, -1), 6 | 4 << 8);
    EXPECT_EQ(gfx::text_cursor_set(-1, 0), 0 | 4 << 8);
    gfx::text_cursor_back();
    EXPECT_EQ(screen->cursor_x, 17) << "from column 0 to the end of the row above";
    EXPECT_EQ(screen->cursor_y, 3);
    gfx::text_cursor_back();
    EXPECT_EQ(screen->cursor_x, 16);
    EXPECT_EQ(screen->cursor_y, 3);

    // The runtime refuses positions outside the view or the columns, which
    // it learns through hook_get_size.
    rt::console_locate(2, 3, -1);
    rt::error_set(0);
    rt::console_locate(7, 1, -1);
    EXPECT_EQ(rt::error_get(), rt::ERR_ILLEGAL);
    rt::error_set(0);
    rt::console_locate(1, 19, -1);
    EXPECT_EQ(rt::error_get(), rt::ERR_ILLEGAL);
    EXPECT_EQ(gfx::text_cursor_col(), 3);
    EXPECT_EQ(gfx::text_cursor_row(), 2);
}

// ---- Dirty lines, pages, the drawing target, the lock ------------------------

TEST_F(ConsoleText, DirtyLinesCoverOnlyTheTouchedBand) {
    open_app();
    clear_dirty();
    locate(3, 1);
    print("A");
    EXPECT_EQ(dirty_lines(), int_range(16, 24));

    clear_dirty();
    locate(2, 1);
    print(std::string(20, 'm'));  // rows 2 and 3
    EXPECT_EQ(dirty_lines(), int_range(8, 24));

    clear_dirty();
    locate(6, 1);
    print("\n");  // scrolls the whole view
    EXPECT_EQ(dirty_lines(), int_range(0, 48));

    clear_dirty();
    print("");
    print("\a");
    EXPECT_TRUE(dirty_lines().empty()) << "nothing drawn, nothing marked";
}

TEST_F(ConsoleText, HiddenWorkPageGetsTheTextWithoutDirtyLines) {
    // Two pages on the fake driver; page_set(1, 0) makes page 1 the work page while page 0 stays
    // the one shown.
    open_fake(150, 50, 32, 2);
    gfx::page_set(1, 0);
    clear_dirty();
    gfx::text_colour(WHITE, BLUE);
    locate(1, 1);
    print("Hi\r\n");
    EXPECT_TRUE(dirty_lines().empty());
    EXPECT_EQ(cell(0, 0, 1).character, uint32_t{'H'});
    EXPECT_EQ(cell(1, 0, 1).character, uint32_t{'i'});
    // cell_drawn reads the cells and pixels of the work page, page 1 here.
    EXPECT_TRUE(cell_drawn(0, 0)) << "drawn on the work page, page 1";
    EXPECT_TRUE(cell_drawn(1, 0));
    EXPECT_EQ(cell(0, 0, 0).character, 32u) << "the visible page's cells stay";
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 150; ++x) ASSERT_EQ(pixel(x, y, 0), 0u) << "visible page touched at " << x << ", " << y;
    }
}

TEST_F(ConsoleText, PrintGoesToTheScreenWhenAnImageIsTheTarget) {
    open_app();
    // The 16 x 16 image is filled with 0x777777, so any pixel the print wrote would differ in its
    // low 24 bits.
    gfx::ImageHeader* image = gfx::image_create(16, 16, 0x777777);
    ASSERT_NE(image, nullptr);
    gfx::target_select(image);
    gfx::text_colour(WHITE, BLUE);
    locate(1, 1);
    print("I");
    // Selecting an image does not redirect text: the print draws on the screen and the target
    // stays nullptr.
    EXPECT_EQ(screen->target, nullptr) << "the screen stays the target";
    EXPECT_EQ(cell(0, 0).character, uint32_t{'I'});
    EXPECT_TRUE(cell_drawn(0, 0));
    for (int i = 0; i < 16 * 16; ++i) {
        uint32_t v;
        std::memcpy(&v, gfx::image_pixels(image) + 4 * i, 4);
        ASSERT_EQ(v & 0xFFFFFF, 0x777777u) << i;
    }
    gfx::image_destroy(image);
}

TEST_F(ConsoleText, OneLockPerPrint) {
    open_app();
    test_support::FakeDriverState& d = fake_state(0);
    const int locks = d.lock_calls, unlocks = d.unlock_calls;
    // max_lock_depth is zeroed so that afterwards it shows the deepest nesting during this print
    // alone; 1 means no lock was taken inside another.
    d.max_lock_depth = 0;
    locate(5, 1);
    // The text wraps, scrolls and tabs, yet the whole print takes exactly one lock and one unlock.
    print(std::string(40, 'L') + "\r\nmore\r\n\tand more\r\n");  // draws and scrolls
    EXPECT_EQ(d.lock_calls, locks + 1);
    EXPECT_EQ(d.unlock_calls, unlocks + 1);
    EXPECT_EQ(d.max_lock_depth, 1);
    // Neither the locked nor the lock_owned flag may stay set after the print.
    EXPECT_EQ(screen->flags & (ScreenState::locked | ScreenState::lock_owned), 0u);

    const uint16_t wide[] = {'w', 'i'};
    gfx::text_print_wide(wide, 2, 0);
    EXPECT_EQ(d.lock_calls, locks + 2);
    EXPECT_EQ(d.unlock_calls, unlocks + 2);

    // An empty print without flags takes no lock, while the same print with 0x08 takes one, since
    // it may have a pending scroll to carry out.
    print("");  // returns before touching anything
    EXPECT_EQ(d.lock_calls, locks + 2);
    print("", 0x08);
    EXPECT_EQ(d.lock_calls, locks + 3);
    EXPECT_EQ(d.unlock_calls, unlocks + 3);
}

// ---- Bad input ----------------------------------------------------------------

TEST_F(ConsoleText, BadLengthsAndPointersPrintNothing) {
    open_app();
    locate(1, 1);
    // A null pointer with a positive length, and negative lengths for both narrow and wide prints,
    // leave both the row and the cursor untouched.
    gfx::text_print(nullptr, 5, 0);
    gfx::text_print("abc", -3, 0);
    gfx::text_print_wide(nullptr, 4, 0);
    const uint16_t units[] = {'a'};
    gfx::text_print_wide(units, -1, 0);
    EXPECT_EQ(row_text(0), "");
    EXPECT_EQ(gfx::text_cursor_col(), 1);
}

TEST_F(ConsoleText, CursorOutsideTheGridIsBroughtBackBeforeDrawing) {
    open_app();
    // Row 40, column 100 lies far outside the 18 x 6 grid and is stored as given.
    gfx::text_locate(40, 100, -1);  // unchecked: the runtime validates, not locate
    print("xyz\r\n");
    // "xyz" was drawn on the last row, then the line end scrolled it up to row 5.
    EXPECT_EQ(row_text(4), "xyz");
    EXPECT_EQ(gfx::text_cursor_col(), 1);
    EXPECT_EQ(gfx::text_cursor_row(), 6);
    EXPECT_TRUE(grid_drawn());
}

TEST_F(ConsoleText, TextViewPastTheGridScrollsInsideTheGrid) {
    open_app();
    // The view runs from row 1 to 40, well past the grid's 6 rows.
    rt::text_view_set(1, 40);
    locate(1, 1);
    for (char c = '1'; c <= '8'; ++c) print(std::string(1, c) + "\r\n");
    // Lines "1" to "5" fill rows 1 to 5; the line ends after "6", "7" and "8" scroll three times,
    // dropping "1" to "3" and leaving row 6 blank.
    const std::vector<std::string> rows = {"4", "5", "6", "7", "8", ""};
    for (int r = 0; r < 6; ++r) EXPECT_EQ(row_text(r), rows[r]) << "row " << r + 1;
    EXPECT_EQ(gfx::text_cursor_row(), 6);
    EXPECT_TRUE(grid_drawn());
}

}  // namespace
