#pragma once
// Page contents that show a message instead of data: TBlockFrame (an image, a title and a text
// on the button-shadow colour) and TErrorFrame, which a page shows when its frame could not be
// made, with the failure's text and a button that copies it. GUI thread only.
#include <QLabel>
#include <QPushButton>

#include "forms/uPaginaFrame.hpp"

namespace kv {

class TBlockFrame : public TPaginaFrame {
public:
    explicit TBlockFrame(QWidget* AOwner = nullptr);

    QLabel* ImgBlock;
    QLabel* lbTitle;
    QLabel* lbInfo;
};

class TErrorFrame : public TBlockFrame {
public:
    explicit TErrorFrame(QWidget* AOwner = nullptr);
    // The failure's text goes here.
    void SetMessage(const std::string& AText);

    QPushButton* btCopy;
};

} // namespace kv
