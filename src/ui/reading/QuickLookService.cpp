#include "ui/reading/QuickLookService.h"

#include "app/AppContext.h"
#include "core/DateTexts.h"
#include "core/Graphemes.h"
#include "services/content/HTMLText.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "ui/common/LineText.h"
#include "ui/editors/CategoryColors.h"
#include "ui/reading/LoadedMessage.h"
#include "ui/reading/MessageBody.h"
#include "ui/reading/PhishingWarning.h"
#include "ui/reading/WindowQuickLookPanel.h"
#include "ui/state/UiContext.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace qm {

QuickLookService::QuickLookService(QObject* parent)
    : QObject(parent)
    , m_mail(*UiContext::appContext().appState().mail())
    , m_preferences(*UiContext::appContext().appState().preferences())
{
    followPhishingSwitch();
}

QuickLookService::QuickLookService(MailState& mail, Preferences& preferences, QuickLookPanel& panel, QObject* parent)
    : QObject(parent)
    , m_mail(mail)
    , m_preferences(preferences)
{
    followPhishingSwitch();
    usePanel(&panel);
}

void QuickLookService::followPhishingSwitch()
{
    connect(&m_preferences, &Preferences::phishingDetectionEnabledChanged, this, &QuickLookService::previewChanged);
}

QuickLookService::~QuickLookService()
{
    if (m_panel)
        m_panel->visibilityChanged = nullptr;
}

void QuickLookService::attachWindow(QWindow* window)
{
    if (!window)
        return;
    auto panel = std::make_unique<WindowQuickLookPanel>(*window);
    usePanel(panel.get());
    m_ownPanel = std::move(panel);
}

void QuickLookService::usePanel(QuickLookPanel* panel)
{
    if (m_panel)
        m_panel->visibilityChanged = nullptr;
    m_panel = panel;
    m_panel->visibilityChanged = [this] { Q_EMIT isShowingChanged(); };
    Q_EMIT isShowingChanged();
}

bool QuickLookService::isShowing() const
{
    return m_panel && m_panel->isVisible();
}

void QuickLookService::toggle(const QString& emailId, const QString& accountId)
{
    const EmailKey key = LoadedMessage::keyOf(emailId, accountId);
    if (m_current == key && isShowing()) {
        m_panel->close();
        setCurrent(std::nullopt);
        return;
    }
    show(key);
}

void QuickLookService::updatePreview(const QString& emailId, const QString& accountId)
{
    if (!isShowing())
        return;
    const EmailKey key = LoadedMessage::keyOf(emailId, accountId);
    setCurrent(key);
    updatePanelContent(key);
}

void QuickLookService::dismiss()
{
    if (m_panel)
        m_panel->close();
    setCurrent(std::nullopt);
}

void QuickLookService::show(const EmailKey& key)
{
    setCurrent(key);
    updatePanelContent(key);
    // A message that is not loaded has closed the panel: nothing to show.
    if (m_current && m_panel)
        m_panel->present();
}

void QuickLookService::updatePanelContent(const EmailKey& key)
{
    m_shown = loaded(key);
    if (!m_shown) {
        if (m_panel)
            m_panel->close();
        setCurrent(std::nullopt);
    }
    Q_EMIT previewChanged();
}

void QuickLookService::setCurrent(const std::optional<EmailKey>& key)
{
    if (key == m_current)
        return;
    m_current = key;
    Q_EMIT currentChanged();
}

std::optional<Email> QuickLookService::loaded(const EmailKey& key) const
{
    const qsizetype at = m_mail.indexOf(key.id, key.providerAccountId);
    return at < 0 ? std::nullopt : std::optional<Email>(m_mail.emails().at(at));
}

QString QuickLookService::title() const
{
    return m_shown ? LineText::oneLine(m_shown->subject) : u"Quick Look"_s;
}

QString QuickLookService::subject() const
{
    return m_shown ? LineText::oneLine(m_shown->subject) : QString();
}

QString QuickLookService::senderName() const
{
    return m_shown ? LineText::personName(m_shown->from) : QString();
}

QString QuickLookService::senderAddress() const
{
    return m_shown ? m_shown->from.address : QString();
}

QString QuickLookService::senderAddressText() const
{
    return m_shown ? LineText::bracketedAddress(m_shown->from) : QString();
}

QString QuickLookService::senderWhole() const
{
    return m_shown ? LineText::nameWithAddress(m_shown->from) : QString();
}

QString QuickLookService::dateText() const
{
    return m_shown ? shownDateTime(m_shown->receivedDate) : QString();
}

bool QuickLookService::hasCategory() const
{
    return m_shown && m_shown->category.has_value();
}

QString QuickLookService::category() const
{
    return hasCategory() ? *m_shown->category : QString();
}

bool QuickLookService::showsPhishingWarning() const
{
    return PhishingWarning::shows(m_shown, m_preferences.phishingDetectionEnabled());
}

QStringList QuickLookService::phishingSignals() const
{
    return PhishingWarning::signalTexts(m_shown, m_preferences.phishingDetectionEnabled());
}

QColor QuickLookService::categoryColor() const
{
    return CategoryColors(m_preferences.categories()).colorOf(category());
}

QString QuickLookService::bodyText() const
{
    return m_shown ? cleanBody(MessageBody::content(*m_shown), MessageBody::formatOf(*m_shown)) : QString();
}

QString QuickLookService::cleanBody(const QString& text, std::optional<BodyFormat> format)
{
    // A heading, a paragraph and a line of plain text each keep a line of
    // their own, paragraphs an empty line apart; only the blanks within a
    // line are made one.
    static const QRegularExpression blanks(u"[^\\S\\n]+"_s, QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression lineEnds(u" ?\\n ?"_s);
    static const QRegularExpression emptyLines(u"\\n{3,}"_s);
    QString clean = HTMLText::bodyText(text, format, -1, HTMLText::Spacing::paragraphs);
    clean.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    clean.replace(blanks, u" "_s).replace(lineEnds, u"\n"_s).replace(emptyLines, u"\n\n"_s);
    return Graphemes::prefix(clean.trimmed(), bodyLength);
}

} // namespace qm
