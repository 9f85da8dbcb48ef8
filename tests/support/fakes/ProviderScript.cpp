#include "fakes/ProviderScript.h"

namespace qm::test {

void ProviderScript::setAcceptedToken(const std::optional<QString>& token, FakeResponse rejection)
{
    std::lock_guard lock(m_mutex);
    m_token = token;
    m_rejection = std::move(rejection);
}

void ProviderScript::failRequest(const QByteArray& method, const QString& pathPattern, int occurrence,
                                 FakeResponse response)
{
    std::lock_guard lock(m_mutex);
    m_lines.push_back({method, QRegularExpression(QRegularExpression::anchoredPattern(pathPattern)), occurrence,
                       std::move(response)});
}

void ProviderScript::whenRequested(const QByteArray& method, const QString& pathPattern, std::function<void()> action)
{
    std::lock_guard lock(m_mutex);
    m_hooks.push_back(
        {method, QRegularExpression(QRegularExpression::anchoredPattern(pathPattern)), std::move(action)});
}

std::vector<std::function<void()>> ProviderScript::dueActions(const RecordedRequest& request)
{
    std::lock_guard lock(m_mutex);
    std::vector<std::function<void()>> due;
    for (auto it = m_hooks.begin(); it != m_hooks.end();) {
        if (it->method != request.method || !it->pattern.match(request.path).hasMatch()) {
            ++it;
            continue;
        }
        due.push_back(std::move(it->action));
        it = m_hooks.erase(it);
    }
    return due;
}

std::optional<FakeResponse> ProviderScript::intercept(const RecordedRequest& request)
{
    // Outside the lock: an action may script the server further.
    for (const std::function<void()>& action : dueActions(request))
        action();
    std::lock_guard lock(m_mutex);
    std::optional<FakeResponse> answer;
    for (auto it = m_lines.begin(); it != m_lines.end();) {
        if (it->method != request.method || !it->pattern.match(request.path).hasMatch()) {
            ++it;
            continue;
        }
        if (--it->remaining > 0) {
            ++it;
            continue;
        }
        if (!answer)
            answer = it->response;
        it = m_lines.erase(it);
    }
    if (answer)
        return answer;
    if (m_token && request.header("authorization") != "Bearer " + m_token->toUtf8())
        return m_rejection;
    return std::nullopt;
}

} // namespace qm::test
