// Documents in the ReceiptLine language against the bytes they build, and what the printer
// cannot do as one error naming the line.

#include "ReceiptDocument.h"
#include "DataUtils.h"
#include "PrinterError.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string start = "1B 40 1C 26 1B 33 00";
const std::string cut = "1D 56 42 00";

std::string spaces(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += " 20";
    }
    return out;
}

std::string built(const std::string& document, int paperWidth = 384) {
    return DataUtils::hexString(ReceiptDocument::build(document, {paperWidth, nullptr}));
}

struct DocumentCase {
    const char* name;
    std::string document;
    int paperWidth;
    std::string body; ///< between the start and the final cut
};

TEST(ReceiptDocument, DocumentsBuildTheirBytes) {
    const DocumentCase cases[] = {
        // One column leans to the middle: 14 of the 29 free cells (a half cell is left out).
        {"centred text", "abc", 384, spaces(14) + " 61 62 63 0A"},
        // Text against a bar leans towards it; the spaces between are written, the end is not.
        {"item and price", "Item | 1.99", 384, "49 74 65 6D" + spaces(24) + " 31 2E 39 39 0A"},
        {"two columns on 576 dots", "a|b", 576, spaces(22) + " 61" + spaces(1) + " 62 0A"},
        {"a leading bar leans left", "|left", 384, "6C 65 66 74 0A"},
        {"underline, then emphasis", "|_U_\"E\"", 384,
         "1B 2D 02 1C 2D 02 55 1B 2D 00 1C 2D 00 1B 45 01 45 1B 45 00 0A"},
        {"double size", "^^^big", 384, spaces(13) + " 1D 21 11 62 69 67 1D 21 00 0A"},
        {"wide and inverted", "|^`W`", 384, "1D 42 01 1D 21 10 57 1D 42 00 1D 21 00 0A"},
        {"Chinese in GB 18030", "|小票", 384, "D0 A1 C6 B1 0A"},
        {"escapes and tildes", "|a\\|b~\\_c\\x41", 384, "61 7C 62 20 5F 63 41 0A"},
        {"a manual line break", "|a\\nb", 384, "61 0A 62 0A"},
        // "a" touches no blank: it is centred in its 4 cells; "b" is hidden.
        {"fixed widths with a hidden column", "{width:4 0 *}\n|a|b|c", 384,
         spaces(1) + " 61" + spaces(3) + " 63 0A"},
        {"wrapping in a narrow column", "{width:3 *}\n|abcdef|x", 384,
         "61 62 63" + spaces(1) + " 78 0A 64 65 66 0A"},
        {"no wrapping", "{width:3 *; text:nowrap}\n|abcdef|x", 384,
         "61 62 63" + spaces(1) + " 78 0A"},
        {"a CODE128 barcode in code set C with its text",
         "{code:123456; option:code128, 3, 100, hri}", 384,
         "1B 61 01 1D 77 03 1D 68 64 1D 48 02 1D 6B 49 05 7B 43 0C 22 38 1B 61 00"},
        {"a CODE128 barcode in code set B", "{c:A\\{1; o:code128}", 384,
         "1B 61 01 1D 77 02 1D 68 48 1D 48 00 1D 6B 49 06 7B 42 41 7B 7B 31 1B 61 00"},
        {"an EAN-13 barcode without its check digit", "{code:2012345678903; option:ean,hri}", 384,
         "1B 61 01 1D 77 02 1D 68 48 1D 48 02 1D 6B 43 0C 32 30 31 32 33 34 35 36 37 38 39 30 "
         "1B 61 00"},
        {"a QR code, left", "|{code:hi; option:qrcode,4,q}", 384,
         "1B 61 00 1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 04 1D 28 6B 03 00 31 45 32 "
         "1D 28 6B 05 00 31 50 30 68 69 1D 28 6B 03 00 31 51 30 1B 61 00"},
        {"a raw command", "{command:\\x1b@}", 384, "1B 40"},
        {"the cash drawer on pin 5", "{drawer:5}", 384, "1B 70 01 19 FA"},
        {"a ruled table", "{border:line; width:2 *}\n|a|b\n{border:space}", 384,
         "2B 2D 2D 2B" +
             std::string(" 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D "
                         "2D 2D 2D 2D 2D 2D 2D") +
             " 2B 0A 7C 61 20 7C 62" + spaces(26) + " 7C 0A 2B 2D 2D 2B" +
             " 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D" +
             " 2B 0A"},
    };
    for (const DocumentCase& c : cases) {
        std::string body = c.body;
        if (body.starts_with(' ')) {
            body.erase(0, 1);
        }
        EXPECT_EQ(built(c.document, c.paperWidth), start + " " + body + " " + cut) << c.name;
    }
}

TEST(ReceiptDocument, CutsFollowTheDocumentAndNeverTwiceInARow) {
    // A cut line cuts there; the end cuts only when the document did not just cut. A final line
    // break ends the last line and adds no empty one; an empty line is a space, so it takes a
    // line's height at line spacing 0.
    EXPECT_EQ(built("|a\n=\n"), start + " 61 0A " + cut);
    EXPECT_EQ(built("|a\n=\n|b\n"), start + " 61 0A " + cut + " 62 0A " + cut);
    EXPECT_EQ(built("|a\r\n\r\n|b"), start + " 61 0A 20 0A 62 0A " + cut);
    EXPECT_EQ(built("\xEF\xBB\xBF|a"), start + " 61 0A " + cut);
}

TEST(ReceiptDocument, RulesAndPicturesGoAsRaster) {
    const Bytes rule = ReceiptDocument::build("---", {384, nullptr});
    // GS v 0 across the paper (48 bytes a row), one text row tall, black only in its middle.
    const Bytes header{0x1D, 0x76, 0x30, 0x00, 0x30, 0x00, 0x18, 0x00};
    ASSERT_GT(rule.size(), 7 + header.size() + 48 * 24);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), rule.begin() + 7));
    for (int y = 0; y < 24; ++y) {
        const std::uint8_t expected = (y == 11 || y == 12) ? 0xFF : 0x00;
        EXPECT_EQ(rule[static_cast<std::size_t>(7 + 8 + y * 48 + 20)], expected) << y;
    }
    // An 8 x 2 picture whose left half is black, centred by its line.
    const Bytes picture = ReceiptDocument::build(
        "{image:iVBORw0KGgoAAAANSUhEUgAAAAgAAAACAQAAAABN76BAAAAADElEQVR4nGPgZ+AHAABAAB+CCPM2AAAAA"
        "ElFTkSuQmCC}",
        {384, nullptr});
    EXPECT_EQ(DataUtils::hexString(picture),
              start + " 1B 61 01 1D 76 30 00 01 00 02 00 F0 F0 0A 1B 61 00 " + cut);
}

TEST(ReceiptDocument, WhatThePrinterCannotDoIsOneErrorNamingTheLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"ok\nx {y", "第 2 行：“x {y”中的 { 或 } 不成对；要印出它们，请写成 \\{ 或 \\}"},
        {"{width}", "第 1 行：属性“width”应写成 名称: 值"},
        {"{widht: 10}", "第 1 行：未知的属性“widht”"},
        {"{drawer: 3}", "第 1 行：钱箱只能接在 2 号或 5 号引脚（drawer: 2 或 5）"},
        {"a\nb\n{code:12ab; option:ean}", "第 3 行：EAN 条码不能编码“12ab”"},
        {"{code:123; option:itf}", "第 1 行：ITF 条码不能编码“123”"},
        {"{code:中文; option:code128}", "第 1 行：CODE128 条码不能编码“中文”"},
        {"{code:" + std::string(1300, 'x') + "; option:qrcode,h}",
         "第 1 行：QR 码内容 1300 字节，纠错等级 H 最多 1273 字节"},
        {"{command:中}", "第 1 行：command 只能包含 \\x00 至 \\xFF 的字节"},
        {"{image:iVBORw0K}", "第 1 行：图片不是有效的 base64 PNG"},
        {"a\n\xFF", "第 2 行不是有效的 UTF-8 文本"},
        {"مرحبا", "第 1 行的文字要用系统字体绘制，这里没有可用的绘制程序"},
    };
    for (const auto& [document, message] : cases) {
        try {
            ReceiptDocument::build(document, {384, nullptr});
            ADD_FAILURE() << "no error for " << document.substr(0, 40);
        } catch (const PrinterError& error) {
            EXPECT_EQ(error.message(), message) << document.substr(0, 40);
        }
    }
    EXPECT_THROW(ReceiptDocument::build("a", {500, nullptr}), PrinterError);
}

TEST(ReceiptDocument, OnlyTextTheFontCannotShowNeedsDrawing) {
    EXPECT_FALSE(ReceiptDocument::needsDrawing("小票 | 12.00\nПривет αβγ\n{code:مرحبا}"));
    EXPECT_TRUE(ReceiptDocument::needsDrawing("total\n|مرحبا"));
    EXPECT_TRUE(ReceiptDocument::needsDrawing("ร้านกาแฟ | 1"));
    EXPECT_TRUE(ReceiptDocument::needsDrawing("coffee \xF0\x9F\x98\x80"));
}

} // namespace
