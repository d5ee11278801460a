#include "link/Commands.h"

#include "link/Fields.h"
#include "link/Frame.h"
#include "link/Link.h"

namespace orvik {

std::array<std::uint8_t, 3> Address24Bytes(std::uint32_t a) {
    return {std::uint8_t(a % 256), std::uint8_t((a % 65536) / 256), std::uint8_t(a / 65536)};
}

std::array<std::uint8_t, 4> BlockSizeBytes(std::uint16_t w, std::uint16_t h) {
    return {std::uint8_t(w % 256), std::uint8_t(w / 256), std::uint8_t(h % 256),
            std::uint8_t(h / 256)};
}

QByteArray CharacterSetCodes() {
    QByteArray codes;
    for (int c = 30; c <= 255; ++c)
        codes.append(char(c));
    return codes;
}

std::optional<QString> OpenForOperation(Link& link) {
    const auto address = DeviceAddressField(link.host().deviceAddressText());
    if (!address)
        return address.problem;
    if (!link.OpenLink())
        return QStringLiteral("Cannot open %1.").arg(link.openProblem());
    return std::nullopt;
}

namespace {

// One frame being written: each step returns false once a check has failed,
// after which the frame is left as it is.
class Frame {
public:
    Frame(Link& link, std::uint8_t command, Reset reset) : link_(link) {
        // A frame that cannot carry its address writes nothing at all, not
        // even its leading reset.
        if (!DeviceAddress(link_.host().deviceAddressText())) {
            result_.status = FrameResult::NoDeviceAddress;
            return;
        }
        if (reset == Reset::Leading)
            SendFrameEnd(link_);
        if (!BeginFrame(link_)) {
            result_.status = FrameResult::NoDeviceAddress;
            return;
        }
        SendByte(link_, command);
    }

    bool ok() const { return result_.ok(); }
    void send(std::uint8_t b) { SendByte(link_, b); }
    template <std::size_t N> void send(const std::array<std::uint8_t, N>& bytes) {
        for (std::uint8_t b : bytes)
            send(b);
    }
    bool expect(std::uint8_t awaited, std::uint8_t alsoAccepted = 0) {
        const std::uint8_t reply = link_.WaitReply();
        if (reply == awaited || (alsoAccepted != 0 && reply == alsoAccepted))
            return true;
        result_ = {FrameResult::WrongReply, awaited, reply};
        return false;
    }
    std::uint8_t reply() { return link_.WaitReply(); }
    FrameResult end(std::uint8_t alsoAccepted = 0) {
        if (ok()) {
            SendFrameEnd(link_);
            expect(ACK, alsoAccepted);
        }
        return result_;
    }
    FrameResult result() const { return result_; }

private:
    Link& link_;
    FrameResult result_;
};

FrameResult SendWithParameters(Link& link, std::uint8_t command, Reset reset,
                               std::span<const std::uint8_t> parameters,
                               std::uint8_t alsoAccepted = 0) {
    Frame frame(link, command, reset);
    if (!frame.ok())
        return frame.result();
    for (std::uint8_t b : parameters)
        frame.send(b);
    return frame.end(alsoAccepted);
}

// The frames whose command byte (or parameters) are answered DC4 before the
// ETX ETX.
FrameResult SendWithDc4(Link& link, std::uint8_t command, Reset reset,
                        std::span<const std::uint8_t> parameters) {
    Frame frame(link, command, reset);
    if (!frame.ok())
        return frame.result();
    for (std::uint8_t b : parameters)
        frame.send(b);
    if (!frame.expect(DC4))
        return frame.result();
    return frame.end();
}

// Frames in which every byte after the command is answered DC4.
FrameResult SendEachConfirmed(Link& link, std::uint8_t command, Reset reset,
                              std::span<const std::uint8_t> leading,
                              std::span<const std::uint8_t> bytes,
                              const std::function<void(int)>& confirmed) {
    Frame frame(link, command, reset);
    if (!frame.ok())
        return frame.result();
    for (std::uint8_t b : leading)
        frame.send(b);
    int count = 0;
    for (std::uint8_t b : bytes) {
        frame.send(b);
        if (!frame.expect(DC4))
            return frame.result();
        if (confirmed)
            confirmed(count);
        ++count;
    }
    return frame.end();
}

} // namespace

FrameResult SetDisplayAddress(Link& link, std::uint32_t address, bool acceptNak) {
    return SendWithParameters(link, CmdSetDisplayAddress, Reset::Leading, Address24Bytes(address),
                              acceptNak ? NAK : 0);
}

FrameResult SetEepromAddress(Link& link, std::uint32_t address, Reset reset) {
    return SendWithParameters(link, CmdSetEepromAddress, reset, Address24Bytes(address));
}

FrameResult WriteData(Link& link, std::span<const std::uint8_t> data,
                      const std::function<void(int)>& confirmed) {
    return SendEachConfirmed(link, CmdWriteData, Reset::None, {}, data, confirmed);
}

FrameResult ShowBlock(Link& link, bool compressed, std::uint16_t widthLess1,
                      std::uint16_t heightLess1) {
    return SendWithDc4(link, compressed ? CmdShowCompressedBlock : CmdShowBlock, Reset::None,
                       BlockSizeBytes(widthLess1, heightLess1));
}

FrameResult ReadRegisters(Link& link, std::uint8_t first, int count,
                          const std::function<void(int, std::uint8_t)>& value) {
    Frame frame(link, CmdReadRegisters, Reset::Leading);
    if (!frame.ok())
        return frame.result();
    for (int index = first; index < first + count; ++index) {
        frame.send(std::uint8_t(index));
        const std::uint8_t v = frame.reply();
        if (value)
            value(index, v);
    }
    return frame.end();
}

FrameResult WriteRegisters(Link& link, std::uint8_t start, std::span<const std::uint8_t> values) {
    const std::array<std::uint8_t, 1> index{start};
    return SendEachConfirmed(link, CmdWriteRegisters, Reset::Leading, index, values, {});
}

FrameResult Initialise(Link& link) {
    return SendWithDc4(link, CmdInitialise, Reset::Leading, {});
}

FrameResult WriteText(Link& link, std::span<const std::uint8_t> codes) {
    return SendEachConfirmed(link, CmdWriteText, Reset::Leading, {}, codes, {});
}

FrameResult SetTextPosition(Link& link, std::uint8_t x, std::uint8_t y) {
    const std::array<std::uint8_t, 2> p{x, y};
    return SendWithParameters(link, CmdSetTextPosition, Reset::None, p);
}

FrameResult SetTextAttribute(Link& link, std::uint8_t size, std::uint8_t foreground,
                             std::uint8_t background) {
    const std::array<std::uint8_t, 3> p{size, foreground, background};
    return SendWithParameters(link, CmdSetTextAttribute, Reset::None, p);
}

FrameResult ClearDisplay(Link& link) {
    return SendWithDc4(link, CmdClearDisplay, Reset::None, {});
}

} // namespace orvik
