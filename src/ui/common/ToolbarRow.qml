import QtQuick
import QtQuick.Layouts

// A toolbar's row of items. Its toolbar buttons show their titles while the
// row, titles and all, fits its width, and only their symbols when it does
// not: `compact` is for the buttons to follow.
RowLayout {
    id: row

    readonly property bool compact: titledWidth() > width

    // What the shown items take with every title shown: a button's titled
    // width, any other item's own; a gap that fills the rest takes nothing.
    // Items of no size, such as a repeater, are not laid out.
    function titledWidth() {
        let total = 0;
        let shown = 0;
        for (let i = 0; i < children.length; ++i) {
            const item = children[i];
            const titled = item.titledWidth !== undefined;
            const fills = item.Layout.fillWidth;
            if (!item.visible || (!titled && !fills && item.implicitWidth === 0 && item.implicitHeight === 0))
                continue;
            ++shown;
            if (titled)
                total += item.titledWidth;
            else if (!fills)
                total += item.implicitWidth;
        }
        return total + Math.max(0, shown - 1) * spacing;
    }
}
