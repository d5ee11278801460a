// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

namespace orvik::test {

// Points COM1 (and COM3) at the given devices for as long as it lives, as
// ORVIK_COMn does for a user.
class ComPorts {
public:
    explicit ComPorts(const QString& com1, const QString& com3 = QString()) {
        qputenv("ORVIK_COM1", com1.toLocal8Bit());
        qputenv("ORVIK_COM3", com3.toLocal8Bit());
    }
    ~ComPorts() {
        qunsetenv("ORVIK_COM1");
        qunsetenv("ORVIK_COM3");
    }
    ComPorts(const ComPorts&) = delete;
    ComPorts& operator=(const ComPorts&) = delete;
};

} // namespace orvik::test
