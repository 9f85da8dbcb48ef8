#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"
#include "ui/PopupState.h"
#include "ui/SceneObjects.h"

#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "ui/common/Icons.h"
#include "ui/common/UiSetup.h"
#include "ui/editors/CustomLabelFormModel.h"
#include "ui/editors/LabelEditorModel.h"
#include "ui/state/UiContext.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>

#include <memory>

namespace tst_labelform {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// The custom label form open over the label editor of one message, in a
// window of its own.
struct FormRig
{
    explicit FormRig(double textScale)
    {
        rig.context().appState().preferences()->setTextScaleFactor(textScale);
        rig.context().appState().mail()->setEmails({test::sampleMessage(u"m1@A:Work"_s)});
        prepareEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Quillmarsh.Editors\n"
                          "ApplicationWindow { width: 900; height: 1000; visible: true\n"
                          "  LabelEditor { objectName: \"labels\" } }",
                          QUrl(u"qrc:/tests/LabelForm.qml"_s));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window)
            qWarning() << component.errorString();
    }

    [[nodiscard]] bool openForm()
    {
        if (!window || !QTest::qWaitForWindowExposed(window.get()))
            return false;
        QObject* editor = window->findChild<QObject*>(u"labels"_s);
        QMetaObject::invokeMethod(editor, "openFor", Q_ARG(QVariant, u"m1"_s),
                                  Q_ARG(QVariant, test::sampleAccountId(u"A"_s).toString(QUuid::WithoutBraces)));
        auto* model = editor->findChild<LabelEditorModel*>();
        model->form()->setColor(QColor(0xD9, 0x4F, 0x00, 0xB3));
        model->setShowingAddLabel(true);
        return QTest::qWaitFor([this] { return test::popupsOpened(*window, 2); })
               && QQuickTest::qWaitForPolish(window.get());
    }

    [[nodiscard]] QQuickItem* item(const QString& name) const
    {
        return test::shownItem(*window, [&name](QQuickItem* item) { return item->objectName() == name; });
    }

    // Where a popup's item stands in the window.
    [[nodiscard]] QRectF popupArea(const QString& name) const
    {
        QObject* popup = window->findChild<QObject*>(name);
        auto* content = popup ? popup->property("contentItem").value<QQuickItem*>() : nullptr;
        QQuickItem* frame = content ? content->parentItem() : nullptr;
        return frame ? frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height())) : QRectF();
    }

    test::TestAppContext rig;
    UiContext ui{rig.context()};
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
};

void scales()
{
    QTest::addColumn<double>("scale");
    QTest::addRow("1.0") << 1.0;
    QTest::addRow("1.5") << 1.5;
}

} // namespace

// The custom label form: its fields start at one place, it takes the place
// of the label editor it opens over, and its colour dialog writes the colour
// as the form does, its buttons in the order of every sheet's.
class TestLabelForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpUserInterface(); }

    void fieldsStartAtOnePlace_data() { scales(); }
    void fieldsStartAtOnePlace()
    {
        QFETCH(double, scale);
        FormRig form(scale);
        QVERIFY(form.openForm());
        QList<qreal> starts;
        for (const QString& name : {u"labelNameField"_s, u"labelCategoryField"_s, u"labelColorField"_s,
                                    u"opacitySlider"_s, u"labelIconField"_s}) {
            const QQuickItem* field = form.item(name);
            QVERIFY2(field, qPrintable(name));
            starts.append(field->mapToScene(QPointF()).x());
        }
        QCOMPARE(*std::min_element(starts.cbegin(), starts.cend()), *std::max_element(starts.cbegin(), starts.cend()));
    }

    void coversTheEditorBeneath_data() { scales(); }
    void coversTheEditorBeneath()
    {
        QFETCH(double, scale);
        FormRig form(scale);
        QVERIFY(form.openForm());
        const QRectF editor = form.popupArea(u"labels"_s);
        QVERIFY(!editor.isEmpty());
        QVERIFY(form.popupArea(u"customLabelForm"_s).contains(editor));
    }

    // The preview stands under the fields as tall as its caption and chip
    // need: a box grown to the room the fields leave framed one small chip.
    void previewFramesItsChip_data() { scales(); }
    void previewFramesItsChip()
    {
        QFETCH(double, scale);
        FormRig form(scale);
        QVERIFY(form.openForm());
        const QQuickItem* icon = form.item(u"labelIconField"_s);
        const QQuickItem* preview = form.item(u"labelPreview"_s);
        const QQuickItem* chip = form.item(u"previewChip"_s);
        QVERIFY(icon && preview && chip);
        const qreal above = preview->mapToScene(QPointF()).y() - icon->mapToScene(QPointF(0, icon->height())).y();
        QVERIFY2(above >= 0 && above <= 24 * scale, qPrintable(QString::number(above)));
        const qreal below =
            preview->mapToScene(QPointF(0, preview->height())).y() - chip->mapToScene(QPointF(0, chip->height())).y();
        QVERIFY2(below >= 0 && below <= 16, qPrintable(QString::number(below)));
    }

    // The chosen symbol's name reads as a value, as the colour's does, not
    // as a placeholder.
    void chosenSymbolReadsAsAValue()
    {
        FormRig form(1.0);
        QVERIFY(form.openForm());
        const auto textIn = [&form](const QString& field) {
            const QQuickItem* button = form.item(field);
            const QString text = button->property("text").toString();
            return test::shownItem(*form.window, [button, &text](QQuickItem* item) {
                return item->inherits("QQuickText") && item->property("text").toString() == text
                       && button->isAncestorOf(item);
            });
        };
        const QQuickItem* symbolName = textIn(u"labelIconField"_s);
        const QQuickItem* colorValue = textIn(u"labelColorField"_s);
        QVERIFY(symbolName && colorValue);
        QCOMPARE(symbolName->property("color").value<QColor>(), colorValue->property("color").value<QColor>());
    }

    // Every symbol a label can carry is a line drawing that takes a colour:
    // the label's in its chips and the preview, the text's in the form.
    void labelSymbolsTakeTheirColour()
    {
        for (const QString& symbol : CustomLabelFormModel::icons()) {
            QVERIFY2(!Icons::source(symbol).isEmpty(), qPrintable(symbol));
            QVERIFY2(!Icons::isColoured(symbol), qPrintable(symbol));
        }
    }

    void colorDialogReadsAsTheForm()
    {
        FormRig form(1.0);
        QVERIFY(form.openForm());
        QQuickItem* colorField = form.item(u"labelColorField"_s);
        QCOMPARE(colorField->property("text").toString(), u"#D94F00"_s);
        QTest::mouseClick(form.window.get(), Qt::LeftButton, {},
                          colorField->mapToScene(QPointF(colorField->width() / 2, colorField->height() / 2)).toPoint());
        QTRY_VERIFY(test::popupsOpened(*form.window, 3));
        QTRY_COMPARE(form.item(u"hexField"_s)->property("text").toString(), colorField->property("text").toString());

        // Cancel first, then OK, as every sheet of the program has them.
        const QRectF dialog = form.popupArea(u"colorPicker"_s);
        QList<QQuickItem*> buttons;
        for (const QString& title : {u"Cancel"_s, u"OK"_s}) {
            QQuickItem* button = test::shownItem(*form.window, [&title, &dialog](QQuickItem* item) {
                return item->inherits("QQuickAbstractButton") && item->property("text").toString() == title
                       && dialog.contains(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
            });
            QVERIFY2(button, qPrintable(title));
            buttons.append(button);
        }
        QVERIFY(buttons.at(0)->mapToScene(QPointF()).x() < buttons.at(1)->mapToScene(QPointF()).x());
    }
};

QM_TEST_GUI_MAIN(TestLabelForm)

} // namespace tst_labelform

#include "tst_labelform.moc"
