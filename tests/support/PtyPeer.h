// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace orvik::test {

// The far end of a pseudo-terminal, served by a thread of its own: the
// utility opens slavePath() like a serial device, and `respond` answers each
// byte it writes.
class PtyPeer {
public:
    explicit PtyPeer(std::function<QByteArray(std::uint8_t)> respond);
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    QString slavePath() const { return slavePath_; }
    QByteArray received() const;
    // Sends bytes unasked.
    void send(const QByteArray& bytes);
    // Closes the master side, as when a USB adapter is pulled.
    void hangUp();

private:
    void serve();

    std::function<QByteArray(std::uint8_t)> respond_;
    int master_ = -1;
    int stop_[2] = {-1, -1};
    QString slavePath_;
    mutable std::mutex mutex_;
    QByteArray received_;
    std::thread thread_;
};

} // namespace orvik::test
