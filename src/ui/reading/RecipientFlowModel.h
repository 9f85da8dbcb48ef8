#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qm {

// One labelled list of addresses ("To:", "CC:"): while collapsed only the
// first `collapseThreshold` show, followed by "+N more", which shows them all
// for good.
class RecipientFlowModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    // Each {displayName, address}.
    Q_PROPERTY(QVariantList recipients READ recipients WRITE setRecipients NOTIFY changed)
    Q_PROPERTY(int collapseThreshold READ collapseThreshold WRITE setCollapseThreshold NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    // Each {displayName, address, showsComma}: a comma after all but the last shown.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    // "+3 more" while addresses are hidden, else empty.
    Q_PROPERTY(QString moreText READ moreText NOTIFY changed)

public:
    explicit RecipientFlowModel(QObject* parent = nullptr);

    [[nodiscard]] const QVariantList& recipients() const { return m_recipients; }
    void setRecipients(const QVariantList& recipients);
    [[nodiscard]] int collapseThreshold() const { return m_collapseThreshold; }
    void setCollapseThreshold(int threshold);
    [[nodiscard]] bool expanded() const { return m_expanded; }
    [[nodiscard]] QVariantList chips() const;
    [[nodiscard]] QString moreText() const;

    Q_INVOKABLE void expand();

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] qsizetype hiddenCount() const;

    QVariantList m_recipients;
    int m_collapseThreshold = 5;
    bool m_expanded = false;
};

} // namespace qm
