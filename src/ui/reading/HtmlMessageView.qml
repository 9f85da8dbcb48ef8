import QtQuick
import QtQuick.Controls
import QtWebEngine
import Quillmarsh.Common
import Quillmarsh.Reading

// A message's HTML in a web view without scripts, at the text size of the
// program: remote content loads only while `imagesEnabled`, links open in the
// browser, and the view reports the height of its content so that the pane
// around it can size it. The wheel scrolls the pane; a page taller than its
// view scrolls inside it once the pane has gone as far as it goes.
Item {
    id: root

    property string htmlContent
    property bool imagesEnabled: false
    // The pane the wheel scrolls, over the message as well.
    property Flickable scrollTarget: null

    signal imageBlockDetected(bool hasRemoteImages)
    signal heightReported(real height)

    // Scrolls the pane by `delta` pixels (positive: down) as far as it goes;
    // returns what is left.
    function scrollPaneBy(delta) {
        const target = root.scrollTarget;
        if (!target)
            return delta;
        const bottom = Math.max(0, target.contentHeight - target.height);
        const moved = Math.max(0, Math.min(bottom, target.contentY + delta)) - target.contentY;
        target.contentY += moved;
        return delta - moved;
    }

    // Down, the pane goes first and then the page; up, the page and then the
    // pane. The page's view is as tall as this item.
    function scroll(wheel) {
        const delta = -(wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y
                                                 : wheel.angleDelta.y / 120 * 3 * Theme.body.pixelSize);
        if (delta > 0)
            model.scrollPage(scrollPaneBy(delta), root.height);
        else
            scrollPaneBy(model.scrollPage(delta, root.height));
    }

    Accessible.name: qsTr("Message")

    // The page ends with this view, while the view still belongs to the QML
    // engine: the web view hands what its page sends on to that engine
    // without asking whether it still has one, and a view whose window
    // closed, whose message was replaced or whose program ended leaves the
    // engine here, a while before it is deleted. Nothing outside the web view
    // names it, so that nothing is left bound to it once it is gone.
    Component.onDestruction: model.endPage(view)

    HtmlMessageViewModel {
        id: model

        pages: HtmlMessageProfile.pages
        htmlContent: root.htmlContent
        // The size of the program's body text, as a plain body has it.
        textSize: Theme.body.pixelSize
        imagesEnabled: root.imagesEnabled
        onImageBlockDetected: hasRemoteImages => root.imageBlockDetected(hasRemoteImages)
        onHeightReported: height => root.heightReported(height)
    }

    WebEngineView {
        id: view

        objectName: "messageWebView"
        anchors.fill: parent
        // Beside the page's scroll bar, when it has one.
        anchors.rightMargin: pageBar.visible ? pageBar.width : 0
        profile: HtmlMessageProfile.profile
        url: model.pageUrl
        backgroundColor: "white"
        settings.javascriptEnabled: false
        settings.javascriptCanOpenWindows: false
        settings.pluginsEnabled: false
        settings.hyperlinkAuditingEnabled: false
        settings.dnsPrefetchEnabled: false
        settings.autoLoadIconsForPage: false
        settings.localContentCanAccessRemoteUrls: false
        settings.localContentCanAccessFileUrls: false
        settings.focusOnNavigationEnabled: false
        settings.playbackRequiresUserGesture: true

        onJavaScriptConsoleMessage: (level, message) => model.consoleMessage(message)
        onWidthChanged: model.widthChanged(width)
        onHeightChanged: model.setPageOffset(model.pageOffset, height)
        onContentsSizeChanged: model.contentsHeightChanged(contentsSize.height)
        onLoadingChanged: request => {
            if (request.status === WebEngineView.LoadSucceededStatus)
                model.loadFinished();
        }
        onNavigationRequested: request => {
            if (model.acceptsNavigation(request.url, request.navigationType, request.isMainFrame))
                request.accept();
            else
                request.reject();
        }
        onNewWindowRequested: request => model.openLink(request.requestedUrl)
        onContextMenuRequested: request => {
            request.accepted = true;
            copyMenu.hasSelection = request.selectedText !== "";
            copyMenu.hasLink = request.linkUrl.toString() !== "";
            if (copyMenu.hasSelection || copyMenu.hasLink)
                copyMenu.popup(view, request.position.x, request.position.y);
        }

        Connections {
            target: model

            // No result callback: the height comes back as a console message.
            function onMeasureRequested() {
                view.runJavaScript(model.heightScript, WebEngineScript.ApplicationWorld);
            }
            function onPageOffsetChanged() {
                view.runJavaScript(model.scrollScript(model.pageOffset), WebEngineScript.ApplicationWorld);
            }
        }

        // Only copying: nothing in a message may navigate or save.
        EdgedMenu {
            id: copyMenu

            property bool hasSelection: false
            property bool hasLink: false

            font: Theme.body

            MenuItem {
                text: qsTr("Copy")
                visible: copyMenu.hasSelection
                height: visible ? implicitHeight : 0
                onTriggered: view.triggerWebAction(WebEngineView.Copy)
            }
            MenuItem {
                text: qsTr("Copy Link")
                visible: copyMenu.hasLink
                height: visible ? implicitHeight : 0
                onTriggered: view.triggerWebAction(WebEngineView.CopyLinkToClipboard)
            }
        }
    }

    // Clicks and hovering reach the page; the wheel scrolls the pane.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: wheel => root.scroll(wheel)
    }

    // Where a page taller than its view is.
    ScrollBar {
        id: pageBar

        objectName: "pageScrollBar"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        orientation: Qt.Vertical
        visible: model.contentHeight > root.height + 1
        policy: ScrollBar.AlwaysOn
        size: model.contentHeight > 0 ? Math.min(1, root.height / model.contentHeight) : 1
        position: model.contentHeight > 0 ? model.pageOffset / model.contentHeight : 0
        Accessible.name: qsTr("Message position")
        onPositionChanged: {
            if (pressed)
                model.setPageOffset(position * model.contentHeight, root.height);
        }
    }
}
