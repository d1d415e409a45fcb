#pragma once
// OFX statements, SGML or XML: bank statements, else credit-card statements.
#include "import/OFReader.hpp"

namespace kv {

class TOFXReader : public TCustomOFReader {
public:
    // With several statements the last one read is the result.
    void Execute() override;
};

} // namespace kv
