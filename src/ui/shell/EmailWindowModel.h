#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

class MailState;
struct Email;

// What a message window shows of its message: the header and the text. The
// message is looked up among the loaded mail by its id and followed as the
// mail changes.
class EmailWindowModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString emailId READ emailId WRITE setEmailId NOTIFY changed)
    Q_PROPERTY(bool found READ found NOTIFY changed)
    Q_PROPERTY(QString subject READ subject NOTIFY changed)
    Q_PROPERTY(QString fromText READ fromText NOTIFY changed)
    Q_PROPERTY(QString toText READ toText NOTIFY changed)
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    Q_PROPERTY(QString bodyText READ bodyText NOTIFY changed)

public:
    // Over the screens' application state.
    explicit EmailWindowModel(QObject* parent = nullptr);
    // `mail` must outlive the model.
    explicit EmailWindowModel(MailState& mail, QObject* parent = nullptr);

    // A body in HTML as the text a reader sees; plain text as it is.
    [[nodiscard]] static QString plainText(const QString& body);

    [[nodiscard]] const QString& emailId() const { return m_emailId; }
    void setEmailId(const QString& emailId);
    [[nodiscard]] bool found() const;
    [[nodiscard]] QString subject() const;
    [[nodiscard]] QString fromText() const;
    [[nodiscard]] QString toText() const;
    [[nodiscard]] QString dateText() const;
    [[nodiscard]] QString bodyText() const;

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] const Email* email() const;

    QPointer<MailState> m_mail;
    QString m_emailId;
};

} // namespace qm
