#pragma once

#include <QObject>
#include <QString>

namespace qm {

// The lock screen's one answer to the requests waiting for a password. It is
// given once: every waiting request resumes once, however often the screen
// answers in the same turn of the event loop.
class PasswordAnswer : public QObject
{
    Q_OBJECT

public:
    PasswordAnswer() = default;

    // The first call settles the answer and tells the waiters; later calls
    // change nothing.
    void give(bool submitted, const QString& password);

    [[nodiscard]] bool isGiven() const { return m_isGiven; }
    [[nodiscard]] bool submitted() const { return m_submitted; }
    [[nodiscard]] const QString& password() const { return m_password; }

Q_SIGNALS:
    void given();

private:
    bool m_isGiven = false;
    bool m_submitted = false;
    QString m_password;
};

} // namespace qm
