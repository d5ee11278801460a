// SPDX-License-Identifier: GPL-3.0-or-later
// What a host's UART set to one line speed receives of bytes the module
// sends at another: framing errors' garbage bytes, or nothing.
#include "core/Uart.h"

#include <QByteArray>
#include <QTest>

using namespace orvik::sim;

class UartTest : public QObject {
    Q_OBJECT
private slots:
    void heardAtSpeed_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("sentBaud");
        QTest::addColumn<int>("receiverBaud");
        QTest::addColumn<QByteArray>("heard");
        const QByteArray ack = QByteArray::fromHex("06");
        const QByteArray nak = QByteArray::fromHex("15");
        QTest::newRow("same speed") << QByteArray::fromHex("0615031400ff") << 19200 << 19200
                                    << QByteArray::fromHex("0615031400ff");
        // Each of the module's bits lasts six of the host's: the host reads
        // the start bit and the first data bit as a byte of zeros without a
        // stop bit, and again where the line falls once more.
        QTest::newRow("ACK at 19200, host at 115200")
            << ack << 19200 << 115200 << QByteArray::fromHex("0000");
        QTest::newRow("NAK at 19200, host at 115200")
            << nak << 19200 << 115200 << QByteArray::fromHex("e0e0e000");
        QTest::newRow("ACK at 19200, host at 38400")
            << ack << 19200 << 38400 << QByteArray::fromHex("78");
        // The host's bits last two of the module's: it samples every other one.
        QTest::newRow("ACK at 19200, host at 9600")
            << ack << 19200 << 9600 << QByteArray::fromHex("f9");
        QTest::newRow("ACK at 115200, host at 9600")
            << ack << 115200 << 9600 << QByteArray::fromHex("ff");
        // A start bit over before the middle of the host's first bit (a
        // one-bit low pulse seen at a twelfth of its speed) gives nothing.
        QTest::newRow("0xFF at 115200, host at 9600")
            << QByteArray::fromHex("ff") << 115200 << 9600 << QByteArray();
        QTest::newRow("nothing sent") << QByteArray() << 19200 << 115200 << QByteArray();
    }
    void heardAtSpeed() {
        QFETCH(QByteArray, sent);
        QFETCH(int, sentBaud);
        QFETCH(int, receiverBaud);
        QFETCH(QByteArray, heard);
        std::vector<std::uint8_t> bytes(sent.begin(), sent.end());
        const std::vector<std::uint8_t> got =
            orvik::sim::heardAtSpeed(bytes, sentBaud, receiverBaud);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(got.data()), qsizetype(got.size())),
                 heard);
    }
};

QTEST_APPLESS_MAIN(UartTest)
#include "tst_uart.moc"
