#pragma once

#include "platform/CancelToken.h"
#include "platform/Sleeper.h"
#include "ui/reading/MessagePages.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

namespace qm {

// What the HTML view of one message decides: when to compose and load its
// page again (only when the text, its text size or the image permission
// changed), whether the text holds remote images (reported after the first
// load and whenever the answer changes), which navigations the page may make
// (only its own first load; links go to the browser) and when to measure the
// rendered height (0.1 s after the last trigger, so that a resize measures
// once; again when the content outgrows what was measured, as images decoded
// after the load make it). The page itself is composed here and served from
// `pages`.
//
// The host sizes the view to the reported height, but never beyond a
// screenful: a taller page is drawn a screenful at a time and scrolled inside
// the view, where the wheel carries on once the pane around it has gone as far
// as it goes. A view as tall as a long newsletter would cost the web engine a
// picture of the whole page, in memory and in every frame.
//
// The height comes back as a console message of the page, marked as this
// view's, never as the result of a script: the web view hands a script's
// result to the QML engine it belongs to, which it has left as its window
// closed, whereas a message nobody hears any more is lost.
class HtmlMessageViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(qm::MessagePages* pages READ pages WRITE setPages NOTIFY pagesChanged)
    Q_PROPERTY(QString htmlContent READ htmlContent WRITE setHtmlContent NOTIFY inputsChanged)
    Q_PROPERTY(double textSize READ textSize WRITE setTextSize NOTIFY inputsChanged)
    Q_PROPERTY(bool imagesEnabled READ imagesEnabled WRITE setImagesEnabled NOTIFY inputsChanged)
    Q_PROPERTY(QUrl pageUrl READ pageUrl NOTIFY pageUrlChanged)
    Q_PROPERTY(QString heightScript READ heightScript CONSTANT)
    Q_PROPERTY(double contentHeight READ contentHeight NOTIFY heightReported)
    Q_PROPERTY(double pageOffset READ pageOffset NOTIFY pageOffsetChanged)

public:
    using UrlOpener = std::function<void(const QUrl&)>;

    static constexpr std::chrono::milliseconds measurementDelay{100};
    // Added to the measured height, so that the last line is never cut.
    static constexpr double heightAllowance = 4;
    // Measurements a page's growth may ask for: content sized by the view
    // itself (100vh and more) would otherwise grow without end.
    static constexpr int growthMeasurements = 10;
    // The page's text size until its host sets one: a desktop's body text.
    static constexpr double defaultTextSize = 13;

    struct Services
    {
        // Where a clicked link goes: the user's browser.
        UrlOpener openUrl;
        Sleeper sleeper;
    };

    // Links open with the desktop's handler.
    explicit HtmlMessageViewModel(QObject* parent = nullptr);
    explicit HtmlMessageViewModel(Services services, QObject* parent = nullptr);
    ~HtmlMessageViewModel() override;

    [[nodiscard]] MessagePages* pages() const { return m_pages; }
    void setPages(MessagePages* pages);
    [[nodiscard]] const QString& htmlContent() const { return m_htmlContent; }
    void setHtmlContent(const QString& html);
    // The size of the page's text in pixels: the program's body text size.
    [[nodiscard]] double textSize() const { return m_textSize; }
    void setTextSize(double size);
    [[nodiscard]] bool imagesEnabled() const { return m_imagesEnabled; }
    void setImagesEnabled(bool enabled);
    [[nodiscard]] const QUrl& pageUrl() const { return m_pageUrl; }
    // The script that measures the page's height and tells it to
    // `consoleMessage`, run away from the page's own scripts.
    [[nodiscard]] QString heightScript() const;
    // The last reported height; 0 before the first.
    [[nodiscard]] double contentHeight() const { return m_reportedHeight; }
    // How far the page is scrolled inside its view.
    [[nodiscard]] double pageOffset() const { return m_pageOffset; }
    // The script that scrolls the page to `offset`, run away from its own scripts.
    Q_INVOKABLE static QString scrollScript(double offset);

    // Takes the inputs and brings the page in line with them, loading it
    // again only when one of them changed since the last load. The property
    // setters do this once their changes of one turn of the event loop are in.
    void update(const QString& html, double textSize, bool imagesEnabled);

    // Whether the page may navigate to `url` (`navigationType` as the web
    // view names it): only to itself, the first time. A clicked link opens
    // in the browser instead.
    Q_INVOKABLE bool acceptsNavigation(const QUrl& url, int navigationType, bool isMainFrame);
    // Opens a web or mail link in the user's programs; anything else is
    // ignored, so that a message cannot start a program or open a file.
    Q_INVOKABLE void openLink(const QUrl& url);
    // The page finished loading; its height is measured.
    Q_INVOKABLE void loadFinished();
    // The view's width changed; a change of more than one pixel is measured
    // (once the page has loaded: the blank document before it has no height).
    Q_INVOKABLE void widthChanged(double width);
    // The page's content is `height` pixels tall now; more than was last
    // reported is measured again.
    Q_INVOKABLE void contentsHeightChanged(double height);
    // A console message of the page: the height script's measurement is
    // taken to `heightMeasured`, any other message ignored.
    Q_INVOKABLE void consoleMessage(const QString& message);
    // A measured height: a positive number is reported, with the allowance,
    // after this call returns; anything else is ignored.
    void heightMeasured(const QVariant& result);
    // Scrolls the page inside a view `viewHeight` tall by `delta` pixels
    // (positive: further down the page), as far as it goes; returns what is
    // left of `delta`, for the pane around the view.
    Q_INVOKABLE double scrollPage(double delta, double viewHeight);
    // Scrolls the page to `offset`, within its bounds in a view `viewHeight` tall.
    Q_INVOKABLE void setPageOffset(double offset, double viewHeight);
    // Stops the page of `view`, a WebEngineView, and deletes the view at
    // once: nothing the page still sends can reach it afterwards.
    Q_INVOKABLE static void endPage(QObject* view);

Q_SIGNALS:
    void pagesChanged();
    void inputsChanged();
    void pageUrlChanged();
    // Whether the text holds remote images, after the update that learned it.
    void imageBlockDetected(bool hasRemoteImages);
    void heightReported(double height);
    // Run the height script now.
    void measureRequested();
    void pageOffsetChanged();

private:
    void scheduleUpdate();
    void applyInputs();
    void load();
    void scheduleHeightMeasurement();
    QCoro::Task<void> measureAfterQuietPeriod(CancelToken cancel);

    Services m_services;
    // Begins the height script's messages: no other view's, and nothing a
    // message's text could bring about.
    const QString m_heightMarker;
    QPointer<MessagePages> m_pages;
    QString m_htmlContent;
    double m_textSize = defaultTextSize;
    bool m_imagesEnabled = false;
    bool m_updatePending = false;

    std::optional<QString> m_lastLoadedHtml;
    double m_lastTextSize = defaultTextSize;
    bool m_lastImagesEnabled = false;
    std::optional<bool> m_lastDetectedImageState;
    QUrl m_pageUrl;
    bool m_pageAccepted = false;
    bool m_pageLoaded = false;
    double m_lastMeasuredWidth = 0;
    double m_reportedHeight = 0;
    double m_pageOffset = 0;
    int m_growthMeasurements = 0;
    CancelToken m_pendingMeasurement;
};

} // namespace qm
