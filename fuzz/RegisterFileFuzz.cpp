// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a register file. Content is taken exactly when its first 162
// bytes are hexadecimal digits, and refused with a message otherwise; the
// texts taken are the registers' values, and saved again they give back
// those 162 bytes unchanged (a field "0A" is the text "A", saved as "0A";
// letter case stays as it was).

#include "FuzzCheck.h"
#include "registers/RegisterFile.h"

#include <cctype>

using orvik::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvik;
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    bool wellFormed = content.size() >= RegisterFileSize;
    for (int i = 0; wellFormed && i < RegisterFileSize; ++i)
        wellFormed = std::isxdigit(std::uint8_t(content[i])) != 0;

    const auto texts = registerTextsFromFile(content);
    check(bool(texts) == wellFormed, "content taken or refused against the digits' rule");
    if (!texts) {
        check(!texts.problem.isEmpty(), "a refusal without a message");
        return 0;
    }
    const auto values = registerValues(*texts, QStringLiteral("refused"));
    check(bool(values), "a text taken from a file is not a register value");
    for (int i = 0; i < RegisterCount; ++i)
        check((*values)[std::size_t(i)] == content.mid(2 * i, 2).toUInt(nullptr, 16),
              "a register's value is not its field's");
    const auto saved = registerFileContent(*texts);
    check(bool(saved), "texts taken from a file cannot be saved");
    check(*saved == content.first(RegisterFileSize), "saved again, the file is not the same");
    return 0;
}
