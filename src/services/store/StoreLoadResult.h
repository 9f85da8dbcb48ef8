#pragma once

#include "core/Error.h"

#include <QString>

#include <optional>

namespace qm {

// The outcome of the last attempt to open the store: `loaded`, or
// `corrupted(path, error)` with the store file and the reason it could not be
// opened, or the damage met in it since it opened.
class StoreLoadResult
{
public:
    [[nodiscard]] static StoreLoadResult loaded() { return StoreLoadResult(); }
    [[nodiscard]] static StoreLoadResult corrupted(QString storePath, Error error)
    {
        StoreLoadResult result;
        result.m_corruption = Corruption{std::move(storePath), std::move(error)};
        return result;
    }

    [[nodiscard]] bool isLoaded() const { return !m_corruption; }
    [[nodiscard]] bool isCorrupted() const { return m_corruption.has_value(); }
    // Only meaningful when corrupted; empty otherwise.
    [[nodiscard]] QString storePath() const { return m_corruption ? m_corruption->storePath : QString(); }
    [[nodiscard]] std::optional<Error> error() const
    {
        return m_corruption ? std::optional<Error>(m_corruption->error) : std::nullopt;
    }

private:
    struct Corruption
    {
        QString storePath;
        Error error;
    };

    StoreLoadResult() = default;

    std::optional<Corruption> m_corruption;
};

} // namespace qm
