/*
 * Tests the editor that chooses labels for one message, the form in it that creates labels, and
 * the colours used for chips. The Editor struct sets up the model with six user labels in the
 * preferences; a test opens it on a message, toggles labels by kind and key, and reads groups and
 * chips back as plain text. Choices stay inside the model until apply hands them over in one
 * signal, while a created label goes to the preferences at once. The last test needs no editor and
 * checks the contrast helper alone.
 */
#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "models/CustomLabel.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/settings/StoredJson.h"
#include "ui/editors/ColorConversion.h"
#include "ui/editors/CustomLabelFormModel.h"
#include "ui/editors/LabelEditorModel.h"
#include "ui/editors/ReadableColors.h"
#include "ui/state/UiContext.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QSignalSpy>

namespace tst_labeleditor {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

using Category = CustomLabel::LabelCategory;

// The id is new on each call, so a label must be kept and reused if its id is to be found again.
// The colour is left at its default.
CustomLabel customLabel(const QString& name, Category category)
{
    return CustomLabel{QUuid::createUuid(), name, category, {}, u"tag"_s};
}

// The user's labels, in their stored (creation) order.
const QList<CustomLabel>& userLabels()
{
    // Static because the ids are random: the list is built once, so the ids that idOf finds are
    // those the Editor put into the preferences.
    static const QList<CustomLabel> labels{
        customLabel(u"Work"_s, Category::professional),    customLabel(u"Refinance"_s, Category::financial),
        customLabel(u"Fine wines"_s, Category::lifestyle), customLabel(u"Gym"_s, Category::health),
        customLabel(u"Book club"_s, Category::other),      customLabel(u"bills"_s, Category::financial),
    };
    return labels;
}

// Gives the null id for a name not in the list, so a misspelt name shows up as an id that matches
// no label.
QUuid idOf(const QString& name)
{
    for (const CustomLabel& label : userLabels()) {
        if (label.name == name)
            return label.id;
    }
    return {};
}

// The key by which the editor knows a custom label. Predefined labels use their name as key
// instead.
QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The editor over the program's graph on fakes, with the user's labels.
struct Editor
{
    // The order of the members counts: each one builds on those before it, and the tester needs
    // the model's groups to exist. They are destroyed in reverse.
    TestAppContext rig;
    UiContext ui{rig.context()};
    LabelEditorModel model;
    QAbstractItemModelTester tester{model.groups(), QAbstractItemModelTester::FailureReportingMode::QtTest};

    // Runs after the model has been constructed, so the labels arrive when the model already
    // exists. The tests open a message afterwards.
    Editor() { rig.context().appState().preferences()->setCustomLabels(userLabels()); }

    Preferences& preferences() { return *rig.context().appState().preferences(); }

    // Each group shown, as "Title: chip, chip".
    [[nodiscard]] QStringList shownGroups() const
    {
        QStringList lines;
        // The accessor for the groups is not const, hence the cast; the rows are only read here.
        const LabelGroupsModel& groups = *const_cast<LabelEditorModel&>(model).groups();
        for (int row = 0; row < groups.rowCount(); ++row) {
            const QModelIndex index = groups.index(row);
            QStringList names;
            for (const QVariant& chip : index.data(LabelGroupsModel::ChipsRole).toList())
                names.append(chip.toMap().value(u"name"_s).toString());
            lines.append(index.data(LabelGroupsModel::TitleRole).toString() + u": "_s + names.join(u", "_s));
        }
        return lines;
    }
    // Keeps the order in which the model gives the chips, so a comparison with this list checks
    // the sorting as well.
    [[nodiscard]] QStringList stripNames() const
    {
        QStringList names;
        for (const QVariant& chip : model.selectedChips())
            names.append(chip.toMap().value(u"name"_s).toString());
        return names;
    }
};

// The ids are taken as given and need not belong to a label, which lets tests pass a dangling one.
Email message(const QList<SecondaryLabel>& labels, const QList<QUuid>& customIds)
{
    Email email = sampleMessage(u"m1@A:Work"_s);
    email.subject = u"Trip to Lisbon"_s;
    email.secondaryLabels = labels;
    email.customLabelIds = customIds;
    return email;
}

} // namespace

class TestLabelEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void searchFiltersTheGroups_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("groups");
        // A blank is searched for like any other character and not trimmed away. It finds the
        // names made of several words, such as "Fine wines" and "Book club", and groups without
        // such a name disappear.
        QTest::addRow("one space") << u" "_s
                                   << QStringList{u"Lifestyle: Food & Dining, Fine wines"_s,
                                                  u"Communication: Social Media"_s, u"Other: Book club"_s};
        // The text may stand anywhere in the name and in any letter case: "fin" finds "Finance",
        // "Refinance" and "Fine wines".
        QTest::addRow("fin") << u"fin"_s << QStringList{u"Financial: Finance, Refinance"_s, u"Lifestyle: Fine wines"_s};
        QTest::addRow("FOOD") << u"FOOD"_s << QStringList{u"Lifestyle: Food & Dining"_s};
        QTest::addRow("custom only") << u"gym"_s << QStringList{u"Health: Gym"_s};
        QTest::addRow("nothing") << u"zzz"_s << QStringList{};
    }
    void searchFiltersTheGroups()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, groups);
        Editor editor;
        editor.model.open(message({}, {}));
        editor.model.setSearchText(search);
        QCOMPARE(editor.shownGroups(), groups);
        // The empty state must appear exactly when no group is left, so it is derived from the
        // expected groups and needs no column.
        QCOMPARE(editor.model.showsEmptyState(), groups.isEmpty());
    }

    // With no search every group shows: thirty labels and the user's own,
    // never "Completed Task" or the predefined "Other".
    void everyGroupShowsWithoutASearch()
    {
        Editor editor;
        editor.model.open(message({}, {}));
        const QStringList groups = editor.shownGroups();
        QCOMPARE(groups.size(), 6);
        // Predefined labels come first, then the user's in stored order: "Refinance" was stored
        // before "bills".
        QCOMPARE(groups.constFirst(),
                 u"Financial: Finance, Insurance, Banking, Receipts, Invoices, Refinance, bills"_s);
        QCOMPARE(groups.constLast(), u"Other: Family, Housing, Utilities, Government, Charity, Book club"_s);
        // Two more than the 30 counted below: "Completed Task" and "Other" pass the filter and are
        // left out only when the labels are grouped.
        QCOMPARE(editor.model.filteredLabels().size(), 32);
        int predefined = 0;
        for (const LabelGroup& group : editor.model.groupLabelsByCategory(editor.model.filteredLabels())) {
            predefined += int(group.labels.size());
            QVERIFY(!group.labels.contains(SecondaryLabel::completedTask));
            QVERIFY(!group.labels.contains(SecondaryLabel::other));
        }
        QCOMPARE(predefined, 30);
        QVERIFY(!editor.model.showsEmptyState());
    }

    // Upper case before lower case, predefined labels first; an id that names
    // no label is counted, shown nowhere and handed back.
    void theStripOrdersAndTheFooterCounts()
    {
        Editor editor;
        const QUuid dangling = QUuid::createUuid();
        // Seven entries go in, but Travel is there twice and counts once. That leaves five labels
        // with a chip and the dangling id, which makes "6 selected".
        editor.model.open(message(
            {SecondaryLabel::travel, SecondaryLabel::completedTask, SecondaryLabel::alert, SecondaryLabel::travel},
            {idOf(u"bills"_s), dangling, idOf(u"Work"_s)}));
        QCOMPARE(editor.stripNames(),
                 (QStringList{u"Alert"_s, u"Completed Task"_s, u"Travel"_s, u"Work"_s, u"bills"_s}));
        QCOMPARE(editor.model.selectedCountText(), u"6 selected"_s);

        // Each of these is selected, so toggling takes it out. Predefined labels are addressed by
        // name, custom ones by id.
        for (const auto& [kind, key] :
             {std::pair{u"predefined"_s, u"Travel"_s}, std::pair{u"predefined"_s, u"Alert"_s},
              std::pair{u"predefined"_s, u"Completed Task"_s}, std::pair{u"custom"_s, idText(idOf(u"bills"_s))},
              std::pair{u"custom"_s, idText(idOf(u"Work"_s))}})
            editor.model.toggle(kind, key);
        // Only the dangling id is left: the strip stays, without chips.
        QVERIFY(editor.model.showsSelectedStrip());
        QVERIFY(editor.stripNames().isEmpty());
        QCOMPARE(editor.model.selectedCountText(), u"1 selected"_s);
        // An id without a label can still be toggled off by its key, and with it the last
        // selection goes.
        editor.model.toggle(u"custom"_s, idText(dangling));
        QVERIFY(!editor.model.showsSelectedStrip());
    }

    // Travel is taken out, Finance and Gym are added, and the rest must pass through untouched,
    // including the completed-task label that no group offers and the dangling id.
    void applyHandsBackTheChoice()
    {
        Editor editor;
        const QUuid dangling = QUuid::createUuid();
        const Email email = message({SecondaryLabel::completedTask, SecondaryLabel::travel}, {dangling});
        editor.model.open(email);
        QSignalSpy updated(&editor.model, &LabelEditorModel::updated);
        editor.model.toggle(u"predefined"_s, u"Travel"_s);
        editor.model.toggle(u"predefined"_s, u"Finance"_s);
        editor.model.toggle(u"custom"_s, idText(idOf(u"Gym"_s)));
        QVERIFY(editor.model.isSelected(u"predefined"_s, u"Finance"_s));
        QVERIFY(!editor.model.isSelected(u"predefined"_s, u"Travel"_s));
        // Toggling alone announces nothing; the caller hears of the choice only through apply.
        QCOMPARE(updated.size(), 0);

        editor.model.apply();

        QCOMPARE(updated.size(), 1);
        const QList<QVariant> arguments = updated.constFirst();
        QCOMPARE(arguments.at(0).toString(), email.id);
        QCOMPARE(QUuid(arguments.at(1).toString()), email.providerAccountId);
        // Finance was chosen last and still comes first: the names follow a fixed order, not the
        // order of choosing.
        QCOMPARE(arguments.at(2).toStringList(), (QStringList{u"Finance"_s, u"Completed Task"_s}));
        const QStringList ids = arguments.at(3).toStringList();
        // Compared as sets, so the test does not depend on the order of the custom ids.
        QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()), (QSet<QString>{idText(dangling), idText(idOf(u"Gym"_s))}));
        // The editor never touches the message.
        QCOMPARE(editor.model.email(), email);
    }

    // The form's entries outlast Cancel; a created label joins its group at
    // the end, unchosen, with the entries back at their start.
    void theFormCreatesALabel()
    {
        Editor editor;
        editor.model.open(message({}, {}));
        CustomLabelFormModel& form = *editor.model.form();
        // A fresh form has no name and so cannot create. The preview shows a placeholder text
        // meanwhile.
        QVERIFY(!form.canCreate());
        QCOMPARE(form.previewName(), u"Custom Label"_s);

        editor.model.setShowingAddLabel(true);
        form.setName(u"Yoga"_s);
        form.setCategoryIndex(1);
        form.setIcon(u"doc.text"_s);
        // Closing the form without creating stands for Cancel. The three entries made above must
        // survive the closing and reopening.
        editor.model.setShowingAddLabel(false);
        editor.model.setShowingAddLabel(true);
        QCOMPARE(form.name(), u"Yoga"_s);
        QCOMPARE(form.category(), Category::lifestyle);
        QCOMPARE(form.icon(), u"doc.text"_s);

        editor.model.addCustomLabel();

        QVERIFY(!editor.model.showingAddLabel());
        QCOMPARE(editor.preferences().customLabels().size(), userLabels().size() + 1);
        const CustomLabel created = editor.preferences().customLabels().constLast();
        QCOMPARE(created.name, u"Yoga"_s);
        QCOMPARE(created.category, Category::lifestyle);
        QCOMPARE(created.icon, u"doc.text"_s);
        // Lifestyle is the second group. "Yoga" follows "Fine wines", the user's earlier label
        // there, because new labels are stored at the end.
        QCOMPARE(editor.shownGroups().at(1), u"Lifestyle: Entertainment, Travel, Shopping, Food & Dining, Events, "
                                             u"Fine wines, Yoga"_s);
        QVERIFY(!editor.model.isSelected(u"custom"_s, idText(created.id)));
        // From here the form is checked for its starting values: no name, category Other, the tag
        // icon and the grey #808080. Without this reset the next label would begin with the
        // entries of the last one.
        QCOMPARE(form.name(), QString());
        QCOMPARE(form.category(), Category::other);
        QCOMPARE(form.icon(), u"tag"_s);
        QCOMPARE(form.colorHex(), u"#808080"_s);
        // The settings document is read as well, so that a label kept only in memory would fail
        // the test.
        const QJsonArray stored =
            StoredJson::read(editor.rig.context().settings(), u"customLabels"_s).value_or(QJsonValue()).toArray();
        QCOMPARE(stored.size(), userLabels().size() + 1);

        // A name of one blank is a name.
        form.setName(u" "_s);
        // The name is not trimmed before it is judged or stored, so the blank arrives in the
        // preferences unchanged.
        QVERIFY(form.canCreate());
        editor.model.addCustomLabel();
        QCOMPARE(editor.preferences().customLabels().constLast().name, u" "_s);
    }

    // Two clicks on "Create Label" before the form has closed make one label.
    void aDoubleClickCreatesOneLabel()
    {
        Editor editor;
        editor.model.open(message({}, {}));
        // A label named "Gym" exists already. Names need not be unique, so the first call must
        // still add one.
        editor.model.form()->setName(u"Gym"_s);
        editor.model.addCustomLabel();
        // The first call has put the form back to an empty name, with which nothing can be
        // created, so the second must add nothing.
        editor.model.addCustomLabel();
        // Lets queued events run before counting, so that a second label created with a delay
        // would be noticed.
        QCoreApplication::processEvents();
        QCOMPARE(editor.preferences().customLabels().size(), userLabels().size() + 1);
    }

    void theColourIsStoredAsPicked_data()
    {
        QTest::addColumn<QColor>("picked");
        QTest::addColumn<QString>("hex");
        QTest::addColumn<int>("opacityPercent");
        QTest::addRow("grey") << QColor(0x80, 0x80, 0x80) << u"#808080"_s << 100;
        // The same grey in different colour models. The hex text is made of red, green and blue,
        // so each has to be converted first and must give #808080.
        QTest::addRow("grey as hue") << QColor::fromHsv(0, 0, 0x80) << u"#808080"_s << 100;
        QTest::addRow("grey as lightness") << QColor::fromHsl(0, 0, 0x80) << u"#808080"_s << 100;
        // Black ink of 0x7F leaves 255 - 127 = 128, which is 0x80 in each channel.
        QTest::addRow("grey as ink") << QColor::fromCmyk(0, 0, 0, 0x7F) << u"#808080"_s << 100;
        // 0x80 is 128 of 255, about 50.2 percent, shown as 50. In the next row 0x40 is 64 of 255,
        // about 25.1 percent, shown as 25. The hex text leaves the opacity out.
        QTest::addRow("see-through grey") << QColor::fromHsv(0, 0, 0x80, 0x80) << u"#808080"_s << 50;
        QTest::addRow("see-through red") << QColor(0xFF, 0, 0, 0x40) << u"#FF0000"_s << 25;
    }
    // Follows one colour through the form into the stored label and back to a QColor, checking hex
    // text and opacity at both ends.
    void theColourIsStoredAsPicked()
    {
        QFETCH(QColor, picked);
        QFETCH(QString, hex);
        QFETCH(int, opacityPercent);
        Editor editor;
        editor.model.open(message({}, {}));
        CustomLabelFormModel& form = *editor.model.form();
        form.setName(u"Tinted"_s);
        form.setColor(picked);
        QCOMPARE(form.colorHex(), hex);
        QCOMPARE(form.opacityPercent(), opacityPercent);

        editor.model.addCustomLabel();

        const CodableColor stored = editor.preferences().customLabels().constLast().color;
        QCOMPARE(stored.color().toHex(), hex);
        QCOMPARE(int(std::lround(stored.opacity * 100)), opacityPercent);
        // The stored opacity must lead back to the exact alpha picked, for instance 0x40 again,
        // and not merely to the same rounded percentage.
        QCOMPARE(ColorConversion::toQColor(stored).alpha(), picked.alpha());
    }

    // Chip text stays readable on its tint; a colour that already is stays.
    void chipTextIsReadable_data()
    {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("background");
        // True where the text already has enough contrast with the background and must come back
        // as the very same colour; false where it has to be changed.
        QTest::addColumn<bool>("kept");
        QTest::addRow("green on its tint") << QColor(0x34, 0xC7, 0x59) << QColor(0xD6, 0xF4, 0xDE) << false;
        QTest::addRow("white on yellow") << QColor(Qt::white) << QColor(0xFF, 0xCC, 0x00) << false;
        QTest::addRow("white on indigo") << QColor(Qt::white) << QColor(0x58, 0x56, 0xD6) << true;
        QTest::addRow("blue on a dark tint") << QColor(0x00, 0x7A, 0xFF) << QColor(0x20, 0x24, 0x30) << false;
        QTest::addRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << true;
    }
    void chipTextIsReadable()
    {
        QFETCH(QColor, text);
        QFETCH(QColor, background);
        QFETCH(bool, kept);
        const QColor readable = ReadableColors::textOn(text, background);
        // The bound is inclusive and holds for each row, changed or not. The comparison after it
        // makes sure that a colour is altered only when it fell short.
        QVERIFY(ReadableColors::contrast(readable, background) >= ReadableColors::minimumContrast);
        QCOMPARE(readable == text, kept);
    }
};

QM_TEST_MAIN(TestLabelEditor)

} // namespace tst_labeleditor
#include "tst_labeleditor.moc"
