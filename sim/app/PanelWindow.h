// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <cstdint>

namespace orvik::sim {

class Emulator;

// The live panel, scaled 2x, titled with the port name and the line speed.
class PanelWindow : public QWidget {
    Q_OBJECT
public:
    explicit PanelWindow(Emulator& emulator, QWidget* parent = nullptr);
    // Puts the window against the screen's left or right edge, half way
    // down, leaving the rest of the screen to the utility's windows.
    void placeAgainstEdge(Qt::Edge edge);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    Emulator& emulator_;
    QTimer timer_;
    QImage image_;
    std::uint64_t shownVersion_ = ~std::uint64_t{0};
    int shownSpeed_ = -1;
};

} // namespace orvik::sim
