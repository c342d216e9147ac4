#pragma once
// The one way a service joins the registry's change handlers: the handler holds the service
// weakly (a QPointer) and does nothing once the service is gone.

#include <QPointer>

#include "services/displays/display_manager.hpp"

namespace vistrel {

template <typename Service, typename Body>
void appendWeakChangeHandler(DisplayManager& manager, Service* service, Body body) {
    QPointer<Service> weak(service);
    manager.appendChangeHandler(
        [weak, body](bool woke) {
            if (weak) body(*weak, woke);
        },
        Service::staticMetaObject.className());
}

} // namespace vistrel
