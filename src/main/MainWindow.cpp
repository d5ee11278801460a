#include "main/MainWindow.h"

#include "image/RunLength.h"
#include "image/gui/ImageChooser.h"
#include "link/PortNames.h"
#include "main/Session.h"
#include "ui/gui/Controls.h"

namespace orvik {

using namespace ui;

MainWindow::MainWindow(Session& session)
    : Form(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      session_(session) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(AppTitle);
    setFixedSize(Tw(5004), Tw(4644));

    Frame1 = MakeFrame(this, QStringLiteral("Frame1"), QStringLiteral("BMP filename"),
                       TwRect(60, 60, 3432, 1992));
    Command1 = MakeButton(Frame1, QStringLiteral("Command1"), QStringLiteral("File..."),
                          TwRect(180, 240, 795, 315));
    Text1 = MakeTextBox(Frame1, QStringLiteral("Text1"), QString(), TwRect(1080, 240, 2172, 315));
    Text1->setEnabled(false);
    const auto centred = Qt::AlignHCenter | Qt::AlignTop;
    Label1 = MakeLabel(Frame1, QStringLiteral("Label1"), QStringLiteral("Image Attributes"),
                       TwRect(120, 600, 3192, 192), centred);
    Label2 = MakeLabel(Frame1, QStringLiteral("Label2"), QStringLiteral("None"),
                       TwRect(120, 840, 3192, 192), centred);
    Line1 = MakeHorizontalLine(Frame1, QStringLiteral("Line1"), 100, 1080, 3320);
    Label6 = MakeLabel(Frame1, QStringLiteral("Label6"), QStringLiteral("Compressed to:"),
                       TwRect(1440, 1200, 1812, 252));
    Label5 = MakeLabel(Frame1, QStringLiteral("Label5"), QStringLiteral("0 Bytes"),
                       TwRect(1440, 1440, 1932, 252));
    Check1 = MakeCheckBox(Frame1, QStringLiteral("Check1"), QStringLiteral("Use compressed data."),
                          TwRect(1440, 1680, 1932, 192));
    // Over Frame1, but a control of the window itself.
    Command6 = MakeButton(this, QStringLiteral("Command6"), QStringLiteral("Compress Data"),
                          TwRect(240, 1320, 1092, 492));

    Frame2 = MakeFrame(this, QStringLiteral("Frame2"), QStringLiteral("Image"),
                       TwRect(3600, 60, 1335, 1275));
    Image1 = MakeImage(Frame2, QStringLiteral("Image1"), TwRect(120, 300, 1095, 795));

    Frame7 = MakeFrame(this, QStringLiteral("Frame7"), QStringLiteral("Address"),
                       TwRect(3600, 1440, 1332, 612));
    Text6 = MakeTextBox(Frame7, QStringLiteral("Text6"), QStringLiteral("0"),
                        TwRect(240, 240, 372, 288));
    VScroll1 = Place(new QScrollBar(Qt::Vertical, Frame7), QStringLiteral("VScroll1"),
                     TwRect(840, 240, 252, 300));
    // The largest value at the top end: the upper arrow raises the address.
    VScroll1->setRange(-255, 0);
    VScroll1->setSingleStep(1);
    VScroll1->setPageStep(1);
    VScroll1->setValue(0);

    Frame3 = MakeFrame(this, QStringLiteral("Frame3"), QStringLiteral("Port"),
                       TwRect(60, 2160, 4872, 672));
    const QString names[] = {QStringLiteral("Option1"), QStringLiteral("Option2"),
                             QStringLiteral("Option3"), QStringLiteral("Option4")};
    const int lefts[] = {240, 1440, 2640, 3720};
    QRadioButton** members[] = {&Option1, &Option2, &Option3, &Option4};
    for (int i = 0; i < 4; ++i) {
        *members[i] = MakeOption(Frame3, names[i], QStringLiteral("COM%1").arg(i + 1),
                                 TwRect(lefts[i], 300, 855, 195));
        OnClick(*members[i], [this, i] { Option_Click(i + 1); });
    }

    const QRect buttonRow = TwRect(1920, 2880, 3012, 252);
    Command2 = MakeButton(this, QStringLiteral("Command2"), QStringLiteral("Send image to EEprom"),
                          buttonRow);
    Command3 =
        MakeButton(this, QStringLiteral("Command3"), QStringLiteral("Transfer image to display"),
                   TwRect(1920, 3120, 3012, 252));
    Command4 = MakeButton(this, QStringLiteral("Command4"), QStringLiteral("Modify Registers"),
                          TwRect(1920, 3360, 3012, 252));
    Command5 = MakeButton(this, QStringLiteral("Command5"), QStringLiteral("Character set"),
                          TwRect(1920, 3600, 3012, 252));
    for (QPushButton* b : {Command2, Command3, Command4, Command5})
        b->setEnabled(false);

    Frame4 = MakeFrame(this, QStringLiteral("Frame4"), QStringLiteral("EEprom Add"),
                       TwRect(60, 3120, 1395, 615));
    Text2 = MakeTextBox(Frame4, QStringLiteral("Text2"), QStringLiteral("0"),
                        TwRect(180, 240, 1035, 285));
    Frame5 = MakeFrame(this, QStringLiteral("Frame5"), QStringLiteral("Display Add"),
                       TwRect(60, 3900, 1395, 615));
    Text3 = MakeTextBox(Frame5, QStringLiteral("Text3"), QStringLiteral("0"),
                        TwRect(180, 240, 1035, 285));
    Frame6 = MakeFrame(this, QStringLiteral("Frame6"), QStringLiteral("Block Size"),
                       TwRect(1920, 3900, 1875, 615));
    Label3 = MakeLabel(Frame6, QStringLiteral("Label3"), QStringLiteral("X:"),
                       TwRect(180, 300, 255, 195));
    Label3->setFont(BoldFont());
    Text4 = MakeTextBox(Frame6, QStringLiteral("Text4"), QString(), TwRect(480, 240, 435, 285));
    Label4 = MakeLabel(Frame6, QStringLiteral("Label4"), QStringLiteral("Y:"),
                       TwRect(1020, 300, 255, 195));
    Label4->setFont(BoldFont());
    Text5 = MakeTextBox(Frame6, QStringLiteral("Text5"), QString(), TwRect(1260, 240, 435, 285));

    OnChange(VScroll1, [this] { VScroll1_Change(); });
    OnClick(Check1, [this] { CompressImage(); });
    connect(Command6, &QPushButton::clicked, this, [this] { CompressImage(); });
    connect(Command1, &QPushButton::clicked, this, [this] { session_.form2.show(); });
}

void MainWindow::Form_Load() {
    doports();
}

void MainWindow::Form_Unload() {
    // Only windows that are loaded are unloaded: closing never loads one.
    session_.unloadOtherWindows();
    session_.link().CloseLinkIfOpen();
    session_.quit();
}

void MainWindow::showEvent(QShowEvent* event) {
    if (!placed_) {
        CentreOn(this);
        placed_ = true;
    }
    Form::showEvent(event);
}

void MainWindow::doports() {
    for (QRadioButton* option : options())
        option->setEnabled(false);
    const QString problem = SerialPortListProblem(session_.serialPortListDir);
    if (!problem.isEmpty()) {
        session_.endApplication(problem);
        return;
    }
    Link& link = session_.link();
    for (int n = 1; n <= 4; ++n) {
        const QString device = link.deviceForPort(n);
        options()[n - 1]->setToolTip(device.isEmpty() ? QStringLiteral("no device") : device);
    }
    const int n = link.PortNumber;
    if (n >= 1 && n <= 4) {
        QRadioButton* option = options()[n - 1];
        option->setChecked(true);
        option->setEnabled(true);
        link.CommPort = n;
    }
}

void MainWindow::Option_Click(int n) {
    // An open port keeps its device; the number applies at the next opening.
    session_.link().CommPort = n;
    session_.link().PortNumber = std::uint8_t(n);
}

int MainWindow::addressValue() const {
    return -VScroll1->value();
}

void MainWindow::VScroll1_Change() {
    Text6->setText(QStringLiteral(" %1").arg(addressValue()));
}

void MainWindow::showBitmapAttributes(const BitmapInfo& bitmap) {
    Label2->setText(BitmapAttributes(bitmap));
    Text4->setText(QString::number(bitmap.RowBytes));
    Text5->setText(QString::number(bitmap.Height));
    Command2->setEnabled(true);
    Command3->setEnabled(true);
}

void MainWindow::CompressImage() {
    const auto compressed = orvik::CompressImage(session_.Bitmap);
    if (!compressed)
        return;
    session_.CompBuf = compressed->CompBuf;
    session_.CompLen = compressed->CompLen;
    Label5->setText(compressed->Label);
}

} // namespace orvik
