import QtQuick
import QtQuick.Controls
import QtWebEngine
import Quillmarsh.Common
import Quillmarsh.Reading

// A message's HTML in a web view without scripts, at the text size of the
// program: remote content loads only while `imagesEnabled`, links open in the
// browser, and the view reports the height of its content instead of
// scrolling, so that the pane around it scrolls the whole message.
Item {
    id: root

    property string htmlContent
    property bool imagesEnabled: false
    // The pane the wheel scrolls, over the message as well.
    property Flickable scrollTarget: null

    signal imageBlockDetected(bool hasRemoteImages)
    signal heightReported(real height)

    function scrollPane(wheel) {
        const target = root.scrollTarget;
        if (!target)
            return;
        const step = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y : wheel.angleDelta.y / 120 * 3 * Theme.body.pixelSize;
        const bottom = Math.max(0, target.contentHeight - target.height);
        target.contentY = Math.max(0, Math.min(bottom, target.contentY - step));
    }

    Accessible.name: qsTr("Message")

    HtmlMessageViewModel {
        id: model

        pages: HtmlMessageProfile.pages
        htmlContent: root.htmlContent
        textScale: Theme.textScale
        imagesEnabled: root.imagesEnabled
        onImageBlockDetected: hasRemoteImages => root.imageBlockDetected(hasRemoteImages)
        onHeightReported: height => root.heightReported(height)
        onMeasureRequested: view.runJavaScript(model.heightScript, WebEngineScript.ApplicationWorld,
                                               result => model.heightMeasured(result))
    }

    WebEngineView {
        id: view

        objectName: "messageWebView"
        anchors.fill: parent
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

        onWidthChanged: model.widthChanged(width)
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
    }

    // Clicks and hovering reach the page; the wheel scrolls the pane.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: wheel => root.scrollPane(wheel)
    }

    // Only copying: nothing in a message may navigate or save.
    Menu {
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
