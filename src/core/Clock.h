#pragma once

#include <QDateTime>

#include <functional>

namespace qm {

// The source of "now" for every time rule, so that tests can fix or move time.
class Clock
{
public:
    using Source = std::function<QDateTime()>;

    Clock()
        : m_source(&QDateTime::currentDateTimeUtc)
    {
    }
    explicit Clock(Source source)
        : m_source(std::move(source))
    {
    }

    [[nodiscard]] static Clock system() { return Clock(); }
    [[nodiscard]] static Clock fixed(const QDateTime& at)
    {
        return Clock([at] { return at; });
    }

    [[nodiscard]] QDateTime now() const { return m_source(); }

private:
    Source m_source;
};

} // namespace qm
