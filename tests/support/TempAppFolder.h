#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

namespace qm::test {

// Points HOME and the XDG folders at a fresh temporary folder for as long as
// it lives, so the program's data, config and downloads folders are private to
// the test. The previous environment comes back on destruction. A desktop
// session's colour scheme (its "kdeglobals") is copied along.
class TempAppFolder
{
public:
    TempAppFolder();
    ~TempAppFolder();

    TempAppFolder(const TempAppFolder&) = delete;
    TempAppFolder& operator=(const TempAppFolder&) = delete;

    [[nodiscard]] QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_previous;
};

} // namespace qm::test
