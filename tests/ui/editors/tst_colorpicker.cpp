#include "TestMain.h"

#include "ui/editors/ColorPickerModel.h"
#include "ui/editors/CustomLabelFormModel.h"

#include <QSignalSpy>

namespace tst_colorpicker {

using namespace qm;
using namespace Qt::StringLiterals;

// The colour dialog writes a colour as the form beside it does, takes one
// typed in either letter case, and picks one by its hue and shade.
class TestColorPicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesAColourAsTheFormDoes_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("hex");
        QTest::addRow("named in lower case") << QColor(u"#d94f00"_s) << u"#D94F00"_s;
        QTest::addRow("see-through") << QColor(0xD9, 0x4F, 0x00, 0x40) << u"#D94F00"_s;
        QTest::addRow("grey as hue") << QColor::fromHsv(0, 0, 0x80) << u"#808080"_s;
    }
    void writesAColourAsTheFormDoes()
    {
        QFETCH(QColor, color);
        QFETCH(QString, hex);
        ColorPickerModel picker;
        picker.setColor(color);
        QCOMPARE(picker.hexText(), hex);
        // What the dialog hands back, the form writes the same.
        CustomLabelFormModel form;
        form.setColor(picker.color());
        QCOMPARE(form.colorHex(), picker.hexText());
    }

    void takesTypedColours_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("hex");
        QTest::addRow("lower case") << u"#d94f00"_s << true << u"#D94F00"_s;
        QTest::addRow("without #") << u"d94F00"_s << true << u"#D94F00"_s;
        QTest::addRow("blanks around") << u" #D94F00 "_s << true << u"#D94F00"_s;
        QTest::addRow("five digits") << u"#d94f0"_s << false << u"#34C759"_s;
        QTest::addRow("with opacity") << u"#40d94f00"_s << false << u"#34C759"_s;
        QTest::addRow("not hexadecimal") << u"#d94g00"_s << false << u"#34C759"_s;
        QTest::addRow("a colour's name") << u"orange"_s << false << u"#34C759"_s;
        QTest::addRow("empty") << QString() << false << u"#34C759"_s;
    }
    void takesTypedColours()
    {
        QFETCH(QString, typed);
        QFETCH(bool, taken);
        QFETCH(QString, hex);
        ColorPickerModel picker;
        picker.setColor(QColor(u"#34C759"_s));
        QSignalSpy changed(&picker, &ColorPickerModel::colorChanged);
        QCOMPARE(picker.takeHexText(typed), taken);
        QCOMPARE(picker.hexText(), hex);
        QCOMPARE(changed.size(), taken ? 1 : 0);
    }

    // The field's shades and the hue bar: a grey keeps the hue it had, so
    // that more saturation brings that hue back.
    void picksByHueAndShade()
    {
        ColorPickerModel picker;
        picker.setColor(QColor(u"#D94F00"_s));
        const double orange = picker.hue();
        picker.setSaturation(0);
        QCOMPARE(picker.hexText(), u"#D9D9D9"_s);
        QCOMPARE(picker.hue(), orange);
        picker.setSaturation(1);
        picker.setBrightness(1);
        QCOMPARE(picker.pureHue(), picker.color());
        picker.setHue(2.0 / 3);
        QCOMPARE(picker.hexText(), u"#0000FF"_s);
        picker.setBrightness(0);
        QCOMPARE(picker.hexText(), u"#000000"_s);
        picker.setBrightness(1);
        QCOMPARE(picker.hexText(), u"#0000FF"_s);
    }
};

QM_TEST_MAIN(TestColorPicker)

} // namespace tst_colorpicker

#include "tst_colorpicker.moc"
