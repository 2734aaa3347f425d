// The sentences read aloud: where they end, what they hold, where they stand on the page.
#include "reading/sentences.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <ostream>

namespace {

using reading::Sentence;

// One row of the table below: splitting text from position from must give exactly these pieces, in
// this order. GoogleTest builds the test's name from name, so each must be unique and hold only
// letters, digits and underscores.
struct SentenceCase {
    const char *name;
    QString text;
    // Counted in QChars of text; it may fall inside a sentence, between two, or past the end.
    int from;
    QStringList sentences; // each as the page holds it, from its start to its end
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SentenceCase; without it a failing case is printed as raw bytes.
void PrintTo(const SentenceCase &c, std::ostream *out) { *out << c.name; }

// Both strings must stand above the table: cases uses them while it is being initialised, and
// globals of one source file are initialised in the order they are defined.
const QString br = QString(QChar(0x2028));   // a line break as the document holds it
const QString para = QString(QChar(0x2029)); // a paragraph end

class SentenceSplitting : public ::testing::TestWithParam<SentenceCase> { };

TEST_P(SentenceSplitting, CutsWhereTheReaderPauses)
{
    const SentenceCase &c = GetParam();
    const std::vector<Sentence> sentences = reading::splitSentences(c.text, c.from);
    QStringList got;
    for (const Sentence &s : sentences) {
        // The bounds are checked before the cut because mid() quietly clips a range that runs
        // outside the text, which would hide a wrong position.
        ASSERT_LE(0, s.start);
        ASSERT_LT(s.start, s.end);
        ASSERT_LE(s.end, c.text.size());
        got << c.text.mid(s.start, s.end - s.start);
    }
    EXPECT_EQ(c.sentences, got);
    // In order, none over another.
    for (std::size_t i = 1; i < sentences.size(); ++i)
        EXPECT_LE(sentences[i - 1].end, sentences[i].start);
}

// Example for the start position: in "一句。第二句很长。第三句。" the second sentence covers 3 to 8, so from =
// 5 lies inside it and the result begins back at 3, while the first sentence is left out.
const SentenceCase cases[] = {
    {"FullStops", QStringLiteral("山高水长。风清月明。"), 0, {QStringLiteral("山高水长。"), QStringLiteral("风清月明。")}},
    {"ExclamationAndQuestion", QStringLiteral("来了！谁？好"), 0,
     {QStringLiteral("来了！"), QStringLiteral("谁？"), QStringLiteral("好")}},
    {"RunsOfMarksStayTogether", QStringLiteral("什么？！……真的吗？？不。"), 0,
     {QStringLiteral("什么？！……"), QStringLiteral("真的吗？？"), QStringLiteral("不。")}},
    {"EllipsisEnds", QStringLiteral("他走了……她哭了"), 0, {QStringLiteral("他走了……"), QStringLiteral("她哭了")}},
    {"ClosingQuotesStayWithTheSentence", QStringLiteral("他说：“走吧。”她点头。「好！」"), 0,
     {QStringLiteral("他说：“走吧。”"), QStringLiteral("她点头。"), QStringLiteral("「好！」")}},
    {"LineBreaksEnd", QStringLiteral("第一行") + br + QStringLiteral("第二行，没有句号") + br + br +
         QStringLiteral("第三行"),
     0, {QStringLiteral("第一行"), QStringLiteral("第二行，没有句号"), QStringLiteral("第三行")}},
    {"ParagraphEndsEnd", QStringLiteral("段一") + para + QStringLiteral("段二。"), 0,
     {QStringLiteral("段一"), QStringLiteral("段二。")}},
    {"BlanksAroundAreLeftOut", QStringLiteral("\u3000\u3000开头。 \u00a0 其次。  "), 0,
     {QStringLiteral("开头。"), QStringLiteral("其次。")}},
    {"NothingToSayIsNoSentence", QStringLiteral("——————") + br + QStringLiteral("……") + br +
         QStringLiteral("。") + br + QStringLiteral("有字"),
     0, {QStringLiteral("有字")}},
    {"APictureBreaks", QStringLiteral("图前") + QChar(0xFFFC) + QStringLiteral("图后。"), 0,
     {QStringLiteral("图前"), QStringLiteral("图后。")}},
    {"HalfWidthMarks", QStringLiteral("Hello! Who? 3.5 kg."), 0,
     {QStringLiteral("Hello!"), QStringLiteral("Who?"), QStringLiteral("3.5 kg.")}},
    {"FromInsideASentenceTakesItWhole", QStringLiteral("一句。第二句很长。第三句。"), 5,
     {QStringLiteral("第二句很长。"), QStringLiteral("第三句。")}},
    {"FromAtASentenceStart", QStringLiteral("一句。第二句。"), 3, {QStringLiteral("第二句。")}},
    {"FromInTheBlanksBetween", QStringLiteral("一句。  第二句。"), 4, {QStringLiteral("第二句。")}},
    {"FromOnALaterLine", QStringLiteral("一。") + br + QStringLiteral("二。三。") + br + QStringLiteral("四"), 5,
     {QStringLiteral("三。"), QStringLiteral("四")}},
    {"FromPastTheEnd", QStringLiteral("一句。"), 99, {}},
    {"EmptyPage", QString(), 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Rows, SentenceSplitting, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SentenceSplitting, PositionsAreTheCharactersOfThePage)
{
    const QString text = QStringLiteral("甲乙。") + br + QStringLiteral("  丙丁！");
    const std::vector<Sentence> sentences = reading::splitSentences(text);
    ASSERT_EQ(2u, sentences.size());
    // The end is one past the last character. The break is at 3 and the two blanks at 4 and 5, so
    // the second sentence starts at 6 and its mark at 8 gives the end 9.
    EXPECT_EQ((Sentence{0, 3}), sentences[0]);
    EXPECT_EQ((Sentence{6, 9}), sentences[1]);
}

TEST(SentenceSplitting, ALongPieceIsCutAfterAComma)
{
    // 40 times 10 characters make 400 with no full stop among them, so only the length limit can
    // cause a cut.
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("一二三四五六七八九，");
    const std::vector<Sentence> sentences = reading::splitSentences(text);
    ASSERT_GE(sentences.size(), 2u);
    int covered = 0;
    for (const Sentence &s : sentences) {
        EXPECT_LE(s.end - s.start, reading::longSentence);
        EXPECT_EQ(QChar(u'，'), text[s.end - 1]);
        // Each piece must begin where the one before ended: a forced cut loses nothing.
        EXPECT_EQ(covered, s.start);
        covered = s.end;
    }
    EXPECT_EQ(text.size(), covered);
}

TEST(SentenceSplitting, ALongPieceIsNeverCutInsideACharacter)
{
    QString text;
    for (int i = 0; i < 400; ++i)
        text += QString::fromUcs4(U"\U00020000"); // outside the basic plane: two halves
    const std::vector<Sentence> sentences = reading::splitSentences(text);
    // Without a cut the loop below would pass without testing anything.
    ASSERT_GE(sentences.size(), 2u);
    for (const Sentence &s : sentences) {
        EXPECT_FALSE(text[s.start].isLowSurrogate());
        EXPECT_FALSE(text[s.end - 1].isHighSurrogate());
    }
}

TEST(SentenceSplitting, TheSaidTextLeavesOutBreaksAndObjects)
{
    const QString text = QStringLiteral("甲") + QChar(0xFFFC) + QStringLiteral("乙");
    // The range is written by hand, since splitSentences would break at the object character. The
    // three characters give two, so positions in the said text can differ from those on the page.
    EXPECT_EQ(QStringLiteral("甲乙"), reading::sentenceText(text, Sentence{0, 3}));
}

} // namespace
