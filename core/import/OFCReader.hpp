#pragma once
// OFC statements; the balance date is the statement's end date.
#include "import/OFReader.hpp"

namespace kv {

class TOFCReader : public TCustomOFReader {
public:
    void Execute() override;
};

} // namespace kv
