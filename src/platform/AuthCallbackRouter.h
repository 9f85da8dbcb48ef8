#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <map>

namespace qm {

// Hands each sign-in callback URL that reaches the program (from the scheme
// handler, through the single running instance) to the sign-in waiting for
// it. A callback belongs to a sign-in when its scheme is the sign-in's
// callback scheme and its "state" query item is the sign-in's state; any
// other URL is logged and dropped, so a page that fires a callback URL at the
// program can neither end nor feed a sign-in. Main thread only.
class AuthCallbackRouter
{
public:
    using Receiver = std::function<void(const QUrl&)>;

    // Ends the wait when it goes out of scope. Move-only; must not outlive
    // its router.
    class Registration
    {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();

        void release();

    private:
        friend class AuthCallbackRouter;
        Registration(AuthCallbackRouter* router, quint64 id)
            : m_router(router)
            , m_id(id)
        {
        }

        AuthCallbackRouter* m_router = nullptr;
        quint64 m_id = 0;
    };

    AuthCallbackRouter() = default;
    AuthCallbackRouter(const AuthCallbackRouter&) = delete;
    AuthCallbackRouter& operator=(const AuthCallbackRouter&) = delete;

    // `receiver` gets the first matching callback, once.
    [[nodiscard]] Registration expect(const QString& scheme, const QString& state, Receiver receiver);

    // True when a waiting sign-in took `url`.
    bool deliver(const QUrl& url);
    // Delivers each argument of a start of the program that reads as an
    // absolute URL (the scheme handler passes the callback URL this way).
    void deliverArguments(const QStringList& arguments);

    [[nodiscard]] qsizetype waitingCount() const { return qsizetype(m_waiting.size()); }

private:
    struct Waiting
    {
        QString scheme;
        QString state;
        Receiver receiver;
    };

    std::map<quint64, Waiting> m_waiting;
    quint64 m_nextId = 1;
};

} // namespace qm
