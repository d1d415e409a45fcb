/*
 * Sets the application's widget style to Fusion, then sets its palette to one of two choices: the
 * style's standard light palette, or a dark palette built role by role from fixed colours.
 */
#include "style/ClientStyle.hpp"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace kv {

void ApplyClientStyle(QApplication& AApp, bool ADark) {
    AApp.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The light case installs the standard palette explicitly, so calling again with ADark false
    // replaces a dark palette set earlier.
    if (!ADark) {
        AApp.setPalette(AApp.style()->standardPalette());
        return;
    }
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 32), text(230, 230, 230), disabled(128, 128, 128);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    // AlternateBase takes the window colour, so alternating rows differ from Base only by the
    // window-to-base contrast.
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(255, 90, 90));
    p.setColor(QPalette::Link, QColor(90, 160, 255));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Mid, QColor(80, 80, 84));
    p.setColor(QPalette::PlaceholderText, disabled);
    // These roles set without a group apply to every colour group; only the three text roles get a
    // separate greyed colour when disabled.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    AApp.setPalette(p);
}

} // namespace kv
