#pragma once

#include "models/Email.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace qm {

class MailState;
class Preferences;
class QuickLookPanel;

// Quick Look: one floating panel for the whole program that previews a
// message of a list as plain text without opening it. A list toggles it for
// its focused message, has it follow the focus while it shows, and dismisses
// it before opening a message window. The panel keeps what it was given
// until told otherwise; a message that is no longer loaded closes it.
class QuickLookService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool isShowing READ isShowing NOTIFY isShowingChanged)
    Q_PROPERTY(QString currentEmailId READ currentEmailId NOTIFY currentChanged)
    Q_PROPERTY(QString title READ title NOTIFY previewChanged)
    Q_PROPERTY(QString subject READ subject NOTIFY previewChanged)
    Q_PROPERTY(QString senderName READ senderName NOTIFY previewChanged)
    Q_PROPERTY(QString senderAddress READ senderAddress NOTIFY previewChanged)
    Q_PROPERTY(QString senderAddressText READ senderAddressText NOTIFY previewChanged)
    Q_PROPERTY(QString senderWhole READ senderWhole NOTIFY previewChanged)
    Q_PROPERTY(QString dateText READ dateText NOTIFY previewChanged)
    Q_PROPERTY(bool hasCategory READ hasCategory NOTIFY previewChanged)
    Q_PROPERTY(QString category READ category NOTIFY previewChanged)
    Q_PROPERTY(QColor categoryColor READ categoryColor NOTIFY previewChanged)
    Q_PROPERTY(QString bodyText READ bodyText NOTIFY previewChanged)
    // As the message window warns of a message the phishing check rated high.
    Q_PROPERTY(bool showsPhishingWarning READ showsPhishingWarning NOTIFY previewChanged)
    Q_PROPERTY(QStringList phishingSignals READ phishingSignals NOTIFY previewChanged)

public:
    static constexpr qsizetype bodyLength = 2000;

    // Over the screens' application context; the panel comes with `attachWindow`.
    explicit QuickLookService(QObject* parent = nullptr);
    // `mail`, `preferences` and `panel` must outlive the service.
    QuickLookService(MailState& mail, Preferences& preferences, QuickLookPanel& panel, QObject* parent = nullptr);
    ~QuickLookService() override;

    // The window to show the preview in, from now on.
    Q_INVOKABLE void attachWindow(QWindow* window);

    // Shows the message (id, account), or closes the panel when it shows it already.
    Q_INVOKABLE void toggle(const QString& emailId, const QString& accountId);
    // While the panel shows: the message the list's focus moved to.
    Q_INVOKABLE void updatePreview(const QString& emailId, const QString& accountId);
    Q_INVOKABLE void dismiss();

    [[nodiscard]] bool isShowing() const;
    [[nodiscard]] QString currentEmailId() const { return m_current ? m_current->id : QString(); }
    [[nodiscard]] const std::optional<EmailKey>& current() const { return m_current; }
    // The texts of the header, each on one line.
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString subject() const;
    // The name, else the address, else "Unknown sender".
    [[nodiscard]] QString senderName() const;
    [[nodiscard]] QString senderAddress() const;
    // "<address>", or empty for a sender without one.
    [[nodiscard]] QString senderAddressText() const;
    // Name and address, for the tooltip of a shortened sender.
    [[nodiscard]] QString senderWhole() const;
    [[nodiscard]] QString dateText() const;
    [[nodiscard]] bool hasCategory() const;
    [[nodiscard]] QString category() const;
    [[nodiscard]] QColor categoryColor() const;
    [[nodiscard]] bool showsPhishingWarning() const;
    [[nodiscard]] QStringList phishingSignals() const;
    // The cleaned body, else the cleaned preview; empty when neither has text.
    [[nodiscard]] QString bodyText() const;

    // A message text as plain text: an HTML text converted by
    // `HTMLText::bodyText` with its paragraphs apart (a plain one kept as
    // written), its lines kept (at most one empty line in a row) with the
    // blanks within a line made one space, trimmed, and cut after 2000
    // characters.
    [[nodiscard]] static QString cleanBody(const QString& text, std::optional<BodyFormat> format);

Q_SIGNALS:
    void isShowingChanged();
    void currentChanged();
    void previewChanged();

private:
    void followPhishingSwitch();
    void usePanel(QuickLookPanel* panel);
    void show(const EmailKey& key);
    void updatePanelContent(const EmailKey& key);
    void setCurrent(const std::optional<EmailKey>& key);
    [[nodiscard]] std::optional<Email> loaded(const EmailKey& key) const;

    MailState& m_mail;
    Preferences& m_preferences;
    std::unique_ptr<QuickLookPanel> m_ownPanel;
    QuickLookPanel* m_panel = nullptr;
    std::optional<EmailKey> m_current;
    std::optional<Email> m_shown;
};

} // namespace qm
