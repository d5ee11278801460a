// SPDX-License-Identifier: GPL-3.0-or-later
#include "startup/gui/StartupWindow.h"

#include "session/Session.h"
#include "ui/gui/Controls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QRegularExpression>

namespace orvik {

using namespace ui;

StartupWindow::StartupWindow(Session& session)
    // An ordinary window without a frame: window managers give it the
    // keyboard focus when it shows, which a splash-screen window may never
    // get, and the keys 1 to 4 and Enter are the only way to search again.
    : Form(nullptr, Qt::Window | Qt::FramelessWindowHint), session_(session) {
    setObjectName(QStringLiteral("frmSplash"));
    setFixedSize(twips(7320), twips(4860));
    setFocusPolicy(Qt::StrongFocus);

    searchFrame =
        makeFrame(this, QStringLiteral("Frame1"), QString(), twipsRect(120, 60, 7080, 4050));
    logo = makeImage(searchFrame, QStringLiteral("imgLogo"), twipsRect(840, 240, 5292, 1188));
    logo->setPixmap(QPixmap(QStringLiteral(":/orvik/logo.png")));
    const auto centred = Qt::AlignHCenter | Qt::AlignTop;
    webAddressLabel =
        makeLabel(searchFrame, QStringLiteral("Label3"), QStringLiteral("orvik.example.org"),
                  twipsRect(840, 1440, 5292, 252), Qt::AlignCenter);
    QFont address = plainFont();
    address.setPointSizeF(12);
    webAddressLabel->setFont(address);
    titleLabel = makeLabel(searchFrame, QStringLiteral("Label4"),
                           QStringLiteral("ORVIK APPLICATION PROGRAMME"),
                           twipsRect(840, 1920, 5412, 372), centred);
    titleLabel->setFont(boldFont(13.8));
    promptLabel = makeLabel(searchFrame, QStringLiteral("Label1"),
                            QStringLiteral("Please wait    Searching for ORVIK"),
                            twipsRect(2520, 2520, 1932, 492), centred);
    promptLabel->setFont(boldFont());
    promptLabel->setWordWrap(true);
    statusLabel = makeLabel(searchFrame, QStringLiteral("Label2"), QString(),
                            twipsRect(1800, 3120, 3492, 372), centred);
    statusLabel->setFont(boldFont());
    statusLabel->setWordWrap(true);
    portHintLabel = makeLabel(searchFrame, QStringLiteral("Label6"),
                              QStringLiteral("Press 1 to try on comm1, press 2 for comm2 etc."),
                              twipsRect(120, 3720, 5172, 252));
    issueLabel = makeLabel(searchFrame, QStringLiteral("Label5"),
                           QStringLiteral("Issue 2 16/9/2003"), twipsRect(5520, 3720, 1452, 252));
    disclaimerFrame =
        makeFrame(this, QStringLiteral("Frame2"), QString(), twipsRect(120, 4140, 7080, 612));
    disclaimerLabel = makeLabel(disclaimerFrame, QStringLiteral("Label7"),
                                QStringLiteral("Supplied as is, without warranty of any kind."),
                                twipsRect(840, 180, 5532, 372), centred);
    QPalette grey = disclaimerLabel->palette();
    grey.setColor(QPalette::WindowText, palette().color(QPalette::Disabled, QPalette::WindowText));
    disclaimerLabel->setPalette(grey);

    searchFrame->installEventFilter(this);
    for (QWidget* child : searchFrame->findChildren<QWidget*>())
        child->installEventFilter(this); // a click on a label is a click on the frame
}

void StartupWindow::onLoad() {
    search();
}

void StartupWindow::search() {
    const Running running(this);
    searching_ = true;
    searchForModule(session_.link(), *this);
    searching_ = false;
}

void StartupWindow::closeEvent(QCloseEvent* event) {
    // The main window is still hidden: without this window nothing would be
    // left to show or to close, and the application would run on unseen.
    Form::closeEvent(event);
    session_.quit();
}

void StartupWindow::keyPressEvent(QKeyEvent* event) {
    // Keys that arrive while a search runs (handled inside its reply waits)
    // are ignored: a second search must not start inside the first.
    if (searching_ || event->text().isEmpty())
        return;
    const QChar key = event->text().front();
    if (key >= u'1' && key <= u'4')
        session_.link().setPortNumber(key.digitValue());
    session_.setUpPorts();
    search();
}

bool StartupWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget == searchFrame || searchFrame->isAncestorOf(widget)) {
            // Only the left button's click goes on to the main window.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                onSearchFrameClicked();
            return true;
        }
    }
    return Form::eventFilter(watched, event);
}

void StartupWindow::onSearchFrameClicked() {
    if (searching_)
        return;
    session_.showMainWindow();
    unload();
}

void StartupWindow::showSplash() {
    if (!isVisible()) {
        centreOn(this);
        show();
        activateWindow();
    }
    setFocus();
    repaint();
}

void StartupWindow::setStatus(const QString& text) {
    const QString shown = withPortSearched(text, session_.link());
    if (shown == text) {
        statusLabel->setText(fittedStatus(text));
    } else {
        // The port searched, on the second line, shortened in its middle.
        const QString port = shown.section(QLatin1Char('\n'), 1);
        const QFontMetrics metrics(statusLabel->font());
        statusLabel->setText(text + QLatin1Char('\n') +
                             metrics.elidedText(port, Qt::ElideMiddle, statusLabel->width()));
    }
    statusLabel->setToolTip(shown);
    statusLabel->repaint();
}

QString StartupWindow::fittedStatus(const QString& text) const {
    const QFontMetrics metrics(statusLabel->font());
    const auto fits = [&](const QString& candidate) {
        const QRect room(0, 0, statusLabel->width(), statusLabel->height());
        const QRect needed =
            metrics.boundingRect(room, int(statusLabel->alignment()) | Qt::TextWordWrap, candidate);
        return needed.width() <= room.width() && needed.height() <= room.height();
    };
    if (fits(text))
        return text;
    // "COM1 (/dev/serial/by-id/...): reason": the device path gives way,
    // shortened in its middle, so that the reason always stays readable.
    static const QRegularExpression withDevice(QStringLiteral("^(COM\\d \\()(.*)(\\): .*)$"),
                                               QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = withDevice.match(text);
    if (!match.hasMatch())
        return text;
    const QString device = match.captured(2);
    for (int width = metrics.horizontalAdvance(device); width > 0;
         width -= metrics.averageCharWidth()) {
        const QString shorter = match.captured(1) +
                                metrics.elidedText(device, Qt::ElideMiddle, width) +
                                match.captured(3);
        if (fits(shorter))
            return shorter;
    }
    return match.captured(1) + QStringLiteral("\u2026") + match.captured(3);
}

void StartupWindow::setPrompt(const QString& text) {
    promptLabel->setText(text);
}

void StartupWindow::enableModuleButtons() {
    session_.moduleFound();
}

void StartupWindow::setPortCaption(const QString& text) {
    session_.setPortCaption(text);
}

} // namespace orvik
