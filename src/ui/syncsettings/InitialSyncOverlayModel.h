#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

class EmailProcessor;

// What the overlay of the first sync after onboarding shows of the pipeline:
// the phase its progress has reached, the progress in whole per cent and the
// pipeline's own status line. The emails tab opens and closes the overlay.
// Main thread.
class InitialSyncOverlayModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString phaseText READ phaseText NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY changed)

public:
    explicit InitialSyncOverlayModel(QObject* parent = nullptr);
    explicit InitialSyncOverlayModel(EmailProcessor& processor, QObject* parent = nullptr);

    [[nodiscard]] double progress() const;
    [[nodiscard]] QString phaseText() const { return phaseText(progress()); }
    [[nodiscard]] QString percentText() const;
    [[nodiscard]] QString statusMessage() const;

    // Connecting, fetching, categorizing, then saving (also for a value out
    // of range or not a number).
    [[nodiscard]] static QString phaseText(double progress);

Q_SIGNALS:
    void changed();

private:
    QPointer<EmailProcessor> m_processor;
};

} // namespace qm
