#include "link/Operation.h"

#include "link/Fields.h"

namespace orvik {

DeviceOperation::DeviceOperation(Link& link, PortAtEnd atEnd)
    : link_(link), hold_(link), atEnd_(atEnd) {}

DeviceOperation::~DeviceOperation() {
    if (hold_.acquired() && atEnd_ == PortAtEnd::Close)
        link_.closeLinkIfOpen();
}

std::optional<OperationResult> DeviceOperation::open() {
    if (!hold_.acquired())
        return OperationResult::refused();
    if (link_.abandoned())
        return OperationResult::abandoned();
    if (const auto problem = openForOperation(link_))
        return OperationResult::failed(*problem);
    return std::nullopt;
}

OperationResult DeviceOperation::failed(const FrameResult& frame, const QString& message) const {
    switch (frame.status) {
    case FrameResult::Abandoned:
        return OperationResult::abandoned();
    case FrameResult::NoDeviceAddress:
        // The address field was changed to something that is no byte while
        // the operation ran.
        return OperationResult::failed(
            deviceAddressField(link_.host().deviceAddressText()).problem);
    case FrameResult::Ok:
    case FrameResult::WrongReply:
        break;
    }
    return OperationResult::failed(message);
}

} // namespace orvik
