// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/Commands.h"

#include "link/Fields.h"
#include "link/Frame.h"
#include "link/Link.h"

namespace orvik {

// Builds the byte frames that command the module and checks what it answers. openForOperation
// opens the port beforehand; a command function then encodes its parameters and passes them to one
// of three shared senders, while readRegisters drives a Frame itself because it collects values.
// Frame's constructor writes the opening and the command byte, its send, expect and reply handle
// the body, and end closes with ETX ETX and awaits ACK. The first failed check is kept in the
// frame's FrameResult, and the senders return it at once instead of writing on.
std::array<std::uint8_t, 3> address24Bytes(std::uint32_t a) {
    // 0x012345 goes out as 69, 35, 1 (0x45, 0x23, 0x01). Bits above the 24th are dropped by the
    // last cast.
    return {std::uint8_t(a % 256), std::uint8_t((a % 65536) / 256), std::uint8_t(a / 65536)};
}

std::array<std::uint8_t, 4> blockSizeBytes(std::uint16_t w, std::uint16_t h) {
    // A block 320 wide is passed as 319 and gives 63, 1, since 319 = 1 * 256 + 63.
    return {std::uint8_t(w % 256), std::uint8_t(w / 256), std::uint8_t(h % 256),
            std::uint8_t(h / 256)};
}

QByteArray characterSetCodes() {
    QByteArray codes;
    // The counter is an int because an 8-bit one could never pass 255, and the loop would not end.
    for (int c = 30; c <= 255; ++c)
        codes.append(char(c));
    return codes;
}

// An empty optional means success; a value is the message of what went wrong.
std::optional<QString> openForOperation(Link& link) {
    const auto address = deviceAddressField(link.host().deviceAddressText());
    if (!address)
        return address.problem;
    if (!link.openLink())
        return QStringLiteral("Cannot open %1.").arg(link.openProblem());
    return std::nullopt;
}

namespace {

// One frame being written: each step returns false once a check has failed,
// after which the frame is left as it is.
class Frame {
public:
    // A constructor cannot return a failure, so callers must test ok() before the first send,
    // which does no check of its own. The command code is stored first so that a failed result
    // names its command too.
    Frame(Link& link, std::uint8_t command, Reset reset) : link_(link) {
        result_.command = command;
        if (link_.abandoned()) {
            result_.status = FrameResult::Abandoned;
            return;
        }
        // A frame that cannot carry its address writes nothing at all, not
        // even its leading reset.
        if (!deviceAddress(link_.host().deviceAddressText())) {
            result_.status = FrameResult::NoDeviceAddress;
            return;
        }
        if (reset == Reset::Leading)
            sendFrameEnd(link_);
        if (!beginFrame(link_)) {
            result_.status = FrameResult::NoDeviceAddress;
            return;
        }
        sendByte(link_, command);
    }

    bool ok() const { return result_.ok(); }
    void send(std::uint8_t b) { sendByte(link_, b); }
    template <std::size_t N> void send(const std::array<std::uint8_t, N>& bytes) {
        for (std::uint8_t b : bytes)
            send(b);
    }
    // An alsoAccepted of 0 means there is no second acceptable reply, so a 0 byte from the module
    // does not match it.
    bool expect(std::uint8_t awaited, std::uint8_t alsoAccepted = 0) {
        const std::optional<std::uint8_t> came = link_.waitForReply();
        const std::uint8_t reply = came.value_or(0);
        // Tested before the reply is judged: once the operation is abandoned, even the awaited
        // byte fails the frame.
        if (link_.abandoned()) {
            fail(FrameResult::Abandoned, awaited, came);
            return false;
        }
        // Testing `came` keeps a missing reply, which reads as 0 here, from passing for a real
        // byte.
        if (came && (reply == awaited || (alsoAccepted != 0 && reply == alsoAccepted)))
            return true;
        fail(FrameResult::WrongReply, awaited, came);
        return false;
    }
    // A value reply, taken as it comes; with MissingValue::Fails one that
    // does not come in time fails the frame.
    std::uint8_t reply(MissingValue missing) {
        const std::optional<std::uint8_t> v = link_.waitForReply();
        if (link_.abandoned())
            result_.status = FrameResult::Abandoned;
        else if (!v && missing == MissingValue::Fails)
            fail(FrameResult::WrongReply, 0, std::nullopt);
        // A 0 may be a real value or a missing one, so the caller looks at ok() before using it.
        return v.value_or(0);
    }
    // On a frame that has already failed this writes nothing and returns the earlier failure. The
    // result of expect can be ignored because it records a failure in result_ itself.
    FrameResult end(std::uint8_t alsoAccepted = 0) {
        if (ok()) {
            sendFrameEnd(link_);
            expect(ACK, alsoAccepted);
        }
        return result_;
    }
    FrameResult result() const { return result_; }

private:
    void fail(FrameResult::Status status, std::uint8_t awaited, std::optional<std::uint8_t> came) {
        result_.status = status;
        result_.awaited = awaited;
        result_.reply = came.value_or(0);
        result_.replyCame = came.has_value();
    }

    Link& link_;
    FrameResult result_;
};

// Parameters go out without waiting in between; the one reply checked is that to the closing ETX
// ETX, where alsoAccepted applies.
FrameResult sendWithParameters(Link& link, std::uint8_t command, Reset reset,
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
FrameResult sendWithDc4(Link& link, std::uint8_t command, Reset reset,
                        std::span<const std::uint8_t> parameters) {
    Frame frame(link, command, reset);
    if (!frame.ok())
        return frame.result();
    for (std::uint8_t b : parameters)
        frame.send(b);
    // One DC4 covers all the parameters together. With none, as in initialise and clearDisplay, it
    // answers the command byte itself.
    if (!frame.expect(DC4))
        return frame.result();
    return frame.end();
}

// Frames in which every byte after the command is answered DC4.
FrameResult sendEachConfirmed(Link& link, std::uint8_t command, Reset reset,
                              std::span<const std::uint8_t> leading,
                              std::span<const std::uint8_t> bytes,
                              const std::function<void(int)>& confirmed) {
    Frame frame(link, command, reset);
    if (!frame.ok())
        return frame.result();
    // The leading bytes are sent without waiting for DC4; writeRegisters passes its start index
    // this way.
    for (std::uint8_t b : leading)
        frame.send(b);
    int count = 0;
    for (std::uint8_t b : bytes) {
        frame.send(b);
        if (!frame.expect(DC4))
            return frame.result();
        // Three confirmed bytes report 0, 1, 2; a byte whose check fails is not reported. The test
        // is needed because calling an empty std::function throws.
        if (confirmed)
            confirmed(count);
        ++count;
    }
    return frame.end();
}

} // namespace

// When acceptNak is set, a closing NAK gives Ok just as ACK does, and the result does not tell
// which came.
FrameResult setDisplayAddress(Link& link, std::uint32_t address, bool acceptNak) {
    return sendWithParameters(link, CmdSetDisplayAddress, Reset::Leading, address24Bytes(address),
                              acceptNak ? NAK : 0);
}

FrameResult setEepromAddress(Link& link, std::uint32_t address, Reset reset) {
    return sendWithParameters(link, CmdSetEepromAddress, reset, address24Bytes(address));
}

FrameResult writeData(Link& link, std::span<const std::uint8_t> data,
                      const std::function<void(int)>& confirmed) {
    return sendEachConfirmed(link, CmdWriteData, Reset::None, {}, data, confirmed);
}

FrameResult showBlock(Link& link, bool compressed, std::uint16_t widthLess1,
                      std::uint16_t heightLess1) {
    return sendWithDc4(link, compressed ? CmdShowCompressedBlock : CmdShowBlock, Reset::None,
                       blockSizeBytes(widthLess1, heightLess1));
}

FrameResult readRegisters(Link& link, std::uint8_t first, int count,
                          const std::function<void(int, std::uint8_t)>& value,
                          MissingValue missing) {
    Frame frame(link, CmdReadRegisters, Reset::Leading);
    if (!frame.ok())
        return frame.result();
    // An int index lets first 0 with count 256 end after register 255. The sum first + count must
    // not exceed 256, or the cast below would wrap 256 to 0.
    for (int index = first; index < first + count; ++index) {
        frame.send(std::uint8_t(index));
        const std::uint8_t v = frame.reply(missing);
        // Checked before the callback, so a failed read hands over no value; those of earlier
        // registers have already been delivered.
        if (!frame.ok())
            return frame.result();
        if (value)
            value(index, v);
    }
    return frame.end();
}

FrameResult writeRegisters(Link& link, std::uint8_t start, std::span<const std::uint8_t> values) {
    // The span passed on only refers to this array, which lives until the frame is finished.
    const std::array<std::uint8_t, 1> index{start};
    return sendEachConfirmed(link, CmdWriteRegisters, Reset::Leading, index, values, {});
}

FrameResult initialise(Link& link) {
    return sendWithDc4(link, CmdInitialise, Reset::Leading, {});
}

FrameResult writeText(Link& link, std::span<const std::uint8_t> codes) {
    return sendEachConfirmed(link, CmdWriteText, Reset::Leading, {}, codes, {});
}

FrameResult setTextPosition(Link& link, std::uint8_t x, std::uint8_t y) {
    const std::array<std::uint8_t, 2> p{x, y};
    return sendWithParameters(link, CmdSetTextPosition, Reset::None, p);
}

FrameResult setTextAttribute(Link& link, std::uint8_t size, std::uint8_t foreground,
                             std::uint8_t background) {
    const std::array<std::uint8_t, 3> p{size, foreground, background};
    return sendWithParameters(link, CmdSetTextAttribute, Reset::None, p);
}

FrameResult clearDisplay(Link& link) {
    return sendWithDc4(link, CmdClearDisplay, Reset::None, {});
}

} // namespace orvik
