#include "TestMain.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

namespace tst_plaintextqml {

using namespace Qt::StringLiterals;

namespace {

// The binding of one property on its own line; matches nothing without a
// property.
QRegularExpression bindingOf(const QString& property)
{
    return QRegularExpression(property.isEmpty() ? u"(?!)"_s : u"^\\s*"_s + property + u"\\s*:\\s*(.*)$"_s);
}

// How a kind of item shows a text: the binding of the property that holds
// it, and a binding that says how it is read or that it is not drawn
// (none: it cannot say).
struct TextShape
{
    QRegularExpression text;
    QRegularExpression safe;
    // It always shows texts of its model.
    bool showsModel = false;
    // A component made from it sets its own text, which the check sees.
    bool rootSetsText = false;
};

// Every type the program uses that shows a text. Qt's Label and Text, and
// the style's controls that draw theirs with a Text or an IconLabel, render
// a text that looks like HTML as HTML and fetch its images: a control says
// how its text is read by drawing it with a contentItem of ours (a Label
// with its textFormat set), or shows only its icon. A combo box shows its
// model's texts through its delegate; a dialog its title through its
// header; an Action and a submenu their text in a menu entry they cannot
// choose.
const QHash<QString, TextShape>& shapes()
{
    static const QHash<QString, TextShape> table = [] {
        const QRegularExpression contentOrIcon(
            u"^\\s*(contentItem\\s*:|display\\s*:\\s*AbstractButton\\.IconOnly\\s*$)"_s);
        QHash<QString, TextShape> shapes{
            {u"Label"_s, {bindingOf(u"text"_s), bindingOf(u"textFormat"_s)}},
            {u"Text"_s, {bindingOf(u"text"_s), bindingOf(u"textFormat"_s)}},
            {u"GroupBox"_s, {bindingOf(u"title"_s), bindingOf(u"label"_s)}},
            {u"Dialog"_s, {bindingOf(u"title"_s), bindingOf(u"header"_s)}},
            {u"ComboBox"_s, {bindingOf({}), bindingOf(u"delegate"_s), true}},
            {u"Action"_s, {bindingOf(u"text"_s), bindingOf({}), false, true}},
            {u"Menu"_s, {bindingOf(u"title"_s), bindingOf({}), false, true}},
            {u"ToolTip"_s, {bindingOf(u"text"_s), bindingOf(u"contentItem"_s)}},
        };
        for (const QString& control : {u"Button"_s, u"ToolButton"_s, u"RoundButton"_s, u"DelayButton"_s, u"CheckBox"_s,
                                       u"RadioButton"_s, u"Switch"_s, u"MenuItem"_s, u"MenuBarItem"_s, u"TabButton"_s,
                                       u"ItemDelegate"_s, u"CheckDelegate"_s, u"RadioDelegate"_s, u"SwitchDelegate"_s})
            shapes.insert(control, {bindingOf(u"text"_s), contentOrIcon});
        return shapes;
    }();
    return table;
}

// One of those types that opens its block on the line; the first group is
// set where it is the root of an inline component, the second is the type.
const QRegularExpression textItem(
    u"^\\s*(component\\s+\\w+\\s*:\\s*)?(?:[\\w.]+\\s*:\\s*)?(Label|Text|GroupBox|Dialog|ComboBox|Action|Menu|"
    u"Button|ToolButton|RoundButton|DelayButton|CheckBox|RadioButton|Switch|MenuItem|MenuBarItem|TabButton|"
    u"ItemDelegate|CheckDelegate|RadioDelegate|SwitchDelegate|ToolTip)\\s*\\{\\s*(?://.*)?$"_s);
// A text of our own: one string literal, translated or not, or a choice
// between two.
const QRegularExpression literal(u"^(?:[^\"?]*\\?\\s*)?(?:qsTr\\()?\"(?:[^\"\\\\]|\\\\.)*\"\\)?"
                                 u"(?:\\s*:\\s*(?:qsTr\\()?\"(?:[^\"\\\\]|\\\\.)*\"\\)?)?\\s*(?://.*)?$"_s);
const QRegularExpression quoted(u"\"(?:[^\"\\\\]|\\\\.)*\"|'(?:[^'\\\\]|\\\\.)*'"_s);

int braceChange(const QString& line)
{
    QString code = line;
    code.replace(quoted, u"\"\""_s);
    code = code.section(u"//"_s, 0, 0);
    return int(code.count(u'{')) - int(code.count(u'}'));
}

// "file:line" of every item in `lines` that shows a text the style would
// read as markup: one that shows a text that is not a literal, or is the
// root of a component (its users set the text), and does not say how its
// text is read.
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
        const TextShape& shape = shapes().find(opened.captured(2)).value();
        const bool componentRoot = (depthBefore == 0 || opened.hasCaptured(1)) && !shape.rootSetsText;
        int depth = 0;
        bool showsData = shape.showsModel;
        bool setsFormat = false;
        for (qsizetype i = start; i < lines.size(); ++i) {
            if (i > start && depth == 1) {
                if (const auto text = shape.text.match(lines.at(i)); text.hasMatch())
                    showsData = !literal.match(text.captured(1).trimmed()).hasMatch();
                setsFormat = setsFormat || shape.safe.match(lines.at(i)).hasMatch();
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

// Qt's Label and Text, and the style's controls, render a text that looks
// like HTML as HTML and fetch its images. Every one of ours that shows
// anything but a literal of our own says how its text is read.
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
        // One a line: the list outgrows a failure message.
        for (const QString& place : unsafe)
            qWarning("shows its text as the style reads it: %s", qPrintable(place));
        QVERIFY2(unsafe.isEmpty(), "set textFormat (Text.PlainText for outside text), or draw the control's text with "
                                   "such a Label (see PlainButtonLabel, PlainMenuItem, PlainComboBox)");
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
        QTest::addRow("a button showing data") << u"Button {\n    text: card.name\n}"_s << true;
        QTest::addRow("a switch showing data") << u"Switch {\n    text: account.email\n}"_s << true;
        QTest::addRow("a radio button of a component") << u"component Choice: RadioButton {\n}"_s << true;
        QTest::addRow("a button drawing its own label")
            << u"Button {\n    text: card.name\n    contentItem: Label {\n        text: parent.text\n"
               u"        textFormat: Text.PlainText\n    }\n}"_s
            << false;
        QTest::addRow("an icon-only tool button")
            << u"ToolButton {\n    text: qsTr(\"Remove %1\").arg(email)\n    display: AbstractButton.IconOnly\n}"_s
            << false;
        QTest::addRow("a choice of two literals")
            << u"Button {\n    text: busy ? qsTr(\"Saving...\") : qsTr(\"Save\")\n}"_s << false;
        QTest::addRow("a menu entry of data") << u"MenuItem {\n    text: modelData\n}"_s << true;
        QTest::addRow("a combo box of the style") << u"ComboBox {\n    model: names\n}"_s << true;
        QTest::addRow("a combo box with a delegate of ours")
            << u"ComboBox {\n    model: names\n    delegate: PlainMenuItem {}\n}"_s << false;
        QTest::addRow("a tool tip of data") << u"ToolTip {\n    text: sender\n}"_s << true;
        QTest::addRow("an action of data") << u"Action {\n    text: account.name\n}"_s << true;
        QTest::addRow("a submenu titled with data") << u"Menu {\n    title: category.name\n}"_s << true;
        QTest::addRow("a menu of ours") << u"import QtQuick\nMenu {\n    title: qsTr(\"&View\")\n}"_s << false;
        QTest::addRow("a dialog of a component")
            << u"import QtQuick\nDialog {\n    title: qsTr(\"Remove\")\n}"_s << true;
        QTest::addRow("a dialog with its own header")
            << u"import QtQuick\nDialog {\n    title: qsTr(\"Remove\")\n    header: null\n}"_s << false;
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
