/*
 * Looks up a main-window command by name, connects a guarded handler to it and marks it with
 * kBoundProperty.
 */
#include "ui/app/bind_action.h"

#include <QAction>
#include <string>

#include "engine/core/errors.h"
#include "ui/app/main_form.h"
#include "ui/common/qv_application.h"

namespace qv {

QAction* BindAction(TMainForm& form, std::string_view name, std::function<void()> handler, bool enable,
                    QObject* owner) {
  QAction* action = form.Action(name);
  if (!action) throw EVyqError("unknown action " + std::string(name));
  // With enable false, the command's enabled state is left unchanged.
  if (enable) action->setEnabled(true);
  action->setProperty(kBoundProperty, true);
  QObject::connect(action, &QAction::triggered, owner ? owner : &form,
                   [handler = std::move(handler)] { Guarded(handler); });
  return action;
}

}  // namespace qv
