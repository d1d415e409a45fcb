#pragma once
// Data-aware controls that only show: an image from a binary property and a label.
#include <QLabel>

#include "controls/KvDataControl.hpp"

namespace kv {

class TKvImage : public QLabel, public TKvDataControl {
public:
    explicit TKvImage(QWidget* AParent = nullptr) : QLabel(AParent), TKvDataControl(this) { setScaledContents(true); }
    bool ReadOnly = false;
    TValue GetValue() const override { return TValue::FromObject(nullptr); }
    // A stream is shown as a picture; anything else leaves the picture.
    void SetValue(const TValue& AValue) override;
    bool IsReadOnly() const override { return ReadOnly; }
};

class TKvLabel : public QLabel, public TKvDataControl {
public:
    explicit TKvLabel(QWidget* AParent = nullptr) : QLabel(AParent), TKvDataControl(this) {}
    TValue GetValue() const override { return {}; }
    void SetValue(const TValue&) override {}
    bool IsReadOnly() const override { return true; }
};

} // namespace kv
