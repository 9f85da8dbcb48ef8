/*
 * Turns one message, found by id and account, into the texts, colours, flags and lists that a
 * detail pane binds to. The getters for header and body read m_message when asked and give an
 * empty value while no message is found, so the signals only tell the view to read again. What
 * belongs to the pane and not to the message, such as the image permission, the measured height
 * and the selected tab, starts over when the key changes. The HTML view reports back through
 * imageBlockDetected and heightReported, while displayImages and trustSender lift the image block.
 */
#include "ui/reading/EmailDetailModel.h"

#include "app/AppContext.h"
#include "core/DateTexts.h"
#include "models/CustomLabel.h"
#include "models/EnumTraits.h"
#include "models/TrustedImageSender.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/settings/SenderLists.h"
#include "ui/common/LineText.h"
#include "ui/editors/CategoryColors.h"
#include "ui/editors/ColorConversion.h"
#include "ui/reading/MessageBody.h"
#include "ui/reading/PhishingWarning.h"
#include "ui/reading/WebEngineSetup.h"
#include "ui/state/UiContext.h"

#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Both loops of labelChips build their entries here, so secondary and custom labels reach the view
// with the same three keys.
QVariantMap chip(const QString& symbol, const QString& text, const QColor& color)
{
    return {{u"symbol"_s, symbol}, {u"text"_s, text}, {u"color"_s, color}};
}

} // namespace

// The mail and preferences pointers are dereferenced at once, so the application context must hold
// both before a pane is created.
EmailDetailModel::EmailDetailModel(QObject* parent)
    : EmailDetailModel({*UiContext::appContext().appState().mail(), *UiContext::appContext().appState().preferences()},
                       UiContext::appContext().senderLists(), UiContext::appContext().clock(), webEngineRefusal(),
                       parent)
{
}

EmailDetailModel::EmailDetailModel(Parts parts, SenderLists& senders, Clock clock, QString readerRefusal,
                                   QObject* parent)
    : QObject(parent)
    , m_parts(parts)
    , m_senders(senders)
    , m_clock(std::move(clock))
    , m_readerRefusal(std::move(readerRefusal))
    , m_message(parts.mail)
{
    // The labels, the sender's trust and the phishing rating all hang on the message but have
    // signals of their own, so a changed message has to send every one of them.
    connect(&m_message, &LoadedMessage::changed, this, [this] {
        Q_EMIT messageChanged();
        Q_EMIT labelsChanged();
        Q_EMIT trustChanged();
        Q_EMIT phishingChanged();
    });
    // These settings change what the getters work out while the message stays the same, so they
    // need their own connections.
    connect(&m_parts.preferences, &Preferences::phishingDetectionEnabledChanged, this,
            &EmailDetailModel::phishingChanged);
    connect(&m_parts.preferences, &Preferences::customLabelsChanged, this, &EmailDetailModel::labelsChanged);
    connect(&m_parts.preferences, &Preferences::trustedImageSendersChanged, this, &EmailDetailModel::trustChanged);
}

void EmailDetailModel::setEmailId(const QString& id)
{
    // The account stays as it was: when id and account are set one after the other, the pane holds
    // the new id with the old account in between.
    setKey({id, m_message.key().providerAccountId});
}

QString EmailDetailModel::accountId() const
{
    // QUuid writes lower-case digits, in braces by default; the view gets the bare upper-case
    // form. A null id gives zeros, not an empty text.
    return m_message.key().providerAccountId.toString(QUuid::WithoutBraces).toUpper();
}

void EmailDetailModel::setAccountId(const QString& accountId)
{
    setKey(LoadedMessage::keyOf(emailId(), accountId));
}

void EmailDetailModel::setKey(const EmailKey& key)
{
    // Setting the same key again must stop here, or startAfresh would block images the user has
    // just allowed and leave the Activity tab.
    if (key == m_message.key())
        return;
    // The message is switched first because startAfresh reads found() and senderAddress() from it.
    m_message.setKey(key);
    startAfresh();
    Q_EMIT keyChanged();
}

// Another message is a new pane: its images blocked unless its sender is
// trusted, whatever the last message was allowed.
void EmailDetailModel::startAfresh()
{
    m_imagesEnabled = found() && m_senders.isTrustedImageSender(senderAddress());
    m_hasRemoteImages = false;
    // The height of the last page would otherwise size the frame until the view reports the new
    // one.
    m_htmlContentHeight = minimumHtmlHeight;
    m_selectedTab = DetailTab::Message;
    Q_EMIT imagesChanged();
    Q_EMIT htmlContentHeightChanged();
    Q_EMIT selectedTabChanged();
}

QString EmailDetailModel::subject() const
{
    // Reading an absent email would be undefined, hence the same guard in the getters that follow.
    return found() ? LineText::oneLine(m_message.email()->subject) : QString();
}

QString EmailDetailModel::senderName() const
{
    return found() ? LineText::personName(m_message.email()->from) : QString();
}

QString EmailDetailModel::senderAddress() const
{
    // Left as written, unlike the display texts, because the trusted senders are looked up by it.
    return found() ? m_message.email()->from.address : QString();
}

QString EmailDetailModel::senderAddressText() const
{
    return found() ? LineText::bracketedAddress(m_message.email()->from) : QString();
}

QString EmailDetailModel::senderWhole() const
{
    return found() ? LineText::nameWithAddress(m_message.email()->from) : QString();
}

QVariantList EmailDetailModel::addressList(const QList<EmailAddress>& addresses)
{
    static constexpr QStringView unknown = u"Unknown recipient";
    QVariantList list;
    // Nothing is filtered or merged: an address the message names twice is listed twice.
    for (const EmailAddress& address : addresses)
        list.append(QVariantMap{{u"displayName"_s, LineText::personName(address, unknown)},
                                {u"address"_s, address.address},
                                {u"addressText"_s, LineText::bracketedAddress(address)},
                                {u"whole"_s, LineText::nameWithAddress(address, unknown)}});
    return list;
}

QVariantList EmailDetailModel::to() const
{
    return found() ? addressList(m_message.email()->to) : QVariantList();
}

QVariantList EmailDetailModel::cc() const
{
    return found() ? addressList(m_message.email()->cc) : QVariantList();
}

QString EmailDetailModel::dateText() const
{
    return found() ? shownDateTime(m_message.email()->receivedDate) : QString();
}

bool EmailDetailModel::hasCategory() const
{
    return found() && m_message.email()->category.has_value();
}

QString EmailDetailModel::category() const
{
    return hasCategory() ? *m_message.email()->category : QString();
}

QColor EmailDetailModel::categoryColor() const
{
    return CategoryColors(m_parts.preferences.categories()).colorOf(category());
}

bool EmailDetailModel::hasLabels() const
{
    return found() && (!m_message.email()->secondaryLabels.isEmpty() || !m_message.email()->customLabelIds.isEmpty());
}

QVariantList EmailDetailModel::labelChips() const
{
    if (!found())
        return {};
    const Email& email = *m_message.email();
    QVariantList chips;
    for (SecondaryLabel label : email.secondaryLabels)
        chips.append(chip(icon(label), enumDisplayName(label), ColorConversion::labelColor(label)));
    // Walking the user's labels and not the message's ids gives the user's order and passes over
    // ids without a label. With labels a, b and the message ids b, x, a, the chips are a, b.
    for (const CustomLabel& label : m_parts.preferences.customLabels()) {
        if (email.customLabelIds.contains(label.id))
            chips.append(chip(label.icon, label.name, ColorConversion::labelColor(label)));
    }
    return chips;
}

EmailDetailModel::BodyKind EmailDetailModel::bodyKind() const
{
    if (!found())
        return BodyKind::Empty;
    switch (MessageBody::kindOf(*m_message.email())) {
    case MessageBody::Kind::Html:
        // This has to agree with content(), which hands out text instead of markup in the same
        // case.
        return m_readerRefusal.isEmpty() ? BodyKind::Html : BodyKind::Plain;
    case MessageBody::Kind::Plain:
        return BodyKind::Plain;
    case MessageBody::Kind::Empty:
        break;
    }
    return BodyKind::Empty;
}

QString EmailDetailModel::body() const
{
    return found() ? MessageBody::content(*m_message.email()) : QString();
}

bool EmailDetailModel::showsHtmlAsText() const
{
    return !m_readerRefusal.isEmpty() && found() && MessageBody::kindOf(*m_message.email()) == MessageBody::Kind::Html;
}

QString EmailDetailModel::content() const
{
    return showsHtmlAsText() ? MessageBody::plainTextOf(body()) : body();
}

QString EmailDetailModel::readerNotice() const
{
    if (!showsHtmlAsText())
        return {};
    // A refusal of "no display" ends the notice with "cannot start (no display)."
    return u"This message is shown as plain text: the HTML viewer cannot start ("_s + m_readerRefusal + u")."_s;
}

bool EmailDetailModel::showActivityTab() const
{
    // The conversation id alone decides; how many messages the thread holds is not looked at.
    return found() && m_message.email()->conversationId.has_value();
}

bool EmailDetailModel::showsPhishingWarning() const
{
    return PhishingWarning::shows(m_message.email(), m_parts.preferences.phishingDetectionEnabled());
}

QStringList EmailDetailModel::phishingSignals() const
{
    return PhishingWarning::signalTexts(m_message.email(), m_parts.preferences.phishingDetectionEnabled());
}

// A message rated high risk may come from a look-alike of a sender the user
// knows: its sender is never offered trust, whether the warning shows or not.
bool EmailDetailModel::showsAlwaysAllow() const
{
    return found() && m_message.email()->phishingRisk != PhishingRisk::high
           && !m_senders.isTrustedImageSender(senderAddress());
}

QString EmailDetailModel::alwaysAllowTooltip() const
{
    return u"Always show images from "_s + senderName();
}

double EmailDetailModel::htmlFrameHeight() const
{
    // A maximum of 0 sets no limit. With 1200 reported and a maximum of 800 the frame is 800; with
    // 120 reported it is 300. The minimum is applied last, so a maximum of 200 still gives 300.
    const double height = m_maximumHtmlHeight > 0 ? std::min(m_htmlContentHeight, m_maximumHtmlHeight)
                                                  : m_htmlContentHeight;
    return std::max(height, minimumHtmlHeight);
}

void EmailDetailModel::setMaximumHtmlHeight(double height)
{
    if (height == m_maximumHtmlHeight)
        return;
    m_maximumHtmlHeight = height;
    // The frame height depends on the maximum too and shares this signal, though the content
    // height is unchanged.
    Q_EMIT htmlContentHeightChanged();
}

void EmailDetailModel::setSelectedTab(DetailTab tab)
{
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    Q_EMIT selectedTabChanged();
}

void EmailDetailModel::imageBlockDetected(bool hasRemoteImages)
{
    if (hasRemoteImages == m_hasRemoteImages)
        return;
    // Only the finding is stored; the banner follows from it together with m_imagesEnabled.
    m_hasRemoteImages = hasRemoteImages;
    Q_EMIT imagesChanged();
}

void EmailDetailModel::heightReported(double height)
{
    // A view that reports again after its frame was resized stops here once the height settles,
    // instead of signalling in a circle.
    if (height == m_htmlContentHeight)
        return;
    m_htmlContentHeight = height;
    Q_EMIT htmlContentHeightChanged();
}

void EmailDetailModel::displayImages()
{
    if (m_imagesEnabled)
        return;
    m_imagesEnabled = true;
    Q_EMIT imagesChanged();
}

void EmailDetailModel::trustSender()
{
    // Besides refusing a sender who is not offered trust, this ensures there is a message to read
    // the sender from.
    if (!showsAlwaysAllow())
        return;
    const EmailAddress& from = m_message.email()->from;
    // Stored as written: the name, else the address.
    m_senders.addTrustedImageSender(
        {QUuid::createUuid(), from.address, from.name.value_or(from.address), m_clock.now()});
    // Trust is consulted for the image permission only when a message is opened, so the pane
    // already on view must be switched here.
    displayImages();
}

} // namespace qm
