#pragma once
// OFX statements, SGML or XML: bank statements, else credit-card statements.
#include "import/OFReader.hpp"

namespace kv {

class TOFXReader : public TCustomOFReader {
public:
    // Bank statements, else credit-card statements, each one read.
    void Execute() override;
};

} // namespace kv
