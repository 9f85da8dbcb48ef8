#include "TestMain.h"
#include "app/TestAppContext.h"

#include "models/PreferredSender.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"
#include "state/settings/SenderLists.h"
#include "ui/common/LineText.h"
#include "ui/common/MinuteTick.h"
#include "ui/newsletters/PreferredSendersModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <memory>

namespace tst_preferredsenders {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

using Role = PreferredSendersModel::Role;

const QDateTime now = TestAppContext::start;

// The Senders mode over the program's preferences and sender lists.
struct Senders
{
    Senders()
        : model(PreferredSendersModel::Dependencies{*rig.context().appState().preferences(),
                                                    rig.context().senderLists(), rig.clock.clock()})
        , tester(&model)
    {
    }

    [[nodiscard]] Preferences& preferences() { return *rig.context().appState().preferences(); }
    [[nodiscard]] const QList<PreferredSender>& stored() { return preferences().preferredSenders(); }

    // Added through the sheet, `minutesAgo` before now.
    void add(const QString& address, const QString& name = {}, const QString& note = {}, int minutesAgo = 0)
    {
        rig.clock.set(now.addSecs(-60 * minutesAgo));
        model.setShowingAddSender(true);
        model.setNewSenderAddress(address);
        model.setNewSenderName(name);
        model.setNewSenderNote(note);
        model.addSender();
        rig.clock.set(now);
    }

    [[nodiscard]] QStringList shownAddresses() const
    {
        QStringList addresses;
        for (int row = 0; row < model.rowCount(); ++row)
            addresses.append(model.index(row).data(Role::SenderAddressRole).toString());
        return addresses;
    }
    [[nodiscard]] QString idOf(const QString& address) const
    {
        const int row = static_cast<int>(shownAddresses().indexOf(address));
        return model.index(row).data(Role::SenderIdRole).toString();
    }

    TestAppContext rig;
    PreferredSendersModel model;
    QAbstractItemModelTester tester;
};

} // namespace

class TestPreferredSenders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addValidatesAndTrims_data();
    void addValidatesAndTrims();
    void duplicateInAnotherCaseClosesTheSheet();
    void cancelClearsTheSheet();
    void newestFirstAndSearch();
    void emptyStates();
    void noteIsKeptAsTyped();
    void removeByShownRow();
};

void TestPreferredSenders::addValidatesAndTrims_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("storedAddress");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<std::optional<QString>>("storedNote");
    QTest::addRow("no @") << u"abc"_s << u""_s << u""_s << false << u""_s << u""_s << std::optional<QString>();
    QTest::addRow("empty") << u""_s << u""_s << u""_s << false << u""_s << u""_s << std::optional<QString>();
    QTest::addRow("@ alone") << u"@"_s << u""_s << u""_s << true << u"@"_s << u""_s << std::optional<QString>();
    QTest::addRow("spaces and tabs") << u"  Ann@Example.com\t"_s << u" Ann Lee "_s << u" friend "_s << true
                                     << u"Ann@Example.com"_s << u"Ann Lee"_s << std::optional(u"friend"_s);
    QTest::addRow("other horizontal blanks") << u"\u00a0bob@example.com\u2003"_s << u""_s << u""_s << true
                                             << u"bob@example.com"_s << u""_s << std::optional<QString>();
    QTest::addRow("line breaks stay") << u"carl@example.com\n"_s << u"Carl\n "_s << u"\n keep \n"_s << true
                                      << u"carl@example.com\n"_s << u"Carl\n"_s << std::optional(u"\n keep \n"_s);
    QTest::addRow("a note of blanks is an empty note")
        << u"dan@example.com"_s << u""_s << u" \t "_s << true << u"dan@example.com"_s << u""_s << std::optional(u""_s);
}

void TestPreferredSenders::addValidatesAndTrims()
{
    QFETCH(QString, address);
    QFETCH(QString, name);
    QFETCH(QString, note);
    QFETCH(bool, valid);
    QFETCH(QString, storedAddress);
    QFETCH(QString, storedName);
    QFETCH(std::optional<QString>, storedNote);
    Senders senders;
    senders.model.setShowingAddSender(true);
    senders.model.setNewSenderAddress(address);
    senders.model.setNewSenderName(name);
    senders.model.setNewSenderNote(note);
    QCOMPARE(senders.model.isValid(), valid);

    senders.model.addSender();

    if (!valid) {
        QVERIFY(senders.stored().isEmpty());
        QVERIFY(senders.model.showingAddSender());
        return;
    }
    QCOMPARE(senders.stored().size(), 1);
    const PreferredSender& added = senders.stored().constFirst();
    QCOMPARE(added.senderAddress, storedAddress);
    QCOMPARE(added.senderName, storedName);
    QCOMPARE(added.note, storedNote);
    QCOMPARE(added.dateAdded, now);
    QVERIFY(!added.id.isNull());
    QVERIFY(!senders.model.showingAddSender());
    QCOMPARE(senders.model.newSenderAddress(), QString());
    QCOMPARE(senders.model.newSenderName(), QString());
    QCOMPARE(senders.model.newSenderNote(), QString());
    // A name left out shows the address, on one line; an empty note shows no note line.
    QCOMPARE(senders.model.index(0).data(Role::DisplayNameRole).toString(), LineText::oneLine(added.displayName()));
    QCOMPARE(senders.model.index(0).data(Role::HasNoteRole).toBool(), storedNote && !storedNote->isEmpty());
}

void TestPreferredSenders::duplicateInAnotherCaseClosesTheSheet()
{
    Senders senders;
    senders.add(u"news@example.com"_s, u"News"_s);
    const QList<PreferredSender> before = senders.stored();

    senders.add(u"  NEWS@Example.COM "_s, u"Other"_s, u"again"_s);

    QCOMPARE(senders.stored(), before);
    QVERIFY(!senders.model.showingAddSender());
    QCOMPARE(senders.model.newSenderAddress(), QString());
    QCOMPARE(senders.model.newSenderNote(), QString());
}

void TestPreferredSenders::cancelClearsTheSheet()
{
    Senders senders;
    senders.model.setShowingAddSender(true);
    senders.model.setNewSenderAddress(u"a@b.c"_s);
    senders.model.setNewSenderName(u"A"_s);

    senders.model.cancelAddSender();

    QVERIFY(!senders.model.showingAddSender());
    QCOMPARE(senders.model.newSenderAddress(), QString());
    QCOMPARE(senders.model.newSenderName(), QString());
    QVERIFY(senders.stored().isEmpty());
}

void TestPreferredSenders::newestFirstAndSearch()
{
    Senders senders;
    senders.add(u"zed@example.com"_s, u"Zed"_s, u"from the gym"_s, 30);
    senders.add(u"amy@example.com"_s, u"Amy"_s, u""_s, 5);
    senders.add(u"bob@example.com"_s, u""_s, u"Knitting club"_s, 90);
    QCOMPARE(senders.shownAddresses(), (QStringList{u"amy@example.com"_s, u"zed@example.com"_s, u"bob@example.com"_s}));
    QCOMPARE(senders.model.index(0).data(Role::AddedTextRole).toString(), u"Added 5 min ago"_s);

    // A word only in a note, in another letter case.
    senders.model.setSearchText(u"KNITTING"_s);
    QCOMPARE(senders.shownAddresses(), QStringList{u"bob@example.com"_s});
    senders.model.setSearchText(u"example"_s);
    QCOMPARE(senders.shownAddresses(), (QStringList{u"amy@example.com"_s, u"zed@example.com"_s, u"bob@example.com"_s}));
    senders.model.setSearchText(u"Zed <"_s);
    QCOMPARE(senders.shownAddresses(), QStringList{u"zed@example.com"_s});

    // A saved note does not move a sender; the times move with the tick.
    senders.model.setSearchText({});
    senders.model.editNote(senders.idOf(u"bob@example.com"_s));
    senders.model.setEditedNote(u"changed"_s);
    senders.model.saveNote();
    QCOMPARE(senders.shownAddresses().constLast(), u"bob@example.com"_s);
    senders.rig.clock.advance(60);
    MinuteTick::shared().tick();
    QCOMPARE(senders.model.index(0).data(Role::AddedTextRole).toString(), u"Added 6 min ago"_s);
}

void TestPreferredSenders::emptyStates()
{
    Senders senders;
    QVERIFY(senders.model.isEmpty());
    QVERIFY(!senders.model.showsSearch());
    QVERIFY(!senders.model.hasSenders());
    QCOMPARE(senders.model.emptyTitle(), u"No Preferred Senders Yet"_s);
    QCOMPARE(senders.model.emptyMessage(),
             u"Add senders you want to keep receiving emails from.\nThey won't appear in unsubscribe suggestions."_s);

    senders.add(u"amy@example.com"_s, u"Amy"_s);
    senders.model.setSearchText(u"xyz"_s);
    QVERIFY(senders.model.isEmpty());
    QVERIFY(senders.model.hasSenders());
    QCOMPARE(senders.model.emptyTitle(), u"No Matching Senders"_s);
    QCOMPARE(senders.model.emptyMessage(), u"No senders match 'xyz'"_s);

    // The last sender removed under a search: the search stays to be cleared.
    senders.model.removeSender(senders.stored().constFirst().id.toString(QUuid::WithoutBraces).toUpper());
    QVERIFY(!senders.model.hasSenders());
    QVERIFY(senders.model.showsSearch());
    senders.model.setSearchText({});
    QVERIFY(!senders.model.showsSearch());
}

void TestPreferredSenders::noteIsKeptAsTyped()
{
    Senders senders;
    senders.add(u"amy@example.com"_s, u"Amy"_s, u"first"_s);
    const QString id = senders.idOf(u"amy@example.com"_s);

    senders.model.editNote(id);
    QVERIFY(senders.model.showingEditNote());
    QCOMPARE(senders.model.editNoteTitle(), u"Edit Note for Amy <amy@example.com>"_s);
    QCOMPARE(senders.model.editedNote(), u"first"_s);
    senders.model.setEditedNote(u"  "_s);
    QSignalSpy changes(&senders.model, &QAbstractItemModel::dataChanged);
    senders.model.saveNote();
    QVERIFY(!senders.model.showingEditNote());
    QCOMPARE(senders.stored().constFirst().note, std::optional(u"  "_s));
    QVERIFY(senders.model.index(0).data(Role::HasNoteRole).toBool());
    QCOMPARE(changes.size(), 1);

    // Cancel keeps the note; an empty one removes it.
    senders.model.editNote(id);
    senders.model.setEditedNote(u"dropped"_s);
    senders.model.cancelEditNote();
    QCOMPARE(senders.stored().constFirst().note, std::optional(u"  "_s));
    senders.model.editNote(id);
    QCOMPARE(senders.model.editedNote(), u"  "_s);
    senders.model.setEditedNote({});
    senders.model.saveNote();
    QVERIFY(!senders.stored().constFirst().note);
    QVERIFY(!senders.model.index(0).data(Role::HasNoteRole).toBool());

    // A sender removed while its note is open: nothing saved, the sheet closes.
    senders.model.editNote(id);
    senders.model.removeSender(id);
    senders.model.setEditedNote(u"late"_s);
    senders.model.saveNote();
    QVERIFY(!senders.model.showingEditNote());
    QVERIFY(senders.stored().isEmpty());
}

void TestPreferredSenders::removeByShownRow()
{
    Senders senders;
    senders.add(u"news@shop.example"_s, u"Shop"_s, u""_s, 3);
    senders.add(u"amy@example.com"_s, u"Amy"_s, u""_s, 2);
    senders.add(u"deals@shop.example"_s, u"Deals"_s, u""_s, 1);
    senders.model.setSearchText(u"shop"_s);
    QCOMPARE(senders.shownAddresses(), (QStringList{u"deals@shop.example"_s, u"news@shop.example"_s}));

    // The second row shown, not the second stored.
    senders.model.removeShownRows({1});

    QStringList left;
    for (const PreferredSender& sender : senders.stored())
        left.append(sender.senderAddress);
    QCOMPARE(left, (QStringList{u"amy@example.com"_s, u"deals@shop.example"_s}));
    QCOMPARE(senders.shownAddresses(), QStringList{u"deals@shop.example"_s});
    // A row past the end, or an unknown id, removes nothing.
    senders.model.removeShownRows({5});
    senders.model.removeSender(QUuid::createUuid().toString());
    QCOMPARE(senders.stored().size(), 2);
}

QM_TEST_GUI_MAIN(TestPreferredSenders)

} // namespace tst_preferredsenders

#include "tst_preferredsenders.moc"
