#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"
#include "ui/CardActions.h"

#include "models/ConversationSummary.h"
#include "models/EmailAccount.h"
#include "models/EmailAddress.h"
#include "models/SecondaryLabel.h"
#include "state/AppState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/UiSetup.h"
#include "ui/emaillist/CardChipModel.h"
#include "ui/emaillist/EmailListViewModel.h"
#include "ui/state/UiContext.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>

#include <functional>
#include <memory>

namespace tst_emailcardlayout {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// What a message shows, as far as the card's places depend on it.
struct Content
{
    QString sender;
    QString recipient;
    QString subject;
    QString snippet;
    bool categorised = true;
    bool labelled = false;
    bool hasAttachments = false;
};

const QString longText = u"A text far longer than any card is wide, which the card must cut short or wrap "
                         "rather than let it run over what stands beside it or below it, however wide the "
                         "window is and whatever the size of the text"_s;

Email messageWith(const Content& content)
{
    Email email = test::sampleMessages({content.categorised ? u"m1@A:Work"_s : u"m1@A"_s}).constFirst();
    email.from = {std::nullopt, content.sender};
    email.to = content.recipient.isEmpty() ? QList<EmailAddress>()
                                           : QList<EmailAddress>{{std::nullopt, content.recipient}};
    email.subject = content.subject;
    email.snippet = content.snippet;
    email.hasAttachments = content.hasAttachments;
    if (content.labelled)
        email.secondaryLabels = {SecondaryLabel::receipts, SecondaryLabel::finance, SecondaryLabel::travel};
    return email;
}

// The shown parts of a card that stand side by side or one under the other,
// each in the card's coordinates: its texts, its row of chips, its actions
// and its account tag.
QList<std::pair<QString, QRectF>> partsOf(QQuickItem* card)
{
    QList<std::pair<QString, QRectF>> parts;
    for (QQuickItem* item : card->childItems()) {
        if (!item->isVisible() || item->width() <= 0)
            continue;
        const QString name = item->objectName() == u"cardActions"_s ? item->objectName()
                             : item->inherits("QQuickText")         ? item->property("text").toString()
                             : item->inherits("QQuickFlow")         ? u"chips"_s
                             : item->childItems().size() == 1 && item->childItems().constFirst()->inherits("QQuickText")
                                 ? u"account tag"_s
                                 : QString();
        if (!name.isEmpty())
            parts.append({name.left(24), QRectF(item->position(), item->size())});
    }
    return parts;
}

} // namespace

} // namespace tst_emailcardlayout

Q_DECLARE_METATYPE(tst_emailcardlayout::Content)

namespace tst_emailcardlayout {

using namespace qm;
using namespace Qt::StringLiterals;

// A card places its texts, chips, actions and account tag itself. Whatever
// a message holds and whatever the width, no part runs over another or out
// of the card, and a message changed in place moves the parts with it.
class EmailCardLayoutTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpUserInterface(); }

    void init()
    {
        m_rig = std::make_unique<test::TestAppContext>();
        m_ui = std::make_unique<UiContext>(m_rig->context());
        m_engine = std::make_unique<QQmlEngine>();
        prepareEngine(*m_engine);
        // Two accounts: every card shows its account tag at its bottom right.
        m_rig->context().appState().accounts()->setAccounts(test::sampleAccounts({u"A"_s, u"B"_s}));
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Quillmarsh.EmailList\n"
                          "ApplicationWindow { width: 900; height: 600; visible: true\n"
                          "  EmailListView { anchors.fill: parent } }",
                          QUrl(u"qrc:/layout/EmailCardLayout.qml"_s));
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        m_list = m_window->findChild<EmailListViewModel*>();
        QVERIFY(m_list);
    }

    void cleanup()
    {
        m_window.reset();
        m_engine.reset();
        m_ui.reset();
        m_rig.reset();
    }

    void partsKeepApart_data()
    {
        QTest::addColumn<Content>("content");
        QTest::addColumn<Content>("changed");
        const Content plain{u"Ann Lee"_s, u"me@example.com"_s, u"Quarterly planning"_s, u"The figures"_s};
        const Content bare{QString(), QString(), u"Quarterly planning"_s, QString(), false};
        const Content full{longText, longText, longText, longText, true, true, true};
        QTest::newRow("plain, then bare") << plain << bare;
        QTest::newRow("bare, then everything long") << bare << full;
        QTest::newRow("everything long, then plain") << full << plain;
        QTest::newRow("no recipient, then chips without a category")
            << Content{u"Ann Lee"_s, QString(), longText, QString(), true}
            << Content{u"Ann Lee"_s, QString(), u"Hi"_s, longText, false, true};
    }

    void partsKeepApart()
    {
        QFETCH(Content, content);
        QFETCH(Content, changed);
        for (const double scale : {1.0, 1.5}) {
            m_rig->context().appState().preferences()->setTextScaleFactor(scale);
            for (const int width : {900, 560}) {
                m_window->setWidth(width);
                m_list->setEmails({messageWith(content)});
                checkCard(u"%1 at %2, %3 wide"_s.arg(QTest::currentDataTag()).arg(scale).arg(width));
                m_list->setEmails({messageWith(changed)});
                checkCard(u"%1 at %2, %3 wide, changed"_s.arg(QTest::currentDataTag()).arg(scale).arg(width));
            }
        }
    }

    // The card draws the details its list gives: the chips in order, each
    // with its text and colour, the category in its colour and the tag.
    void cardDrawsItsDetails()
    {
        const Email email = messageWith({u"Ann Lee"_s, QString(), u"Hi"_s, u"The figures"_s, true, true});
        m_list->setEmails({email});
        const CardDetails details =
            m_list->cardDetails(email.id, email.providerAccountId.toString(QUuid::WithoutBraces));
        QCOMPARE(details.chips.size(), 3);
        QVERIFY(!details.accountTag.isEmpty());
        QQuickItem* flow = nullptr;
        QTRY_VERIFY((flow = placedChipRow()));
        QList<std::pair<QString, QColor>> expected{{*email.category, details.categoryColor}};
        for (const CardChip& chip : details.chips)
            expected.append({chip.text, chip.color});
        QTRY_COMPARE(chipsIn(flow), expected);
        QVERIFY(sceneItem([&](QQuickItem* item) {
            return item->isVisible() && item->property("text").toString() == details.accountTag;
        }));
    }

    // A new list of chips makes anew only the chips that changed: those
    // before the first change stay the items they were, as when the whole
    // list comes in and adds a conversation's count to every card on screen.
    void chipsThatStayAreKept_data()
    {
        QTest::addColumn<int>("messages");
        QTest::addColumn<bool>("forwarded");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("kept");
        QTest::newRow("a count added at the end")
            << 3 << false << QStringList{u"Work"_s, u"Receipts"_s, u"Finance"_s, u"Travel"_s, u"3"_s} << 4;
        QTest::newRow("a chip put in before the count")
            << 3 << true << QStringList{u"Work"_s, u"Receipts"_s, u"Finance"_s, u"Travel"_s, u"Fwd"_s, u"3"_s} << 4;
        QTest::newRow("no conversation: nothing changes")
            << 1 << false << QStringList{u"Work"_s, u"Receipts"_s, u"Finance"_s, u"Travel"_s} << 4;
    }

    void chipsThatStayAreKept()
    {
        QFETCH(int, messages);
        QFETCH(bool, forwarded);
        QFETCH(QStringList, texts);
        QFETCH(int, kept);
        const Email email = messageWith({u"Ann Lee"_s, QString(), u"Hi"_s, u"The figures"_s, true, true});
        m_list->setEmails({email});
        QQuickItem* flow = nullptr;
        QTRY_VERIFY((flow = placedChipRow()));
        QTRY_COMPARE(chipsIn(flow).size(), 4);
        const QList<QPointer<QQuickItem>> before = chipItemsIn(flow);

        ConversationSummary thread;
        thread.messageCount = messages;
        thread.hasForward = forwarded;
        m_rig->context().appState().mail()->setConversationSummaryCache({{email.key(), thread}});
        QStringList drawn;
        QTRY_COMPARE((drawn = chipTextsIn(flow)), texts);
        const QList<QPointer<QQuickItem>> after = chipItemsIn(flow);
        for (int i = 0; i < kept; ++i)
            QVERIFY2(before.at(i) && before.at(i) == after.at(i), qPrintable(texts.at(i)));
    }

    // A card makes only what it shows: a plain one its texts, disc, dot and
    // category chip, with places for what comes on demand. The actions come
    // with the pointer and go once they have faded out.
    void aPlainCardMakesOnlyWhatItShows()
    {
        m_list->setEmails(
            {messageWith({u"Ann Lee"_s, u"me@example.com"_s, u"Quarterly planning"_s, u"The figures"_s})});
        QQuickItem* card = nullptr;
        QTRY_VERIFY((card = test::placedCard(m_window->contentItem(), u"m1"_s)));
        QCOMPARE(itemsIn(card), plainCardItems);

        const QPoint away(m_window->width() / 2, m_window->height() - 2);
        QTest::mouseMove(m_window.get(), away);
        QVERIFY(test::hoverUntil(*m_window, [card] { return card; },
                                 [&] { return itemsIn(card) > plainCardItems; }));
        QTest::mouseMove(m_window.get(), away);
        QTRY_COMPARE(itemsIn(card), plainCardItems);
    }

private:
    // What a card with a category, a recipient and a snippet is made of: its
    // background is three pieces, two rounded ends and a middle.
    static constexpr int plainCardItems = 27;

    // The item and every item under it, shown or not.
    [[nodiscard]] static int itemsIn(QQuickItem* root)
    {
        int count = 0;
        QList<QQuickItem*> pending{root};
        while (!pending.isEmpty()) {
            ++count;
            pending.append(pending.takeLast()->childItems());
        }
        return count;
    }

    // The texts and colours of the chips shown in a card's row of chips.
    [[nodiscard]] static QList<std::pair<QString, QColor>> chipsIn(QQuickItem* flow)
    {
        QList<std::pair<QString, QColor>> chips;
        for (QQuickItem* item : flow->childItems()) {
            if (item->isVisible() && item->property("chipColor").isValid())
                chips.append({item->property("text").toString(), item->property("chipColor").value<QColor>()});
        }
        return chips;
    }

    // The chips shown in a card's row of chips, in order.
    [[nodiscard]] static QList<QPointer<QQuickItem>> chipItemsIn(QQuickItem* flow)
    {
        QList<QPointer<QQuickItem>> chips;
        for (QQuickItem* item : flow->childItems()) {
            if (item->isVisible() && item->property("chipColor").isValid())
                chips.append(item);
        }
        return chips;
    }

    [[nodiscard]] static QStringList chipTextsIn(QQuickItem* flow)
    {
        QStringList texts;
        for (const auto& [text, color] : chipsIn(flow))
            texts.append(text);
        return texts;
    }

    void checkCard(const QString& where)
    {
        QQuickItem* card = nullptr;
        QTRY_VERIFY2((card = test::placedCard(m_window->contentItem(), u"m1"_s)), qPrintable(where));
        // New chips for the message a card already shows come a moment later.
        const auto* chips = card->findChild<CardChipModel*>();
        QVERIFY2(chips, qPrintable(where));
        const QString account = test::sampleAccountId(u"A"_s).toString(QUuid::WithoutBraces);
        QTRY_VERIFY2(chips->chips() == m_list->cardDetails(u"m1"_s, account).chips, qPrintable(where));
        // The row of chips places them when next polished; the card follows.
        for (QQuickItem* item : card->childItems())
            QVERIFY(QQuickTest::qWaitForPolish(item));
        QTRY_COMPARE(card->height(), card->implicitHeight());
        QTRY_COMPARE(card->width(), m_window->width() - 2 * card->x());
        const QList<std::pair<QString, QRectF>> parts = partsOf(card);
        QVERIFY2(parts.size() >= 3, qPrintable(where));
        const QRectF inside(0, 0, card->width(), card->height());
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const auto& [name, place] = parts.at(i);
            QVERIFY2(inside.contains(place), qPrintable(u"%1: \"%2\" leaves the card"_s.arg(where, name)));
            for (qsizetype j = i + 1; j < parts.size(); ++j) {
                const auto& [otherName, otherPlace] = parts.at(j);
                QVERIFY2(!place.intersects(otherPlace),
                         qPrintable(u"%1: \"%2\" runs over \"%3\""_s.arg(where, name, otherName)));
            }
        }
    }

    // The row of chips of the card the list has placed for "m1".
    [[nodiscard]] QQuickItem* placedChipRow() const
    {
        QQuickItem* card = test::placedCard(m_window->contentItem(), u"m1"_s);
        for (QQuickItem* item : card ? card->childItems() : QList<QQuickItem*>()) {
            if (item->inherits("QQuickFlow"))
                return item;
        }
        return nullptr;
    }

    [[nodiscard]] QQuickItem* sceneItem(const std::function<bool(QQuickItem*)>& matches) const
    {
        QList<QQuickItem*> pending{m_window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeLast();
            if (matches(item))
                return item;
            pending.append(item->childItems());
        }
        return nullptr;
    }

    std::unique_ptr<test::TestAppContext> m_rig;
    std::unique_ptr<UiContext> m_ui;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    EmailListViewModel* m_list = nullptr;
};

QM_TEST_GUI_MAIN(EmailCardLayoutTest)

} // namespace tst_emailcardlayout

#include "tst_emailcardlayout.moc"
