#include "platform/AuthCallbackRouter.h"

#include "core/AppLogger.h"

#include <QUrlQuery>

namespace qm {

AuthCallbackRouter::Registration::Registration(Registration&& other) noexcept
    : m_router(std::exchange(other.m_router, nullptr))
    , m_id(std::exchange(other.m_id, 0))
{
}

AuthCallbackRouter::Registration& AuthCallbackRouter::Registration::operator=(Registration&& other) noexcept
{
    if (this != &other) {
        release();
        m_router = std::exchange(other.m_router, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

AuthCallbackRouter::Registration::~Registration()
{
    release();
}

void AuthCallbackRouter::Registration::release()
{
    if (m_router)
        m_router->m_waiting.erase(m_id);
    m_router = nullptr;
    m_id = 0;
}

AuthCallbackRouter::Registration AuthCallbackRouter::expect(const QString& scheme, const QString& state,
                                                            Receiver receiver)
{
    const quint64 id = m_nextId++;
    m_waiting.emplace(id, Waiting{scheme.toLower(), state, std::move(receiver)});
    return Registration(this, id);
}

bool AuthCallbackRouter::deliver(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    const QUrlQuery query(url);
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    const bool hasState = query.hasQueryItem(QStringLiteral("state"));
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if (it->second.scheme != scheme || !hasState || it->second.state != state)
            continue;
        const Receiver receiver = std::move(it->second.receiver);
        m_waiting.erase(it);
        receiver(url);
        return true;
    }
    AppLogger::auth().error(QStringLiteral("Ignored a callback URL of scheme %1 that matches no waiting sign-in"),
                            pub(scheme));
    return false;
}

void AuthCallbackRouter::deliverArguments(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty() && !url.isLocalFile())
            deliver(url);
    }
}

} // namespace qm
