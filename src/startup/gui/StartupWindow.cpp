#include "startup/gui/StartupWindow.h"

#include "main/MainWindow.h"
#include "main/Session.h"
#include "ui/gui/Controls.h"

#include <QKeyEvent>
#include <QPalette>

namespace orvik {

using namespace ui;

StartupWindow::StartupWindow(Session& session)
    : Form(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint), session_(session) {
    setObjectName(QStringLiteral("frmSplash"));
    setFixedSize(Tw(7320), Tw(4860));
    setFocusPolicy(Qt::StrongFocus);

    Frame1 = MakeFrame(this, QStringLiteral("Frame1"), QString(), TwRect(120, 60, 7080, 4050));
    imgLogo = MakeImage(Frame1, QStringLiteral("imgLogo"), TwRect(840, 240, 5292, 1188));
    imgLogo->setPixmap(QPixmap(QStringLiteral(":/orvik/logo.png")));
    const auto centred = Qt::AlignHCenter | Qt::AlignTop;
    Label3 = MakeLabel(Frame1, QStringLiteral("Label3"), QStringLiteral("orvik.example.org"),
                       TwRect(840, 1440, 5292, 252), Qt::AlignCenter);
    QFont address = PlainFont();
    address.setPointSizeF(12);
    Label3->setFont(address);
    Label4 =
        MakeLabel(Frame1, QStringLiteral("Label4"), QStringLiteral("ORVIK APPLICATION PROGRAMME"),
                  TwRect(840, 1920, 5412, 372), centred);
    Label4->setFont(BoldFont(13.8));
    Label1 = MakeLabel(Frame1, QStringLiteral("Label1"),
                       QStringLiteral("Please wait    Searching for ORVIK"),
                       TwRect(2520, 2520, 1932, 492), centred);
    Label1->setFont(BoldFont());
    Label1->setWordWrap(true);
    Label2 = MakeLabel(Frame1, QStringLiteral("Label2"), QString(), TwRect(1800, 3120, 3492, 372),
                       centred);
    Label2->setFont(BoldFont());
    Label2->setWordWrap(true);
    Label6 = MakeLabel(Frame1, QStringLiteral("Label6"),
                       QStringLiteral("Press 1 to try on comm1, press 2 for comm2 etc."),
                       TwRect(120, 3720, 5172, 252));
    Label5 = MakeLabel(Frame1, QStringLiteral("Label5"), QStringLiteral("Issue 2 16/9/2003"),
                       TwRect(5520, 3720, 1452, 252));
    Frame2 = MakeFrame(this, QStringLiteral("Frame2"), QString(), TwRect(120, 4140, 7080, 612));
    Label7 = MakeLabel(Frame2, QStringLiteral("Label7"),
                       QStringLiteral("Supplied as is, without warranty of any kind."),
                       TwRect(840, 180, 5532, 372), centred);
    QPalette grey = Label7->palette();
    grey.setColor(QPalette::WindowText, palette().color(QPalette::Disabled, QPalette::WindowText));
    Label7->setPalette(grey);

    Frame1->installEventFilter(this);
    for (QWidget* child : Frame1->findChildren<QWidget*>())
        child->installEventFilter(this); // a click on a label is a click on the frame
}

void StartupWindow::Form_Load() {
    search();
}

void StartupWindow::search() {
    searching_ = true;
    SearchForModule(session_.link(), *this);
    searching_ = false;
}

void StartupWindow::keyPressEvent(QKeyEvent* event) {
    // Keys that arrive while a search runs (handled inside its reply waits)
    // are ignored: a second search must not start inside the first.
    if (searching_ || event->text().isEmpty())
        return;
    const QChar key = event->text().front();
    if (key >= u'1' && key <= u'4')
        session_.link().PortNumber = std::uint8_t(key.digitValue());
    session_.form1->doports();
    search();
}

bool StartupWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget == Frame1 || Frame1->isAncestorOf(widget)) {
            Frame1_Click();
            return true;
        }
    }
    return Form::eventFilter(watched, event);
}

void StartupWindow::Frame1_Click() {
    if (searching_)
        return;
    session_.form1.show();
    session_.splash.unload();
}

void StartupWindow::showSplash() {
    if (!isVisible()) {
        CentreOn(this);
        show();
        activateWindow();
    }
    setFocus();
    repaint();
}

void StartupWindow::setStatus(const QString& text) {
    Label2->setText(text);
    Label2->repaint();
}

void StartupWindow::setPrompt(const QString& text) {
    Label1->setText(text);
}

void StartupWindow::enableModuleButtons() {
    session_.form1->Command4->setEnabled(true);
    session_.form1->Command5->setEnabled(true);
}

void StartupWindow::setPortCaption(const QString& text) {
    session_.form1->Frame3->setTitle(text);
}

} // namespace orvik
