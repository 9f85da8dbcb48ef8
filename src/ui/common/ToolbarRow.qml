import QtQuick
import QtQuick.Layouts

// A toolbar's row of items. Its toolbar buttons show their titles while the
// row, titles and all, fits its width. Where it does not, the buttons of the
// lowest title rank show only their symbols, then those of the next rank,
// until the rest fit: `compactRank` is the highest rank whose buttons show
// only their symbols, for the buttons to follow, and `compact` says whether
// the buttons of rank 0, every button's unless told, do.
RowLayout {
    id: row

    readonly property real compactRank: rankToCompact()
    readonly property bool compact: compactRank >= 0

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

    // -Infinity while every title fits, Infinity when not even the symbols
    // alone do. Measured from what the buttons take titled and bare, never
    // from their widths as shown, which follow the answer.
    function rankToCompact() {
        let total = titledWidth();
        if (total <= width)
            return -Infinity;
        const saved = {};
        for (let i = 0; i < children.length; ++i) {
            const item = children[i];
            if (item.visible && item.bareWidth !== undefined)
                saved[item.titleRank] = (saved[item.titleRank] ?? 0) + item.titledWidth - item.bareWidth;
        }
        const ranks = Object.keys(saved).map(Number).sort((a, b) => a - b);
        for (const rank of ranks) {
            total -= saved[rank];
            if (total <= width)
                return rank;
        }
        return Infinity;
    }
}
