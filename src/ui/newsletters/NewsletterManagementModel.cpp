/*
 * Presents the newsletter senders of a scan as a searchable, sortable list and carries out the
 * actions on a sender, from looking for its unsubscribe link to making it preferred. refresh()
 * copies the senders that are not preferred into m_known, then derives m_rows from it by search
 * and order. data() reads m_rows, while the link and preference actions look the sender up in
 * m_known by address. Actions do not edit the rows: they change the scan or the preferences, whose
 * signals lead back to refresh().
 */
#include "ui/newsletters/NewsletterManagementModel.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "core/CountText.h"
#include "core/UuidText.h"
#include "models/Email.h"
#include "models/PreferredSender.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "state/newsletters/NewsletterSenderScan.h"
#include "state/newsletters/UnsubscribeLinkSearch.h"
#include "state/settings/Preferences.h"
#include "state/settings/SenderLists.h"
#include "ui/common/LineText.h"
#include "ui/common/RelativeTimeText.h"
#include "ui/state/UiContext.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// The values are matched to Dependencies by position, so their order here has to follow its
// declaration. Opening a link is passed in as a function, which lets a caller of the other
// constructor supply a different one.
NewsletterManagementModel::Dependencies managementFromContext()
{
    const AppContext& context = UiContext::appContext();
    AppState& state = context.appState();
    return {context.newsletterSenderScan(),
            context.unsubscribeLinkSearch(),
            *state.mail(),
            *state.preferences(),
            context.senderLists(),
            context.clock(),
            [](const QUrl& url) { QDesktopServices::openUrl(url); }};
}

// A sender without a result counts as not searched. Any other kind therefore proves that
// unsubscribeResult holds a value, which foundLink() relies on when it dereferences it.
UnsubscribeLinkResult::Kind senderResultKind(const NewsletterSender& sender)
{
    return sender.unsubscribeResult ? sender.unsubscribeResult->kind() : UnsubscribeLinkResult::Kind::notSearched;
}

// These strings reach the view through the resultState role, so changing one also changes what the
// view has to compare with.
QString senderResultStateName(UnsubscribeLinkResult::Kind kind)
{
    using Kind = UnsubscribeLinkResult::Kind;
    // There is no default case, so that a compiler that checks switches over enums can point out a
    // kind added later.
    switch (kind) {
    case Kind::notSearched:
        return u"notSearched"_s;
    case Kind::searching:
        return u"searching"_s;
    case Kind::found:
        return u"found"_s;
    case Kind::notFound:
        return u"notFound"_s;
    case Kind::multipleFound:
        return u"multipleFound"_s;
    case Kind::error:
        return u"error"_s;
    case Kind::unsubscribed:
        return u"unsubscribed"_s;
    }
    return {};
}

// One link and several links share a symbol and differ only in tone, green against yellow. A
// sender not yet searched takes the neutral pair after the switch.
std::pair<QString, QString> senderStatusSymbolAndTone(UnsubscribeLinkResult::Kind kind)
{
    using Kind = UnsubscribeLinkResult::Kind;
    switch (kind) {
    case Kind::found:
        return {u"link.circle.fill"_s, u"green"_s};
    case Kind::multipleFound:
        return {u"link.circle.fill"_s, u"yellow"_s};
    case Kind::notFound:
        return {u"questionmark.circle"_s, u"orange"_s};
    case Kind::error:
        return {u"exclamationmark.triangle"_s, u"red"_s};
    case Kind::searching:
        return {u"arrow.triangle.2.circlepath"_s, u"blue"_s};
    case Kind::unsubscribed:
        return {u"checkmark.circle.fill"_s, u"secondary"_s};
    case Kind::notSearched:
        break;
    }
    return {u"envelope"_s, u"primary"_s};
}

} // namespace

NewsletterManagementModel::NewsletterManagementModel(QObject* parent)
    : NewsletterManagementModel(managementFromContext(), parent)
{
}

NewsletterManagementModel::NewsletterManagementModel(Dependencies dependencies, QObject* parent)
    : SenderListModel(LastEmailTextRole, parent)
    , m_senders(&dependencies.senders)
    , m_linkSearch(&dependencies.linkSearch)
    , m_mail(&dependencies.mail)
    , m_preferences(&dependencies.preferences)
    , m_senderLists(dependencies.senderLists)
    , m_clock(std::move(dependencies.clock))
    , m_openUrl(std::move(dependencies.openUrl))
{
    // Senders and preferred senders decide which rows exist, so they rebuild the list. The
    // scanning state and the emails affect only the properties beside it, for which stateChanged
    // is enough.
    connect(m_senders, &NewsletterSenderScan::newsletterSendersChanged, this, &NewsletterManagementModel::refresh);
    connect(m_senders, &NewsletterSenderScan::isScanningSendersChanged, this, &NewsletterManagementModel::stateChanged);
    connect(m_preferences, &Preferences::preferredSendersChanged, this, &NewsletterManagementModel::refresh);
    connect(m_mail, &MailState::emailsChanged, this, &NewsletterManagementModel::stateChanged);
    refresh();
}

QVariant NewsletterManagementModel::data(const QModelIndex& index, int role) const
{
    // The row is checked by this assertion alone, which is compiled out when Qt's assertions are
    // disabled.
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const NewsletterSender& sender = m_rows.at(index.row());
    switch (role) {
    case SenderIdRole:
        return json::uuidText(sender.id);
    case SenderAddressRole:
        return sender.senderAddress;
    case DisplayNameRole:
        return LineText::oneLine(NewsletterSenderSortOrder::displayName(sender));
    case EmailCountTextRole:
        return countText(sender.emailCount, u"email", u"emails");
    case LastEmailTextRole:
        // The age is computed at each call, so a text already shown does not advance until the
        // view asks for it again.
        return u"Last: %1 ago"_s.arg(relativeTimeText(sender.lastEmailDate, m_clock.now()));
    case ResultStateRole:
        return senderResultStateName(senderResultKind(sender));
    case StatusSymbolRole:
        return senderStatusSymbolAndTone(senderResultKind(sender)).first;
    case StatusToneRole:
        return senderStatusSymbolAndTone(senderResultKind(sender)).second;
    default:
        return {};
    }
}

QHash<int, QByteArray> NewsletterManagementModel::roleNames() const
{
    return {
        {SenderIdRole, "senderId"},           {SenderAddressRole, "senderAddress"},
        {DisplayNameRole, "displayName"},     {EmailCountTextRole, "emailCountText"},
        {LastEmailTextRole, "lastEmailText"}, {ResultStateRole, "resultState"},
        {StatusSymbolRole, "statusSymbol"},   {StatusToneRole, "statusTone"},
    };
}

int NewsletterManagementModel::sortOrderIndex() const
{
    // The index is a position in NewsletterSenderSortOrder::all(), the same list that
    // setSortOrderIndex() reads from, so the two stay each other's inverse.
    return static_cast<int>(NewsletterSenderSortOrder::all().indexOf(m_sortOrder));
}

void NewsletterManagementModel::setSortOrderIndex(int index)
{
    const QList<NewsletterSenderSortOrder::Order> orders = NewsletterSenderSortOrder::all();
    // An index outside the list is ignored, such as the -1 a combo box reports when nothing is
    // chosen.
    if (index >= 0 && index < orders.size())
        setSortOrder(orders.at(index));
}

void NewsletterManagementModel::setSortOrder(NewsletterSenderSortOrder::Order order)
{
    if (order == m_sortOrder)
        return;
    // Stored before the signal, so that a slot reading sortOrderIndex() gets the new position; the
    // rows are sorted afterwards by refresh().
    m_sortOrder = order;
    Q_EMIT sortOrderIndexChanged();
    refresh();
}

bool NewsletterManagementModel::hasEmails() const
{
    return m_mail && !m_mail->emails().isEmpty();
}

bool NewsletterManagementModel::isScanning() const
{
    return m_senders && m_senders->isScanningSenders();
}

QString NewsletterManagementModel::infoText() const
{
    if (m_known.isEmpty() || !m_mail)
        return {};
    // Counts all known senders, not the rows: if 12 are known and the search leaves 3, the text
    // still says 12. The second number is the whole mailbox.
    const qsizetype count = m_known.size();
    return u"Found "_s + countText(count, u"newsletter sender", u"newsletter senders") + u" across "_s
           + countText(m_mail->emails().size(), u"email", u"emails");
}

// The three empty texts depend only on whether there is mail to scan; neither the search nor a
// scan under way changes them.
QString NewsletterManagementModel::emptySymbol() const
{
    return hasEmails() ? u"newspaper"_s : u"envelope.open"_s;
}

QString NewsletterManagementModel::emptyTitle() const
{
    return hasEmails() ? u"No Newsletters Found"_s : u"No Emails to Scan"_s;
}

QString NewsletterManagementModel::emptyMessage() const
{
    return hasEmails() ? u"Click 'Scan for Newsletters' to identify newsletter senders in your inbox."_s
                       : u"Process some emails first, then come back here to manage newsletter subscriptions."_s;
}

void NewsletterManagementModel::shown()
{
    // Coming back to a list that has senders starts no new scan. Preferred senders are not in
    // m_known, so if every sender found is preferred, the scan runs again each time this is
    // called.
    if (m_known.isEmpty() && hasEmails())
        scanForNewsletters();
}

void NewsletterManagementModel::scanForNewsletters()
{
    if (!m_senders || !hasEmails())
        return;
    // A QCoro task starts at once and runs on after its Task object is gone, so nothing waits
    // here. The outcome arrives through the signals connected in the constructor.
    [[maybe_unused]] QCoro::Task<void> scanning = m_senders->scanAndMergeNewsletterSenders();
}

void NewsletterManagementModel::findUnsubscribeLink(const QString& senderAddress)
{
    // An address that is not in m_known is ignored, and that includes preferred senders.
    if (!m_linkSearch || !knownSender(senderAddress))
        return;
    [[maybe_unused]] QCoro::Task<void> searching = m_linkSearch->findUnsubscribeLink(senderAddress);
}

// Only records the result for the sender; no link is opened.
void NewsletterManagementModel::markUnsubscribed(const QString& senderAddress)
{
    if (m_senders)
        m_senders->updateNewsletterSenderResult(senderAddress, UnsubscribeLinkResult::unsubscribed());
}

void NewsletterManagementModel::addToPreferred(const QString& senderAddress)
{
    // Has to be a copy: adding the preferred sender below can set off refresh(), which clears
    // m_known, and the address is still needed for the removal after that.
    const std::optional<NewsletterSender> sender = knownSender(senderAddress);
    if (!sender || !m_senders)
        return;
    m_senderLists.addPreferredSender(
        PreferredSender{QUuid::createUuid(), sender->senderAddress, sender->senderName, std::nullopt, m_clock.now()});
    // Comes after the sender was added to the preferred ones, so it is listed there before the
    // scan's entry, the source of its name and address, goes.
    m_senders->removeNewsletterSender(sender->senderAddress);
}

void NewsletterManagementModel::openUnsubscribeLink(const QString& senderAddress)
{
    const std::optional<QString> link = foundLink(senderAddress);
    if (!link)
        return;
    const std::optional<QUrl> url = openableUrl(*link);
    if (!url) {
        // The refusal is only logged; the caller gets no sign of it.
        AppLogger::ui().error(u"Refused to open an unsubscribe link that is not a web address: %1"_s, *link);
        return;
    }
    m_openUrl(*url);
}

// Copies the link text as it was found, without the test in openableUrl(), so a link that would
// not be opened can still be copied.
void NewsletterManagementModel::copyUnsubscribeLink(const QString& senderAddress)
{
    const std::optional<QString> link = foundLink(senderAddress);
    if (!link)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(*link);
}

std::optional<QUrl> NewsletterManagementModel::openableUrl(const QString& link)
{
    const QUrl url = QUrl::fromEncoded(link.toUtf8(), QUrl::StrictMode);
    // A relative reference or a link without a host stops here, which covers mailto links. An ftp
    // address with a host gets past this line and fails on its scheme below.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    // QUrl keeps the scheme in lower case, so a link written with HTTPS in capitals passes as
    // well.
    if (url.scheme() != u"http"_s && url.scheme() != u"https"_s)
        return std::nullopt;
    return url;
}

void NewsletterManagementModel::refresh()
{
    // If a service is gone, the rows stay as they were last shown.
    if (!m_senders || !m_preferences)
        return;
    m_known.clear();
    for (const NewsletterSender& sender : m_senders->newsletterSenders()) {
        if (!m_senderLists.isPreferredSender(sender.senderAddress))
            m_known.append(sender);
    }
    // The rows are derived from the complete m_known each time, so shortening the search text
    // brings senders back without another scan.
    showRows(m_rows, NewsletterSenderSortOrder::filteredAndSorted(m_known, searchText(), m_sortOrder));
    // Sent even if the rows came out the same, because infoText() depends on m_known and may have
    // changed.
    Q_EMIT stateChanged();
}

// The address has to match exactly, including case. Senders hidden by the search are found too,
// and the result is a copy that stays valid when m_known is rebuilt.
std::optional<NewsletterSender> NewsletterManagementModel::knownSender(const QString& senderAddress) const
{
    const auto found = std::find_if(m_known.cbegin(), m_known.cend(), [&senderAddress](const NewsletterSender& s) {
        return s.senderAddress == senderAddress;
    });
    if (found == m_known.cend())
        return std::nullopt;
    return *found;
}

std::optional<QString> NewsletterManagementModel::foundLink(const QString& senderAddress) const
{
    const std::optional<NewsletterSender> sender = knownSender(senderAddress);
    // Only a single found link qualifies: a sender with several links, or one already marked as
    // unsubscribed, yields nothing to open or copy.
    if (!sender || senderResultKind(*sender) != UnsubscribeLinkResult::Kind::found)
        return std::nullopt;
    return sender->unsubscribeResult->link();
}

} // namespace qm
