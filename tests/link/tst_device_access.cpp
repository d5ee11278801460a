// SPDX-License-Identifier: GPL-3.0-or-later
// The advice given when opening a serial device is not permitted: it must
// fit the device's owner, group and mode, and where this user stands.
#include "serial/DeviceAccess.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvik;

// Checks the advice in two halves. The rows fill a DeviceAccess by hand and compare the sentence
// that permissionDeniedReason makes of it, which needs no real device or group. The last test goes
// the other way and has deviceAccess fill the structure from a temporary file with a known mode.
class TestDeviceAccess : public QObject {
    Q_OBJECT
private slots:
    void adviceFitsTheDevice_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("inProcess");
        QTest::addColumn<QString>("reason");
        const QString udev = QStringLiteral(
            "permission denied: the device (owner root, group %1, mode %2) is not open to you; "
            "its permissions must change, e.g. by a udev rule");
        // Joining helps only if the group has both read and write, the 060 bits of 0660, and the
        // user is not yet in it.
        QTest::newRow("group may read and write: join it")
            << "dialout" << 0660 << false << false << "permission denied, join the dialout group";
        QTest::newRow("another group may read and write: join that one")
            << "uucp" << 0660 << false << false << "permission denied, join the uucp group";
        // The user is listed in the group but the running process does not have it, as groups are
        // taken on at login.
        QTest::newRow("joined after this login began")
            << "dialout" << 0660 << true << false
            << "permission denied; you are in the dialout group, log in again for it to take "
               "effect";
        QTest::newRow("owner only: joining cannot help")
            << "root" << 0600 << false << false << udev.arg("root", "0600");
        QTest::newRow("group may only read")
            << "dialout" << 0640 << false << false << udev.arg("dialout", "0640");
        // 0620 gives the group no read access, so being listed in it changes nothing and the
        // advice is still the udev rule.
        QTest::newRow("group may only write")
            << "dialout" << 0620 << true << false << udev.arg("dialout", "0620");
        // The process already has a group that may read and write, so neither joining nor a new
        // login can be the answer.
        QTest::newRow("in the group and still refused (an access list)")
            << "dialout" << 0660 << true << true << udev.arg("dialout", "0660");
    }
    void adviceFitsTheDevice() {
        QFETCH(QString, group);
        QFETCH(int, mode);
        QFETCH(bool, listed);
        QFETCH(bool, inProcess);
        QFETCH(QString, reason);
        DeviceAccess access;
        access.owner = QStringLiteral("root");
        access.group = group;
        access.mode = mode_t(mode);
        access.userListed = listed;
        access.processInIt = inProcess;
        QCOMPARE(permissionDeniedReason(access), reason);
    }

    // What is read from the system for a file: its mode, and that this
    // process runs with the file's group (its own primary group).
    void accessIsReadFromTheFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("device"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Sets the mode outright, because the one given at creation depends on the umask.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0620), 0);
        const DeviceAccess access = deviceAccess(QFile::encodeName(path));
        // The file type bits that stat delivers along with the mode must be gone, or this would
        // not equal 0620.
        QCOMPARE(access.mode, mode_t(0620));
        QVERIFY(!access.owner.isEmpty());
        QVERIFY(!access.group.isEmpty());
        QVERIFY(access.processInIt);
        QVERIFY(access.userListed);
    }
};

QTEST_APPLESS_MAIN(TestDeviceAccess)
#include "tst_device_access.moc"
