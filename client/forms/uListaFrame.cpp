/*
 * A page frame holding one list container that fills it without margins; numbered page actions are
 * handed to TKvContainerHelper for that container.
 */
#include "forms/uListaFrame.hpp"

#include <QVBoxLayout>

#include "context/KvContainerHelper.hpp"
#include "grid/KvContainer.hpp"

namespace kv {

TListaFrame::TListaFrame(QWidget* AOwner) : TPaginaFrame(AOwner), fContainer(new TKvContainer(this)) {
    fContainer->setObjectName(QStringLiteral("Lista"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(fContainer);
}

void TListaFrame::ExecAction(int AActionID) { TKvContainerHelper::ExecAction(*fContainer, AActionID); }

} // namespace kv
