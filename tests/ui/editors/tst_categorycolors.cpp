/*
 * Checks that a category gets one colour wherever it is drawn. The first test asks the name lookup
 * directly, with a few stored categories behind it. The second builds the sidebar, the message
 * list and the category picker over the same preferences and reads each into a map from name to
 * colour, so that one expected map serves all three. It then replaces the categories in the
 * preferences and reads the same models again, which must show the new colour without being
 * rebuilt.
 */
#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "models/Color.h"
#include "models/EmailCategory.h"
#include "models/NamedColor.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "ui/editors/CategoryColors.h"
#include "ui/editors/CategoryPickerModel.h"
#include "ui/emaillist/EmailListViewModel.h"
#include "ui/emails/MailSidebarModel.h"

#include <QColor>
#include <QMap>

namespace tst_categorycolors {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

QColor named(NamedColor name)
{
    // The channels come as fractions, so they go through fromRgbF. No opacity is passed, which
    // leaves the colour opaque, like the literal colours it stands beside in the table.
    const Color value = colorValue(name);
    return QColor::fromRgbF(float(value.red), float(value.green), float(value.blue));
}

EmailCategory category(const QString& name, const QString& colorHex)
{
    // The sample supplies the id and the other fields; only the colour text is replaced. Nothing
    // is checked here, so a test can store text that is no colour.
    EmailCategory category = sampleCategories({name}).constFirst();
    category.colorHex = colorHex;
    return category;
}

// What one screen shows: the colour of each category by name.
using Colours = QMap<QString, QColor>;

Colours sidebarColours(MailSidebarModel& sidebar)
{
    // Refreshing comes first so that the rows are read from the current preferences. Two rows of
    // one name would collapse into a single entry, so the tests use distinct names.
    sidebar.refresh();
    Colours colours;
    for (const QVariant& row : sidebar.categories())
        colours.insert(row.toMap()[u"name"_s].toString(), row.toMap()[u"color"_s].value<QColor>());
    return colours;
}

Colours cardColours(const EmailListViewModel& list, const QList<Email>& emails)
{
    Colours colours;
    // The key is the message's own category, which is dereferenced unchecked: each message passed
    // in must have one.
    for (const Email& email : emails) {
        const CardDetails details = list.cardDetails(email.id, email.providerAccountId.toString(QUuid::WithoutBraces));
        colours.insert(*email.category, details.categoryColor);
    }
    return colours;
}

Colours pickerColours(CategoryPickerModel& picker)
{
    // The picker fills its rows in reload, so it is reloaded before each reading. The empty
    // argument names no current category.
    picker.reload({});
    Colours colours;
    for (int row = 0; row < picker.rowCount(); ++row) {
        const QModelIndex index = picker.index(row);
        colours.insert(index.data(CategoryPickerModel::NameRole).toString(),
                       index.data(CategoryPickerModel::ColorRole).value<QColor>());
    }
    return colours;
}

} // namespace

// A class with Q_OBJECT inside a .cpp file needs its generated .moc included at the end of that
// file, or the test does not link.
class TestCategoryColors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A name the user has no category for keeps a colour of its own: five
    // names in any letter case, every other gray. A stored category's colour
    // wins, and a stored text that is no colour draws blue, as everywhere.
    void colourOfAName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("expected");

        QTest::newRow("Work") << u"Work"_s << named(NamedColor::blue);
        QTest::newRow("wOrK") << u"wOrK"_s << named(NamedColor::blue);
        // The blank is not trimmed: "Work " is another name than "Work" and falls through to gray.
        QTest::newRow("trailing blank") << u"Work "_s << named(NamedColor::gray);
        QTest::newRow("Personal") << u"Personal"_s << named(NamedColor::green);
        QTest::newRow("Spam") << u"SPAM"_s << named(NamedColor::red);
        QTest::newRow("Urgent") << u"urgent"_s << named(NamedColor::orange);
        QTest::newRow("Tasks") << u"Tasks"_s << named(NamedColor::purple);
        // Only "Finance" is stored, and a lookup by "Financial" does not match it by its
        // beginning.
        QTest::newRow("a default category") << u"Financial"_s << named(NamedColor::gray);
        QTest::newRow("stored colour") << u"Finance"_s << QColor(0xFF, 0x95, 0x00);
        // With the exclamation mark this is not the built-in "Urgent", whose orange would apply in
        // any letter case. The stored #34C759 decides.
        QTest::newRow("stored over the name's own") << u"Urgent!"_s << QColor(0x34, 0xC7, 0x59);
        // The category is found but "x" cannot be read as a colour, so the result is the blue
        // #007AFF, not the gray of an unknown name.
        QTest::newRow("stored text that is no colour") << u"Odd"_s << QColor(0x00, 0x7A, 0xFF);
    }

    void colourOfAName()
    {
        QFETCH(QString, name);
        QFETCH(QColor, expected);
        const CategoryColors colours(
            {category(u"Finance"_s, u"#FF9500"_s), category(u"Urgent!"_s, u"#34C759"_s), category(u"Odd"_s, u"x"_s)});
        QCOMPARE(colours.colorOf(name), expected);
    }

    // The sidebar, the cards and the picker draw each category in one
    // colour, also after the user gives a category another colour.
    void everyScreenDrawsACategoryAlike()
    {
        TestAppContext rig;
        AppState& state = rig.context().appState();
        state.accounts()->setAccounts(sampleAccounts({u"A"_s}));
        // Work and Tasks get stored colours that differ from the blue and purple their names have
        // by themselves, so a screen that looked only at the name would fail here.
        state.preferences()->setCategories({category(u"Work"_s, u"#8E8E93"_s), category(u"Finance"_s, u"#FF9500"_s),
                                            category(u"Tasks"_s, u"#FF2D55"_s), category(u"Odd"_s, u"not a colour"_s)});
        const QList<Email> emails = sampleMessages({u"1@A:Work"_s, u"2@A:Finance"_s, u"3@A:Tasks"_s, u"4@A:Odd"_s});
        state.mail()->setEmails(emails);
        MailSidebarModel sidebar(state, rig.context().bulkRecategorisation(), rig.context().paneFilterMaker());
        EmailListViewModel list(EmailListViewModel::partsOf(rig.context()),
                                EmailListViewModel::servicesOf(rig.context()));
        list.setEmails(emails);
        CategoryPickerModel picker(*state.preferences());

        const Colours expected{{u"Work"_s, QColor(0x8E, 0x8E, 0x93)},
                               {u"Finance"_s, QColor(0xFF, 0x95, 0x00)},
                               {u"Tasks"_s, QColor(0xFF, 0x2D, 0x55)},
                               {u"Odd"_s, QColor(0x00, 0x7A, 0xFF)}};
        QCOMPARE(sidebarColours(sidebar), expected);
        QCOMPARE(cardColours(list, emails), expected);
        QCOMPARE(pickerColours(picker), expected);

        QList<EmailCategory> recoloured = state.preferences()->categories();
        // Entry 0 is Work, the first category set above. The other three keep their colours, so
        // the new expectation differs from the old in one entry.
        recoloured[0].colorHex = u"#007AFF"_s;
        state.preferences()->setCategories(recoloured);
        Colours after = expected;
        after[u"Work"_s] = QColor(0x00, 0x7A, 0xFF);
        QCOMPARE(sidebarColours(sidebar), after);
        QCOMPARE(cardColours(list, emails), after);
        QCOMPARE(pickerColours(picker), after);
    }
};

QM_TEST_MAIN(TestCategoryColors)

} // namespace tst_categorycolors
#include "tst_categorycolors.moc"
