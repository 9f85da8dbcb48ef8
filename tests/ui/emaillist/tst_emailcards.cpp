#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "core/DateTexts.h"
#include "models/ConversationSummary.h"
#include "models/CustomLabel.h"
#include "models/EmailAccount.h"
#include "models/EmailCategory.h"
#include "models/SecondaryLabel.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "ui/emaillist/BulkActionBar.h"
#include "ui/emaillist/EmailActionBar.h"
#include "ui/emaillist/EmailListViewModel.h"

namespace tst_emailcards {

using namespace qm;
using namespace Qt::StringLiterals;
using Presentation = EmailActionBar::Presentation;

namespace {

QStringList chipTexts(const CardDetails& details)
{
    QStringList texts;
    for (const CardChip& chip : details.chips)
        texts.append(chip.text);
    return texts;
}

QStringList titles(const QVariantList& entries, const QString& key = u"title"_s)
{
    QStringList result;
    for (const QVariant& entry : entries)
        result.append(entry.toMap().value(key).toString());
    return result;
}

} // namespace

class EmailCardsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cardsShowLabelsBadgesAndTheAccount()
    {
        test::TestAppContext rig;
        AppState& state = rig.context().appState();
        const QList<EmailAccount> accounts = test::sampleAccounts({u"A"_s, u"B"_s});
        state.accounts()->setAccounts({accounts.at(0)});
        const CustomLabel first = CustomLabel::create(u"Clients"_s, CustomLabel::LabelCategory::professional,
                                                      colorValue(NamedColor::pink), u"tag"_s);
        const CustomLabel second = CustomLabel::create(u"Travel"_s, CustomLabel::LabelCategory::lifestyle,
                                                       colorValue(NamedColor::blue), u"tag"_s);
        state.preferences()->setCustomLabels({first, second});
        QList<Email> emails = test::sampleMessages({u"m1@A:Work"_s, u"m2@B"_s, u"m3@C"_s});
        emails[0].secondaryLabels = {SecondaryLabel::receipts, SecondaryLabel::finance};
        emails[0].customLabelIds = {second.id, QUuid::createUuid(), first.id};
        ConversationSummary thread;
        thread.messageCount = 3;
        thread.hasForward = true;
        ConversationSummary single;
        single.messageCount = 1;
        state.mail()->setConversationSummaryCache({{emails[0].key(), thread}, {emails[1].key(), single}});
        EmailListViewModel list(EmailListViewModel::partsOf(rig.context()),
                                EmailListViewModel::servicesOf(rig.context()));
        list.setEmails(emails);
        const auto details = [&](int i) {
            return list.cardDetails(emails[i].id, emails[i].providerAccountId.toString(QUuid::WithoutBraces));
        };

        QCOMPARE(chipTexts(details(0)),
                 (QStringList{u"Receipts"_s, u"Finance"_s, u"Clients"_s, u"Travel"_s, u"Fwd"_s, u"3"_s}));
        QCOMPARE(chipTexts(details(1)), QStringList());
        QCOMPARE(details(0).accountTag, QString());

        state.accounts()->setAccounts(accounts);
        QCOMPARE(details(0).accountTag, u"Office 365"_s);
        QCOMPARE(details(2).accountTag, QString());
        QCOMPARE(list.model()->data(list.model()->index(0), EmailListModel::DateTextRole).toString(),
                 shownDateTime(list.model()->emailAt(0).receivedDate));
    }

    void bulkBarGroupsAndHints()
    {
        const QStringList everything{u"selectAll"_s,      u"deselectAll"_s, u"markRead"_s, u"archive"_s,
                                     u"moveToCategory"_s, u"reassess"_s,    u"markSpam"_s, u"delete"_s};
        const QVariantList all = BulkActionBar::items(everything, everything);
        QCOMPARE(titles(all, u"help"_s),
                 (QStringList{u""_s, u"Select All (Ctrl+A)"_s, u"Deselect (Ctrl+D)"_s, u""_s, u"Mark Read (Ctrl+R)"_s,
                              u"Archive (Ctrl+E)"_s, u""_s, u"Move to..."_s, u"Re-assess"_s, u""_s, u"Mark Spam"_s,
                              u"Delete (Del)"_s}));
        // A host that binds only some keys names only those.
        const QVariantList tasksTab = BulkActionBar::items(
            {u"selectAll"_s, u"deselectAll"_s, u"moveToCategory"_s, u"reassess"_s, u"markSpam"_s, u"delete"_s},
            {u"selectAll"_s});
        QCOMPARE(titles(tasksTab, u"kind"_s).count(u"divider"_s), 3);
        QCOMPARE(titles(tasksTab, u"help"_s),
                 (QStringList{u""_s, u"Select All (Ctrl+A)"_s, u"Deselect"_s, u""_s, u"Move to..."_s, u"Re-assess"_s,
                              u""_s, u"Mark Spam"_s, u"Delete"_s}));
        QCOMPARE(BulkActionBar::items({}, {}), QVariantList());
        QCOMPARE(BulkActionBar::countText(1), u"1 selected"_s);
        QCOMPARE(BulkActionBar::fromRawValue(u"moveToCategory"), BulkActionBar::BulkAction::moveToCategory);
        QCOMPARE(BulkActionBar::fromRawValue(u"Move to..."), std::nullopt);
    }

    void bulkBarKeepsWhatFits_data()
    {
        QTest::addColumn<qreal>("available");
        QTest::addColumn<int>("shown");
        // A divider, two buttons of 50, a divider and a button of 50, 10 apart:
        // 192 in all; "More" takes 30 and its spacing.
        QTest::newRow("all fit exactly") << qreal(192) << 5;
        QTest::newRow("one short: no divider ends the row") << qreal(191) << 3;
        QTest::newRow("room for one button and More") << qreal(101) << 2;
        QTest::newRow("room for More alone") << qreal(100) << 0;
    }

    void bulkBarKeepsWhatFits()
    {
        QFETCH(qreal, available);
        QFETCH(int, shown);
        const QVariantList items = BulkActionBar::items({u"selectAll"_s, u"deselectAll"_s, u"markRead"_s}, {});
        QCOMPARE(BulkActionBar::fittingCount(items, {1, 50, 50, 1, 50}, available, 10, 30), shown);
    }

    void messageActionsFollowTheMessage()
    {
        const QStringList hoverOrder{u"archive"_s, u"toggleRead"_s, u"editLabels"_s, u"moveToCategory"_s};
        const QStringList all{u"toggleRead"_s, u"archive"_s, u"editLabels"_s, u"moveToCategory"_s, u"createTask"_s};

        QCOMPARE(
            titles(EmailActionBar::entries(Presentation::HoverButtons, hoverOrder, all, true, false), u"tooltip"_s),
            (QStringList{u"Archive"_s, u"Mark Unread"_s, u"Edit Labels"_s, u"Move to category"_s}));
        const QVariantList menu = EmailActionBar::entries(Presentation::ContextMenu, all, all, false, true);
        QCOMPARE(titles(menu),
                 (QStringList{u"Mark Read"_s, u"Archive"_s, u"Edit Labels"_s, u"Move to Category"_s, u"Has Task"_s}));
        QCOMPARE(menu.last().toMap().value(u"enabled"_s).toBool(), false);
        QCOMPARE(titles(EmailActionBar::entries(Presentation::ToolbarItems, all, {u"archive"_s}, false, false)),
                 QStringList{u"Archive"_s});
    }

    // The category menu lists every category in the user's order; a colour
    // text that reads as no colour gives a blue dot.
    void categoryMenuEntries()
    {
        QList<EmailCategory> categories = test::sampleCategories({u"Work"_s, u"Receipts"_s});
        categories[0].colorHex = u"#34C759"_s;
        categories[1].colorHex = u"not a colour"_s;
        const QVariantList entries = EmailActionBar::categoryEntries(categories);
        QCOMPARE(titles(entries, u"name"_s), (QStringList{u"Work"_s, u"Receipts"_s}));
        QCOMPARE(entries.at(0).toMap().value(u"color"_s).value<QColor>().name(), u"#34c759"_s);
        const Color blue = colorValue(NamedColor::blue);
        QCOMPARE(entries.at(1).toMap().value(u"color"_s).value<QColor>(),
                 QColor::fromRgbF(float(blue.red), float(blue.green), float(blue.blue)));
    }
};

QM_TEST_MAIN(EmailCardsTest)

} // namespace tst_emailcards

#include "tst_emailcards.moc"
