#pragma once

#include "models/CustomLabel.h"

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace qm {

// The entries of the custom label form: name, group, colour and symbol. They
// belong to the label editor that owns the form, so that they outlast a
// cancelled form until the editor closes; a created label puts them back to
// their starting values (an empty name, "Other", grey and "tag").
class CustomLabelFormModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The label editor owns its form")
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY entriesChanged)
    // The index of the group in `categoryNames`.
    Q_PROPERTY(int category READ categoryIndex WRITE setCategoryIndex NOTIFY entriesChanged)
    Q_PROPERTY(QStringList categoryNames READ categoryNames CONSTANT)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY entriesChanged)
    // "#" and six digits, and the opacity as a whole percentage.
    Q_PROPERTY(QString colorHex READ colorHex NOTIFY entriesChanged)
    Q_PROPERTY(int opacityPercent READ opacityPercent WRITE setOpacityPercent NOTIFY entriesChanged)
    Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY entriesChanged)
    Q_PROPERTY(QStringList icons READ icons CONSTANT)
    // The chosen symbol in words, as the picker shows it: "Document".
    Q_PROPERTY(QString iconTitle READ iconTitle NOTIFY entriesChanged)
    // The name, or "Custom Label" while it is empty.
    Q_PROPERTY(QString previewName READ previewName NOTIFY entriesChanged)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY entriesChanged)

public:
    static constexpr QStringView defaultIcon = u"tag";

    explicit CustomLabelFormModel(QObject* parent = nullptr);

    // The starting colour: a mid grey.
    [[nodiscard]] static QColor defaultColor();

    [[nodiscard]] const QString& name() const { return m_name; }
    void setName(const QString& name);
    [[nodiscard]] CustomLabel::LabelCategory category() const { return m_category; }
    [[nodiscard]] int categoryIndex() const;
    void setCategoryIndex(int index);
    [[nodiscard]] static QStringList categoryNames();
    [[nodiscard]] const QColor& color() const { return m_color; }
    void setColor(const QColor& color);
    [[nodiscard]] QString colorHex() const;
    [[nodiscard]] int opacityPercent() const;
    // The colour as it is, at `percent` (0 to 100) opacity.
    void setOpacityPercent(int percent);
    [[nodiscard]] const QString& icon() const { return m_icon; }
    void setIcon(const QString& icon);
    [[nodiscard]] static QStringList icons();
    [[nodiscard]] QString iconTitle() const { return iconTitleOf(m_icon); }
    // The words for one of `icons`: its symbol name is no word of the user's.
    Q_INVOKABLE static QString iconTitleOf(const QString& icon);
    [[nodiscard]] QString previewName() const;
    // A name of any characters, blanks too, but not none.
    [[nodiscard]] bool canCreate() const { return !m_name.isEmpty(); }

    // A new label with a fresh id from the entries as they stand: the name
    // as typed, the colour's sRGB components and opacity.
    [[nodiscard]] CustomLabel label() const;
    void reset();

Q_SIGNALS:
    void entriesChanged();

private:
    QString m_name;
    CustomLabel::LabelCategory m_category = CustomLabel::LabelCategory::other;
    QColor m_color = defaultColor();
    QString m_icon = defaultIcon.toString();
};

} // namespace qm
