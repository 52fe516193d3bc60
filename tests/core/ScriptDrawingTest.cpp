// Which characters go to the printer as text and which must be drawn: what GB 18030 gives one or
// two bytes the printer's font shows, less controls and the private-use areas.

#include "ScriptDrawing.h"
#include "CommandsTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct ShowsCase {
    const char* name;
    char32_t character;
    bool shown;
};

void PrintTo(const ShowsCase& c, std::ostream* os) {
    *os << c.name;
}

class PrinterFont : public ::testing::TestWithParam<ShowsCase> {};

TEST_P(PrinterFont, ShowsWhatItHasGlyphsFor) {
    EXPECT_EQ(ScriptDrawing::printerFontShows(GetParam().character), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    ScriptDrawing, PrinterFont,
    ::testing::Values(
        // One byte: printable ASCII only.
        ShowsCase{"LatinLetter", U'A', true}, ShowsCase{"Space", U' ', true},
        ShowsCase{"Tilde", U'~', true}, ShowsCase{"LineFeed", U'\n', false},
        ShowsCase{"Delete", 0x7F, false},
        // Two bytes: Chinese, and the Latin, Greek, Cyrillic and symbols GBK has.
        ShowsCase{"Chinese", U'中', true}, ShowsCase{"AccentedLatin", U'é', true},
        ShowsCase{"Euro", U'€', true}, ShowsCase{"Greek", U'α', true},
        ShowsCase{"Cyrillic", U'я', true}, ShowsCase{"IdeographicSpace", 0x3000, true},
        // Four bytes: scripts the printer has no glyphs for.
        ShowsCase{"Arabic", 0x0645, false}, ShowsCase{"Hebrew", 0x05E9, false},
        ShowsCase{"Thai", 0x0E01, false}, ShowsCase{"Devanagari", 0x0915, false},
        ShowsCase{"CombiningAcute", 0x0301, false}, ShowsCase{"NoBreakSpace", 0x00A0, false},
        ShowsCase{"Emoji", 0x1F600, false}, ShowsCase{"ChineseBeyondThePlane", 0x20087, false},
        // The printers' table gives these four bytes, though the converter's newer one has two.
        ShowsCase{"LaterIdeograph", 0x9FB4, false}, ShowsCase{"VerticalComma", 0xFE10, false},
        // GBK's user-defined areas hold private-use characters: two bytes, and no glyphs.
        ShowsCase{"PrivateUse", 0xE000, false}, ShowsCase{"PrivateUseOfTheOldTable", 0xE78D, false},
        ShowsCase{"PastUnicode", 0x110000, false}),
    CommandsTestSupport::CaseName());

} // namespace
