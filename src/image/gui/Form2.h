#pragma once

#include "ui/gui/Forms.h"

namespace orvik {

class Session;

// The image chooser.
class Form2 final : public ui::Form {
public:
    explicit Form2(Session& session);

private:
    Session& session_;
};

} // namespace orvik
