/*
 * Creates a parentless, style-sheet-painted Navigator holding one FirstLaunchGate; the caller must
 * take ownership.
 */
#include "root.h"

#include "core/navigator.h"
#include "first_launch_gate.h"

namespace Shell {

QWidget *createRoot()
{
    auto *root = new Navigator;
    root->setProperty("pageBackground", true);
    root->setAttribute(Qt::WA_StyledBackground);
    root->replaceAll(new FirstLaunchGate);
    return root;
}

} // namespace Shell
