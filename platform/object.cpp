/*
 * Supplies the fallback for copying: Assign defers to the source's AssignTo, which here just
 * raises the conversion error.
 */
#include "platform/object.h"

#include "platform/exceptions.h"

namespace platform {

void TPersistent::Assign(const TPersistent* source) {
    if (source) {
        source->AssignTo(this);
        return;
    }
    AssignError(nullptr, ClassName());
}

void TPersistent::AssignTo(TPersistent* dest) const { AssignError(ClassName(), dest ? dest->ClassName() : "nil"); }

}  // namespace platform
