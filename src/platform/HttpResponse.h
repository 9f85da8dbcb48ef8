#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace qm {

// One HTTP answer, whatever its status: 4xx and 5xx answers are answers too.
struct HttpResponse
{
    using Header = std::pair<QByteArray, QByteArray>;

    int status = 0;
    // As received, in order.
    QList<Header> headers;
    QByteArray body;

    // The first header of that name (ignoring case); none when absent.
    [[nodiscard]] std::optional<QByteArray> header(const QByteArray& name) const;
    // The body as text; none when it is not valid UTF-8.
    [[nodiscard]] std::optional<QString> utf8Body() const;
};

} // namespace qm
