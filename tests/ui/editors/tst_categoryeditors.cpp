/*
 * Tests the two models behind editing a category's description and choosing a category. Each test
 * that needs categories builds its own Rig, with Work, Personal and Other in the preferences. The
 * editor is opened by category id, changed and saved, and the outcome is read from the preferences
 * and from the stored settings document. The picker is tested first as a plain list model, then as
 * a QML popup in a real window that receives key presses and clicks. The models are constructed
 * without arguments and still see the Rig's categories, so the Rig is built before them and
 * outlives them.
 */
#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "models/EmailCategory.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "state/settings/DefaultCategories.h"
#include "state/settings/Preferences.h"
#include "state/settings/StoredJson.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/UiSetup.h"
#include "ui/editors/CategoryDescriptionEditorModel.h"
#include "ui/editors/CategoryPickerModel.h"
#include "ui/state/UiContext.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <memory>

namespace tst_categoryeditors {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

using OptionalText = std::optional<QString>;

// Upper case without braces is the form in which the picker reports ids, so text made here can be
// compared with its IdRole directly.
QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

struct Rig
{
    TestAppContext rig;
    // Declared after the context it is built from: members are constructed in this order and
    // destroyed in reverse, so the context is there for the whole life of this one.
    UiContext ui{rig.context()};

    // The order matters, since tests address categories by position: 0 is Work, 1 is Personal, 2
    // is Other.
    Rig() { preferences().setCategories(sampleCategories({u"Work"_s, u"Personal"_s, u"Other"_s})); }

    AppState& state() { return rig.context().appState(); }
    Preferences& preferences() { return *state().preferences(); }
    const EmailCategory& category(int index) { return preferences().categories().at(index); }
    // The description kept in the settings document for the category at `index`.
    OptionalText storedDescription(int index)
    {
        // A missing entry becomes an empty array, and reading past the end of a QJsonArray gives
        // an undefined value, so neither case crashes; the category is then read from an empty
        // object.
        const QJsonArray stored =
            StoredJson::read(rig.context().settings(), u"categories"_s).value_or(QJsonValue()).toArray();
        const EmailCategory category = EmailCategory::fromJson(stored.at(index).toObject());
        return category.description;
    }
};

} // namespace

class TestCategoryEditors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this once, before the first test.
    void initTestCase() { setUpUserInterface(); }

    void saveWritesTheDescription_data()
    {
        // The optional keeps "no description" apart from "an empty description"; the rows below
        // depend on that difference.
        QTest::addColumn<OptionalText>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("clearFirst");
        QTest::addColumn<OptionalText>("saved");
        QTest::addRow("none, untouched") << OptionalText() << QString() << false << OptionalText();
        // The single blank is trimmed away, yet the result is an empty text and not a missing one,
        // because something was typed.
        QTest::addRow("a blank") << OptionalText() << u" "_s << false << OptionalText(u""_s);
        // Clearing removes the description altogether. Compare the row above, where typing a blank
        // leaves an empty text.
        QTest::addRow("clear, then save") << OptionalText(u"Bills"_s) << QString() << true << OptionalText();
        // Only the ends are trimmed. The blank line between "Receipts" and "and bills" belongs to
        // the text and stays.
        QTest::addRow("trimmed at both ends") << OptionalText() << u"  \n Receipts\n\nand bills \n\n"_s << false
                                              << OptionalText(u"Receipts\n\nand bills"_s);
    }
    // Each row stores a description, opens the editor on it, optionally clears, optionally types,
    // then saves once.
    void saveWritesTheDescription()
    {
        QFETCH(OptionalText, stored);
        QFETCH(QString, typed);
        QFETCH(bool, clearFirst);
        QFETCH(OptionalText, saved);
        Rig rig;
        QList<EmailCategory> categories = rig.preferences().categories();
        categories[1].description = stored;
        // A text that is no colour serves two checks: the editor shows it as the blue #007AFF, and
        // saving must leave the stored text as it was, not replace it by the colour shown.
        categories[1].colorHex = u"not a colour"_s;
        rig.preferences().setCategories(categories);
        // A copy taken before saving, so that the later comparisons see the old id, name and
        // colour text.
        const EmailCategory before = rig.category(1);

        CategoryDescriptionEditorModel editor;
        QVERIFY(editor.open(idText(before.id)));
        QCOMPARE(editor.categoryName(), u"Personal"_s);
        QCOMPARE(editor.categoryColor(), QColor(0x00, 0x7A, 0xFF));
        QCOMPARE(editor.editedDescription(), stored.value_or(QString()));
        QCOMPARE(editor.showsPreview(), stored.has_value());
        if (clearFirst)
            editor.clear();
        // Rows without typed text skip the setter, so that "untouched" really means the editor
        // received no edit.
        if (!typed.isEmpty())
            editor.setEditedDescription(typed);
        QCOMPARE(editor.showsPreview(), !editor.editedDescription().isEmpty());
        // The spies are attached after the setup, so the change made by setCategories above is not
        // counted.
        QSignalSpy finished(&editor, &CategoryDescriptionEditorModel::finished);
        QSignalSpy changed(rig.state().preferences(), &Preferences::categoriesChanged);

        editor.save();

        QCOMPARE(finished.size(), 1);
        // Saving what is already stored must not announce a change: "none, untouched" expects 0
        // signals. A blank turns a missing text into an empty one, which differs, so it expects 1.
        QCOMPARE(changed.size(), saved == stored ? 0 : 1);
        const EmailCategory after = rig.category(1);
        QCOMPARE(after.description, saved);
        QCOMPARE(after.id, before.id);
        QCOMPARE(after.name, before.name);
        QCOMPARE(after.colorHex, before.colorHex);
        QCOMPARE(rig.preferences().categories().size(), 3);
        // Read straight after save, without running the event loop: the new text must already be
        // in the settings by then.
        QCOMPARE(rig.storedDescription(1), saved);
    }

    // The preview shows the text as typed, the name in bold, nothing taken
    // for markup.
    void thePreviewShowsTheTextAsTyped()
    {
        Rig rig;
        CategoryDescriptionEditorModel editor;
        QVERIFY(editor.open(idText(rig.category(0).id)));
        // The two leading blanks would collapse in rich text, which is why the expected markup
        // asks for pre-wrap. The tag and the ampersand must come out escaped: "<i>" becomes
        // "&lt;i&gt;".
        editor.setEditedDescription(u"  <i>Mail</i> & more"_s);
        QCOMPARE(editor.previewText(),
                 u"<b>Work</b>: <span style=\"white-space: pre-wrap\">  &lt;i&gt;Mail&lt;/i&gt; &amp; more</span>"_s);
    }

    // The category vanishes between opening the editor and saving. Saving then still finishes, so
    // the editor can close, but neither brings the category back nor announces a change.
    void aDeletedCategoryIsLeftAlone()
    {
        Rig rig;
        CategoryDescriptionEditorModel editor;
        QVERIFY(editor.open(idText(rig.category(1).id)));
        editor.setEditedDescription(u"Friends"_s);
        QList<EmailCategory> categories = rig.preferences().categories();
        categories.removeAt(1);
        rig.preferences().setCategories(categories);
        QSignalSpy finished(&editor, &CategoryDescriptionEditorModel::finished);
        QSignalSpy changed(rig.state().preferences(), &Preferences::categoriesChanged);

        editor.save();

        QCOMPARE(finished.size(), 1);
        QCOMPARE(changed.size(), 0);
        // The whole list is compared, so writing "Friends" into a neighbour that moved up to the
        // removed position would be noticed too.
        QCOMPARE(rig.preferences().categories(), categories);
        QVERIFY(!editor.open(u"not an id"_s));
    }

    // The categories in stored order ("Other" last among the defaults), the
    // message's own marked, each named as it is; a choice hands the name on.
    void thePickerListsTheCategories()
    {
        Rig rig;
        QList<EmailCategory> categories = defaultCategories();
        categories[0].colorHex = u"#12"_s;
        // Puts a second category named "Financial" at row 1. The rows behind it move down by one,
        // so the original goes from row 2 to row 3.
        categories.insert(1, categories.at(2));
        // The copy needs an id of its own, or the marked ids below could not tell the two rows
        // apart.
        categories[1].id = QUuid::createUuid();
        rig.preferences().setCategories(categories);
        CategoryPickerModel picker;
        // The tester watches the model's signals and structure from here on and turns a broken
        // model rule into a test failure, so it is attached before the first reload.
        QAbstractItemModelTester tester(&picker, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(picker.count(), 0);

        picker.reload(u"Financial"_s);

        QCOMPARE(picker.count(), categories.size());
        const auto at = [&picker](int row, int role) { return picker.data(picker.index(row), role); };
        QCOMPARE(at(picker.count() - 1, CategoryPickerModel::NameRole).toString(), u"Other"_s);
        QCOMPARE(at(0, CategoryPickerModel::ColorRole).value<QColor>(), QColor(0x00, 0x7A, 0xFF));
        QStringList marked;
        for (int row = 0; row < picker.count(); ++row) {
            QCOMPARE(at(row, CategoryPickerModel::NameRole).toString(), categories.at(row).name);
            if (at(row, CategoryPickerModel::IsCurrentRole).toBool())
                marked.append(at(row, CategoryPickerModel::IdRole).toString());
        }
        // The current category is matched by name, so both rows named "Financial" are marked, 1
        // and 3, in row order.
        QCOMPARE(marked, (QStringList{idText(categories.at(1).id), idText(categories.at(3).id)}));

        QSignalSpy selected(&picker, &CategoryPickerModel::selected);
        picker.choose(1);
        picker.choose(3);
        // One past the last row: this must be ignored, which is why only two signals are expected
        // from three calls.
        picker.choose(picker.count());
        QCOMPARE(selected.size(), 2);
        QCOMPARE(selected.at(0).constFirst().toString(), u"Financial"_s);
        QCOMPARE(selected.at(1).constFirst().toString(), u"Financial"_s);

        // Without a name nothing is current, so the mark from the earlier reload must be gone.
        picker.reload();
        QCOMPARE(at(3, CategoryPickerModel::IsCurrentRole).toBool(), false);
    }

    // The picker as a person uses it: Escape closes it choosing nothing, a
    // click on a row chooses that category.
    void thePickerAnswersEscapeAndClicks()
    {
        Rig rig;
        QQmlEngine engine;
        prepareEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Quillmarsh.Editors\n"
                          "ApplicationWindow { width: 600; height: 600; visible: true\n"
                          "  property var chosen: []\n"
                          "  CategoryPicker { id: picker; objectName: \"picker\"\n"
                          "    onSelected: category => chosen = chosen.concat([category]) } }",
                          QUrl(u"qrc:/editors/Picker.qml"_s));
        // Owns the window and is declared after the engine, so the window is destroyed first. The
        // pointer is null when the QML failed to load, and the check below then prints the
        // component's error.
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        // Key presses reach the popup only in an active window, so the test waits for activation
        // before it sends Escape.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QObject* picker = window->findChild<QObject*>(u"picker"_s);
        QVERIFY(picker);

        QMetaObject::invokeMethod(picker, "openFor", Q_ARG(QVariant, u"Personal"_s));
        // The popup may animate, so its state is polled: "opened" turns true once it is fully
        // open, and "visible" turns false once it has fully closed.
        QTRY_VERIFY(picker->property("opened").toBool());
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!picker->property("visible").toBool());
        QVERIFY(window->property("chosen").toStringList().isEmpty());

        QMetaObject::invokeMethod(picker, "openFor", Q_ARG(QVariant, u"Personal"_s));
        QTRY_VERIFY(picker->property("opened").toBool());
        QQuickItem* row = nullptr;
        // The rows may be created only after the popup has opened, so the search is repeated until
        // the row appears.
        QTRY_VERIFY((row = delegateNamed(window.get(), u"Other"_s)) != nullptr);
        QVERIFY(row->property("isCurrent").toBool() == false);
        QVERIFY(delegateNamed(window.get(), u"Personal"_s)->property("isCurrent").toBool());
        // The click takes window coordinates, so the centre of the row is mapped to the scene
        // first.
        QTest::mouseClick(window.get(), Qt::LeftButton, {},
                          row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
        QTRY_VERIFY(!picker->property("visible").toBool());
        QCOMPARE(window->property("chosen").toStringList(), QStringList{u"Other"_s});
    }

private:
    // The picker's row of the category, found in the scene wherever the
    // popup put it.
    static QQuickItem* delegateNamed(QQuickWindow* window, const QString& name)
    {
        // Walks the visual children and not the QObject children, using the list as a stack. A row
        // counts only if it also has an "isCurrent" property; an unknown property gives an invalid
        // QVariant, which rules out other items that happen to have the same name. Returns null
        // when no row matches.
        QList<QQuickItem*> pending{window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeLast();
            if (item->property("name").toString() == name && item->property("isCurrent").isValid())
                return item;
            pending.append(item->childItems());
        }
        return nullptr;
    }
};

QM_TEST_GUI_MAIN(TestCategoryEditors)

} // namespace tst_categoryeditors
#include "tst_categoryeditors.moc"
