// How fast a 320 x 240 picture at 8 bits (76,800 bytes) goes into the
// emulated module's EEPROM: the core download over the real serial port and a
// pseudo-terminal, every byte acknowledged. Once with the emulator answering
// as fast as it can, once with its bytes taking their time on a 115200 baud
// line.
//
//   bench_download [PATH-TO-orvik-sim]
#include "image/Download.h"
#include "support/EventHost.h"
#include "ui/QtSerialPort.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <cstdio>

using namespace orvik;

namespace {

#ifdef ORVIK_SIM_PATH
const char* const DefaultSim = ORVIK_SIM_PATH;
#else
const char* const DefaultSim = "orvik-sim";
#endif

// Starts the emulator; the port to open, or empty when it did not start.
QString startSim(QProcess& sim, const QString& program, const QStringList& args) {
    sim.start(program, args);
    if (!sim.waitForStarted(10000))
        return {};
    while (!sim.canReadLine())
        if (!sim.waitForReadyRead(10000))
            return {};
    const QByteArray line = sim.readLine().trimmed();
    return line.startsWith("ready ") ? QString::fromUtf8(line.mid(6)) : QString();
}

bool run(const QString& program, const QByteArray& picture, bool lineTiming) {
    QStringList args{QStringLiteral("--baud"), QStringLiteral("115200")};
    if (lineTiming)
        args << QStringLiteral("--line-timing");
    QProcess sim;
    const QString path = startSim(sim, program, args);
    if (path.isEmpty()) {
        std::fprintf(stderr, "%s did not start\n", qPrintable(program));
        return false;
    }
    QtSerialPort port;
    test::EventHost host;
    Link link(port, host);
    link.deviceForPort = [&](int) { return path; };
    link.baudRate = QStringLiteral("115200");

    int lastValue = -1;
    int valueChanges = 0;
    const DownloadProgress progress{{}, [&](int value) {
                                        if (value != lastValue) {
                                            lastValue = value;
                                            ++valueChanges;
                                        }
                                    }};
    QElapsedTimer clock;
    clock.start();
    const OperationResult result = downloadImage(link, {picture, picture.size()}, 0, progress);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    sim.terminate();
    sim.waitForFinished(10000);
    if (!result.ok()) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(result.message));
        return false;
    }
    std::printf("%-26s %lld bytes in %.2f s: %.0f bytes/s, %.1f us a byte, %.1f passes a byte, "
                "%d bar changes\n",
                lineTiming ? "115200 baud line timing:" : "as fast as it answers:",
                static_cast<long long>(picture.size()), seconds, double(picture.size()) / seconds,
                seconds * 1e6 / double(picture.size()),
                double(host.passes) / double(picture.size()), valueChanges);
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QString program =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString::fromUtf8(DefaultSim);
    QByteArray picture(320 * 240, '\0');
    QRandomGenerator random(11);
    for (char& b : picture)
        b = char(random.bounded(256));
    for (bool lineTiming : {false, true})
        if (!run(program, picture, lineTiming))
            return 1;
    return 0;
}
