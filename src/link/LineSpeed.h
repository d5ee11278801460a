// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <array>
#include <optional>

namespace orvik {

// The line speed of the serial link: one of the module's five, or none yet
// (before the start-up search has set one).
class LineSpeed {
public:
    enum Rate : qint32 {
        None = 0,
        Baud9600 = 9600,
        Baud19200 = 19200,
        Baud38400 = 38400,
        Baud57600 = 57600,
        Baud115200 = 115200,
    };

    // The speeds in the order the start-up search tries them. The first is
    // the one a module starts at.
    static constexpr std::array<Rate, 5> SearchOrder{Baud19200, Baud115200, Baud9600, Baud38400,
                                                     Baud57600};
    static constexpr Rate ModuleDefault = SearchOrder.front();

    constexpr LineSpeed(Rate rate = None) : rate_(rate) {}

    // "19200" and the other four in decimal; nothing for any other text.
    static std::optional<LineSpeed> fromText(QStringView text);
    // The five as the text names them, in the search's order: "19200, 115200,
    // 9600, 38400, 57600".
    static QString listed();
    // The speed a code of the module's line speed register names: 0 = 9600,
    // 1 = 19200, 2 = 38400, 3 = 57600, 4 = 115200; nothing for any other.
    static std::optional<LineSpeed> fromRegisterCode(int code);
    // This speed's code in that register; -1 for none.
    int registerCode() const;

    bool isNone() const { return rate_ == None; }
    // In bits a second; 0 for none.
    qint32 baud() const { return rate_; }
    // "19200"; empty for none.
    QString text() const;
    // This speed, or the module's own when there is none: what a download
    // estimate assumes before the module was found.
    LineSpeed orModuleDefault() const { return isNone() ? LineSpeed(ModuleDefault) : *this; }
    // The speed a download estimate assumes: this one, the link's, when the
    // module answered at it; else the module's own. A search that found
    // nothing leaves the link at the last speed it tried, which says nothing
    // of the module.
    LineSpeed ifFound(bool moduleFound) const {
        return moduleFound ? orModuleDefault() : LineSpeed(ModuleDefault);
    }

    friend bool operator==(const LineSpeed&, const LineSpeed&) = default;

private:
    Rate rate_;
};

} // namespace orvik
