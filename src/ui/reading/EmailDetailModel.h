#pragma once

#include "core/Clock.h"
#include "ui/reading/LoadedMessage.h"

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qm {

class AppContext;
class MailState;
class Preferences;
class SenderLists;

// The detail pane of one message (id, account): its header (sender,
// recipients, date, category, labels), its body as HTML, plain text or
// nothing, the banner that offers blocked remote images, and whether it has a
// conversation to show under Activity. Remote images start allowed only for
// a trusted sender, afresh for every message; apart from trusting a sender,
// the pane changes nothing.
class EmailDetailModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString emailId READ emailId WRITE setEmailId NOTIFY keyChanged)
    Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY keyChanged)

    Q_PROPERTY(bool found READ found NOTIFY messageChanged)
    Q_PROPERTY(QString subject READ subject NOTIFY messageChanged)
    Q_PROPERTY(QString senderName READ senderName NOTIFY messageChanged)
    Q_PROPERTY(QString senderAddress READ senderAddress NOTIFY messageChanged)
    Q_PROPERTY(QString senderAddressText READ senderAddressText NOTIFY messageChanged)
    Q_PROPERTY(QString senderWhole READ senderWhole NOTIFY messageChanged)
    Q_PROPERTY(QVariantList to READ to NOTIFY messageChanged)
    Q_PROPERTY(QVariantList cc READ cc NOTIFY messageChanged)
    Q_PROPERTY(QString dateText READ dateText NOTIFY messageChanged)
    Q_PROPERTY(bool hasCategory READ hasCategory NOTIFY messageChanged)
    Q_PROPERTY(QString category READ category NOTIFY messageChanged)
    Q_PROPERTY(QColor categoryColor READ categoryColor NOTIFY messageChanged)
    Q_PROPERTY(bool hasLabels READ hasLabels NOTIFY messageChanged)
    Q_PROPERTY(QVariantList labelChips READ labelChips NOTIFY labelsChanged)
    Q_PROPERTY(BodyKind bodyKind READ bodyKind NOTIFY messageChanged)
    Q_PROPERTY(QString content READ content NOTIFY messageChanged)
    // Why an HTML body shows as plain text; empty while the HTML view works.
    Q_PROPERTY(QString readerNotice READ readerNotice NOTIFY messageChanged)
    Q_PROPERTY(bool showActivityTab READ showActivityTab NOTIFY messageChanged)
    // A message the phishing check rated high, while the check is on: the
    // warning, with what the check found.
    Q_PROPERTY(bool showsPhishingWarning READ showsPhishingWarning NOTIFY phishingChanged)
    Q_PROPERTY(QStringList phishingSignals READ phishingSignals NOTIFY phishingChanged)

    Q_PROPERTY(bool imagesEnabled READ imagesEnabled NOTIFY imagesChanged)
    Q_PROPERTY(bool showImagesBanner READ showImagesBanner NOTIFY imagesChanged)
    Q_PROPERTY(bool showsAlwaysAllow READ showsAlwaysAllow NOTIFY trustChanged)
    Q_PROPERTY(QString alwaysAllowTooltip READ alwaysAllowTooltip NOTIFY messageChanged)
    Q_PROPERTY(double htmlContentHeight READ htmlContentHeight NOTIFY htmlContentHeightChanged)
    Q_PROPERTY(double htmlFrameHeight READ htmlFrameHeight NOTIFY htmlContentHeightChanged)
    Q_PROPERTY(
        double maximumHtmlHeight READ maximumHtmlHeight WRITE setMaximumHtmlHeight NOTIFY htmlContentHeightChanged)
    Q_PROPERTY(DetailTab selectedTab READ selectedTab WRITE setSelectedTab NOTIFY selectedTabChanged)

public:
    enum class BodyKind { Empty, Html, Plain };
    Q_ENUM(BodyKind)
    enum class DetailTab { Message, Activity };
    Q_ENUM(DetailTab)

    // The height the HTML view keeps until its content is measured, and its least.
    static constexpr double minimumHtmlHeight = 300;

    struct Parts
    {
        MailState& mail;
        Preferences& preferences;
    };

    // Over the screens' application context.
    explicit EmailDetailModel(QObject* parent = nullptr);
    // Each part and `senders` must outlive the model; `clock` dates a trust.
    // With a `readerRefusal` (why the HTML view cannot start) an HTML body
    // shows as its text.
    EmailDetailModel(Parts parts, SenderLists& senders, Clock clock, QString readerRefusal = {},
                     QObject* parent = nullptr);

    [[nodiscard]] const QString& emailId() const { return m_message.key().id; }
    void setEmailId(const QString& id);
    [[nodiscard]] QString accountId() const;
    void setAccountId(const QString& accountId);

    [[nodiscard]] bool found() const { return m_message.email().has_value(); }
    [[nodiscard]] QString subject() const;
    // The display name, or the address when the message names none, or
    // "Unknown sender" when it has neither; on one line.
    [[nodiscard]] QString senderName() const;
    [[nodiscard]] QString senderAddress() const;
    // "<address>" beside the name, or empty for a message without an address.
    [[nodiscard]] QString senderAddressText() const;
    // Name and address on one line, for the tooltip of a shortened sender.
    [[nodiscard]] QString senderWhole() const;
    // Each {displayName, address, addressText, whole} in message order: the
    // address as written, the others on one line.
    [[nodiscard]] QVariantList to() const;
    [[nodiscard]] QVariantList cc() const;
    [[nodiscard]] QString dateText() const;
    [[nodiscard]] bool hasCategory() const;
    [[nodiscard]] QString category() const;
    [[nodiscard]] QColor categoryColor() const;
    [[nodiscard]] bool hasLabels() const;
    // The secondary labels in message order, then the custom labels in the
    // user's order: each {symbol, text, color}.
    [[nodiscard]] QVariantList labelChips() const;
    [[nodiscard]] BodyKind bodyKind() const;
    // The body, else the preview; the text of HTML the view cannot show.
    [[nodiscard]] QString content() const;
    [[nodiscard]] QString readerNotice() const;
    [[nodiscard]] bool showActivityTab() const;
    [[nodiscard]] bool showsPhishingWarning() const;
    [[nodiscard]] QStringList phishingSignals() const;

    [[nodiscard]] bool imagesEnabled() const { return m_imagesEnabled; }
    [[nodiscard]] bool showImagesBanner() const { return m_hasRemoteImages && !m_imagesEnabled; }
    [[nodiscard]] bool showsAlwaysAllow() const;
    [[nodiscard]] QString alwaysAllowTooltip() const;
    [[nodiscard]] double htmlContentHeight() const { return m_htmlContentHeight; }
    // The reported height, at least the minimum and at most the maximum.
    [[nodiscard]] double htmlFrameHeight() const;
    // A screenful of the pane: a taller page scrolls inside its view. None
    // while 0.
    [[nodiscard]] double maximumHtmlHeight() const { return m_maximumHtmlHeight; }
    void setMaximumHtmlHeight(double height);
    [[nodiscard]] DetailTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(DetailTab tab);

    // The HTML view's answers.
    Q_INVOKABLE void imageBlockDetected(bool hasRemoteImages);
    Q_INVOKABLE void heightReported(double height);
    // "Display Images": this pane only.
    Q_INVOKABLE void displayImages();
    // "Always Allow Sender": the sender joins the trusted senders, and this
    // pane shows the images. Nothing while the button is not offered.
    Q_INVOKABLE void trustSender();

    [[nodiscard]] static QVariantList addressList(const QList<EmailAddress>& addresses);

Q_SIGNALS:
    void keyChanged();
    void messageChanged();
    void labelsChanged();
    void imagesChanged();
    void trustChanged();
    void htmlContentHeightChanged();
    void selectedTabChanged();
    void phishingChanged();

private:
    // The body, else the preview, as stored.
    [[nodiscard]] QString body() const;
    [[nodiscard]] bool showsHtmlAsText() const;
    void setKey(const EmailKey& key);
    void startAfresh();

    Parts m_parts;
    SenderLists& m_senders;
    Clock m_clock;
    QString m_readerRefusal;
    LoadedMessage m_message;
    bool m_imagesEnabled = false;
    bool m_hasRemoteImages = false;
    double m_htmlContentHeight = minimumHtmlHeight;
    double m_maximumHtmlHeight = 0;
    DetailTab m_selectedTab = DetailTab::Message;
};

} // namespace qm
