#include "TestMain.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

namespace tst_plaintextqml {

using namespace Qt::StringLiterals;

namespace {

// A Label or Text that opens its block on the line; the first group is set
// where it is the root of an inline component.
const QRegularExpression textItem(
    u"^\\s*(component\\s+\\w+\\s*:\\s*)?(?:[\\w.]+\\s*:\\s*)?(?:Label|Text)\\s*\\{\\s*(?://.*)?$"_s);
const QRegularExpression textBinding(u"^\\s*text\\s*:\\s*(.*)$"_s);
const QRegularExpression formatBinding(u"^\\s*textFormat\\s*:"_s);
// A text of our own: one string literal, translated or not.
const QRegularExpression literal(u"^(?:qsTr\\()?\"(?:[^\"\\\\]|\\\\.)*\"\\)?\\s*(?://.*)?$"_s);
const QRegularExpression quoted(u"\"(?:[^\"\\\\]|\\\\.)*\"|'(?:[^'\\\\]|\\\\.)*'"_s);

int braceChange(const QString& line)
{
    QString code = line;
    code.replace(quoted, u"\"\""_s);
    code = code.section(u"//"_s, 0, 0);
    return int(code.count(u'{')) - int(code.count(u'}'));
}

// "file:line" of every Label and Text in `lines` that leaves textFormat at
// Qt's default, which renders markup, and either shows a text that is not a
// literal or is the root of a component (its users set the text).
QStringList unsafeTexts(const QString& file, const QStringList& lines)
{
    QStringList found;
    int fileDepth = 0;
    for (qsizetype start = 0; start < lines.size(); ++start) {
        const int depthBefore = fileDepth;
        fileDepth += braceChange(lines.at(start));
        const auto opened = textItem.match(lines.at(start));
        if (!opened.hasMatch())
            continue;
        const bool componentRoot = depthBefore == 0 || opened.hasCaptured(1);
        int depth = 0;
        bool showsData = false;
        bool setsFormat = false;
        for (qsizetype i = start; i < lines.size(); ++i) {
            if (i > start && depth == 1) {
                if (const auto text = textBinding.match(lines.at(i)); text.hasMatch())
                    showsData = !literal.match(text.captured(1).trimmed()).hasMatch();
                setsFormat = setsFormat || formatBinding.match(lines.at(i)).hasMatch();
            }
            depth += braceChange(lines.at(i));
            if (depth <= 0)
                break;
        }
        if ((showsData || componentRoot) && !setsFormat)
            found.append(u"%1:%2"_s.arg(file).arg(start + 1));
    }
    return found;
}

} // namespace

// Qt's Label and Text render a text that looks like HTML as HTML and fetch
// its images. Every one of ours that shows anything but a literal of our own
// says how its text is read.
class TestPlainTextQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyTextShowingDataSetsItsFormat()
    {
        const QString root = QStringLiteral(QM_TEST_DATA_DIR "/../../src/ui");
        QStringList unsafe;
        int files = 0;
        for (QDirIterator it(root, {u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            ++files;
            unsafe += unsafeTexts(QDir(root).relativeFilePath(file.fileName()),
                                  QString::fromUtf8(file.readAll()).split(u'\n'));
        }
        QVERIFY2(files > 100, qPrintable(u"only %1 QML files under %2"_s.arg(files).arg(root)));
        QVERIFY2(unsafe.isEmpty(),
                 qPrintable(u"set textFormat (Text.PlainText for outside text) at: "_s + unsafe.join(u", "_s)));
    }

    // The check finds what it is meant to find.
    void recognisesUnsafeTexts_data()
    {
        QTest::addColumn<QString>("qml");
        QTest::addColumn<bool>("unsafe");
        QTest::addRow("model data") << u"Label {\n    text: card.subject\n}"_s << true;
        QTest::addRow("model data, plain")
            << u"Label {\n    text: card.subject\n    textFormat: Text.PlainText\n}"_s << false;
        QTest::addRow("format before the text")
            << u"Text {\n    textFormat: Text.PlainText\n    text: a + b\n}"_s << false;
        QTest::addRow("as a property value") << u"contentItem: Label {\n    text: control.text\n}"_s << true;
        QTest::addRow("translated literal") << u"Label {\n    text: qsTr(\"Inbox\")\n}"_s << false;
        QTest::addRow("literal") << u"Label {\n    text: \"\\u2022\"\n}"_s << false;
        QTest::addRow("translated with an argument")
            << u"Label {\n    text: qsTr(\"From %1\").arg(sender)\n}"_s << true;
        QTest::addRow("the root of a file") << u"import QtQuick\nLabel {\n    font.bold: true\n}"_s << true;
        QTest::addRow("the root of an inline component")
            << u"component Caption: Label {\n    font.bold: true\n}"_s << true;
        QTest::addRow("a plain component root")
            << u"component Caption: Label {\n    textFormat: Text.PlainText\n}"_s << false;
        QTest::addRow("a child's format does not count")
            << u"Label {\n    text: name\n    Text {\n        text: \"x\"\n        textFormat: Text.PlainText\n    }\n}"_s
            << true;
    }

    void recognisesUnsafeTexts()
    {
        QFETCH(QString, qml);
        // Inside a page, unless the row is a whole file.
        const QString file = qml.startsWith(u"import"_s) ? qml : u"Item {\n"_s + qml + u"\n}"_s;
        QTEST(!unsafeTexts(u"t.qml"_s, file.split(u'\n')).isEmpty(), "unsafe");
    }
};

QM_TEST_MAIN(TestPlainTextQml)

} // namespace tst_plaintextqml
#include "tst_plaintextqml.moc"
